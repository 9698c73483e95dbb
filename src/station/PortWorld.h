#pragma once
// What a station's port meets outside itself: the unit on its cable (a probe, the
// neighbour table, the interface's state), the sessions that provision a unit, and time.
// The port's cycle asks only this, so that a test can put a world of its own in its place
// and run the cycle through found, settle, gone, cancel, retry, pause, disable and
// present at start in milliseconds of real time. SystemPortWorld() is the real one.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/RecorderAddress.h"
#include "ledger/Ledger.h"
#include "units/UnitFlow.h"

namespace imgdl::station {

class PortWorld {
  public:
    using Clock = std::chrono::steady_clock;
    virtual ~PortWorld() = default;

    virtual Clock::time_point now() = 0;
    // Waits on `changed` (with `lock` held) until `done()` or `time` has passed; whether
    // `done()` holds at the end. The only way a port's time passes.
    virtual bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                         std::chrono::milliseconds time, const std::function<bool()>& done) = 0;

    // Whether a unit answers at `address` (a connect that sends nothing), within `timeout`.
    virtual bool unitAnswers(const RecorderAddress& address, std::chrono::milliseconds timeout) = 0;
    // The Ethernet address the neighbour table holds for the unit; nothing where none.
    virtual std::optional<std::uint64_t> neighbourMac(const RecorderAddress& address) = 0;
    // The neighbour table forgets the unit, so that the next one is learnt afresh.
    virtual void forgetNeighbour(const RecorderAddress& address) = 0;
    // Why the port's interface cannot reach a unit ("link down on eth1"); empty when it can.
    virtual std::string linkHold(const RecorderAddress& address) = 0;

    // Provisions the unit found at `target`: its sessions, its row.
    virtual units::UnitOutcome provision(ledger::Ledger& ledger, const units::UnitPlan& plan,
                                         const RecorderAddress& target,
                                         units::UnitObserver& observer,
                                         const units::UnitOrigin& origin) = 0;
};

// The machine's own: sockets, /proc/net/arp, netlink, the unit flow and the steady clock.
std::shared_ptr<PortWorld> SystemPortWorld();

}  // namespace imgdl::station
