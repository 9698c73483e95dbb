/*
 * A single worker thread drains a FIFO of jobs under mutex_, and add pushes a job and wakes it.
 * For each job the worker rebuilds the ledger row as it stands after completion, makes the label,
 * and writes the output or the error into the job's event. It then hands the event to the listener
 * without holding the lock. The destructor sets stopping_, wakes the thread and joins it.
 */
#include "station/LabelQueue.h"

#include <pthread.h>

#include <filesystem>

#include "common/UtcTime.h"
#include "labels/LabelReprint.h"
#include "labels/UnitLabels.h"
#include "station/Station.h"

namespace imgdl::station {

LabelQueue::LabelQueue(const StationLabels& labels, std::string imageVersion,
                       ledger::Ledger& ledger, PortListener& listener)
    : labels_(labels),
      imageVersion_(std::move(imageVersion)),
      ledger_(ledger),
      listener_(listener),
      thread_([this] { run(); }) {}

LabelQueue::~LabelQueue() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The join waits for queued jobs as well, because run returns only once the queue is empty.
    thread_.join();
}

void LabelQueue::add(PortEvent done, const ledger::Allocation& unit) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(done), unit});
    }
    wake_.notify_one();
}

void LabelQueue::run() {
    ::pthread_setname_np(::pthread_self(), "station labels");
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Even after stopping_ is set, jobs still queued are made first.
        if (jobs_.empty()) return;  // stopping, and nothing left to make
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Unlocked while the label is made and told, so add never waits on slow label work, and a
        // listener that calls add does not deadlock.
        lock.unlock();
        make(job);
        // The event is told whether the label was made or not; on failure it carries labelError
        // and no label.
        listener_.portChanged(job.event);
        lock.lock();
    }
}

void LabelQueue::make(Job& job) {
    // The row as the ledger now holds it: done just now, no label yet.
    ledger::UnitRecord row;
    row.id = job.unit.id;
    row.mac = job.unit.mac;
    row.serial = job.unit.serial;
    row.imageVersion = imageVersion_;
    row.result = ledger::UnitResult::Done;
    // The end time is when the label is made, not when the job was queued.
    row.ended = UtcText(std::chrono::system_clock::now());
    row.port = job.event.port;
    labels::LabelOutput output{{}, labels_.printer};
    // Without a folder, output.file stays empty.
    if (!labels_.folder.empty()) output.file = labels::LabelFileName(labels_.folder, job.unit.mac);
    PortEvent& event = job.event;
    const Status made =
        labels::MakeLabels(ledger_, {row}, {labels::LabelFor(row, false)}, labels_.layout, output);
    if (!made.ok()) {
        event.labelError = made.error().message;
        return;
    }
    event.label = labels::DescribeOutput(output);
}

}  // namespace imgdl::station
