#pragma once
// imgdl station's output, owned by one thread of its own. The ports' threads only queue
// their events (StationEventQueue), and the main loop that reads commands and signals
// only hands over its messages: neither ever waits for a reader, so a pipe nobody reads
// or a terminal stopped with Ctrl+S holds no port. The writer writes JSON lines, or
// draws the table on a terminal at most ten times a second; while its reader does not
// take them, the ports' progress coalesces and the table is drawn later, as it is then.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "NonBlockingOutput.h"
#include "StationEventQueue.h"
#include "StationTable.h"
#include "common/UniqueFd.h"
#include "station/Station.h"

namespace imgdl::cli {

class StationEventWriter final : public station::PortListener {
  public:
    enum class Form { JsonLines, Table };
    // `out` and `err` stay open while the writer lives; `ports` are the table's rows.
    StationEventWriter(Form form, int out, int err, const std::vector<std::string>& ports);
    ~StationEventWriter();  // drops what is still unwritten
    StationEventWriter(const StationEventWriter&) = delete;
    StationEventWriter& operator=(const StationEventWriter&) = delete;

    // From any port's thread: queued, never waits for the output.
    void portChanged(const station::PortEvent& event) override;
    // The table's summary says so.
    void showPaused(bool paused);
    // A line for standard error, without its newline. A few wait for it; more are dropped.
    void note(const std::string& line);
    // The ledger's going away and coming back, said once each on standard error.
    void ledgerChanged(const std::string& cause) override;

    // No more events come: the writer writes what is queued, then ends. True once it has
    // ended (everything written, or its output failed), false after `bound`.
    bool finish(std::chrono::milliseconds bound);
    // The reader is not waited for any longer: what is unwritten is dropped.
    void abandon();

  private:
    struct Work {
        std::vector<QueuedEvent> events;
        std::vector<std::string> notes;
        bool paused = false;
    };
    enum class Next { Again, Wait, End };

    void run();
    // What there is to write now, taken under the lock; nothing once abandoned.
    std::optional<Work> take();
    void put(Work work);
    bool drawDue() const;
    void flush();
    Next next();
    void sleep();
    void wake();

    const Form form_;
    PortTable table_;  // the writer's thread's only
    NonBlockingOutput out_, err_;
    std::chrono::steady_clock::time_point lastDraw_{};
    bool seenPaused_ = false, drawnPaused_ = false;
    UniqueFd wakeFd_;  // an eventfd: work queued, a control changed

    std::mutex mutex_;
    std::condition_variable ended_;
    StationEventQueue queue_;
    std::vector<std::string> notes_;
    bool paused_ = false;
    bool finishing_ = false, abandoned_ = false, done_ = false;
    bool outFailed_ = false;  // events are no longer kept

    std::thread thread_;  // last: it starts once all of the above is there
};

}  // namespace imgdl::cli
