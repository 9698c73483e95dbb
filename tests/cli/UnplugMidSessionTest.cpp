// A unit unplugged between its two acknowledgements, the written one still minutes away:
// the station ends its session at once where the port's link follows the cable, within
// the keepalives' bound behind a switch, and a fresh unit plugged in a few seconds later
// is provisioned as the new unit it is.
#include <gmock/gmock.h>
#include <signal.h>

#include <thread>

#include "Background.h"
#include "BenchPorts.h"
#include "BenchRecords.h"
#include "CliTestSupport.h"
#include "JsonTestSupport.h"
#include "support/NetBench.h"

namespace imgdl::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class UnplugMidSession : public CliTest, public testing::WithParamInterface<NetBench::Wiring> {
  protected:
    std::unique_ptr<Background> plug(NetBench& bench, const std::string& name,
                                     const std::vector<std::string>& more = {}) {
        std::vector<std::string> argv = {RECORDER_SIM_PROGRAM, "--listen", "192.168.0.1:5000"};
        argv.insert(argv.end(), more.begin(), more.end());
        return std::make_unique<Background>(bench.inUnitArgv(0, argv), file(name + ".out"),
                                            file(name + ".err"));
    }
};

TEST_P(UnplugMidSession, TheSessionEndsAndTheNextUnitIsANewOne) {
    const bool behindSwitch = GetParam() == NetBench::Wiring::ThroughSwitch;
    NetBench bench(1, GetParam());
    if (!bench.skipReason().empty()) GTEST_SKIP() << bench.skipReason();
    const std::string ledger = file("ledger.sqlite");
    ASSERT_EQ(imgdl("ledger init --ledger " + ledger +
                    " --mac-first 0012AB000000 --mac-last 0012AB0000FF --serial-first 1")
                  .exit,
              0);
    // The default acknowledgement wait: a quarter of an hour for the written one.
    Background station(
        bench.inStationArgv({IMGDL_PROGRAM, "station", "--recipe", "identity", "--json", "--ledger",
                             ledger, "--gone-after", "0.5", "--port", "p0=192.168.0.1%vs0"}),
        file("station.out"), file("station.err"));
    PortEvents events(file("station.out"), "p0");
    auto unit = plug(bench, "pulled", {"--write-delay", "600000"});
    ASSERT_TRUE(events.nextWhere(
        [](const json& e) {
            return e["state"] == "working" && e.value("stage", "") == "identity" &&
                   e["percent"] == 100;
        },
        20s))
        << ReadText(file("station.out"));

    const auto pulled = Clock::now();
    ASSERT_TRUE(bench.setLink(0, false));  // the unit's own end of its cable
    const auto failed = events.next({"failed", "done"}, 20s);
    const auto took = Clock::now() - pulled;
    ASSERT_TRUE(failed) << ReadText(file("station.out"));
    std::cout << (behindSwitch ? "behind a switch" : "cable to the port") << ": the session ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms after the pull: " << (*failed)["cause"] << "\n";
    EXPECT_EQ((*failed)["state"], "failed");
    EXPECT_LT(took, behindSwitch ? 10s : 2s);
    const std::string cause = (*failed)["cause"];
    EXPECT_THAT(cause, testing::HasSubstr("Can't write a firmware."));
    if (behindSwitch) return;  // nothing there tells one factory-fresh unit from another
    EXPECT_THAT(cause, testing::HasSubstr("link down on vs0 during written acknowledgement"));

    // A fresh unit, plugged in four seconds after the pull.
    std::this_thread::sleep_until(pulled + 4s);
    ::kill(unit->pid(), SIGTERM);
    unit->wait(5s);
    ASSERT_TRUE(bench.setLink(0, true));
    unit = plug(bench, "fresh");
    const auto next = events.next({"done", "failed", "already-provisioned"}, 20s);
    ASSERT_TRUE(next) << ReadText(file("station.out"));
    EXPECT_EQ((*next)["state"], "done") << next->dump();
    EXPECT_NE((*next)["mac"], (*failed)["mac"]);
    ::kill(station.pid(), SIGINT);
    EXPECT_EQ(station.wait(20s), 3) << ReadText(file("station.err"));  // a unit failed
    const auto rows = JsonLines(imgdl("ledger list --json --ledger " + ledger).out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["result"], "uncertain");  // its identity may be in the pulled unit
    EXPECT_EQ(rows[1]["result"], "done");
    EXPECT_THAT(ReadText(file("fresh.out")),
                testing::HasSubstr("mac=" + (*next)["mac"].get<std::string>()));
}

INSTANTIATE_TEST_SUITE_P(Wirings, UnplugMidSession,
                         testing::Values(NetBench::Wiring::Direct, NetBench::Wiring::ThroughSwitch),
                         [](const auto& c) {
                             return c.param == NetBench::Wiring::Direct ? "CableToThePort"
                                                                        : "BehindASwitch";
                         });

}  // namespace
}  // namespace imgdl::test
