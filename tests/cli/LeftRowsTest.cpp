// What killed stations leave in the ledger, and who decides it: a station that starts
// releases the rows an ended process of its own host left allocated (they never reached
// a recorder) and nothing else; a person decides the rest with settle --all.
#include <gmock/gmock.h>
#include <signal.h>

#include <ctime>
#include <map>
#include <thread>

#include "Background.h"
#include "CliTestSupport.h"
#include "JsonTestSupport.h"

namespace imgdl::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class LeftRows : public CliTest {
  protected:
    LeftRows() {
        const Result r = imgdl("ledger init --ledger " + ledger() +
                               " --mac-first 0012AB000000 --mac-last 0012AB0000FF"
                               " --serial-first 1");
        EXPECT_EQ(r.exit, 0) << r.err;
        ports_ = FreePorts(4);
        // Units that keep every station's rows open: one never answers the command (its
        // row stays allocated), one reads the payload and never answers (uncertain).
        mute_ = recorder(ports_[0], "mute", "mute");
        stall_ = recorder(ports_[1], "stall", "stall");
        other_ = recorder(ports_[2], "mute2", "mute");
    }
    std::string ledger() const { return file("ledger.sqlite"); }
    // Every session of it (a dozen) behaves as `mode`.
    std::unique_ptr<Background> recorder(int port, const std::string& name,
                                         const std::string& mode) {
        std::string modes = mode;
        for (int i = 1; i < 12; ++i) modes += "," + mode;
        return std::make_unique<Background>(
            std::vector<std::string>{RECORDER_SIM_PROGRAM, "--listen",
                                     "127.0.0.1:" + std::to_string(port), "--script", modes},
            file(name + ".out"), file(name + ".err"));
    }
    // A station on `ports` (name = port number), on a host named `host` (this one's own
    // name when empty): another machine of the line, as far as the ledger can tell.
    std::unique_ptr<Background> station(const std::string& host,
                                        const std::vector<std::pair<std::string, int>>& ports,
                                        const std::string& out) {
        std::string command = std::string(IMGDL_PROGRAM) +
                              " station --provision-present --json --recipe identity --ledger " +
                              ledger() + " --ack-timeout 120";
        for (const auto& [name, port] : ports)
            command += " --port " + name + "=127.0.0.1:" + std::to_string(port);
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec " + command};
        if (!host.empty())
            argv = {"/usr/bin/unshare", "--uts", "/bin/sh", "-c",
                    "hostname " + host + " && exec " + command};
        return std::make_unique<Background>(argv, file(out + ".out"), file(out + ".err"));
    }
    std::vector<json> rows() {
        return JsonLines(imgdl("ledger list --json --ledger " + ledger()).out);
    }
    // The rows of `station` by their result, once they are `wanted` (or after the bound).
    std::map<std::string, int> resultsOf(const std::string& host,
                                         std::map<std::string, int> wanted) {
        std::map<std::string, int> seen;
        for (int i = 0; i < 400; ++i) {
            seen.clear();
            for (const auto& row : rows())
                if (host.empty() || row["station"] == host)
                    ++seen[row["result"].get<std::string>()];
            if (seen == wanted) break;
            std::this_thread::sleep_for(50ms);
        }
        return seen;
    }
    static void Kill(Background& station) {
        ::kill(station.pid(), SIGKILL);
        station.wait(5s);
    }

    std::vector<int> ports_;
    std::unique_ptr<Background> mute_, stall_, other_;
};

