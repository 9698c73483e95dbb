// A shift on the network bench, two stations on one ledger, through the faults a ledger
// meets: another program holding an SQLite ledger's lock past the deadline, its folder
// that cannot be written for a while; a PostgreSQL server frozen, restarted, or cut off by
// its cable going down. While the fault lasts no unit starts (a unit found waits with the
// hold "ledger unreachable") and a unit whose write was out when it began waits for its
// row ("recording"); once the ledger is back every unit is done, with no restart of the
// stations, and the recorders, the rows and the events agree.
#include <gmock/gmock.h>

#include <filesystem>
#include <latch>
#include <thread>

#include "BenchLine.h"
#include "CliTestSupport.h"
#include "JsonTestSupport.h"
#include "support/NetBench.h"
#include "support/PrivatePgServer.h"
#include "support/SqliteLock.h"

namespace imgdl::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kPorts = 4;

enum class Fault {
    SqliteLocked,
    SqliteFolderUnwritable,
    ServerFrozen,
    ServerRestarted,
    ServerCutOff
};

struct FaultCase {
    const char* name;
    Fault fault;
    bool postgres() const { return fault >= Fault::ServerFrozen; }
};

class LedgerFaultShift : public CliTest, public testing::WithParamInterface<FaultCase> {
  protected:
    void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
        GTEST_SKIP() << "run in the plain build only: a shift on the bench takes its time";
#endif
        if (!bench_.skipReason().empty()) GTEST_SKIP() << bench_.skipReason();
        if (GetParam().postgres()) {
            if (!bench_.addServer()) GTEST_SKIP() << "cannot wire a server to the bench";
            server_ = std::make_unique<PrivatePgServer>(bench_.serverNamespace(),
                                                        NetBench::kServerAddress);
            if (!server_->skipReason().empty()) GTEST_SKIP() << server_->skipReason();
            ledger_ = server_->uri();
        } else {
            std::filesystem::create_directories(file("ledger"));
            ledger_ = file("ledger/line.sqlite");
        }
        const Result r = atStation("ledger init --ledger '" + ledger_ +
                                   "' --mac-first 0012AB000000 --mac-last 0012AB0000FF "
                                   "--serial-first 1");
        ASSERT_EQ(r.exit, 0) << r.err;
    }
    void TearDown() override {
        end();
    }

    // imgdl where the stations run: the server is reached from there.
    Result atStation(const std::string& args) {
        return run("ip",
                   "netns exec " + bench_.stationNamespace() + " " + IMGDL_PROGRAM + " " + args);
    }
    std::vector<json> rows() {
        const Result r = atStation("ledger list --json --ledger '" + ledger_ + "'");
        EXPECT_EQ(r.exit, 0) << r.err;
        return JsonLines(r.out);
    }

    // The fault begins; false when the machine cannot make it.
    bool begin() {
        switch (GetParam().fault) {
            case Fault::SqliteLocked:
                lock_ = std::make_unique<SqliteLock>(ledger_);
                return lock_->locked();
            case Fault::SqliteFolderUnwritable:
                // Even root cannot make a file in an immutable folder: the journal waits.
                immutable_ =
                    std::system(("chattr +i '" + file("ledger") + "' 2>/dev/null").c_str()) == 0;
                return immutable_;
            case Fault::ServerFrozen:
                server_->freeze();
                return true;
            case Fault::ServerRestarted:
                return server_->stop();
            case Fault::ServerCutOff:
                return bench_.setServerLink(false);
        }
        return false;
    }
    void end() {
        lock_.reset();
        if (immutable_) std::system(("chattr -i '" + file("ledger") + "'").c_str());
        immutable_ = false;
        if (!server_) return;
        server_->thaw();
        if (GetParam().fault == Fault::ServerRestarted) server_->start();
        if (GetParam().fault == Fault::ServerCutOff) bench_.setServerLink(true);
    }

    NetBench bench_{kPorts};
    std::unique_ptr<PrivatePgServer> server_;
    std::string ledger_;
    std::unique_ptr<SqliteLock> lock_;
    bool immutable_ = false;
    BenchLine line_{file(".")};
};

