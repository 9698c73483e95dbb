#include "station/LinkCancel.h"

namespace imgdl::station {

std::string LinkDownReason(std::string_view interfaceName) {
    return "link down on " + std::string(interfaceName);
}

LinkSubscription CancelOnLinkLoss(LinkWatch& watch, const std::string& interfaceName,
                                  std::shared_ptr<SessionCancel> cancel,
                                  std::optional<std::uint64_t> since) {
    if (interfaceName.empty() || !cancel) return {};
    const std::string reason = LinkDownReason(interfaceName);
    LinkSubscription subscription = watch.whenLost(
        interfaceName, [cancel, reason](const LinkEvent&) { cancel->cancel(reason); });
    // Read after subscribing, so that a loss between the two is told one way or the other.
    if (since && watch.generation(interfaceName) > *since) cancel->cancel(reason);
    return subscription;
}

}  // namespace imgdl::station
