/*
 * Keeps one ledger connection and tracks whether it answers. The ledger handed out by ledger() is
 * Watched, which borrows the current connection under the mutex, runs the call without holding it
 * and hands the outcome to saw. saw flips cause_ between empty and a message only on a change, and
 * tells the owner. A thread of its own runs reach, which wakes while the connection is missing,
 * unreachable or not ready and calls tryOnce to open it, probe it and run firstContact_, pausing
 * between attempts. open() does this once on the caller's thread and leaves what it could not
 * finish to that thread.
 */
#include "station/StationLedger.h"

#include <pthread.h>

#include <algorithm>
#include <type_traits>

#include "ledger/GroupLedger.h"

namespace imgdl::station {
namespace {

using ledger::LedgerError;

// Attempts to open a connection that could not be opened yet: soon at first, then less
// often, so that a server that stays away costs little.
constexpr std::chrono::milliseconds kFirstOpenPause{500};
// reach doubles the open pause after each failed open: 500, 1000, 2000, 4000, then 8000 ms for
// good; an open that succeeds resets it to the first value.
constexpr std::chrono::milliseconds kLastOpenPause{8000};
// Between two questions to a connection that stopped answering; the connection paces its
// own attempts to connect again.
constexpr std::chrono::milliseconds kAskAgain{500};

// Turns either kind of answer into an error, a not-failed one for a successful result, so saw
// treats every operation alike.
LedgerError ErrorOf(const LedgerError& e) {
    return e;
}
template <class T>
LedgerError ErrorOf(const ledger::LedgerResult<T>& r) {
    return r.ok() ? LedgerError{} : r.error();
}

}  // namespace

// The ledger the ports see: the connection's operations, each answer told to the owner.
class StationLedger::Watched final : public ledger::Ledger {
  public:
    explicit Watched(StationLedger& owner) : owner_(owner) {}

    LedgerError init(std::string_view first, std::string_view last, std::uint64_t serial) override {
        return call([&](Ledger& l) { return l.init(first, last, serial); });
    }
    ledger::LedgerResult<ledger::Allocation> allocate(
        const ledger::AllocationRequest& request) override {
        return call([&](Ledger& l) { return l.allocate(request); });
    }
    ledger::LedgerResult<ledger::Allocation> recordUnnumbered(
        const ledger::AllocationRequest& request) override {
        return call([&](Ledger& l) { return l.recordUnnumbered(request); });
    }
    LedgerError release(std::int64_t id, std::string_view message,
                        std::string_view cause) override {
        return call([&](Ledger& l) { return l.release(id, message, cause); });
    }
    LedgerError markUncertain(std::int64_t id, std::string_view message,
                              std::string_view cause) override {
        return call([&](Ledger& l) { return l.markUncertain(id, message, cause); });
    }
    LedgerError finish(std::int64_t id, ledger::Outcome outcome, std::string_view message,
                       std::string_view cause) override {
        return call([&](Ledger& l) { return l.finish(id, outcome, message, cause); });
    }
    LedgerError settle(std::uint64_t mac, ledger::SettleAs as, std::string_view note,
                       std::string_view who) override {
        return call([&](Ledger& l) { return l.settle(mac, as, note, who); });
    }
    ledger::LedgerResult<std::vector<ledger::UnitRecord>> settleAll(
        const ledger::SettleFilter& filter, ledger::SettleAs as, std::string_view note,
        std::string_view who) override {
        return call([&](Ledger& l) { return l.settleAll(filter, as, note, who); });
    }
    ledger::LedgerResult<std::optional<ledger::UnitRecord>> unitById(std::int64_t id) override {
        return call([&](Ledger& l) { return l.unitById(id); });
    }
    ledger::LedgerResult<std::vector<ledger::UnitRecord>> openUnits(
        std::string_view station) override {
        return call([&](Ledger& l) { return l.openUnits(station); });
    }
    ledger::LedgerResult<std::uint32_t> countLabelPrint(std::int64_t id) override {
        return call([&](Ledger& l) { return l.countLabelPrint(id); });
    }
    ledger::LedgerResult<ledger::LedgerStatus> status() override {
        return call([&](Ledger& l) { return l.status(); });
    }
    LedgerError checkWritable() override {
        return call([&](Ledger& l) { return l.checkWritable(); });
    }
    ledger::LedgerResult<std::vector<ledger::UnitRecord>> list() override {
        return call([&](Ledger& l) { return l.list(); });
    }
    ledger::LedgerResult<std::vector<ledger::UnitRecord>> listSince(std::string_view utc) override {
        return call([&](Ledger& l) { return l.listSince(utc); });
    }
    ledger::LedgerResult<std::optional<ledger::UnitRecord>> unitHolding(
        std::uint64_t mac) override {
        return call([&](Ledger& l) { return l.unitHolding(mac); });
    }
    ledger::LedgerResult<std::optional<ledger::UnitRecord>> unitHoldingSerial(
        std::uint32_t serial) override {
        return call([&](Ledger& l) { return l.unitHoldingSerial(serial); });
    }

  private:
    template <class F>
    auto call(F&& operation) -> std::invoke_result_t<F, Ledger&> {
        // The connection is copied out under the lock and used after it is released, so a slow
        // ledger call holds up neither other ports nor ready(); the copy keeps the connection
        // alive for the whole call.
        std::shared_ptr<Ledger> inner;
        {
            const std::lock_guard lock(owner_.mutex_);
            inner = owner_.inner_;
            // With no connection the call fails at once and does not reach saw; the message is the
            // known cause when there is one.
            if (!inner)
                return ledger::Fail(
                    ledger::LedgerErrc::Unavailable,
                    owner_.cause_.empty() ? "the ledger is not open yet" : owner_.cause_);
        }
        auto result = operation(*inner);
        // Successes go to saw too: that is how a working call clears an unreachable mark.
        owner_.saw(ErrorOf(result));
        return result;
    }

