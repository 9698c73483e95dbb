// Which unit a station's port has is never guessed: a unit whose address the ledger
// cannot be asked about waits; a unit that answered before the station started waits for
// a person; two ports that reach one recorder are refused; a recorder another program
// holds keeps its port waiting, not failed.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "Background.h"
#include "BenchPorts.h"
#include "BenchRecords.h"
#include "CliTestSupport.h"
#include "JsonTestSupport.h"
#include "TestImage.h"
#include "flows/RecorderLock.h"
#include "support/NetBench.h"
#include "support/PgServer.h"
#include "support/SqliteLock.h"

namespace imgdl::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// How often a recorder's output shows a session of any of `commands`.
std::size_t Sessions(const std::string& output, const std::vector<std::string>& commands) {
    // Counts lines of the file at `output` that start with a command and then a space, so a line
    // "CMD_AB x" is not counted for "CMD_A". Each command is tested separately, so with commands
    // {"CMD_A", "CMD_B"} and lines "CMD_A 1", "CMD_B 2", "CMD_AB 3" the result is 2.
    std::size_t n = 0;
    for (const auto& line : SplitLines(ReadText(output)))
        for (const auto& command : commands) n += line.starts_with(command + " ");
    return n;
}

// Another program holding the ledger past the deadline: an SQLite file's lock, or a
// server's unit table.
class HeldLedger {
  public:
    // Only one of the two locks is ever made, chosen by `postgres`. The test lets the ledger
    // answer again by destroying this object.
    HeldLedger(const std::string& location, bool postgres) {
        if (postgres)
            pg_ = std::make_unique<PgTableLock>(location);
        else
            sqlite_ = std::make_unique<SqliteLock>(location);
    }
    // A non-null pg_ means the PostgreSQL lock was made; otherwise sqlite_ is used, which the
    // constructor set.
    bool locked() const { return pg_ ? pg_->locked() : sqlite_->locked(); }

  private:
    std::unique_ptr<PgTableLock> pg_;
    std::unique_ptr<SqliteLock> sqlite_;
};

// The parameter picks the ledger: true for a PostgreSQL schema, false for an SQLite file in the
// test directory.
class RestartWhileLedgerHeld : public CliTest, public testing::WithParamInterface<bool> {};

