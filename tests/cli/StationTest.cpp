// imgdl station on loopback recorders as a line uses it: units plugged into ports are
// provisioned once each, a unit left plugged is left alone, a new unit on a port gets the
// next numbers, and what the station printed, the ledger and the recorders agree.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <filesystem>
#include <map>
#include <set>

#include "Background.h"
#include "CliTestSupport.h"
#include "JsonTestSupport.h"
#include "StationRunSupport.h"
#include "StationTable.h"
#include "TestImage.h"
#include "common/Sha256.h"
#include "common/UtcTime.h"
#include "station/Probe.h"
#include "station/StationConfig.h"
#include "station/StationFile.h"
#include "units/ImageSnapshot.h"

namespace imgdl::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(StationPorts, ParsedWhereTheyAreTyped) {
    const struct {
        const char* text;
        const char* parsed;  // nullptr: refused
    } cases[] = {
        {"p1=192.168.0.1", "192.168.0.1:5000"},
        {"bench-2=192.168.0.1:5001%veth2", "192.168.0.1:5001%veth2"},
        {"a.b_c=10.0.0.7:1", "10.0.0.7:1"},
        {"=192.168.0.1", nullptr},
        {"p1", nullptr},
        {"p 1=192.168.0.1", nullptr},
        {"p1=localhost", nullptr},
        {"p1=192.168.0.1:0", nullptr},
        {"p1=192.168.0.1%", nullptr},
        {"p1=192.168.0.1%a/b", nullptr},
        {"p1=192.168.0.1%waytoolonginterface", nullptr},
    };
    for (const auto& c : cases) {
        const auto port = station::ParseStationPort(c.text);
        if (!c.parsed) {
            EXPECT_FALSE(port.ok()) << c.text;
            if (!port.ok()) {
                EXPECT_FALSE(port.error().message.empty()) << c.text;
            }
            continue;
        }
        ASSERT_TRUE(port.ok()) << c.text << ": " << port.error().message;
        EXPECT_EQ(port.value().address.text(), c.parsed);
    }
}

