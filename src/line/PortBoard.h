#pragma once
// The station's ports as the window shows them: one place that moves a port's view with
// the engine's events, and says which of a person's actions apply to it. No Qt, so the
// rules are tested without widgets; the cards are a view of it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "station/PortState.h"

namespace imgdl::line {

using Clock = std::chrono::steady_clock;

struct PortView {
    std::string name;
    station::PortState state = station::PortState::Waiting;
    std::string mac;  // twelve hex digits, once the unit has numbers
    std::optional<std::uint32_t> serial;
    std::uint32_t percent = 0;
    std::string stage;  // what the running session does
    std::string cause;
    bool numbersGivenBack = false;  // mac and serial are no longer the unit's
    std::string label;              // where the unit's label went
    std::string labelError;         // why it has none
    std::string hold;               // what the port waits for
    bool reprinting = false;        // its label is being made again
    std::optional<Clock::time_point> found, ended;
    // The port waits for a unit, and the fields above are the last one's, which ended so
    // (done, failed, already provisioned) and was then unplugged: shown, greyed, until the
    // next unit, so that its label can still be made again.
    std::optional<station::PortState> gone;

    bool canCancel() const;
    bool canRetry() const;
    bool canProvision() const;
    // Always: a port taken out of service while a unit works finishes that unit first.
    bool canDisable() const;
    bool canReprint() const;
    // A payload has started going out (any step after the version check): a cancel now
    // leaves the unit's row uncertain, for a person to settle.
    bool payloadStarted() const;
    // From the unit's finding to its end, or to `now` while it works.
    std::chrono::seconds elapsed(Clock::time_point now) const;
};

class PortBoard;

// What the ports are doing, as the window's strip shows it: a state, or "held" (ports that
// wait for something: a pause, a link, the ledger), with how many ports and the first.
struct StateTally {
    std::optional<station::PortState> state;  // nothing: the ports held
    std::size_t count = 0;
    std::size_t first = 0;  // the first port in it
};
// The states in the order a person needs them, the failed first: the strip's order.
inline constexpr station::PortState kStateOrder[] = {station::PortState::Failed,
                                                     station::PortState::Present,
                                                     station::PortState::AlreadyProvisioned,
                                                     station::PortState::Working,
                                                     station::PortState::Found,
                                                     station::PortState::Waiting,
                                                     station::PortState::Done,
                                                     station::PortState::Disabled};

// Each state some port is in, in kStateOrder, then the held ports when there are any.
std::vector<StateTally> TallyStates(const PortBoard& board);

class PortBoard {
  public:
    explicit PortBoard(const std::vector<std::string>& names);

    struct Change {
        std::size_t index = 0;
        bool unitEnded = false;  // done or failed just now
    };
    // Nothing for a port the board does not have.
    std::optional<Change> apply(const station::PortEvent& event, Clock::time_point now);

    std::size_t size() const { return ports_.size(); }
    const PortView& port(std::size_t i) const { return ports_[i]; }
    std::optional<std::size_t> indexOf(const std::string& name) const;
    // A label asked for again from the card, and its outcome.
    void setReprinting(std::size_t i) { ports_[i].reprinting = true; }
    void setLabel(std::size_t i, std::string where, std::string error);
    // What `before` showed of the ports both boards have, kept here.
    void keep(const PortBoard& before);

  private:
    std::vector<PortView> ports_;
};

}  // namespace imgdl::line