// The unit restarts with the MAC it was given while another program holds the ledger:
// the lookup fails, the unit waits, and once the ledger answers it is already
// provisioned and receives nothing.
TEST_P(RestartWhileLedgerHeld, TheUnitWaitsAndIsAlreadyProvisionedOnceTheLedgerAnswers) {
    const bool postgres = GetParam();
    const ServerSchema schema("unit_identity");
    // The skip message treats an empty URI as no reachable PostgreSQL server; the SQLite path is
    // never empty.
    const std::string ledger = postgres ? schema.uri("IMGDL_TEST_PG_SOCKET_URI") : file("l.sqlite");
    if (ledger.empty()) GTEST_SKIP() << "no PostgreSQL server: run under scripts/with-postgres";
    NetBench bench(1);
    if (!bench.skipReason().empty()) GTEST_SKIP() << bench.skipReason();
    // The ledger hands out MACs 0012AB000000 to 0012AB0000FF, which is 256 addresses, with serials
    // counting from 1.
    ASSERT_EQ(imgdl("ledger init --ledger '" + ledger +
                    "' --mac-first 0012AB000000 --mac-last 0012AB0000FF --serial-first 1")
                  .exit,
              0);
    Background station(
        bench.inStationArgv({IMGDL_PROGRAM, "station", "--recipe", "identity", "--json", "--ledger",
                             ledger, "--gone-after", "0.5", "--ledger-timeout", "2", "--port",
                             "p0=192.168.0.1%vs0"}),
        file("station.out"), file("station.err"));
    PortEvents events(file("station.out"), "p0");
    // Starts a recorder simulator in unit 0's namespace. Each plug gets its own output files, so
    // the restarted unit's sessions are counted apart from the first one's.
    const auto plug = [&](const std::string& name) {
        return std::make_unique<Background>(
            bench.inUnitArgv(0, {RECORDER_SIM_PROGRAM, "--listen", "192.168.0.1:5000"}),
            file(name + ".out"), file(name + ".err"));
    };
    auto unit = plug("first");
    // The first plug must end in "done"; its event carries the MAC the station gave, which is
    // reused below.
    const auto done = events.next({"done", "failed"});
    ASSERT_TRUE(done && (*done)["state"] == "done") << ReadText(file("station.err"));
    // Ending the first simulator unplugs the unit, so the station can see it gone and return the
    // port to waiting.
    unit.reset();

    // std::optional lets the lock be dropped at a chosen point with reset(), rather than at the
    // end of scope.
    std::optional<HeldLedger> held;
    held.emplace(ledger, postgres);
    ASSERT_TRUE(held->locked());
    // The restarted unit reports the MAC from the first run, so the station must ask the ledger
    // about that address while the ledger is still held.
    ASSERT_TRUE(bench.setEthernet(0, EthernetText((*done)["mac"])));
    ASSERT_TRUE(events.next({"waiting"}));
    unit = plug("restarted");
    // The failed lookup shows as a hold starting "ledger unreachable: ". The port stays "found"
    // rather than failing the unit.
    const auto waits = events.nextWhere(
        [](const json& e) { return e.value("hold", "").starts_with("ledger unreachable: "); }, 20s);
    ASSERT_TRUE(waits) << ReadText(file("station.out"));
    EXPECT_EQ((*waits)["state"], "found");
    // Releasing the ledger lets the station retry the lookup, which then succeeds.
    held.reset();

    // The 30 s allows for lookup retries after the release. Only "already-provisioned" passes;
    // "done" would mean the unit was written again.
    const auto after = events.next({"already-provisioned", "done", "failed"}, 30s);
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["state"], "already-provisioned") << after->dump();
    EXPECT_EQ((*after)["mac"], (*done)["mac"]);
    ::kill(station.pid(), SIGINT);
    EXPECT_EQ(station.wait(20s), 0) << ReadText(file("station.err"));
    // The restarted simulator must never have received an identity write.
    EXPECT_EQ(Sessions(file("restarted.out"), {"CMD_MAC_AND_SERIAL"}), 0u);
    // The ledger keeps exactly one row, the first run's "done"; the already-provisioned unit adds
    // none.
    const auto rows = JsonLines(imgdl("ledger list --json --ledger '" + ledger + "'").out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["result"], "done");
}

// The name generator labels the two cases "Sqlite" and "Postgres".
INSTANTIATE_TEST_SUITE_P(Ledgers, RestartWhileLedgerHeld, testing::Values(false, true),
                         [](const auto& c) { return c.param ? "Postgres" : "Sqlite"; });

// One recipe under test: `name` is the test-name suffix, `recipe` goes to --recipe, and `options`
// are appended to the station command.
struct RecipeCase {
    const char* name;
    const char* recipe;
    std::vector<std::string> sessions;  // what a unit of it receives, once
    std::vector<std::string> options;
};

class StationOverPluggedUnits : public CliTest, public testing::WithParamInterface<RecipeCase> {
  protected:
    // Every case gets a fresh ledger and both images, so whichever --image its options name is
    // present.
    void SetUp() override {
        ASSERT_EQ(imgdl("ledger init --ledger " + file("ledger.sqlite") +
                        " --mac-first 0012AB000000 --mac-last 0012AB0000FF --serial-first 1")
                      .exit,
                  0);
        testimage::WriteFile(file("app.bin"), testimage::BuildApplicationImage({}));
        testimage::WriteFile(file("integrated.bin"), testimage::BuildIntegratedImage({}));
    }
    std::vector<std::string> station(const std::vector<int>& ports) {
        std::vector<std::string> argv = {IMGDL_PROGRAM,
                                         "station",
                                         "--json",
                                         "--recipe",
                                         GetParam().recipe,
                                         "--ledger",
                                         file("ledger.sqlite"),
                                         "--gone-after",
                                         "0.5"};
        // Options ending in ".bin" become paths in the test directory, so "app.bin" resolves to
        // file("app.bin"); values such as "--settle" and "0.3" pass through unchanged.
        for (const std::string& option : GetParam().options)
            argv.push_back(option.ends_with(".bin") ? file(option) : option);
        for (std::size_t i = 0; i < ports.size(); ++i)
            argv.insert(argv.end(), {"--port", "p" + std::to_string(i) +
                                                   "=127.0.0.1:" + std::to_string(ports[i])});
        return argv;
    }
};

