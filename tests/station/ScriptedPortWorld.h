#pragma once
// A world for a station's port in which time is the script's: each wait of the port
// jumps to the next thing the script does (a unit plugged or pulled, a person's control,
// the link going down) or to the wait's end, so that minutes of a port's life pass in
// milliseconds, the same way every run. The sessions are scripted too: each unit found
// takes the next outcome of the list, with real ledger rows behind it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ledger/Ledger.h"
#include "station/LinkCancel.h"
#include "station/PortWorld.h"

namespace imgdl::test {

using namespace std::chrono_literals;

// What one provisioning of a unit comes to.
struct ScriptedUnit {
    enum class Ends { Done, Failed, Held, LedgerLate, LinkLost };
    Ends ends = Ends::Done;
    std::chrono::milliseconds takes{500};  // of the script's time, cancelled meanwhile or not
    std::string hold;                      // for Held: what keeps it from starting
};

class ScriptedPortWorld final : public station::PortWorld {
  public:
    using Action = std::function<void()>;
    explicit ScriptedPortWorld(std::vector<ScriptedUnit> units)
        : units_(units.begin(), units.end()) {}

    // At `at` of the script's time, `action` happens (a plug, a control...).
    void at(std::chrono::milliseconds when, Action action) {
        const std::lock_guard lock(mutex_);
        auto i = script_.begin();
        while (i != script_.end() && i->first <= when) ++i;
        script_.insert(i, {when, std::move(action)});
        last_ = std::max(last_, when);
    }
    void plug(std::chrono::milliseconds when) {
        at(when, [this] { present_ = true; });
    }
    void pull(std::chrono::milliseconds when) {
        at(when, [this] { present_ = false; });
    }
    void setLinkHold(std::chrono::milliseconds when, std::string hold) {
        at(when, [this, hold] { linkHold_ = hold; });
    }
    // Before the station starts: a unit already there, its Ethernet address, the link.
    void setPresent(bool present) { present_ = present; }
    void setEthernet(std::optional<std::uint64_t> mac) { ethernet_ = mac; }
    void setLinkHold(std::string hold) { linkHold_ = std::move(hold); }

    // Waits (in real time, at most `bound`) until the script has played out and its time
    // has gone `after` past its last action: the port has answered all of it.
    bool waitPlayed(std::chrono::milliseconds after, std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return played_.wait_for(lock, bound,
                                [&] { return script_.empty() && elapsed_ >= last_ + after; });
    }
    std::size_t provisions() const {
        const std::lock_guard lock(mutex_);
        return provisions_;
    }

    Clock::time_point now() override {
        const std::lock_guard lock(mutex_);
        return Clock::time_point(elapsed_);
    }
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 std::chrono::milliseconds time, const std::function<bool()>& done) override {
        if (done()) return true;
        lock.unlock();
        const auto until = advanceUntil(time, done, lock);
        if (!lock.owns_lock()) lock.lock();
        if (until) return done();
        // The script has nothing more to say: real time passes a little, so that the
        // port's loop does not spin while the test looks at it.
        changed.wait_for(lock, 5ms, done);
        return done();
    }
    bool unitAnswers(const RecorderAddress&, std::chrono::milliseconds) override {
        const std::lock_guard lock(mutex_);
        return present_;
    }
    std::optional<std::uint64_t> neighbourMac(const RecorderAddress&) override {
        const std::lock_guard lock(mutex_);
        return present_ ? ethernet_ : std::nullopt;
    }
    void forgetNeighbour(const RecorderAddress&) override {}
    std::string linkHold(const RecorderAddress&) override {
        const std::lock_guard lock(mutex_);
        return linkHold_;
    }

    units::UnitOutcome provision(ledger::Ledger& ledger, const units::UnitPlan& plan,
                                 const RecorderAddress& target, units::UnitObserver& observer,
                                 const units::UnitOrigin& origin) override {
        ScriptedUnit unit;
        {
            const std::lock_guard lock(mutex_);
            ++provisions_;
            if (!units_.empty()) {
                unit = units_.front();
                units_.pop_front();
            }
        }
        units::UnitOutcome out;
        if (unit.ends == ScriptedUnit::Ends::Held) {
            out.hold = unit.hold;
            out.message = unit.hold;
            return out;
        }
        auto numbers = ledger.allocate(
            {target.text(), "identity", "", "", plan.station, origin.port, origin.found});
        if (!numbers.ok()) {
            out.message = numbers.error().message;
            return out;
        }
        out.unit = numbers.value();
        out.state = units::UnitState::Allocated;
        observer.started();
        observer.allocated(*out.unit);
        observer.sessionSink(0x55AB0008)->progress(50);
        ledger.markUncertain(out.unit->id, "payload started");
        out.state = units::UnitState::Uncertain;
        const auto cancel = observer.sessionCancel();
        if (!sleep(unit.takes, cancel) || unit.ends == ScriptedUnit::Ends::Failed ||
            unit.ends == ScriptedUnit::Ends::LinkLost) {
            if (unit.ends == ScriptedUnit::Ends::LinkLost)
                cancel->cancel(station::LinkDownReason(target.interfaceName));
            out.message = cancel->cancelled() ? "cancelled" : "the recorder hung up";
            ledger.markUncertain(out.unit->id, out.message);
            return out;
        }
        if (unit.ends == ScriptedUnit::Ends::LedgerLate) {
            // The done was not taken: the ledger could not be reached at that moment.
            out.ledgerError = "ledger: no answer";
            out.unwritten = units::LateWrite{out.unit->id, ledger::UnitResult::Done, "", ""};
            return out;
        }
        ledger.finish(out.unit->id, ledger::Outcome::Done, "");
        out.state = units::UnitState::Done;
        return out;
    }

  private:
    // Plays the script forward to `time` from now, or until `done`; true when it did
    // not run out of script before the end of `time`. `lock` is locked when `done` is
    // asked and on return when anything was asked.
    bool advanceUntil(std::chrono::milliseconds time, const std::function<bool()>& done,
                      std::unique_lock<std::mutex>& lock) {
        std::unique_lock own(mutex_);
        const auto until = elapsed_ + time;
        while (!script_.empty() && script_.front().first <= until) {
            auto [when, action] = std::move(script_.front());
            script_.pop_front();
            elapsed_ = std::max(elapsed_, when);
            own.unlock();
            action();
            own.lock();
            played_.notify_all();
            own.unlock();
            lock.lock();
            const bool finished = done();
            lock.unlock();
            own.lock();
            if (finished) return true;
        }
        const bool scripted = !script_.empty() || elapsed_ < last_ + 60s;
        elapsed_ = until;
        played_.notify_all();
        return scripted;
    }
    // The script's time passes for a session; false when it was cancelled meanwhile.
    bool sleep(std::chrono::milliseconds time, const std::shared_ptr<SessionCancel>& cancel) {
        std::mutex unused;
        std::unique_lock lock(unused);
        lock.unlock();
        advanceUntil(
            time, [&] { return cancel && cancel->cancelled(); }, lock);
        return !(cancel && cancel->cancelled());
    }

    mutable std::mutex mutex_;
    std::condition_variable played_;
    std::deque<std::pair<std::chrono::milliseconds, Action>> script_;
    std::deque<ScriptedUnit> units_;
    std::chrono::milliseconds elapsed_{0};
    std::chrono::milliseconds last_{0};
    bool present_ = false;
    std::optional<std::uint64_t> ethernet_;
    std::string linkHold_;
    std::size_t provisions_ = 0;
};

}  // namespace imgdl::test
