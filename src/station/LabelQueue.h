#pragma once
// The labels of units just done, made one after the other on a thread of their own, so
// that a slow disk or print server holds no port. Each label is told as a later event of
// its unit's port: state done, the unit's numbers, and where the label went or why there
// is none.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "ledger/Ledger.h"
#include "station/PortState.h"
#include "station/StationConfig.h"

namespace imgdl::station {

class PortListener;

class LabelQueue {
  public:
    LabelQueue(const StationLabels& labels, std::string imageVersion, ledger::Ledger& ledger,
               PortListener& listener);
    ~LabelQueue();  // makes every label asked for, then stops
    LabelQueue(const LabelQueue&) = delete;
    LabelQueue& operator=(const LabelQueue&) = delete;

    // `done` is the unit's done event, `unit` its numbers.
    void add(PortEvent done, const ledger::Allocation& unit);

  private:
    struct Job {
        PortEvent event;
        ledger::Allocation unit;
    };
    void run();
    void make(Job& job);

    const StationLabels& labels_;
    std::string imageVersion_;
    ledger::Ledger& ledger_;
    PortListener& listener_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once everything above is there
};

}  // namespace imgdl::station
