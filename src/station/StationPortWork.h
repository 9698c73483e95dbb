#pragma once
// What a station keeps for each port: its set-up, the one thread that runs its cycle, and
// what that thread tells the station's listener. Only the port's thread touches `event`.
#include <atomic>
#include <cassert>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "session/DownloadProtocol.h"
#include "station/LinkWatch.h"
#include "station/Station.h"

namespace imgdl::station {

struct Station::Port : units::UnitObserver {
    Port(Station& s, StationPort p) : station(s), config(std::move(p)) {}

    // The sessions' progress, told to the listener whenever the percentage moves.
    class ProgressSink final : public DownloadSink {
      public:
        explicit ProgressSink(Port& port) : port_(port) {}
        // From the written acknowledgement on, a lost link changes nothing of the result.
        void stage(int stage) override {
            if (stage == STAGE_DONE) port_.linkGuard.reset();
        }
        void progress(std::uint32_t percent) override {
            port_.owned();
            if (percent == port_.event.percent) return;
            port_.event.percent = percent;
            port_.station.listener_.portChanged(port_.event);
        }
        void error(int) override {}

      private:
        Port& port_;
    };
    void started() override {
        event.hold.clear();
        station.emit(*this, PortState::Working);
    }
    void allocated(const ledger::Allocation& unit) override;
    void restarting(std::chrono::milliseconds) override {
        // The unit's own restart takes its link down: the next session watches afresh.
        linkGuard.reset();
        linkSince.reset();
        event.percent = 0;
        event.stage = "restart";
        station.listener_.portChanged(event);
    }
    std::shared_ptr<DownloadSink> sessionSink(std::uint32_t command) override;
    std::shared_ptr<SessionCancel> sessionCancel() override {
        const std::lock_guard lock(cancelMutex);
        return cancel;
    }

    // Only the port's thread touches its state: said where it is touched, checked in
    // debug builds.
    void owned() const { assert(owner == std::this_thread::get_id()); }

    Station& station;
    StationPort config;
    std::thread::id owner;             // the port's thread, once it runs
    std::optional<PortMemory> memory;  // what the station this one replaced knew
    PortEvent event;                   // only the port's thread touches it
    bool firstLook = true;             // a unit answering now was there before the station
    bool unitPresent = false;          // the unit of `event` has not left
    std::string linkHold;              // why its interface cannot reach a unit
    // While a session runs: its link lost ends it. `linkSince` is the link's generation
    // when the unit was found (none: the generation when the session starts).
    LinkSubscription linkGuard;
    std::optional<std::uint64_t> linkSince;
    std::chrono::steady_clock::time_point nextLinkCheck;
    std::atomic<bool> enabled{true};
    std::atomic<bool> retryAsked{false};
    std::atomic<bool> provisionAsked{false};
    std::mutex cancelMutex;
    std::shared_ptr<SessionCancel> cancel;  // while a unit works
    std::thread thread;
};

}  // namespace imgdl::station