// A station started again over units it provisioned writes none of them again; a person's
// provision PORT does.
TEST_P(StationOverPluggedUnits, ANewStationWritesNothingUntilAPersonSaysSo) {
    // Two free local TCP ports, each with its own simulator that stays up for both station runs.
    const std::vector<int> ports = FreePorts(2);
    std::vector<std::unique_ptr<Background>> units;
    for (std::size_t i = 0; i < ports.size(); ++i)
        units.push_back(std::make_unique<Background>(
            std::vector<std::string>{RECORDER_SIM_PROGRAM, "--listen",
                                     "127.0.0.1:" + std::to_string(ports[i])},
            file("unit" + std::to_string(i) + ".out"), file("unit" + std::to_string(i) + ".err")));
    // The first run provisions the units present at start and exits after two units; it must exit
    // with 0 within 60 s.
    auto first = station(ports);
    first.insert(first.end(), {"--provision-present", "--once", "2"});
    {
        Background run(first, file("first.out"), file("first.err"));
        ASSERT_EQ(run.wait(60s), 0) << ReadText(file("first.err"));
    }
    const auto& sessions = GetParam().sessions;
    // After the first run, each unit has received every session of the recipe exactly once.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Sessions(file("unit" + std::to_string(i) + ".out"), sessions), sessions.size());

    // Started again with the units still plugged: both wait for a person.
    int input[2];
    // A pipe becomes the second station's stdin so the test can type operator commands; the test
    // keeps the write end. O_CLOEXEC keeps these descriptors out of other child processes.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const UniqueFd read(input[0]), write(input[1]);
    const UniqueFd out(::open(file("again.out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    const UniqueFd err(::open(file("again.err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    Background again(station(ports), read.get(), out.get(), err.get());
    PortEvents p0(file("again.out"), "p0"), p1(file("again.out"), "p1");
    for (PortEvents* port : {&p0, &p1}) {
        // Each port's first state among these must be "present", before any work starts. The hold
        // text names the two ways a person can release it.
        const auto present = port->next({"present", "working", "done", "failed"});
        ASSERT_TRUE(present) << ReadText(file("again.err"));
        EXPECT_EQ((*present)["state"], "present") << present->dump();
        EXPECT_EQ((*present)["hold"], "present at start: replug, or press Provision");
    }
    // The command targets p1 only, so p0 must stay untouched.
    const std::string command = "provision p1\n";
    ASSERT_EQ(::write(write.get(), command.data(), command.size()),
              static_cast<ssize_t>(command.size()));
    const auto done = p1.next({"done", "failed"}, 60s);
    ASSERT_TRUE(done) << ReadText(file("again.err"));
    EXPECT_EQ((*done)["state"], "done") << done->dump();
    ::kill(again.pid(), SIGINT);
    // The station must exit with 0 on SIGINT, with no --once given.
    EXPECT_EQ(again.wait(20s), 0) << ReadText(file("again.err"));
    // unit0 still shows one set of sessions. unit1 shows two sets, one from each run: for the app
    // recipe that is 2 × 2 = 4 lines.
    EXPECT_EQ(Sessions(file("unit0.out"), sessions), sessions.size());
    EXPECT_EQ(Sessions(file("unit1.out"), sessions), 2 * sessions.size());
}

// Four recipes; app+identity also passes --settle 0.3.
INSTANTIATE_TEST_SUITE_P(
    Recipes, StationOverPluggedUnits,
    testing::Values(RecipeCase{"app",
                               "app",
                               {"CMD_FIRMWARE_VERSION", "CMD_APPLICATION_IMAGE"},
                               {"--image", "app.bin"}},
                    RecipeCase{"integrated",
                               "integrated",
                               {"CMD_FIRMWARE_VERSION", "CMD_INTEGRATED_IMAGE"},
                               {"--image", "integrated.bin"}},
                    RecipeCase{"identity", "identity", {"CMD_MAC_AND_SERIAL"}, {}},
                    RecipeCase{
                        "app_identity",
                        "app+identity",
                        {"CMD_FIRMWARE_VERSION", "CMD_APPLICATION_IMAGE", "CMD_MAC_AND_SERIAL"},
                        {"--image", "app.bin", "--settle", "0.3"}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(CliTest, TwoPortsThatReachOneRecorderAreRefusedByName) {
    // Each row gives two --port options and the expected refusal text, or nullptr if they must be
    // accepted. The rows show that an address without a port is read as :5000, and that omitting
    // or adding an interface does not make one recorder two. Only different interfaces (vs0
    // against vs1) or different ports keep two ports apart.
    const struct {
        const char* ports;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"--port p1=127.0.0.1:25001 --port p2=127.0.0.1:25001%lo",
         "ports p1 and p2 reach the same recorder 127.0.0.1:25001"},
        {"--port a=192.168.0.1%vs0 --port b=192.168.0.1%vs0",
         "ports a and b reach the same recorder 192.168.0.1:5000"},
        {"--port a=192.168.0.1 --port b=192.168.0.1:5000%vs1",
         "ports a and b reach the same recorder"},
        {"--port a=192.168.0.1%vs0 --port b=192.168.0.1%vs1", nullptr},
        {"--port a=127.0.0.1:25001 --port b=127.0.0.1:25002", nullptr},
    };
    // The station command below names this ledger, so it must exist before the cases run.
    ASSERT_EQ(imgdl("ledger init --ledger " + file("l.sqlite") +
                    " --mac-first 0012AB000000 --mac-last 0012AB0000FF --serial-first 1")
                  .exit,
              0);
    for (const auto& c : cases) {
        // An accepted set-up is only saved: nothing is probed.
        const Result r = imgdl("station --recipe identity --ledger " + file("l.sqlite") + " " +
                               c.ports + " --save " + file("s.station"));
        // An accepted pair must exit 0. A refused pair must exit 2 and name both ports in its
        // error.
        if (!c.refusal) {
            EXPECT_EQ(r.exit, 0) << c.ports << r.err;
            continue;
        }
        EXPECT_EQ(r.exit, 2) << c.ports;
        EXPECT_THAT(r.err, testing::HasSubstr(c.refusal)) << c.ports;
    }
}

// Another program holds the recorder: the port waits and says who, the unit is no
// failure, and once the recorder is free it is provisioned.
TEST_F(CliTest, ARecorderAnotherProgramHoldsKeepsItsPortWaiting) {
    ASSERT_EQ(imgdl("ledger init --ledger " + file("l.sqlite") +
                    " --mac-first 0012AB000000 --mac-last 0012AB0000FF --serial-first 1")
                  .exit,
              0);
    const int port = FreePort();
    const auto address = ParseRecorderAddress("127.0.0.1:" + std::to_string(port));
    // The test takes the lock the station would need for this address, so the station sees it held
    // by this process.
    auto lock = RecorderLock::Acquire(*address);  // this test is the other program
    ASSERT_TRUE(lock.ok());
    Background unit({RECORDER_SIM_PROGRAM, "--listen", "127.0.0.1:" + std::to_string(port)},
                    file("unit.out"), file("unit.err"));
    // --provision-present with --once 1 makes the station provision the unit already listening,
    // then exit after that one unit.
    Background station({IMGDL_PROGRAM, "station", "--provision-present", "--json", "--recipe",
                        "identity", "--ledger", file("l.sqlite"), "--once", "1", "--port",
                        "p0=127.0.0.1:" + std::to_string(port)},
                       file("station.out"), file("station.err"));
    PortEvents events(file("station.out"), "p0");
    // A held recorder shows as a hold starting "in use by "; the port stays "found".
    const auto waits = events.nextWhere(
        [](const json& e) { return e.value("hold", "").starts_with("in use by "); }, 20s);
    ASSERT_TRUE(waits) << ReadText(file("station.out"));
    EXPECT_EQ((*waits)["state"], "found");
    // The hold names the holder's user and process; the process id must be this test's.
    EXPECT_THAT(
        (*waits)["hold"].get<std::string>(),
        testing::MatchesRegex("in use by .* of user .*, process " + std::to_string(::getpid())));
    // Assigning an empty RecorderLock drops the held one, so the station can take the recorder.
    lock = RecorderLock();  // let go
    EXPECT_EQ(station.wait(30s), 0) << ReadText(file("station.err"));
    // No p0 event may have been "failed" at any point, including while the recorder was held.
    for (const auto& e : events.read()) EXPECT_NE(e["state"], "failed") << e.dump();
    // Once freed, the unit received exactly one identity session.
    EXPECT_EQ(Sessions(file("unit.out"), {"CMD_MAC_AND_SERIAL"}), 1u);
}

// Two benches on one machine, wired alike (two test runs, two containers): each in its
// own network namespace, so their recorders are not one, and neither waits for the other.
TEST_F(CliTest, TwoBenchesWiredAlikeProvisionSideBySide) {
    // Benches "a" and "b" use the same wiring and addresses; each has one unit.
    NetBench a(1, NetBench::Wiring::Direct, "a"), b(1, NetBench::Wiring::Direct, "b");
    if (!a.skipReason().empty()) GTEST_SKIP() << a.skipReason();
    if (!b.skipReason().empty()) GTEST_SKIP() << b.skipReason();
    std::vector<std::unique_ptr<Background>> units, stations;
    for (NetBench* bench : {&a, &b}) {
        // n is taken before the push, so it is 0 for bench a and 1 for bench b and keeps their
        // ledgers and output files apart.
        const std::string n = std::to_string(stations.size());
        ASSERT_EQ(imgdl("ledger init --ledger " + file("l" + n + ".sqlite") +
                        " --mac-first 0012AB000000 --mac-last 0012AB0000FF --serial-first 1")
                      .exit,
                  0);
        // Slow to write: the two sessions overlap.
        units.push_back(std::make_unique<Background>(
            bench->inUnitArgv(
                0, {RECORDER_SIM_PROGRAM, "--listen", "192.168.0.1:5000", "--write-delay", "2000"}),
            file("unit" + n + ".out"), file("unit" + n + ".err")));
        // Each station has its own ledger and --once 1, so it exits after its own unit.
        stations.push_back(std::make_unique<Background>(
            bench->inStationArgv({IMGDL_PROGRAM, "station", "--json", "--recipe", "identity",
                                  "--ledger", file("l" + n + ".sqlite"), "--once", "1", "--port",
                                  "p0=192.168.0.1%vs0"}),
            file("station" + n + ".out"), file("station" + n + ".err")));
    }
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const std::string n = std::to_string(i);
        // Both stations must exit with 0 within 30 s. A hold starting "in use by" on either would
        // mean one bench's recorder was taken as the other's.
        EXPECT_EQ(stations[i]->wait(30s), 0) << ReadText(file("station" + n + ".err"));
        for (const auto& e : PortEvents(file("station" + n + ".out"), "p0").read())
            EXPECT_FALSE(e.value("hold", "").starts_with("in use by")) << e.dump();
        EXPECT_EQ(Sessions(file("unit" + n + ".out"), {"CMD_MAC_AND_SERIAL"}), 1u);
    }
}

}  // namespace
}  // namespace imgdl::test
