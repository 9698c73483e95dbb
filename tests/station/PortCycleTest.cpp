// A station's port through its cycle, in a scripted world: units plugged and pulled,
// sessions that end this way or that, a person's controls, the link, all at moments of
// the script's own time. Each row is what happens and what the port says, state by state.
#include <gmock/gmock.h>

#include <mutex>

#include "ScriptedPortWorld.h"
#include "ledger/MacRange.h"
#include "station/Station.h"
#include "support/TempDir.h"

namespace imgdl::test {
namespace {

using station::Station;
using Ends = ScriptedUnit::Ends;

// The port's states as it told them, each change once ("found[in use by x]": with a hold).
class StateLog final : public station::PortListener {
  public:
    // A state is appended only when its text differs from the last one logged, so each expected
    // list names each change once; the bracketed hold makes "found" and "found[in use by x]" two
    // entries.
    void portChanged(const station::PortEvent& e) override {
        std::string said(station::PortStateName(e.state));
        if (!e.hold.empty()) said += "[" + e.hold + "]";
        const std::lock_guard lock(mutex_);
        if (said_.empty() || said_.back() != said) said_.push_back(said);
    }
    // Returns a copy taken under the lock, so the test compares a snapshot rather than the live
    // vector.
    std::vector<std::string> said() const {
        const std::lock_guard lock(mutex_);
        return said_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> said_;
};

// What a port says when a unit of unknown address is already plugged at the start, or is left
// plugged when its port comes back into service.
constexpr const char* kPresent = "present[present at start: replug, or press Provision]";

// The address the scripted unit reports: Unknown sets none, Factory sets a fixed one the ledger
// never handed out, and HandedOut sets the mac the ledger allocated and finished as Done.
enum class Ethernet { Unknown, Factory, HandedOut };

// Copied into the station's config and the world before the station starts; by default no settle
// time and a gone time of 1000 ms.
struct Setting {
    bool unitThere = false;  // plugged before the station starts
    Ethernet ethernet = Ethernet::Unknown;
    std::string linkHold;  // the interface's state at the start
    std::chrono::milliseconds settle{0};
    std::chrono::milliseconds goneAfter{1000};
};

Setting There(Ethernet ethernet = Ethernet::Unknown) {
    Setting s;
    s.unitThere = true;
    s.ethernet = ethernet;
    return s;
}
Setting Timings(std::chrono::milliseconds settle, std::chrono::milliseconds goneAfter) {
    Setting s;
    s.settle = settle;
    s.goneAfter = goneAfter;
    return s;
}
Setting LinkDown(std::string hold) {
    Setting s;
    s.linkHold = std::move(hold);
    return s;
}
// A unit whose session ends as `ends` after `takes` of script time, 500 ms unless given.
ScriptedUnit Unit(Ends ends, std::chrono::milliseconds takes = 500ms) {
    ScriptedUnit u;
    u.ends = ends;
    u.takes = takes;
    return u;
}
// A session that ends Held; its hold text is what the port shows in brackets on the found state.
ScriptedUnit HeldBy(std::string hold) {
    ScriptedUnit u = Unit(Ends::Held);
    u.hold = std::move(hold);
    return u;
}

// The script runs before the station starts and only schedules plugs, pulls and controls at
// moments of the world's script time; in every row the number of units equals `provisions`.
struct Case {
    const char* name;
    Setting setting;
    std::vector<ScriptedUnit> units;
    std::function<void(ScriptedPortWorld&, Station&)> script;
    std::vector<std::string> said;
    std::size_t provisions;
};

const Case kCases[] = {
    {"a unit found is provisioned and watched until it leaves",
     {},
     {{}},
     [](ScriptedPortWorld& w, Station&) {
         w.plug(1s);
         w.pull(5s);
     },
     {"waiting", "found", "working", "done", "waiting"},
     1},
    {"a unit there at the start waits for a person's provision",
     There(),
     {{}},
     [](ScriptedPortWorld& w, Station& s) { w.at(2s, [&s] { s.provision("p"); }); },
     {"waiting", kPresent, "found", "working", "done"},
     1},
    {"a unit there at the start and plugged again is a new one",
     There(),
     {{}},
     [](ScriptedPortWorld& w, Station&) {
         w.pull(1s);
         w.plug(4s);
     },
     {"waiting", kPresent, "waiting", "found", "working", "done"},
     1},
    {"a unit there at the start with a factory address is fresh",
     There(Ethernet::Factory),
     {{}},
     [](ScriptedPortWorld&, Station&) {},
     {"waiting", "found", "working", "done"},
     1},
    {"a unit whose address the ledger handed out gets nothing",
     There(Ethernet::HandedOut),
     {},
     [](ScriptedPortWorld&, Station&) {},
     {"waiting", "already-provisioned"},
     0},
    {"the settle time keeps a restarting unit from being taken for a new one",
     Timings(3000ms, 1000ms),
     {{}},
     [](ScriptedPortWorld& w, Station&) {
         // Settle 3000 ms: the pull at 2 s and the plug again at 4 s count as the same unit
         // restarting, so one provision, while the next row with no settle expects two.
         w.plug(1s);
         w.pull(2s);  // its restart
         w.plug(4s);
         w.pull(10s);
     },
     {"waiting", "found", "working", "done", "waiting"},
     1},
    {"without one, the same restart is a new unit",
     {},
     {{}, {}},
     [](ScriptedPortWorld& w, Station&) {
         w.plug(1s);
         w.pull(2s);
         w.plug(4s);
     },
     {"waiting", "found", "working", "done", "waiting", "found", "working", "done"},
     2},
    {"a unit away for less than the gone time has not left",
     Timings(0ms, 2000ms),
     {{}},
     [](ScriptedPortWorld& w, Station&) {
         // Away from 3 s to 3.5 s, 500 ms under the 2000 ms gone time, so no "waiting" appears and
         // nothing is provisioned again.
         w.plug(1s);
         w.pull(3s);
         w.plug(3500ms);
     },
     {"waiting", "found", "working", "done"},
     1},
    {"a failed unit is provisioned again when a person retries",
     {},
     {Unit(Ends::Failed), {}},
     [](ScriptedPortWorld& w, Station& s) {
         w.plug(1s);
         // The retry at 3 s comes after the first unit ended Failed, and the second scripted unit
         // serves the new session.
         w.at(3s, [&s] { s.retry("p"); });
     },
     {"waiting", "found", "working", "failed", "found", "working", "done"},
     2},
    {"a cancel ends the unit's session",
     {},
     {Unit(Ends::Done, 10000ms)},
     [](ScriptedPortWorld& w, Station& s) {
         w.plug(1s);
         w.at(3s, [&s] { s.cancel("p"); });
     },
     {"waiting", "found", "working", "failed"},
     1},
    {"no unit starts while paused",
     {},
     {{}},
     [](ScriptedPortWorld& w, Station& s) {
         w.at(500ms, [&s] { s.pause(); });
         w.plug(1s);
         w.at(5s, [&s] { s.resume(); });
     },
     {"waiting", "waiting[paused]", "waiting", "found", "working", "done"},
     1},
    {"a unit left plugged while its port was out of service waits for a person",
     {},
     {{}},
     [](ScriptedPortWorld& w, Station& s) {
         w.plug(1s);
         // The unit stays plugged through the disabled spell, so when re-enabled it is treated
         // like one present at the start and waits for a person.
         w.at(3s, [&s] { s.setEnabled("p", false); });
         w.at(5s, [&s] { s.setEnabled("p", true); });
     },
     {"waiting", "found", "working", "done", "disabled", "waiting", kPresent},
     1},
    {"a recorder another program holds keeps the unit waiting",
     {},
     {HeldBy("in use by x"), {}},
     [](ScriptedPortWorld& w, Station&) { w.plug(1s); },
     {"waiting", "found", "found[in use by x]", "working", "done"},
     2},
    {"no unit is looked for while the link is down",
     LinkDown("link down on lo"),
     {{}},
     [](ScriptedPortWorld& w, Station&) {
         w.plug(1s);
         // An empty hold clears the link's hold at 3 s; only then is the unit plugged at 1 s
         // found.
         w.setLinkHold(3s, "");
     },
     {"waiting", "waiting[link down on lo]", "waiting", "found", "working", "done"},
     1},
    {"a unit whose link went during its session has left: the next is a new one",
     {},
     {Unit(Ends::LinkLost), {}},
     [](ScriptedPortWorld& w, Station&) { w.plug(1s); },
     {"waiting", "found", "working", "failed", "waiting", "found", "working", "done"},
     2},
    {"an outcome the ledger did not take is written once it answers",
     {},
     {Unit(Ends::LedgerLate)},
     [](ScriptedPortWorld& w, Station&) { w.plug(1s); },
     {"waiting", "found", "working", "working[recording]", "done"},
     1},
};

class PortCycle : public testing::TestWithParam<Case> {};

TEST_P(PortCycle, SaysWhatHappens) {
    const Case& c = GetParam();
    TempDir dir;
    station::StationConfig config;
    config.recipe = units::Recipe::Identity;
    config.ledger = dir.file("ledger.sqlite");
    config.ports.push_back({"p", *ParseRecorderAddress("127.0.0.1:9%lo", {9, true, true})});
    config.settle = c.setting.settle;
    config.goneAfter = c.setting.goneAfter;
    // Probes every 400 ms, so the script's seconds leave room for several probes between its
    // events.
    config.probeEvery = std::chrono::milliseconds(400);
    auto world = std::make_shared<ScriptedPortWorld>(c.units);
    {
        auto ledger = ledger::OpenLedger(config.ledger);
        ASSERT_TRUE(ledger.ok());
        ASSERT_FALSE(ledger.value()->init("0012AB000000", "0012AB0000FF", 1).failed());
        // A unit whose mac the ledger holds as Done must end in "already-provisioned" with no
        // provision.
        if (c.setting.ethernet == Ethernet::HandedOut) {
            const auto held =
                ledger.value()->allocate({"earlier", "identity", "", "", "s", "", ""});
            ASSERT_TRUE(held.ok());
            ASSERT_FALSE(
                ledger.value()->finish(held.value().id, ledger::Outcome::Done, "").failed());
            world->setEthernet(held.value().mac);
        }
    }
    if (c.setting.ethernet == Ethernet::Factory) world->setEthernet(0x020000000001);
    world->setPresent(c.setting.unitThere);
    world->setLinkHold(c.setting.linkHold);
    StateLog log;
    station::StationStart start;
    start.world = world;
    // The station takes the world through its start argument, so the script and the station read
    // the same scripted time and units.
    Station line(config, nullptr, log, start);
    c.script(*world, line);
    ASSERT_FALSE(line.start().failed());
    // The log is compared only after finish, so every state the station reported is in it.
    EXPECT_TRUE(world->waitPlayed(30s, 10s)) << "the script never played out";
    line.finish();
    EXPECT_EQ(log.said(), c.said);
    EXPECT_EQ(world->provisions(), c.provisions);
}

// Test names keep only letters and digits of each row's name, since gtest parameter names allow no
// spaces or punctuation; rows must stay distinct once stripped.
INSTANTIATE_TEST_SUITE_P(Rows, PortCycle, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
}  // namespace imgdl::test