    StationLedger& owner_;
};

StationLedger::StationLedger(std::string location, ledger::WaitLimits limits,
                             std::function<void(const std::string&)> told,
                             std::function<LedgerError(ledger::Ledger&)> firstContact)
    : location_(std::move(location)),
      limits_(std::move(limits)),
      told_(std::move(told)),
      firstContact_(std::move(firstContact)),
      watched_(std::make_unique<Watched>(*this)),
      thread_([this] { reach(); }) {}

StationLedger::~StationLedger() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock so that reach cannot test the flag and then miss the notify.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

ledger::Ledger& StationLedger::ledger() {
    return *watched_;
}

bool StationLedger::ready() const {
    const std::lock_guard lock(mutex_);
    // ready_ says the first contact is done, cause_ that the ledger answers now; both are needed.
    return ready_ && cause_.empty();
}

std::string StationLedger::cause() const {
    const std::lock_guard lock(mutex_);
    return cause_;
}

LedgerError StationLedger::open() {
    auto opened = ledger::OpenGroupLedger(location_, limits_);
    if (!opened.ok()) {
        if (!ledger::IsUnreachable(opened.error())) return opened.error();
        saw(opened.error());  // the watcher opens it once the server answers
        return {};
    }
    {
        const std::lock_guard lock(mutex_);
        inner_ = opened.value();
    }
    // Asked through watched_, so an unreachable answer marks cause_ as any port's call would.
    const LedgerError e = watched_->checkWritable();
    if (e.failed() && !ledger::IsUnreachable(e)) return e;
    if (e.failed() || !answers()) return {};  // the watcher asks again
    const LedgerError first = firstContact_(*watched_);
    const std::lock_guard lock(mutex_);
    // An unreachable first contact leaves ready_ false, so reach wakes and runs firstContact_
    // again; a failure with an answer still counts as ready.
    ready_ = cause_.empty() && !ledger::IsUnreachable(first);
    return {};
}

void StationLedger::saw(const LedgerError& e) {
    // Only a failure for want of the ledger marks it away; a success or an answered refusal
    // (read-only, say) counts as back.
    const bool away = e.failed() && ledger::IsUnreachable(e);
    std::string tell;
    bool changed = false;
    {
        const std::lock_guard lock(mutex_);
        if (away && cause_.empty()) {
            cause_ = e.message.empty() ? "no answer" : e.message;
            tell = cause_;
            changed = true;
        } else if (!away && !cause_.empty()) {
            cause_.clear();
            changed = true;
        }
    }
    // Told only on a change, outside the lock, so told_ may call cause() or ready() without
    // deadlock.
    if (!changed) return;
    wake_.notify_all();
    told_(tell);
}

void StationLedger::reach() {
    ::pthread_setname_np(::pthread_self(), "ledger watch");
    std::unique_lock lock(mutex_);
    for (;;) {
        // Sleeps while the connection is open, answering and ready; saw's notify wakes it as soon
        // as any call finds the ledger gone.
        wake_.wait(lock, [this] { return stopping_ || !inner_ || !cause_.empty() || !ready_; });
        if (stopping_) return;
        const bool opening = !inner_;
        lock.unlock();
        tryOnce();
        lock.lock();
        const bool missing = !inner_ || !cause_.empty() || !ready_;
        if (!missing) continue;
        // After a pass that left the ledger not fully usable it pauses: the growing open pause
        // when there was no connection, kAskAgain otherwise. Only stopping cuts the pause short;
        // saw's notifications do not.
        const auto pause = opening ? openPause_ : kAskAgain;
        if (opening) openPause_ = std::min(openPause_ * 2, kLastOpenPause);
        wake_.wait_for(lock, pause, [this] { return stopping_; });
    }
}

bool StationLedger::answers() {
    // Written to (a folder that cannot take the journal, a read-only server), and its units
    // read (a table another program has locked): what every unit needs.
    if (watched_->checkWritable().failed()) return false;
    // unitById(0) is asked for the read, not for a unit: any successful answer, found or not,
    // shows the units can be read.
    return watched_->unitById(0).ok();
}

void StationLedger::tryOnce() {
    bool opened = false;
    {
        const std::lock_guard lock(mutex_);
        opened = inner_ != nullptr;
    }
    if (!opened) {
        auto attempt = ledger::OpenGroupLedger(location_, limits_);
        if (!attempt.ok()) {
            saw(attempt.error());
            return;
        }
        const std::lock_guard lock(mutex_);
        inner_ = attempt.value();
        openPause_ = kFirstOpenPause;
    }
    // A connection that opened but does not answer stays in inner_; the next pass probes it again
    // instead of reopening.
    if (!answers()) return;
    bool first = false;
    {
        const std::lock_guard lock(mutex_);
        first = !ready_;
    }
    // firstContact_ runs only until ready; after that a pass only refreshes ready_ from cause_.
    const LedgerError done = first ? firstContact_(*watched_) : LedgerError{};
    const std::lock_guard lock(mutex_);
    ready_ = cause_.empty() && !ledger::IsUnreachable(done);
}

}  // namespace imgdl::station