// The kernel's neighbour table as /proc/net/arp shows it.
TEST(StationPorts, AUnitsEthernetAddressComesFromItsPortsNeighbourEntry) {
    const char* table =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "192.168.0.1      0x1         0x2         02:12:ab:00:00:07     *        veth-p1\n"
        "192.168.0.1      0x1         0x2         02:12:ab:00:00:09     *        veth-p2\n"
        "192.168.0.7      0x1         0x0         00:00:00:00:00:00     *        veth-p3\n"
        "10.0.0.1         0x1         0x2         zz:12:ab:00:00:09     *        eth0\n";
    const struct {
        const char* ip;
        const char* device;
        std::optional<std::uint64_t> mac;
    } cases[] = {
        {"192.168.0.1", "veth-p1", 0x0212AB000007},
        {"192.168.0.1", "veth-p2", 0x0212AB000009},
        {"192.168.0.1", "", 0x0212AB000007},
        {"192.168.0.1", "veth-p3", std::nullopt},  // no entry on that port
        {"192.168.0.7", "veth-p3", std::nullopt},  // incomplete: no address yet
        {"10.0.0.1", "eth0", std::nullopt},        // not an address
        {"127.0.0.1", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(station::FindNeighbour(table, c.ip, c.device), c.mac) << c.ip << " " << c.device;
}

TEST(StationFiles, AFileReadsBackAsWrittenAndItsPathsAreItsOwn) {
    const auto parsed = station::ParseStationFile(
        "# bench 3\n"
        "recipe = integrated\n"
        "image = fw/4.12.7.bin\n"
        "image-sha256 = 9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08\n"
        "ledger = postgresql://station@dbhost/line1?sslmode=require  # the line's server\n"
        "settle = 20\ngone-after = 0.5\nretries = 3\nack-timeout = 4\n"
        "label-folder = /srv/labels\n"
        "port = p1=192.168.0.1%enx1\nport = p2=192.168.0.1:5001%enx2\n",
        "/etc/line/bench.station");
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    const station::StationFile& file = parsed.value();
    const station::StationConfig& c = file.config;
    EXPECT_EQ(c.recipe, units::Recipe::Integrated);
    EXPECT_EQ(c.image, "/etc/line/fw/4.12.7.bin");
    EXPECT_EQ(file.imageSha256, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    EXPECT_EQ(c.ledger, "postgresql://station@dbhost/line1?sslmode=require");
    EXPECT_EQ(c.settle, 20s);
    EXPECT_EQ(c.goneAfter, 500ms);
    EXPECT_EQ(c.retries, 3);
    EXPECT_EQ(c.timeouts.handshakeReply, 4s);
    EXPECT_EQ(c.timeouts.writtenAck, 4s);
    ASSERT_EQ(c.ports.size(), 2u);
    EXPECT_EQ(c.ports[1].address.text(), "192.168.0.1:5001%enx2");

    const std::string text = station::FormatStationFile(file, "/etc/line/bench.station").value();
    EXPECT_THAT(text, testing::HasSubstr("image = fw/4.12.7.bin\n"));
    const auto again = station::ParseStationFile(text, "/etc/line/bench.station").value();
    EXPECT_EQ(again.config.image, c.image);
    EXPECT_EQ(again.config.ledger, c.ledger);
    EXPECT_EQ(again.imageSha256, file.imageSha256);
    EXPECT_EQ(again.config.goneAfter, c.goneAfter);
    EXPECT_EQ(again.config.timeouts.firstAck, c.timeouts.firstAck);
    EXPECT_EQ(again.config.labels.folder, "/srv/labels");
    ASSERT_EQ(again.config.ports.size(), 2u);
    EXPECT_EQ(again.config.ports[0].address.text(), c.ports[0].address.text());
}

TEST(StationFiles, MistakesNameTheirLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"recipe = apps",
         "s:1: recipe must be one of app|integrated|identity|app+identity, got 'apps'"},
        {"\nsettle = soon", "s:2: settle must be a number of seconds"},
        {"gone-after = 0", "s:1: gone-after must be a number of seconds"},
        {"port = p1 192.168.0.1", "s:1: a port is NAME=A.B.C.D"},
        {"port = p1=192.168.0.256",
         "s:1: the address of p1: '192.168.0.256' is not an address: four numbers 0-255"},
        {"ledger = postgresql://station:secret@dbhost/line1",
         "s:1: ledger: postgresql://station@dbhost/line1 carries a password (password)"},
        {"image-sha256 = 1234", "s:1: image-sha256 must be 64 hex digits"},
        {"recipe = identity\nrecipe = integrated", "s:2: recipe is given twice"},
        {"colour = blue", "s:1: unknown key 'colour'"},
        {"just words", "s:1: expected 'key = value'"},
        {"label-layout = /nonexistent/x.layout", "s:1: /nonexistent/x.layout"},
    };
    for (const auto& c : cases) {
        const auto parsed = station::ParseStationFile(c.text, "s");
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_THAT(parsed.error().text(), testing::HasSubstr(c.error)) << c.text;
    }
}

// The table's row of a port: a working unit's session beside its state, nothing after.
TEST(StationTable, AWorkingRowSaysWhichSessionItsPercentIsOf) {
    cli::PortTable table({"p1"});
    const auto drawn = [&] { return table.screen(false, 100); };
    auto e = station::FreshEvent("p1", station::PortState::Working);
    e.stage = "image";
    e.percent = 42;
    table.apply(e);
    EXPECT_THAT(drawn(), testing::ContainsRegex("p1 +working: image +- +- +42%"));
    e.state = station::PortState::Done;
    e.stage.clear();
    table.apply(e);
    EXPECT_THAT(drawn(), testing::ContainsRegex("p1 +done +- "));
}

TEST_F(StationRun, EachUnitOnceAndANewUnitOnAPortGetsTheNextNumbers) {
    const std::vector<int> ports = FreePorts(3);
    std::vector<std::unique_ptr<Background>> units;
    for (std::size_t i = 0; i < ports.size(); ++i)
        units.push_back(plug(ports[i], "unit" + std::to_string(i)));
    std::vector<std::string> argv = {IMGDL_PROGRAM, "station",      "--provision-present",
                                     "--recipe",    "identity",     "--ledger",
                                     ledger(),      "--gone-after", "0.5"};
    for (std::size_t i = 0; i < ports.size(); ++i)
        argv.insert(argv.end(),
                    {"--port", "p" + std::to_string(i) + "=127.0.0.1:" + std::to_string(ports[i])});
    Background station(argv, file("station.out"), file("station.err"));
    ASSERT_TRUE(waitFor("done", 3)) << ReadText(file("station.err"));
    // Units 1 and 2 stay plugged to the end: each still has one identity then.
    // Unit 0 leaves, a fresh one takes its place.
    units[0].reset();
    ASSERT_TRUE(waitFor("waiting", ports.size() + 1));
    auto fresh = plug(ports[0], "fresh");
    ASSERT_TRUE(waitFor("done", 4));
    ::kill(station.pid(), SIGINT);
    EXPECT_EQ(station.wait(20s), 0) << ReadText(file("station.err"));

    std::set<std::string> given;
    for (const auto& name : {"unit0", "unit1", "unit2", "fresh"}) {
        const auto got = identities(name);
        ASSERT_EQ(got.size(), 1u) << name;
        EXPECT_TRUE(given.insert(got[0]).second) << "given twice: " << got[0];
    }
    const auto rows = SplitLines(imgdl("ledger list --csv --ledger " + ledger()).out);
    ASSERT_EQ(rows.size(), 5u);
    std::multiset<std::string> portsOfRows;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto fields = SplitWords(rows[i], ',');
        EXPECT_EQ(fields[3], "done");
        portsOfRows.insert(fields[13]);
        EXPECT_TRUE(ParseUtcText(fields[14])) << "found: " << rows[i];
        EXPECT_LE(fields[14], fields[8]) << "found after started: " << rows[i];
    }
    EXPECT_EQ(portsOfRows, (std::multiset<std::string>{"p0", "p0", "p1", "p2"}));
    // Every done event names the numbers its recorder received.
    for (const auto& e : events()) {
        if (e["state"] != "done") continue;
        EXPECT_EQ(given.count("mac=" + e["mac"].get<std::string>() +
                              " serial=" + std::to_string(e["serial"].get<int>()) +
                              " answers=ACK,ACK ending=done"),
                  1u)
            << e.dump();
    }
}

