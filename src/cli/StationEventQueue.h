#pragma once
// The port events imgdl station has yet to write, in the order they happened. A port's
// progress that its writer has not caught up with is replaced by the newer one, so the
// queue holds at most one progress event per port besides the changes of state, however
// long its reader keeps the output waiting. Not locked: its owner locks.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "station/PortState.h"

namespace imgdl::cli {

struct QueuedEvent {
    station::PortEvent event;
    std::size_t skipped = 0;  // the port's progress events it replaced
};

// True when `later` only moves on the progress of `earlier`: the same port, state,
// session and unit, another percent. A new stage is kept as a change of its own, so a
// script still sees which sessions a unit went through.
bool OnlyProgress(const station::PortEvent& earlier, const station::PortEvent& later);

class StationEventQueue {
  public:
    // Queues `event`, or puts it in the place of its port's last queued event when that is
    // only progress before it. True when the queue was empty: its writer wants waking.
    bool push(const station::PortEvent& event);
    // Everything queued, oldest first; the queue is empty after.
    std::vector<QueuedEvent> take();
    bool empty() const { return queued_.empty(); }

  private:
    std::vector<QueuedEvent> queued_;
    std::map<std::string, std::size_t> lastOfPort_;  // index in queued_
};

}  // namespace imgdl::cli
