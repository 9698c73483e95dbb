#include "StationEventWriter.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "StationEventJson.h"
#include "common/PrintableText.h"

namespace imgdl::cli {
namespace {

constexpr std::chrono::milliseconds kDrawEvery{100};
// Messages for standard error waiting for it at most; a person typing into a station
// whose terminal is stopped does not need more of them to see what went wrong.
constexpr std::size_t kMaxNotes = 16;

// The program's signals go to its other threads; a closed pipe's SIGPIPE waits here
// until NonBlockingOutput takes it.
void BlockSignals() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

std::string JsonLine(const QueuedEvent& queued) {
    // Texts from recorders need not be UTF-8; they must not stop the output.
    return StationEventJson(queued.event, queued.skipped)
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
}

}  // namespace

StationEventWriter::StationEventWriter(Form form, int out, int err,
                                       const std::vector<std::string>& ports)
    : form_(form),
      table_(ports),
      out_(out),
      err_(err),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      thread_([this] { run(); }) {}

StationEventWriter::~StationEventWriter() {
    abandon();
    thread_.join();
}

void StationEventWriter::portChanged(const station::PortEvent& event) {
    bool wasEmpty = false;
    {
        const std::lock_guard lock(mutex_);
        if (outFailed_ || done_) return;
        wasEmpty = queue_.push(event);
    }
    if (wasEmpty) wake();
}

void StationEventWriter::showPaused(bool paused) {
    {
        const std::lock_guard lock(mutex_);
        if (paused_ == paused) return;
        paused_ = paused;
    }
    wake();
}

void StationEventWriter::ledgerChanged(const std::string& cause) {
    note(cause.empty()
             ? "imgdl: the ledger answers again"
             : "imgdl: the ledger cannot be reached, no unit starts until it answers: " + cause);
}

void StationEventWriter::note(const std::string& line) {
    // A note is one line, whatever a typed command or a ledger's cause put into it.
    std::string printable = Printable(line) + '\n';
    {
        const std::lock_guard lock(mutex_);
        if (notes_.size() >= kMaxNotes) return;
        notes_.push_back(std::move(printable));
    }
    wake();
}

bool StationEventWriter::finish(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    if (!finishing_) {
        finishing_ = true;
        lock.unlock();
        wake();
        lock.lock();
    }
    return ended_.wait_for(lock, bound, [this] { return done_; });
}

void StationEventWriter::abandon() {
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    wake();
}

void StationEventWriter::wake() {
    const std::uint64_t one = 1;
    // Full only after 2^64 - 2 wakes nobody took: the writer is awake then anyway.
    [[maybe_unused]] const auto n = ::write(wakeFd_.get(), &one, sizeof one);
}

void StationEventWriter::run() {
    BlockSignals();
    ::pthread_setname_np(::pthread_self(), "station output");
    for (;;) {
        auto work = take();
        if (!work) break;
        put(std::move(*work));
        flush();
        const Next next = this->next();
        if (next == Next::End) break;
        if (next == Next::Wait) sleep();
    }
    const std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
}

std::optional<StationEventWriter::Work> StationEventWriter::take() {
    const std::lock_guard lock(mutex_);
    if (abandoned_) return std::nullopt;
    Work work;
    // Lines wait in the queue, where progress still coalesces, until the output has
    // taken the ones before; the table takes every event at once.
    if (form_ == Form::Table || !out_.waiting()) work.events = queue_.take();
    if (!err_.waiting()) work.notes = std::exchange(notes_, {});
    work.paused = paused_;
    return work;
}

void StationEventWriter::put(Work work) {
    for (const QueuedEvent& queued : work.events) {
        if (form_ == Form::Table)
            table_.apply(queued.event);
        else
            out_.add(JsonLine(queued));
    }
    for (std::string& line : work.notes) err_.add(std::move(line));
    seenPaused_ = work.paused;
    // A screen still on its way is finished first; the next one shows the state then.
    if (!out_.waiting() && drawDue() &&
        std::chrono::steady_clock::now() - lastDraw_ >= kDrawEvery) {
        out_.add(table_.screen(seenPaused_, TerminalWidth(out_.descriptor())));
        drawnPaused_ = seenPaused_;
        lastDraw_ = std::chrono::steady_clock::now();
    }
}

bool StationEventWriter::drawDue() const {
    return form_ == Form::Table && !out_.failed() &&
           (table_.changed() || seenPaused_ != drawnPaused_);
}

void StationEventWriter::flush() {
    err_.flush();
    if (out_.failed() || out_.flush() != NonBlockingOutput::Flush::Failed) return;
    {
        const std::lock_guard lock(mutex_);
        outFailed_ = true;
        queue_.take();  // nothing will write them
    }
    err_.add("imgdl: standard output: " + std::string(std::strerror(out_.error())) +
             "; the station goes on without writing its events\n");
    err_.flush();
}

StationEventWriter::Next StationEventWriter::next() {
    const std::lock_guard lock(mutex_);
    const bool eventsReady = !queue_.empty() && (form_ == Form::Table || !out_.waiting());
    const bool notesReady = !notes_.empty() && !err_.waiting();
    if (abandoned_ || eventsReady || notesReady || paused_ != seenPaused_) return Next::Again;
    if (!finishing_) return Next::Wait;
    const bool left = !queue_.empty() || !notes_.empty() || out_.waiting() || err_.waiting();
    return left || drawDue() ? Next::Wait : Next::End;
}

void StationEventWriter::sleep() {
    int timeout = -1;
    if (!out_.waiting() && drawDue()) {
        const auto due = lastDraw_ + kDrawEvery - std::chrono::steady_clock::now();
        timeout = static_cast<int>(
            std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(due).count()));
    }
    // Without its eventfd (no descriptor left for it) the writer looks every 50 ms.
    if (!wakeFd_) timeout = timeout < 0 ? 50 : std::min(timeout, 50);
    pollfd fds[] = {
        {wakeFd_.get(), POLLIN, 0},
        {out_.waiting() ? out_.descriptor() : -1, POLLOUT, 0},
        {err_.waiting() ? err_.descriptor() : -1, POLLOUT, 0},
    };
    if (::poll(fds, 3, timeout) > 0 && (fds[0].revents & POLLIN)) {
        std::uint64_t wakes = 0;
        [[maybe_unused]] const auto n = ::read(wakeFd_.get(), &wakes, sizeof wakes);
    }
}

}  // namespace imgdl::cli
