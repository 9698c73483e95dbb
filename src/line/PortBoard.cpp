/*
 * Keeps each port's view in step with the station's events and answers which card actions apply to
 * it. apply() finds the port by name, then either files a late label, parks the last unit as
 * "gone" while the port waits, or copies the event over the view and moves the found and ended
 * times. TallyStates() groups the ports for the strip, and keep() carries views over by name from
 * an earlier board.
 */
#include "line/PortBoard.h"

#include <cstdio>

namespace imgdl::line {

using station::PortState;

bool PortView::canCancel() const {
    return state == PortState::Found || state == PortState::Working;
}
bool PortView::canRetry() const {
    return state == PortState::Failed;
}
bool PortView::canProvision() const {
    return state == PortState::Present;
}
bool PortView::canDisable() const {
    return true;
}
bool PortView::canReprint() const {
    // Reprint also holds for a Done unit since unplugged (gone), so its label can be made again
    // until the next unit arrives.
    return (state == PortState::Done || gone == PortState::Done) && !mac.empty() && !reprinting;
}
bool PortView::payloadStarted() const {
    return state == PortState::Working && !stage.empty() && stage != "version check";
}

namespace {

// A done unit's label, told after its done event.
bool IsLabelEvent(const station::PortEvent& event) {
    return event.state == PortState::Done && (!event.label.empty() || !event.labelError.empty());
}

}  // namespace

std::chrono::seconds PortView::elapsed(Clock::time_point now) const {
    // Without a found time there is no unit to time. Example: found at 10 s and ended at 80 s
    // gives 70 s; while the unit still works, the count runs to `now`.
    if (!found) return std::chrono::seconds(0);
    return std::chrono::duration_cast<std::chrono::seconds>(ended.value_or(now) - *found);
}

PortBoard::PortBoard(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        PortView view;
        view.name = name;
        ports_.push_back(std::move(view));
    }
}

std::optional<std::size_t> PortBoard::indexOf(const std::string& name) const {
    for (std::size_t i = 0; i < ports_.size(); ++i)
        if (ports_[i].name == name) return i;
    return std::nullopt;
}

std::optional<PortBoard::Change> PortBoard::apply(const station::PortEvent& event,
                                                  Clock::time_point now) {
    const auto index = indexOf(event.port);
    if (!index) return std::nullopt;
    PortView& view = ports_[*index];
    if (IsLabelEvent(event)) {
        // Made after the unit was done: the port may show another unit by now.
        if (view.mac != event.mac) return std::nullopt;
        view.label = event.label;
        view.labelError = event.labelError;
        return Change{*index, false};
    }
    const PortState before = view.state;
    if (event.state == PortState::Waiting) {
        // Only an ended unit is parked. A port already parked keeps its gone unit through further
        // Waiting events.
        const bool ended = before == PortState::Done || before == PortState::Failed ||
                           before == PortState::AlreadyProvisioned;
        if (ended) view.gone = before;
        if (view.gone) {
            // The last unit stays on the card; only the port's wait changes.
            view.state = PortState::Waiting;
            view.hold = event.hold;
            return Change{*index, false};
        }
    }
    // Any non-Waiting event, or a Waiting one with nothing to park, shows a live port again.
    view.gone.reset();
    const bool ends = event.state == PortState::Done || event.state == PortState::Failed;
    const bool starts = event.state == PortState::Found || event.state == PortState::Working;
    // The clock restarts only on entering Found or Working from another state, so Found followed
    // by Working keeps one start.
    if (starts && !(before == PortState::Found || before == PortState::Working)) {
        view.found = now;
        view.ended.reset();
    }
    // An already provisioned unit's time stops too, though it is no unit of the shift.
    const bool stops = ends || event.state == PortState::AlreadyProvisioned;
    // A repeated end event keeps the first end time.
    if (stops && before != event.state && view.found && !view.ended) view.ended = now;
    // A waiting or disabled port holds no unit, so its times are dropped.
    if (event.state == PortState::Waiting || event.state == PortState::Disabled) {
        view.found.reset();
        view.ended.reset();
    }
    view.state = event.state;
    if (view.mac != event.mac) view.reprinting = false;  // another unit's card now
    view.mac = event.mac;
    view.serial = event.serial;
    view.percent = event.percent;
    view.stage = event.stage;
    view.cause = event.cause;
    view.numbersGivenBack = event.numbersGivenBack;
    view.label = event.label;
    view.labelError = event.labelError;
    view.hold = event.hold;
    // unitEnded is set once per transition into Done or Failed, so a repeated Done is not counted
    // twice.
    return Change{*index, ends && before != event.state};
}

std::vector<StateTally> TallyStates(const PortBoard& board) {
    using station::PortState;
    // What needs a person first.
    std::vector<StateTally> tallies;
    const auto add = [&](std::optional<PortState> state, auto in) {
        StateTally t{state, 0, 0};
        // Walking down from the last port leaves `first` at the lowest index. Example: ports 1 and
        // 3 Failed gives count 2 and first 1.
        for (std::size_t i = board.size(); i-- > 0;)
            if (in(board.port(i))) {
                ++t.count;
                t.first = i;
            }
        if (t.count > 0) tallies.push_back(t);
    };
    for (const PortState state : kStateOrder)
        add(state, [state](const PortView& v) { return v.state == state; });
    // Held ports are also counted under their state.
    add(std::nullopt, [](const PortView& v) { return !v.hold.empty(); });
    return tallies;
}

void PortBoard::keep(const PortBoard& before) {
    // A port missing from `before` keeps its fresh view.
    for (PortView& view : ports_)
        if (const auto i = before.indexOf(view.name)) view = before.port(*i);
}

void PortBoard::setLabel(std::size_t i, std::string where, std::string error) {
    ports_[i].label = std::move(where);
    ports_[i].labelError = std::move(error);
    // The label's outcome ends any reprint in progress.
    ports_[i].reprinting = false;
}

}  // namespace imgdl::line
