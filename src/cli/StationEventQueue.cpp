/*
 * Coalesces port events: push remembers each port's last queued index. When a Working event is
 * followed by one that differs only in percent, push overwrites that percent and counts a skip
 * instead of appending.
 */
#include "StationEventQueue.h"

#include <tuple>
#include <utility>

namespace imgdl::cli {
namespace {

// Everything of an event but its percent.
auto Unmoving(const station::PortEvent& e) {
    return std::tie(e.port, e.state, e.mac, e.serial, e.stage, e.cause, e.label, e.labelError,
                    e.hold);
}

}  // namespace

bool OnlyProgress(const station::PortEvent& earlier, const station::PortEvent& later) {
    return earlier.state == station::PortState::Working && Unmoving(earlier) == Unmoving(later);
}

bool StationEventQueue::push(const station::PortEvent& event) {
    const bool wasEmpty = queued_.empty();
    const auto last = lastOfPort_.find(event.port);
    if (last != lastOfPort_.end()) {
        QueuedEvent& queued = queued_[last->second];
        if (OnlyProgress(queued.event, event)) {
            queued.event.percent = event.percent;
            ++queued.skipped;
            return wasEmpty;
        }
    }
    lastOfPort_[event.port] = queued_.size();
    queued_.push_back({event, 0});
    return wasEmpty;
}

std::vector<QueuedEvent> StationEventQueue::take() {
    // The stored indices point into the handed-over vector; if kept, they would index past the new
    // empty one.
    lastOfPort_.clear();
    return std::exchange(queued_, {});
}

}  // namespace imgdl::cli