TEST_F(StationRun, OnceEndsAfterThatManyUnits) {
    const int port = FreePort();
    auto unit = plug(port, "unit");
    const Result r = imgdl("station --provision-present --recipe identity --once 1 --ledger " +
                           ledger() + " --port only=127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(
        SplitLines(r.out).back(),
        R"({"cause":null,"mac":"0012AB000000","percent":100,"port":"only","serial":1,"state":"done"})");
    EXPECT_EQ(Stages(r.out), std::vector<std::string>{"identity"});
}

TEST_F(StationRun, EveryDoneUnitGetsItsLabelAndAFailedPrintLeavesItDone) {
    const int port = FreePort();
    auto unit = plug(port, "unit");
    std::filesystem::create_directory(file("labels"));
    const std::string common = "station --provision-present --recipe identity --once 1 --ledger " +
                               ledger() + " --port only=127.0.0.1:" + std::to_string(port);
    const Result r = imgdl(common + " --label-folder " + file("labels"));
    EXPECT_EQ(r.exit, 0) << r.err;
    const json first = json::parse(SplitLines(r.out).back());
    EXPECT_EQ(first["label"], file("labels/label-0012AB000000.pdf")) << first.dump();
    EXPECT_TRUE(std::filesystem::is_regular_file(file("labels/label-0012AB000000.pdf")));

    unit.reset();  // a recorder started while the old one still listens cannot bind
    unit = plug(port, "next");
    const Result p = run("env CUPS_SERVER=" + file("no-scheduler.sock") + " " + IMGDL_PROGRAM,
                         common + " --label-print labels");
    EXPECT_EQ(p.exit, 0) << p.err;
    const json second = json::parse(SplitLines(p.out).back());
    EXPECT_EQ(second["state"], "done");
    EXPECT_EQ(second["label"], nullptr);
    EXPECT_THAT(second["labelError"].get<std::string>(),
                testing::HasSubstr("no print scheduler answers"));
    const auto rows = SplitLines(imgdl("ledger list --csv --ledger " + ledger()).out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(SplitWords(rows[1], ',')[15], "1");
    EXPECT_EQ(SplitWords(rows[2], ',')[3], "done");
    EXPECT_EQ(SplitWords(rows[2], ',')[15], "0");
}

// A print scheduler that takes the label's connection and never answers: the unit is
// done all the same, and the port goes on with the next unit while the label waits.
TEST_F(StationRun, ASilentPrintSchedulerHoldsNoPort) {
    const std::string silent = file("silent.sock");
    const UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", silent.c_str());
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 8), 0);  // never accepted: no answer ever comes
    const int port = FreePort();
    auto unit = plug(port, "first");
    Background station(
        {"/usr/bin/env", "CUPS_SERVER=" + silent, IMGDL_PROGRAM, "station", "--provision-present",
         "--json", "--recipe", "identity", "--gone-after", "0.3", "--ledger", ledger(),
         "--label-print", "labels", "--port", "p=127.0.0.1:" + std::to_string(port)},
        file("station.out"), file("station.err"));
    ASSERT_TRUE(waitFor("done", 1)) << ReadText(file("station.err"));
    const auto firstDone = std::chrono::steady_clock::now();
    unit.reset();
    ASSERT_TRUE(waitFor("waiting", 2));
    unit = plug(port, "second");
    ASSERT_TRUE(waitFor("done", 2)) << ReadText(file("station.out"));
    // Well inside the scheduler's time to answer the first label.
    EXPECT_LT(std::chrono::steady_clock::now() - firstDone, 10s);
    for (const auto& e : events()) EXPECT_FALSE(e.contains("label")) << e.dump();
    EXPECT_EQ(identities("first").size() + identities("second").size(), 2u);
}

