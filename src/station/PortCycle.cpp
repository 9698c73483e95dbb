// A station's port, step by step: look for a unit, tell what it is, provision it, watch
// it until it leaves. Runs on the port's own thread; each step says which comes next.
#include <pthread.h>
#include <unistd.h>

#include "common/Mac48.h"
#include "common/ThisBoot.h"
#include "common/UtcTime.h"
#include "ledger/MacRange.h"
#include "station/LabelQueue.h"
#include "station/LeftBehind.h"
#include "station/LinkCancel.h"
#include "station/StationLedger.h"
#include "station/StationPortWork.h"

namespace imgdl::station {
namespace {

using Clock = std::chrono::steady_clock;

// A found unit waits this long between two looks while something keeps it from starting.
constexpr std::chrono::seconds kHoldPace{1};
// An outcome that waits for the ledger is offered to it this often.
constexpr std::chrono::milliseconds kRecordPace{500};

std::string LedgerHold(const std::string& cause) {
    return "ledger unreachable: " + (cause.empty() ? "no answer yet" : cause);
}

// The row's state once a change the ledger could not take at first is written.
units::UnitState StateAfter(ledger::UnitResult to) {
    switch (to) {
        case ledger::UnitResult::Done:
            return units::UnitState::Done;
        case ledger::UnitResult::Failed:
            return units::UnitState::Failed;
        case ledger::UnitResult::Released:
            return units::UnitState::Released;
        default:
            return units::UnitState::Uncertain;
    }
}

}  // namespace

void Station::runPort(Port& port) {
    ::pthread_setname_np(::pthread_self(), "station port");
    port.owner = std::this_thread::get_id();
    port.event.port = port.config.name;
    Step step = restore(port);
    while (step != Step::Stop) {
        switch (step) {
            case Step::Look:
                step = look(port);
                break;
            case Step::Classify:
                step = classify(port);
                break;
            case Step::Provision:
                step = provisionUnit(port);
                break;
            case Step::Watch:
                step = watch(port);
                break;
            case Step::Stop:
                break;
        }
    }
}

Station::Step Station::restore(Port& port) {
    if (port.memory) port.firstLook = false;  // what answers now came while it ran
    if (port.memory && port.memory->unitPresent) {
        // The unit the port dealt with before the restart: shown as it was, left alone.
        port.event = port.memory->last;
        port.event.percent = 0;
        port.event.stage.clear();
        port.event.hold.clear();
        port.unitPresent = true;
        emit(port, port.event.state);
        return Step::Watch;
    }
    world_->forgetNeighbour(port.config.address);  // whatever was plugged before, learnt afresh
    emit(port, PortState::Waiting);
    return Step::Look;
}

Station::Step Station::look(Port& port) {
    while (!stopping_) {
        // Read before the controls are looked at: a change after this wakes the nap.
        const std::uint64_t seen = controlsSeen();
        if (!port.enabled) {
            // Back in service, what answers was there while the port was out of it: as
            // at a start, a unit that cannot be told fresh waits for a person.
            port.firstLook = true;
            if (port.event.state != PortState::Disabled) {
                port.event = FreshEvent(port.config.name, PortState::Disabled);
                emit(port, PortState::Disabled);
            }
            nap(std::chrono::hours(1), seen);
            continue;
        }
        // The interface's state is read once a second, not at every probe.
        if (world_->now() >= port.nextLinkCheck) {
            port.linkHold = world_->linkHold(port.config.address);
            port.nextLinkCheck = world_->now() + std::chrono::seconds(1);
        }
        waitingFor(port, paused_ ? "paused" : port.linkHold);
        if (paused_ || !port.linkHold.empty()) {
            port.firstLook = false;
            nap(paused_ ? std::chrono::hours(1) : std::chrono::seconds(1), seen);
            continue;
        }
        if (world_->unitAnswers(port.config.address, config_.probeEvery)) return Step::Classify;
        port.firstLook = false;
        // The kernel keeps an Ethernet address it learnt for half a minute or more, even
        // when the unit has taken another since (its new identity, a unit swapped behind a
        // switch): the next probe asks afresh who holds the address.
        world_->forgetNeighbour(port.config.address);
        nap(config_.probeEvery, seen);
    }
    return Step::Stop;
}

// What the unit that answered is: one the ledger handed its address to, one that was
// there before the station and cannot be told fresh, or one to provision. Never a guess:
// while the ledger cannot say, the unit waits.
Station::Step Station::classify(Port& port) {
    if (!ledgerReady()) return holdFound(port, LedgerHold(ledger_->cause()));
    const auto ethernet = world_->neighbourMac(port.config.address);
    std::optional<ledger::UnitRecord> held;
    if (ethernet) {
        auto holding = ledger_->ledger().unitHolding(*ethernet);
        if (!holding.ok())
            return holdFound(port, ledger::IsUnreachable(holding.error())
                                       ? LedgerHold(holding.error().message)
                                       : "ledger: " + holding.error().message);
        held = std::move(holding).value();
    }
    if (held) {
        port.event = FreshEvent(port.config.name, PortState::AlreadyProvisioned);
        port.event.mac = FormatMac48(held->mac);
        port.event.serial = held->serial;
        emit(port, PortState::AlreadyProvisioned);
        port.firstLook = false;
        return Step::Watch;
    }
    const bool atStart = std::exchange(port.firstLook, false);
    if (atStart && !provisionPresent_) {
        // A unit with identity is fresh where the ledger knows nothing of it; a unit
        // without one can never be told from one already written.
        bool fresh = ethernet && units::RecipeGivesNumbers(config_.recipe);
        {
            const std::lock_guard lock(mutex_);
            fresh = fresh && !leftOpen_.contains(port.config.name);
        }
        if (!fresh) {
            port.event = FreshEvent(port.config.name, PortState::Present);
            port.event.hold = "present at start: replug, or press Provision";
            emit(port, PortState::Present);
            return Step::Watch;
        }
    }
    return Step::Provision;
}

Station::Step Station::holdFound(Port& port, const std::string& hold) {
    if (port.event.state != PortState::Found || port.event.hold != hold) {
        port.event = FreshEvent(port.config.name, PortState::Found);
        port.event.hold = hold;
        emit(port, PortState::Found);
    }
    const std::uint64_t seen = controlsSeen();
    if (!nap(kHoldPace, seen)) return Step::Stop;
    if (!port.enabled || paused_) return Step::Look;
    if (!world_->unitAnswers(port.config.address, config_.probeEvery)) return Step::Look;
    return Step::Classify;
}

Station::Step Station::provisionUnit(Port& port) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return Step::Stop;
        ++working_;
    }
    port.retryAsked = false;
    port.provisionAsked = false;
    const bool wasFound = port.event.state == PortState::Found;
    port.event = FreshEvent(port.config.name, PortState::Found);
    const units::UnitOrigin origin{port.config.name, UtcText(std::chrono::system_clock::now())};
    std::shared_ptr<SessionCancel> cancel = std::make_shared<SessionCancel>();
    {
        const std::lock_guard lock(port.cancelMutex);
        port.cancel = cancel;
    }
    if (!wasFound) emit(port, PortState::Found);
    if (links_) port.linkSince = links_->generation(port.config.address.interfaceName);
    units::UnitOutcome outcome =
        world_->provision(ledger_->ledger(), plan_, port.config.address, port, origin);
    port.linkGuard.reset();
    port.linkSince.reset();
    // A session its link ended: the unit was unplugged, and whatever answers next is new.
    const bool unplugged = cancel->reason() == LinkDownReason(port.config.address.interfaceName) &&
                           !port.config.address.interfaceName.empty();
    if (!outcome.hold.empty()) {
        {
            const std::lock_guard lock(port.cancelMutex);
            port.cancel.reset();
        }
        {
            std::lock_guard lock(mutex_);
            --working_;
        }
        unitsChanged_.notify_all();
        return holdFound(port, outcome.hold);
    }
    if (outcome.unwritten) recordLate(port, outcome);
    {
        const std::lock_guard lock(port.cancelMutex);
        port.cancel.reset();
    }
    if (outcome.unit && outcome.unit->numbered) {
        port.event.mac = FormatMac48(outcome.unit->mac);
        port.event.serial = outcome.unit->serial;
        port.event.numbersGivenBack = outcome.state == units::UnitState::Released;
    }
    port.event.cause = outcome.done() ? "" : outcome.message;
    if (!outcome.cause.text.empty()) port.event.cause += " (" + outcome.cause.text + ")";
    if (!outcome.ledgerError.empty()) port.event.cause += "; ledger: " + outcome.ledgerError;
    port.event.stage.clear();  // no session runs any more
    port.event.hold.clear();
    const bool done = outcome.done();
    emit(port, done ? PortState::Done : PortState::Failed);
    if (done && labels_ && outcome.unit && outcome.unit->numbered)
        labels_->add(port.event, *outcome.unit);
    unitEnded(!done);
    if (unplugged) {
        waitingFor(port, {});
        return Step::Look;
    }
    port.unitPresent = true;
    // A unit restarting after its write must not be taken for a new one.
    return rest(config_.settle) ? Step::Watch : Step::Stop;
}

