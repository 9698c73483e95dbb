// The station through a shift on an eight-port bench: units plugged and unplugged at
// random moments (a seed fixes which and when), restarting with the identity they were
// given, pulled out before or after their payload went out, refusing the handshake,
// plugged for a mere moment; one station with an SQLite ledger, or two sharing a
// PostgreSQL one; and a station killed while its units work. Afterwards the ledger, the
// recorders and the stations' events agree.
#include <gmock/gmock.h>
#include <signal.h>

#include <map>
#include <random>
#include <thread>

#include "Background.h"
#include "BenchLine.h"
#include "BenchPorts.h"
#include "BenchRecords.h"
#include "CliTestSupport.h"
#include "JsonTestSupport.h"
#include "support/NetBench.h"
#include "support/PgServer.h"

namespace imgdl::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kPorts = 8;
// The same shift every run; IMGDL_BENCH_SEED tries another.
const unsigned kSeed = [] {
    const char* seed = std::getenv("IMGDL_BENCH_SEED");
    return seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 20261211u;
}();

// Units of every kind on random ports at random moments, in an order `seed` fixes.
std::vector<std::vector<UnitPlan>> Shift(unsigned seed, int units) {
    std::mt19937 random(seed);
    const auto upTo = [&](int most) { return std::uniform_int_distribution(0, most)(random); };
    std::vector<std::vector<UnitPlan>> ports(kPorts);
    for (int id = 0; id < units; ++id) {
        const int roll = upTo(19);
        UnitPlan u;
        u.id = id;
        u.kind = roll < 5    ? UnitKind::Fresh
                 : roll < 8  ? UnitKind::Restarts
                 : roll < 10 ? UnitKind::RestartsLate
                 : roll < 13 ? UnitKind::PulledMidSession
                 : roll < 15 ? UnitKind::PulledBeforePayload
                 : roll < 17 ? UnitKind::RefusesHandshake
                             : UnitKind::Glimpse;
        u.pullCable = upTo(1) == 1;
        u.before = std::chrono::milliseconds(upTo(400));
        u.linger = std::chrono::milliseconds(upTo(300));
        ports[static_cast<std::size_t>(upTo(kPorts - 1))].push_back(u);
    }
    return ports;
}

class BenchShift : public CliTest {
  protected:
    bool initLedger(const std::string& ledger) {
        const Result r = imgdl("ledger init --ledger '" + ledger +
                               "' --mac-first 0012AB000000 --mac-last 0012AB0000FF "
                               "--serial-first 1");
        EXPECT_EQ(r.exit, 0) << r.err;
        return r.exit == 0;
    }
    std::vector<json> rows(const std::string& ledger) {
        const Result r = imgdl("ledger list --json --ledger '" + ledger + "'");
        EXPECT_EQ(r.exit, 0) << r.err;
        return JsonLines(r.out);
    }
    void startStations(NetBench& bench, const std::string& ledger, int stations, int ports = kPorts,
                       const std::vector<std::string>& timings = {"--ack-timeout", "1"}) {
        line_.startStations(bench, ledger, stations, ports, timings);
    }
    std::string stationErrors() const { return line_.errors(); }
    std::vector<std::string> work(const std::vector<std::vector<UnitPlan>>& plans) {
        return line_.work(plans);
    }
    void stopStations() { line_.stopStations(); }
    void expectAgreement(const std::string& ledger) {
        const auto problems =
            AgreementProblems(rows(ledger), IdentityLines(line_.plugs()), line_.doneEvents());
        EXPECT_THAT(problems, testing::IsEmpty()) << stationErrors();
    }

    // A whole shift of `units` units on the bench, then fresh units until every released
    // number has gone out again; the checks of what the ledger and the units hold.
    void shift(NetBench& bench, const std::string& ledger, int stations, int units) {
        ASSERT_TRUE(initLedger(ledger));
        startStations(bench, ledger, stations);
        const auto plans = Shift(kSeed, units);
        const auto problems = work(plans);
        if (!problems.empty()) std::system((bench.inStation("ip neigh") + " >&2").c_str());
        ASSERT_THAT(problems, testing::IsEmpty()) << "seed " << kSeed << "\n" << stationErrors();
        const int sweep = sweepReleased(ledger, units);
        stopStations();
        expectOneRowPerUnitFound(ledger, plans, sweep);
        expectAgreement(ledger);
    }