// A person's controls typed on standard input, one line each, while units come and go.
TEST_F(StationRun, CancelRetryPauseAndDisableFromStandardInput) {
    const int port = FreePort();
    auto unit = std::make_unique<Background>(
        std::vector<std::string>{RECORDER_SIM_PROGRAM, "--listen",
                                 "127.0.0.1:" + std::to_string(port), "--script", "stall"},
        file("unit.out"), file("unit.err"));
    ASSERT_EQ(::mkfifo(file("controls").c_str(), 0600), 0);
    Background station(
        {"/bin/sh", "-c",
         "exec " + std::string(IMGDL_PROGRAM) +
             " station --provision-present --recipe identity --gone-after 0.5 --ledger " +
             ledger() + " --port p=127.0.0.1:" + std::to_string(port) + " < " + file("controls")},
        file("station.out"), file("station.err"));
    std::ofstream controls(file("controls"));
    const auto say = [&](const std::string& line) { controls << line << std::endl; };

    // The recorder stalls before its answer.
    ASSERT_TRUE(waitForIdentitySent()) << ReadText(file("station.out"));
    const auto cancelledAt = std::chrono::steady_clock::now();
    say("cancel p");
    ASSERT_TRUE(waitFor("failed", 1));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 2s);
    EXPECT_THAT(events().back()["cause"].get<std::string>(), testing::HasSubstr("cancelled"));

    say("retry p");  // the same unit, still plugged; its recorder answers now
    ASSERT_TRUE(waitFor("done", 1)) << ReadText(file("station.err"));

    unit.reset();
    ASSERT_TRUE(waitFor("waiting", 2));
    say("pause");
    const auto paused = [&] {
        for (const auto& e : events())
            if (e.contains("hold") && e["hold"] == "paused") return true;
        return false;
    };
    for (int i = 0; i < 100 && !paused(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(paused());
    // That a paused port takes no unit, however long, is the port cycle's table's to show;
    // here the commands reach it: the unit plugged meanwhile is taken after the resume.
    unit = plug(port, "next");
    say("resume");
    ASSERT_TRUE(waitFor("done", 2));
    say("disable p");
    ASSERT_TRUE(waitFor("disabled", 1));
    say("nonsense");
    controls.close();
    ::kill(station.pid(), SIGINT);
    EXPECT_EQ(station.wait(20s), 3) << "a unit failed";
    EXPECT_THAT(ReadText(file("station.err")),
                testing::HasSubstr("'nonsense' is not a station command"));

    const auto rows = SplitLines(imgdl("ledger list --csv --ledger " + ledger()).out);
    ASSERT_EQ(rows.size(), 4u);
    // Cancelled after its payload: uncertain, never handed out again.
    EXPECT_EQ(SplitWords(rows[1], ',')[3], "uncertain");
    EXPECT_EQ(SplitWords(rows[2], ',')[3], "done");
    EXPECT_EQ(SplitWords(rows[3], ',')[3], "done");
}

TEST_F(StationRun, ASecondSignalCancelsAWorkingUnitAndItsRowEndsByTheRule) {
    const int port = FreePort();
    Background unit({RECORDER_SIM_PROGRAM, "--listen", "127.0.0.1:" + std::to_string(port),
                     "--script", "stall"},
                    file("unit.out"), file("unit.err"));
    Background station({IMGDL_PROGRAM, "station", "--provision-present", "--recipe", "identity",
                        "--ledger", ledger(), "--port", "p=127.0.0.1:" + std::to_string(port)},
                       file("station.out"), file("station.err"));
    ASSERT_TRUE(waitForIdentitySent()) << ReadText(file("station.out"));  // then silence
    ::kill(station.pid(), SIGINT);
    ASSERT_TRUE(stopping()) << ReadText(file("station.err"));
    EXPECT_TRUE(station.running()) << "the first signal lets the unit finish";
    ::kill(station.pid(), SIGINT);
    EXPECT_EQ(station.wait(3s), 3) << ReadText(file("station.err"));
    const auto rows = SplitLines(imgdl("ledger list --csv --ledger " + ledger()).out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(SplitWords(rows[1], ',')[3], "uncertain");
    EXPECT_THAT(rows[1], testing::HasSubstr("cancelled"));
}

// Between an image and the identity the unit restarts; a cancel then ends the wait at
// once, and the numbers go back: nothing of the identity was sent.
TEST_F(StationRun, ACancelWhileTheUnitRestartsReleasesItsNumbers) {
    testimage::WriteFile(file("app.bin"), testimage::BuildApplicationImage({}));
    const int port = FreePort();
    auto unit = plug(port, "unit");
    Background station({IMGDL_PROGRAM, "station", "--provision-present", "--recipe", "app+identity",
                        "--image", file("app.bin"), "--settle", "60", "--ledger", ledger(),
                        "--port", "p=127.0.0.1:" + std::to_string(port)},
                       file("station.out"), file("station.err"));
    const auto imageSent = [&] {
        return ReadText(file("unit.out")).find("CMD_APPLICATION_IMAGE") != std::string::npos;
    };
    for (int i = 0; i < 200 && !imageSent(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(imageSent()) << ReadText(file("station.err"));
    ::kill(station.pid(), SIGINT);
    ASSERT_TRUE(stopping()) << ReadText(file("station.err"));  // two signals never merge
    ::kill(station.pid(), SIGINT);
    EXPECT_EQ(station.wait(5s), 3) << ReadText(file("station.err"));
    EXPECT_THAT(ReadText(file("station.out")), testing::HasSubstr(R"("stage":"restart")"));
    EXPECT_EQ(ReadText(file("unit.out")).find("CMD_MAC_AND_SERIAL"), std::string::npos);
    const auto rows = SplitLines(imgdl("ledger list --csv --ledger " + ledger()).out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(SplitWords(rows[1], ',')[3], "released");
    EXPECT_THAT(rows[1], testing::HasSubstr("restarted"));
}

// A set-up saved once, run from anywhere; options on the line win over the file.
TEST_F(StationRun, AStationFileSavedOnceRunsFromAnyFolder) {
    const int port = FreePort();
    auto unit = plug(port, "unit");
    std::filesystem::create_directories(file("bench/fw"));
    const auto imageBytes = testimage::BuildIntegratedImage({});
    const std::string image = write("bench/fw/fw.bin", imageBytes);
    const std::string station = file("bench/line.station");
    Result r =
        imgdl("station --provision-present --recipe integrated --image " + image + " --ledger " +
              ledger() + " --gone-after 0.5 --port p=127.0.0.1:9 --save " + station);
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::string text = ReadText(station);
    EXPECT_THAT(text, testing::HasSubstr("image = fw/fw.bin\n"));
    EXPECT_THAT(text, testing::HasSubstr("image-sha256 = " + Sha256Hex(imageBytes) + "\n"));
    const std::string version =
        units::TakeImageSnapshot(image, ImageLayout::Integrated).value()->versionText;
    EXPECT_THAT(text, testing::HasSubstr("image-version = " + version + "\n"));

    r = run("/bin/sh -c",
            "'cd / && exec " + std::string(IMGDL_PROGRAM) + " station " + station +
                " --provision-present --once 1 --port q=127.0.0.1:" + std::to_string(port) + "'");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_THAT(SplitLines(r.out).back(), testing::HasSubstr(R"("port":"q")"));
    EXPECT_THAT(SplitLines(r.out).back(), testing::HasSubstr(R"("state":"done")"));
    EXPECT_EQ(Stages(r.out), (std::vector<std::string>{"version check", "image"}));

    // The image changed since the file pinned it: refused before any unit.
    std::ofstream(image, std::ios::app) << "x";
    r = imgdl("station " + station + " --once 1");
    EXPECT_EQ(r.exit, 2);
    // Both versions said, and what to do.
    EXPECT_THAT(r.err,
                testing::HasSubstr("is not the image the station file pins: it is version "));
    EXPECT_THAT(r.err, testing::HasSubstr("the file pins version " + version + " (SHA-256 " +
                                          Sha256Hex(imageBytes) + ")"));
    EXPECT_THAT(r.err, testing::HasSubstr("save the set-up again to pin this one"));
    EXPECT_EQ(r.out, "");
    r = imgdl("station --once 1");
    EXPECT_EQ(r.exit, 1);
    EXPECT_THAT(r.err, testing::HasSubstr("--port and --recipe, or a station FILE"));
}

// On a terminal (script(1) gives it one) a person sees a table of the ports, not JSON.
TEST_F(StationRun, OnATerminalTheStationDrawsATable) {
    if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "no script(1)";
    const int port = FreePort();
    auto unit = plug(port, "unit");
    const std::string command =
        std::string(IMGDL_PROGRAM) + " station --provision-present --recipe identity " +
        "--once 1 --ledger " + ledger() + " --port bench-1=127.0.0.1:" + std::to_string(port);
    const Result r = run("script", "-qefc '" + command + "' /dev/null");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_THAT(r.out, testing::HasSubstr("PORT"));
    EXPECT_THAT(r.out, testing::HasSubstr("imgdl station: 1 done, 0 failed"));
    EXPECT_THAT(r.out, testing::ContainsRegex("bench-1 +done +0012AB000000 +1 "));
    EXPECT_THAT(r.out, testing::Not(testing::HasSubstr("\"state\"")));
}

// The recipes that send an application image: the sessions each unit's recorder saw and
// the row the unit left, when all goes well and when a session breaks off. A unit sent the
// image alone has a row without numbers; one that also gets its identity keeps its numbers
// only once the identity's payload has begun.
TEST_F(StationRun, ApplicationRecipesLeaveTheRowTheirUnitEarned) {
    testimage::WriteFile(file("app.bin"), testimage::BuildApplicationImage({}));
    const struct {
        const char* recipe;
        const char* script;    // the recorder's sessions, in order
        const char* sessions;  // the commands it saw
        const char* result;    // the unit's row
    } cases[] = {
        {"app", "ok", "CMD_FIRMWARE_VERSION CMD_APPLICATION_IMAGE", "done"},
        {"app", "ok,close-between-acks", "CMD_FIRMWARE_VERSION CMD_APPLICATION_IMAGE", "failed"},
        {"app", "incompatible", "CMD_FIRMWARE_VERSION", "released"},
        {"app+identity", "ok", "CMD_FIRMWARE_VERSION CMD_APPLICATION_IMAGE CMD_MAC_AND_SERIAL",
         "done"},
        {"app+identity", "ok,close-between-acks", "CMD_FIRMWARE_VERSION CMD_APPLICATION_IMAGE",
         "released"},
        {"app+identity", "ok,ok,close-between-acks",
         "CMD_FIRMWARE_VERSION CMD_APPLICATION_IMAGE CMD_MAC_AND_SERIAL", "uncertain"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "case" + std::to_string(n++), book = file(name + ".sqlite");
        SCOPED_TRACE(std::string(c.recipe) + " " + c.script);
        ASSERT_EQ(imgdl("ledger init --ledger " + book +
                        " --mac-first 0012ab000000 --mac-last 0012AB0000FF --serial-first 1")
                      .exit,
                  0);
        const int port = FreePort();
        std::filesystem::create_directories(file(name));
        Background unit({RECORDER_SIM_PROGRAM, "--listen", "127.0.0.1:" + std::to_string(port),
                         "--script", c.script, "--save-dir", file(name)},
                        file(name + ".out"), file(name + ".err"));
        const bool done = std::string(c.result) == "done";
        const Result r = imgdl("station --provision-present --recipe " + std::string(c.recipe) +
                               " --image " + file("app.bin") + " --settle 0.2 --once 1 --ledger " +
                               book + " --port u=127.0.0.1:" + std::to_string(port));
        EXPECT_EQ(r.exit, done ? 0 : 3) << r.err;
        const json last = json::parse(SplitLines(r.out).back());
        EXPECT_EQ(last["state"], done ? "done" : "failed") << r.out;
        // A unit whose numbers went back is told so: the next unit may get them.
        const bool givenBack = std::string(c.result) == "released" && last["mac"].is_string();
        EXPECT_EQ(last.value("numbersGivenBack", false), givenBack) << r.out;

        std::string seen;
        for (const auto& line : SplitLines(ReadText(file(name + ".out"))))
            if (line.starts_with("CMD_"))
                seen += (seen.empty() ? "" : " ") + line.substr(0, line.find(' '));
        EXPECT_EQ(seen, c.sessions);
        const auto rows = SplitLines(imgdl("ledger list --json --ledger " + book).out);
        ASSERT_EQ(rows.size(), 1u) << imgdl("ledger list --json --ledger " + book).out;
        const json row = json::parse(rows[0]);
        EXPECT_EQ(row["result"], c.result) << rows[0];
        EXPECT_EQ(row["kind"], c.recipe);
        const bool numbered = std::string(c.recipe) != "app";
        EXPECT_EQ(row["mac"].is_null(), !numbered) << rows[0];
        EXPECT_EQ(last["mac"].is_null(), !numbered) << r.out;
        if (numbered && std::string(c.sessions).ends_with("CMD_MAC_AND_SERIAL")) {
            EXPECT_THAT(ReadText(file(name + ".out")),
                        testing::HasSubstr("mac=" + row["mac"].get<std::string>()));
        }
        if (done) {  // the image whole, as the file holds it
            std::string image;
            for (const auto& saved : std::filesystem::directory_iterator(file(name)))
                if (saved.path().string().ends_with("CMD_APPLICATION_IMAGE.bin"))
                    image = ReadText(saved.path().string());
            EXPECT_TRUE(image == ReadText(file("app.bin"))) << image.size() << " bytes received";
        }
    }
}

TEST_F(StationRun, ABadConfigurationIsRefusedBeforeAnyUnit) {
    const struct {
        std::string args;
        int exit;
    } cases[] = {
        {"--recipe identity --port a=127.0.0.1:9 --port a=127.0.0.1:10", 2},
        {"--recipe identity --port a=127.0.0.1:9 --port b=127.0.0.1:9", 2},
        {"--recipe integrated --port a=127.0.0.1:9", 1},
        {"--recipe app --port a=127.0.0.1:9", 1},
        {"--recipe identity --port a=foo", 1},
        {"--recipe identity --port a=127.0.0.1:9 --gone-after x", 1},
        {"--recipe identity --port a=127.0.0.1:9 --label-layout /nonexistent.layout", 1},
    };
    for (const auto& c : cases) {
        const Result r = imgdl("station --ledger " + ledger() + " " + c.args, 10);
        EXPECT_EQ(r.exit, c.exit) << c.args << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
    // An identity sent before the unit is back from its image's restart would be lost.
    testimage::WriteFile(file("app.bin"), testimage::BuildApplicationImage({}));
    const Result r = imgdl("station --ledger " + ledger() + " --recipe app+identity --image " +
                               file("app.bin") + " --port a=127.0.0.1:9",
                           10);
    EXPECT_EQ(r.exit, 2);
    EXPECT_THAT(r.err, testing::HasSubstr("needs a settle time"));
}

}  // namespace
}  // namespace imgdl::test
