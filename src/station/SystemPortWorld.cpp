/*
 * Backs PortWorld with the real system: each call goes straight to the steady clock, the condition
 * variable, the probe functions or the unit flow, and the class keeps no state of its own;
 * SystemPortWorld hands one out as a shared pointer.
 */
#include "station/PortWorld.h"
#include "station/Probe.h"

namespace imgdl::station {
namespace {

class SystemWorld final : public PortWorld {
  public:
    Clock::time_point now() override { return Clock::now(); }
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 std::chrono::milliseconds time, const std::function<bool()>& done) override {
        // Returns the predicate's last value: true once `done` holds, false when `time` ran out
        // first. The caller must already hold `lock`.
        return changed.wait_for(lock, time, done);
    }
    bool unitAnswers(const RecorderAddress& address, std::chrono::milliseconds timeout) override {
        return UnitAnswers(address, timeout);
    }
    std::optional<std::uint64_t> neighbourMac(const RecorderAddress& address) override {
        return NeighbourMac(address);
    }
    void forgetNeighbour(const RecorderAddress& address) override { ForgetNeighbour(address); }
    std::string linkHold(const RecorderAddress& address) override { return PortHold(address); }
    units::UnitOutcome provision(ledger::Ledger& ledger, const units::UnitPlan& plan,
                                 const RecorderAddress& target, units::UnitObserver& observer,
                                 const units::UnitOrigin& origin) override {
        // Runs the whole unit flow, its sessions and ledger writes, on the calling thread.
        return units::ProvisionUnit(ledger, plan, target, observer, origin);
    }
};

}  // namespace

std::shared_ptr<PortWorld> SystemPortWorld() {
    // Each call makes a new object.
    return std::make_shared<SystemWorld>();
}

}  // namespace imgdl::station