    // Fresh units, one after another, as many as there are released numbers not handed
    // out again, and one more: they take those first. How many there were.
    int sweepReleased(const std::string& ledger, int firstId) {
        std::size_t notAgain = 0;
        const auto before = rows(ledger);
        for (std::size_t i = 0; i < before.size(); ++i) {
            bool again = false;
            for (std::size_t j = i + 1; j < before.size(); ++j)
                again = again || before[j]["mac"] == before[i]["mac"];
            notAgain += before[i]["result"] == "released" && !again;
        }
        const int sweep = static_cast<int>(notAgain) + 1;
        for (int k = 0; k < sweep; ++k) {
            const UnitPlan fresh{firstId + k, UnitKind::Fresh, false, {}, {}};
            EXPECT_EQ(line_.port(static_cast<std::size_t>(k % kPorts)).work({fresh}), "")
                << stationErrors();
        }
        return sweep;
    }

    // Each unit the station found holds exactly one row, on its own port; every unit but
    // a glimpse of one was found, and all that took their identity are done.
    void expectOneRowPerUnitFound(const std::string& ledger,
                                  const std::vector<std::vector<UnitPlan>>& plans, int sweep) {
        std::map<std::string, long> found, rowsOfPort;
        for (const auto& p : line_.ports())
            for (const auto& e : p->events()) found[p->name()] += e["state"] == "found";
        long provisioned = sweep;
        for (std::size_t p = 0; p < plans.size(); ++p) {
            const std::string port = "p" + std::to_string(p);
            const long sweepHere = sweep / kPorts + (static_cast<int>(p) < sweep % kPorts);
            const long units = static_cast<long>(plans[p].size()) + sweepHere;
            const long glimpses =
                std::count_if(plans[p].begin(), plans[p].end(),
                              [](const UnitPlan& u) { return u.kind == UnitKind::Glimpse; });
            EXPECT_GE(found[port] + glimpses, units) << port;
            EXPECT_LE(found[port], units) << port;
            for (const UnitPlan& u : plans[p])
                provisioned += u.kind == UnitKind::Fresh || u.kind == UnitKind::Restarts ||
                               u.kind == UnitKind::RestartsLate;
        }
        const auto after = rows(ledger);
        for (const auto& row : after) ++rowsOfPort[row["port"].get<std::string>()];
        std::erase_if(found, [](const auto& f) { return f.second == 0; });
        EXPECT_EQ(rowsOfPort, found);
        EXPECT_GE(std::count_if(after.begin(), after.end(),
                                [](const json& r) { return r["result"] == "done"; }),
                  provisioned);
    }

    BenchLine line_{file(".")};
};

TEST_F(BenchShift, FortyUnitsOnEightPortsOfOneStation) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "run in the plain build only: forty units on the bench take their time";
#endif
    NetBench bench(kPorts);
    if (!bench.skipReason().empty()) GTEST_SKIP() << bench.skipReason();
    shift(bench, file("ledger.sqlite"), 1, 40);
}

// Two stations, four ports each, one ledger on a server: no number goes to both.
TEST_F(BenchShift, TwoStationsShareOneLedgerOnAServer) {
    // The stations live in their own network namespace: the server's Unix socket reaches
    // them there, its loopback address does not.
    const ServerSchema schema("bench_shift");
    const std::string ledger = schema.uri("IMGDL_TEST_PG_SOCKET_URI");
    if (ledger.empty()) GTEST_SKIP() << "no PostgreSQL server: run under scripts/with-postgres";
    NetBench bench(kPorts);
    if (!bench.skipReason().empty()) GTEST_SKIP() << bench.skipReason();
    shift(bench, ledger, 2, 24);
}

// A unit that still answers for its factory address a while after its write, then takes
// the MAC it received: the station must not keep looking for it at the old one.
TEST_F(BenchShift, AUnitTakingItsNewAddressLateIsStillFound) {
    NetBench bench(1);
    if (!bench.skipReason().empty()) GTEST_SKIP() << bench.skipReason();
    const std::string ledger = file("ledger.sqlite");
    ASSERT_TRUE(initLedger(ledger));
    startStations(bench, ledger, 1, 1);
    EXPECT_EQ(line_.port(0).work({{0, UnitKind::RestartsLate, false, {}, {}}}), "")
        << stationErrors();
    stopStations();
    expectAgreement(ledger);
}