bool Station::recordLate(Port& port, units::UnitOutcome& outcome) {
    port.event.hold = "recording";
    port.event.stage.clear();
    port.event.percent = 0;
    emit(port, PortState::Working);
    std::shared_ptr<SessionCancel> cancel = port.sessionCancel();
    for (;;) {
        const ledger::LedgerError e = units::WriteLate(ledger_->ledger(), *outcome.unwritten);
        if (!e.failed()) {
            outcome.state = StateAfter(outcome.unwritten->to);
            if (outcome.state == units::UnitState::Done) outcome.message.clear();
            outcome.ledgerError.clear();
            outcome.unwritten.reset();
            return true;
        }
        if (!ledger::IsUnreachable(e)) {
            outcome.ledgerError = e.message;  // an answer: the change cannot be made
            return true;
        }
        // Cancelled: the row stays as the ledger last took it, for a person to settle.
        std::unique_lock lock(mutex_);
        if (world_->waitFor(lock, controlsChanged_, kRecordPace,
                            [&] { return cancel->cancelled(); }))
            return false;
    }
}

// The unit the port has dealt with (done, failed, already provisioned, present), until
// it leaves or a person asks for it again.
Station::Step Station::watch(Port& port) {
    port.unitPresent = true;
    auto lastSeen = world_->now();
    while (!stopping_) {
        const std::uint64_t seen = controlsSeen();
        const PortState state = port.event.state;
        if (port.retryAsked.exchange(false) && state == PortState::Failed) return Step::Provision;
        if (port.provisionAsked.exchange(false) && state == PortState::Present)
            return Step::Provision;
        if (!port.enabled) {
            port.unitPresent = false;
            return Step::Look;
        }
        if (world_->unitAnswers(port.config.address, config_.probeEvery))
            lastSeen = world_->now();
        else if (world_->now() - lastSeen >= config_.goneAfter) {
            world_->forgetNeighbour(port.config.address);  // the next unit's address is its own
            port.unitPresent = false;
            waitingFor(port, {});
            return Step::Look;
        }
        if (!nap(config_.probeEvery, seen)) break;
    }
    return Step::Stop;
}