TEST_P(LedgerFaultShift, EveryUnitAfterTheLedgerIsBackIsDoneWithNoRestart) {
    // The deadline is short, so that the fault outlasts it well within the test.
    line_.startStations(bench_, ledger_, 2, kPorts,
                        {"--ledger-timeout", "2", "--ack-timeout", "5"});
    int id = 0;
    const auto fresh = [&id] {
        return std::vector<UnitPlan>{{id++, UnitKind::Fresh, false, {}, {}}};
    };
    std::vector<std::vector<UnitPlan>> first;
    for (int p = 0; p < kPorts; ++p) first.push_back(fresh());
    ASSERT_THAT(line_.work(first), testing::IsEmpty()) << line_.errors();

    // Port 0's unit has its identity out when the ledger goes; the others are plugged in
    // while it is away.
    std::latch out(1), waiting(kPorts);
    std::vector<std::string> problems(kPorts);
    std::jthread slow([&] {
        problems[0] = line_.port(0).recordedLate(
            {id++, UnitKind::Fresh, false, {}, {}}, 3000ms, [&] { out.count_down(); },
            [&] { waiting.count_down(); });
        if (!problems[0].empty()) {
            out.count_down();
            waiting.count_down();
        }
    });
    out.wait();
    if (!begin()) {
        end();
        GTEST_SKIP() << "the fault cannot be made here";
    }
    std::vector<std::jthread> held;
    for (std::size_t p = 1; p < kPorts; ++p)
        held.emplace_back([&, p, unit = id++] {
            problems[p] =
                line_.port(p).heldThenDone({unit, UnitKind::Fresh, false, {}, {}},
                                           "ledger unreachable: ", [&] { waiting.count_down(); });
            if (!problems[p].empty()) waiting.count_down();
        });
    waiting.wait();
    end();
    slow.join();
    held.clear();
    EXPECT_THAT(problems, testing::Each("")) << line_.errors();

    // Later units are done as before: the stations never needed a restart.
    std::vector<std::vector<UnitPlan>> after;
    for (int p = 0; p < kPorts; ++p) after.push_back(fresh());
    EXPECT_THAT(line_.work(after), testing::IsEmpty()) << line_.errors();
    line_.stopStations();
    EXPECT_THAT(AgreementProblems(rows(), IdentityLines(line_.plugs()), line_.doneEvents()),
                testing::IsEmpty())
        << line_.errors();
    const auto all = rows();
    EXPECT_EQ(all.size(), 3u * kPorts);
    for (const auto& row : all) EXPECT_EQ(row["result"], "done") << row.dump();
    // Each station said once that the ledger went away and once that it was back.
    const std::string errors = line_.errors();
    EXPECT_THAT(errors, testing::HasSubstr("the ledger cannot be reached"));
    EXPECT_THAT(errors, testing::HasSubstr("the ledger answers again"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LedgerFaultShift,
    testing::Values(FaultCase{"SqliteLocked", Fault::SqliteLocked},
                    FaultCase{"SqliteFolderUnwritable", Fault::SqliteFolderUnwritable},
                    FaultCase{"ServerFrozen", Fault::ServerFrozen},
                    FaultCase{"ServerRestarted", Fault::ServerRestarted},
                    FaultCase{"ServerCutOff", Fault::ServerCutOff}),
    [](const testing::TestParamInfo<FaultCase>& c) { return std::string(c.param.name); });

// A server that does not answer when the station starts is no refusal: the station
// starts, a unit found waits, and is provisioned once the server is up.
TEST_F(CliTest, AStationStartsWhileItsServerIsDown) {
    PrivatePgServer server;
    if (!server.skipReason().empty()) GTEST_SKIP() << server.skipReason();
    ASSERT_EQ(imgdl("ledger init --ledger " + server.uri() +
                    " --mac-first 0012AB000000 --mac-last 0012AB0000FF --serial-first 1")
                  .exit,
              0);
    ASSERT_TRUE(server.stop());
    const int port = FreePort();
    Background unit({RECORDER_SIM_PROGRAM, "--listen", "127.0.0.1:" + std::to_string(port)},
                    file("unit.out"), file("unit.err"));
    Background station({IMGDL_PROGRAM, "station", "--provision-present", "--json", "--recipe",
                        "identity", "--once", "1", "--ledger-timeout", "2", "--ledger",
                        server.uri(), "--port", "p=127.0.0.1:" + std::to_string(port)},
                       file("station.out"), file("station.err"));
    PortEvents events(file("station.out"), "p");
    ASSERT_TRUE(events.nextWhere(
        [](const json& e) { return e.value("hold", "").starts_with("ledger unreachable: "); }, 20s))
        << ReadText(file("station.err"));
    EXPECT_THAT(ReadText(file("station.err")), testing::HasSubstr("the ledger cannot be reached"));
    ASSERT_TRUE(server.start());
    EXPECT_EQ(station.wait(60s), 0) << ReadText(file("station.err"));
    const auto done = events.next({"done", "failed"}, 1s);
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["state"], "done");
    EXPECT_THAT(ReadText(file("station.err")), testing::HasSubstr("the ledger answers again"));
    EXPECT_THAT(ReadText(file("unit.out")), testing::HasSubstr("mac=0012AB000000"));
}

}  // namespace
}  // namespace imgdl::test