// Killed while one unit has its payload out and the other has had no answer to its
// command: the first row stays uncertain and its numbers never go out again; the second
// stays allocated until a person settles it, released, and then it is the next unit's.
TEST_F(BenchShift, AStationKilledMidSessionLeavesRowsSettledByTheRule) {
    NetBench bench(2);
    if (!bench.skipReason().empty()) GTEST_SKIP() << bench.skipReason();
    const std::string ledger = file("ledger.sqlite");
    ASSERT_TRUE(initLedger(ledger));
    const auto plug = [&](int port, const std::string& name, const std::string& mode) {
        line_.addPlug({file(name + ".out"), "p" + std::to_string(port), 100 + port});
        return std::make_unique<Background>(
            bench.inUnitArgv(
                port, {RECORDER_SIM_PROGRAM, "--listen", "192.168.0.1:5000", "--script", mode}),
            file(name + ".out"), file(name + ".err"));
    };
    auto stalls = plug(0, "stalls", "stall");  // reads the payload, never answers
    auto mute = plug(1, "mute", "mute");       // never answers the command
    startStations(bench, ledger, 1, 2, {});
    const auto resultOf = [&](const std::string& port) {
        for (const auto& row : rows(ledger))
            if (row["port"] == port) return row["result"].get<std::string>();
        return std::string();
    };
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while ((resultOf("p0") != "uncertain" || resultOf("p1") != "allocated") &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(resultOf("p0"), "uncertain") << stationErrors();
    ASSERT_EQ(resultOf("p1"), "allocated") << stationErrors();
    std::this_thread::sleep_for(200ms);  // the payload's few bytes are out
    ::kill(line_.stations().back()->pid(), SIGKILL);
    EXPECT_EQ(line_.stations().back()->wait(5s), -1);
    line_.stations().clear();

    // Each recorder ends its session when the dead station's connection closes.
    const auto sessionLine = [&](const std::string& name) {
        for (int i = 0; i < 100; ++i) {
            for (const auto& line : SplitLines(ReadText(file(name + ".out"))))
                if (!line.starts_with("listening on")) return line;
            std::this_thread::sleep_for(50ms);
        }
        return std::string();
    };
    const std::string stalled = sessionLine("stalls"), unanswered = sessionLine("mute");
    EXPECT_THAT(stalled, testing::HasSubstr(" mac=")) << "the payload reached the recorder";
    EXPECT_THAT(unanswered, testing::HasSubstr("length=0 answers=none"));
    const auto before = rows(ledger);
    ASSERT_EQ(before.size(), 2u);
    const json& uncertain = before[0]["port"] == "p0" ? before[0] : before[1];
    const json& allocated = before[0]["port"] == "p1" ? before[0] : before[1];

    // Both wait for a person; only the one nothing reached may be released.
    EXPECT_EQ(JsonLines(imgdl("ledger settle --json --ledger " + ledger).out).size(), 2u);
    const std::string settle = "ledger settle --ledger " + ledger + " --note 'looked at it' ";
    EXPECT_EQ(imgdl(settle + uncertain["mac"].get<std::string>() + " --as released").exit, 2);
    const Result released = imgdl(settle + allocated["mac"].get<std::string>() + " --as released");
    EXPECT_EQ(released.exit, 0) << released.err;

    // Fresh units on both ports: the released numbers first, the uncertain ones never.
    stalls.reset();
    mute.reset();
    line_.ports().clear();
    startStations(bench, ledger, 1, 2);
    ASSERT_EQ(line_.port(1).work({{102, UnitKind::Fresh, false, {}, {}}}), "") << stationErrors();
    ASSERT_EQ(line_.port(0).work({{103, UnitKind::Fresh, false, {}, {}}}), "") << stationErrors();
    stopStations();
    const auto after = rows(ledger);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[2]["mac"], allocated["mac"]);
    EXPECT_EQ(after[2]["result"], "done");
    EXPECT_NE(after[3]["mac"], uncertain["mac"]);
    expectAgreement(ledger);
}

}  // namespace
}  // namespace imgdl::test