bool Station::rest(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    return !world_->waitFor(lock, controlsChanged_, time, [this] { return stopping_.load(); });
}

void Station::emit(Port& port, PortState state) {
    port.owned();
    port.event.state = state;
    listener_.portChanged(port.event);
}

void Station::waitingFor(Port& port, const std::string& hold) {
    if (port.event.state == PortState::Waiting && port.event.hold == hold) return;
    port.event = FreshEvent(port.config.name, PortState::Waiting);
    port.event.hold = hold;
    emit(port, PortState::Waiting);
}

ledger::LedgerError Station::firstContact(ledger::Ledger& ledger) {
    const auto open = ledger.openUnits(plan_.station);
    if (!open.ok()) return open.error();
    const LeftBehind left =
        EndedProcessRows(open.value(), BootId(), ::getpid(), StationProcessRunning);
    if (!left.allocated.empty()) {
        ledger::SettleFilter filter;
        filter.state = ledger::UnitResult::Allocated;
        filter.station = plan_.station;
        filter.ids = left.allocated;
        const auto released = ledger.settleAll(
            filter, ledger::SettleAs::Released,
            "released at start: the station process that made the row has ended, and an "
            "allocated row never reached a recorder",
            {});
        if (!released.ok()) return released.error();
    }
    const std::lock_guard lock(mutex_);
    leftOpen_ = left.ports;
    return {};
}

}  // namespace imgdl::station
