#pragma once
// A production-line station: every port looks for a unit, provisions the one it finds
// with the station's recipe, waits for it to leave, and looks again. One thread per port,
// so that a hung unit never holds another port, and one ledger connection for them all,
// whose changes commit together. No Qt: the station window and imgdl station drive the
// same engine.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "station/PortState.h"
#include "station/PortWorld.h"
#include "station/StationConfig.h"
#include "units/ImageSnapshot.h"
#include "units/UnitFlow.h"

namespace imgdl::station {

class LabelQueue;
class LinkWatch;
class StationLedger;

// Told of every move of every port; must not wait long. Port events come on that port's
// thread (a label's on the station's label thread), the ledger's on whichever thread
// learnt it.
class PortListener {
  public:
    virtual ~PortListener() = default;
    virtual void portChanged(const PortEvent& event) = 0;
    // The ledger stopped answering (`cause` says why) or answers again (`cause` empty).
    virtual void ledgerChanged(const std::string& /*cause*/) {}
};

// What a port knows of the unit plugged into it, kept when the station restarts in the
// same process, so that a unit it has dealt with is not taken for a new one.
struct PortMemory {
    StationPort port;          // kept only where name, address and interface are unchanged
    PortEvent last;            // its last event
    bool unitPresent = false;  // the unit of `last` had not left
    bool enabled = true;
};

struct StationStart {
    // The ports' memory of the station this one replaces in the same process.
    std::vector<PortMemory> memory;
    // Units that answer when the station starts are provisioned, not held for a person
    // (benches and tests that plug before they start).
    bool provisionPresent = false;
    // What the ports meet; the machine's own when empty.
    std::shared_ptr<PortWorld> world;

    static StationStart Remembering(std::vector<PortMemory> memory) {
        StationStart start;
        start.memory = std::move(memory);
        return start;
    }
    StationStart& provisioningPresent(bool yes = true) {
        provisionPresent = yes;
        return *this;
    }
};

class Station {
  public:
    Station(StationConfig config, std::shared_ptr<const units::ImageSnapshot> image,
            PortListener& listener, StationStart start = {});
    ~Station();  // stops looking, waits for every port's thread
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Opens the ledger connection, then starts the ports. A ledger that refuses (none at
    // the location, a schema this program does not know, read-only) starts nothing; one
    // that cannot be reached is no refusal: the ports hold found units until it answers.
    ledger::LedgerError start();
    // Ports stop looking for units; a unit already working goes on to its end.
    void stopLooking();
    // Stops looking and waits for every port's thread (working units end first); then
    // memory() tells what each port knew.
    void finish();
    std::vector<PortMemory> memory() const;
    // True once no port is working, or false after `bound`.
    bool waitUntilNoneWorking(std::chrono::milliseconds bound);
    // Units that ended (done or failed, their rows written) since the start.
    std::size_t unitsEnded() const { return ended_; }
    std::size_t unitsFailed() const { return failed_; }
    // Waits until `count` units have ended, a stop, or `bound`.
    bool waitForUnits(std::size_t count, std::chrono::milliseconds bound);

    // A person's controls, from any thread; a port name that is not one does nothing.
    // Ends the working unit's session within a second; its row follows the ledger's rule.
    void cancel(const std::string& port);
    void cancelAll();
    // A failed unit still on its port is provisioned again.
    void retry(const std::string& port);
    // A unit held as present (there when the station started) is provisioned.
    void provision(const std::string& port);
    // A disabled port finishes its unit, then looks for none until enabled.
    void setEnabled(const std::string& port, bool enabled);
    // No port looks for a new unit while paused; working units go on.
    void pause();
    void resume();
    bool paused() const { return paused_; }

  private:
    struct Port;
    // The port's cycle: each step says which comes next.
    enum class Step { Look, Classify, Provision, Watch, Stop };
    void runPort(Port& port);
    Step restore(Port& port);
    Step look(Port& port);
    Step classify(Port& port);
    Step provisionUnit(Port& port);
    Step watch(Port& port);
    // A found unit that waits (`hold`): Classify again after a while, Look once it left.
    Step holdFound(Port& port, const std::string& hold);
    // Writes an outcome the ledger could not take, once it answers; false when the unit
    // was cancelled first (its row is then left for a person to settle).
    bool recordLate(Port& port, units::UnitOutcome& outcome);
    // Sleeps `time` unless the station stops looking first; false then.
    bool rest(std::chrono::milliseconds time);
    void emit(Port& port, PortState state);
    // Waiting, told once, with what keeps the port from looking (empty: nothing).
    void waitingFor(Port& port, const std::string& hold);
    // Sleeps `time` unless the station stops or a control changes after `seen` (from
    // controlsSeen(), read before the controls were looked at); false when stopping.
    std::uint64_t controlsSeen();
    bool nap(std::chrono::milliseconds time, std::uint64_t seen);
    void controlChanged();
    Port* find(const std::string& name);
    void unitEnded(bool failed);
    // The ledger's start-up work, once it first answers: the rows earlier processes of
    // this station left behind.
    ledger::LedgerError firstContact(ledger::Ledger& ledger);
    bool ledgerReady() const;

    StationConfig config_;
    units::UnitPlan plan_;
    PortListener& listener_;
    bool provisionPresent_;
    std::shared_ptr<PortWorld> world_;
    std::vector<std::unique_ptr<Port>> ports_;
    std::unique_ptr<StationLedger> ledger_;
    std::unique_ptr<LabelQueue> labels_;
    std::unique_ptr<LinkWatch> links_;  // where a port has an interface
    mutable std::mutex mutex_;
    // Two signals, so that a unit ending does not wake every napping port.
    std::condition_variable controlsChanged_;  // stopping, a control: the ports' naps
    std::condition_variable unitsChanged_;     // stopping, a unit started or ended
    std::atomic<bool> stopping_{false};
    std::atomic<bool> paused_{false};
    std::uint64_t controls_ = 0;  // changes of any control, under mutex_
    std::atomic<std::size_t> ended_{0}, failed_{0}, working_{0};
    // Ports on which an earlier process of this station left a unit's row open: a unit
    // found there at start cannot be told fresh. Under mutex_.
    std::set<std::string> leftOpen_;
};

}  // namespace imgdl::station