TEST_F(LeftRows, SettleAllDecidesWhatTenKilledStationsLeft) {
    if (::geteuid() != 0) GTEST_SKIP() << "stations of other host names need root (unshare --uts)";
    for (int k = 0; k < 10; ++k) {
        const std::string host = "bench-" + std::to_string(k);
        auto s = station(host, {{"a", ports_[0]}, {"b", ports_[1]}}, host);
        ASSERT_EQ(resultsOf(host, {{"allocated", 1}, {"uncertain", 1}}),
                  (std::map<std::string, int>{{"allocated", 1}, {"uncertain", 1}}))
            << ReadText(file(host + ".err"));
        Kill(*s);
    }
    const std::string settle = "ledger settle --ledger " + ledger() + " --all ";
    // One station's, then the rest; the uncertain ones cannot be released.
    Result r =
        imgdl(settle + "--as released --state allocated --station bench-3 --note 'pulled' --json");
    EXPECT_EQ(r.exit, 0) << r.err;
    ASSERT_EQ(JsonLines(r.out).size(), 1u);
    EXPECT_EQ(JsonLines(r.out)[0]["station"], "bench-3");
    r = imgdl(settle + "--as released --state allocated --note 'nothing reached them'");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(SplitLines(r.out).size(), 9u) << r.out;
    r = imgdl(settle + "--as released --state uncertain --note 'wrong'");
    EXPECT_EQ(r.exit, 2);
    // Before a time with its offset: every uncertain row started before an hour from now.
    char later[32];
    const std::time_t hence = std::time(nullptr) + 3600 + 3600;  // given at UTC+01:00
    std::tm utc{};
    gmtime_r(&hence, &utc);
    std::strftime(later, sizeof later, "%Y-%m-%dT%H:%M:%S+01:00", &utc);
    r = imgdl(settle + "--as void --state uncertain --before " + later + " --note 'scrapped'");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(SplitLines(r.out).size(), 10u) << r.out;
    EXPECT_EQ(resultsOf("", {{"released", 10}, {"void", 10}}),
              (std::map<std::string, int>{{"released", 10}, {"void", 10}}));
    for (const auto& row : rows())
        EXPECT_THAT(row["message"].get<std::string>(),
                    testing::AnyOf(testing::HasSubstr("pulled"), testing::HasSubstr("reached"),
                                   testing::HasSubstr("scrapped")));
    // Nothing is left for a person.
    EXPECT_EQ(JsonLines(imgdl("ledger settle --json --ledger " + ledger()).out).size(), 0u);
}

TEST_F(LeftRows, AStationReleasesWhatItsEndedProcessesLeftAllocatedAndNothingElse) {
    // A station of this host working a unit, allocated; another of this host killed with
    // one unit allocated and one uncertain; one of another host killed.
    auto live = station("", {{"c", ports_[2]}}, "live");
    ASSERT_EQ(resultsOf("", {{"allocated", 1}}), (std::map<std::string, int>{{"allocated", 1}}));
    auto dead = station("", {{"a", ports_[0]}, {"b", ports_[1]}}, "dead");
    ASSERT_EQ(resultsOf("", {{"allocated", 2}, {"uncertain", 1}}),
              (std::map<std::string, int>{{"allocated", 2}, {"uncertain", 1}}));
    Kill(*dead);
    const bool otherHost = ::geteuid() == 0;
    if (otherHost) {
        auto away = station("bench-9", {{"a", ports_[0]}}, "away");
        ASSERT_EQ(resultsOf("bench-9", {{"allocated", 1}}),
                  (std::map<std::string, int>{{"allocated", 1}}));
        Kill(*away);
    }

    // A new station of this host, on a port with nothing plugged.
    auto next = station("", {{"d", ports_[3]}}, "next");
    std::map<std::string, int> wanted = {
        {"allocated", 1 + otherHost}, {"released", 1}, {"uncertain", 1}};
    EXPECT_EQ(resultsOf("", wanted), wanted) << ReadText(file("next.err"));
    for (const auto& row : rows()) {
        if (row["port"] == "a" && row["station"] != "bench-9") {
            EXPECT_EQ(row["result"], "released");
            EXPECT_THAT(row["message"].get<std::string>(), testing::HasSubstr("released at start"));
        }
        if (row["port"] == "b") {
            EXPECT_EQ(row["result"], "uncertain");  // waits for a person
        }
        if (row["port"] == "c") {
            EXPECT_EQ(row["result"], "allocated");  // its process runs
        }
        if (row["station"] == "bench-9") {
            EXPECT_EQ(row["result"], "allocated");  // another host's
        }
    }
    ::kill(next->pid(), SIGINT);
    EXPECT_EQ(next->wait(20s), 0) << ReadText(file("next.err"));
}

}  // namespace
}  // namespace imgdl::test
