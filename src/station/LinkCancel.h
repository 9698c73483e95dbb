#pragma once
// A unit's sessions end as soon as the link that leads to it is lost, instead of waiting
// out their time limits for a unit that is no longer there (a cable pulled between the
// two acknowledgements would otherwise hold its port for up to the written
// acknowledgement's quarter of an hour).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "session/SessionCancel.h"
#include "station/LinkWatch.h"

namespace imgdl::station {

// "link down on eth1": the cancel's reason, so that the session's cause reads
// "link down on eth1 during written acknowledgement".
std::string LinkDownReason(std::string_view interfaceName);

// While the returned handle lives, the link of `interfaceName` lost (its carrier, the
// interface set down or removed) cancels `cancel` with LinkDownReason, on the watcher's
// thread at once. A loss counted after generation `since` (read when the unit was found)
// cancels it at once as well. Hold it while a session runs, not across a unit's own
// restart, which takes its link down too. An empty name (a port without an interface)
// watches nothing.
LinkSubscription CancelOnLinkLoss(LinkWatch& watch, const std::string& interfaceName,
                                  std::shared_ptr<SessionCancel> cancel,
                                  std::optional<std::uint64_t> since = std::nullopt);

}  // namespace imgdl::station
