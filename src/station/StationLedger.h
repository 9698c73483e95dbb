#pragma once
// The station's one ledger connection, and whether it answers. Every operation's answer
// tells it: a failure for want of the ledger (IsUnreachable) marks it unreachable, any
// answer reachable again, each told once. While it is unreachable a thread of its own asks
// again at a steady pace, so that the ledger's return is learnt by one waiting operation,
// whatever the ports do; a connection that could not be opened at start is opened there.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ledger/Ledger.h"

namespace imgdl::station {

class StationLedger {
  public:
    // `told` hears the cause when the ledger goes away, and an empty text when it is back.
    // `firstContact` runs the first time it answers, until it succeeds (or fails with an
    // answer); the ledger counts as ready only after it.
    StationLedger(std::string location, ledger::WaitLimits limits,
                  std::function<void(const std::string&)> told,
                  std::function<ledger::LedgerError(ledger::Ledger&)> firstContact);
    ~StationLedger();
    StationLedger(const StationLedger&) = delete;
    StationLedger& operator=(const StationLedger&) = delete;

    // Opens the connection and checks that the ledger can be written. A refusal (no ledger
    // there, a schema this program does not know, read-only) is returned; a ledger that
    // cannot be reached is not one: it is opened when it answers.
    ledger::LedgerError open();
    // The ledger the ports use: every answer watched. While the connection is not open its
    // operations fail at once as unreachable.
    ledger::Ledger& ledger();
    // It has answered since the start, and the start-up work is done.
    bool ready() const;
    // Why it cannot be reached; empty while it answers.
    std::string cause() const;

  private:
    class Watched;
    void saw(const ledger::LedgerError& e);
    void reach();
    // One attempt to reach the ledger, on the watcher's thread.
    void tryOnce();
    bool answers();

    std::string location_;
    ledger::WaitLimits limits_;
    std::function<void(const std::string&)> told_;
    std::function<ledger::LedgerError(ledger::Ledger&)> firstContact_;
    std::unique_ptr<Watched> watched_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<ledger::Ledger> inner_;  // under mutex_; empty until opened
    std::string cause_;                      // under mutex_
    bool ready_ = false;                     // under mutex_
    bool stopping_ = false;                  // under mutex_
    std::chrono::milliseconds openPause_{500};
    std::thread thread_;  // last: it starts once everything above is there
};

}  // namespace imgdl::station
