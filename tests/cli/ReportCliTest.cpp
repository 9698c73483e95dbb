// ledger report run as a script runs it: over a ledger that a real provisioning run filled,
// its JSON, CSV and summary must give the counts the ledger's own rows give, a bad time
// is a usage error, and the chart is XML that an SVG renderer draws.
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "Background.h"
#include "CliTestSupport.h"
#include "JsonTestSupport.h"

namespace imgdl::test {
namespace {

using nlohmann::json;
using testing::HasSubstr;

class ReportCli : public CliTest {
  protected:
    // Every ledger command in a test points at this one file, so the shift provisioned by
    // provisionAShift is what each later report reads.
    std::string ledger() { return file("ledger.sqlite"); }
    // Creates the folder (existing is fine) and returns its path. Simulators, the chart tests and
    // the full-disk test each use their own folder.
    std::string simDir(const std::string& name) {
        std::filesystem::create_directories(file(name));
        return file(name);
    }
    // One target refuses the connection (its numbers go back and the next unit takes
    // them), one takes its identity, one drops the line after the payload (uncertain).
    void provisionAShift() {
        // The ledger needs a MAC range and a first serial before any provisioning can draw numbers
        // from it.
        ASSERT_EQ(imgdl("ledger init --ledger " + ledger() +
                        " --mac-first 0012AB000000 --mac-last 0012AB0000FF --serial-first 1000")
                      .exit,
                  0);
        SimulatorProcess ok(simDir("ok"), 1);
        SimulatorProcess drops(simDir("drops"), 1, "close-before-ack");
        // With --jobs 1 the targets are served in the order given. The refused target releases its
        // numbers first, then the ok unit takes them, then the dropped one ends uncertain.
        const Result r =
            imgdl("provision identity --jobs 1 --ledger " + ledger() +
                  " --target 127.0.0.1:1 --target " + ok.target() + " --target " + drops.target());
        // Exit 3 is what a run with failed units must end with. The ok unit still succeeding is
        // checked through the ledger rows below.
        ASSERT_EQ(r.exit, 3) << r.err;
        const Result list = imgdl("ledger list --json --ledger " + ledger());
        ASSERT_EQ(list.exit, 0) << list.err;
        // Kept in the fixture so later checks compare report figures against these rows, not
        // against constants.
        rows = JsonLines(list.out);
        ASSERT_EQ(rows.size(), 3u);
        ASSERT_EQ(rows[0]["result"], "released");
        // Both failed rows must name a cause, since failuresByCause keys its map on it.
        ASSERT_TRUE(rows[0]["cause"].is_string());
        ASSERT_EQ(rows[2]["result"], "uncertain");
        ASSERT_TRUE(rows[2]["cause"].is_string());
    }
    // The shift's failures by hand: the refused unit (before its payload) and the dropped
    // one (after it), each under its cause.
    std::map<std::string, int> failuresByCause() const {
        std::map<std::string, int> causes;
        // Only rows 0 and 2 failed: the refused attempt and the dropped one. If both carry the
        // same cause, that cause counts 2 and the map has one key.
        ++causes[rows[0]["cause"].get<std::string>()];
        ++causes[rows[2]["cause"].get<std::string>()];
        return causes;
    }
    // EXPECT rather than ASSERT, so a failed run still hands its output to JsonDocument. Standard
    // error must stay empty even on success.
    json report(const std::string& args) {
        const Result r = imgdl("ledger report --json --ledger " + ledger() + " " + args);
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return JsonDocument(r.out);
    }
    // Filled only by provisionAShift. Tests that skip it must not call failuresByCause or index
    // rows.
    std::vector<json> rows;  // as ledger list --json gave them
};

TEST_F(ReportCli, FiguresOfARealRunMatchTheLedgersRows) {
    provisionAShift();
    json r = report("");
    // With no --since or --until the window is 12 hours and no station filter is set.
    EXPECT_EQ(r["windowHours"], 12.0);
    // The summary must report exactly one unit as uncertain and none as void. Its failure, with
    // its cause, must stay in the failure counts.
    EXPECT_EQ(r["station"], nullptr);
    EXPECT_EQ(r["done"], 1);
    EXPECT_EQ(r["uncertain"], 1);
    EXPECT_EQ(r["void"], 0);
    // provisionAShift's failuresByCause counts the settled unit among the failures by its cause,
    // so settling it must not change this map.
    EXPECT_EQ(r["released"], 1);  // the same MAC, released and then done: one unit
    // One done unit over the 12-hour default window gives 1/12 units per hour.
    EXPECT_DOUBLE_EQ(r["unitsPerHour"].get<double>(), 1.0 / 12);
    EXPECT_GE(r["medianSeconds"].get<double>(), 0);
    // With a single done unit the median and the slowest time are the same value.
    EXPECT_EQ(r["slowestSeconds"], r["medianSeconds"]);
    // Two failures come from one released and one uncertain attempt, even though only one unit is
    // counted as released.
    EXPECT_EQ(r["failures"], 2);
    EXPECT_EQ(r["failuresByCause"], json(failuresByCause()));
    EXPECT_EQ(r["open"], 0);
    EXPECT_EQ(r["toSettle"], 0);
    ASSERT_EQ(r["stations"].size(), 1u);
    EXPECT_EQ(r["stations"][0]["station"], rows[0]["station"]);
    EXPECT_EQ(r["stations"][0]["done"], 1);
    // A run not made by a station has no per-port breakdown.
    EXPECT_EQ(r["stations"][0]["ports"], json::array());
    int done = 0, failures = 0;
    for (const json& hour : r["hourly"]) {
        done += hour["done"].get<int>();
        failures += hour["failures"].get<int>();
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(failures, 2);
    // The window need not start on an hour boundary, so 12 or 13 hourly buckets are accepted.
    // Their sums must still equal the totals.
    EXPECT_GE(r["hourly"].size(), 12u);
    EXPECT_LE(r["hourly"].size(), 13u);

    // A person finds the uncertain unit gone: it counts as void, its failure stays.
    ASSERT_EQ(imgdl("ledger settle " + rows[2]["mac"].get<std::string>() +
                    " --as void --note 'no answer' --ledger " + ledger())
                  .exit,
              0);
    r = report("");
    EXPECT_EQ(r["uncertain"], 0);
    EXPECT_EQ(r["void"], 1);
    EXPECT_EQ(r["failuresByCause"], json(failuresByCause()));

    // An unknown station is not an error; it just matches nothing.
    EXPECT_EQ(report("--station no-such-station")["done"], 0);
    // +01:00 midnight is 23:00 UTC the day before, and the until time is 12:00 UTC, so the window
    // is 13 hours. The offsets are honoured, not dropped.
    const json before = report("--since 2020-01-01T00:00:00+01:00 --until 2020-01-01T12:00:00Z");
    EXPECT_EQ(before["done"], 0);
    EXPECT_EQ(before["windowHours"], 13.0);
}

TEST_F(ReportCli, AStationRunIsCountedForTheStationAndEachPort) {
    ASSERT_EQ(imgdl("ledger init --ledger " + ledger() +
                    " --mac-first 0012AB000000 --mac-last 0012AB0000FF --serial-first 1000")
                  .exit,
              0);
    // Two free ports, one recorder simulator listening on each, with its output kept in per-port
    // files.
    const std::vector<int> ports = FreePorts(2);
    std::vector<std::unique_ptr<Background>> units;
    for (const int port : ports)
        units.push_back(std::make_unique<Background>(
            std::vector<std::string>{RECORDER_SIM_PROGRAM, "--listen",
                                     "127.0.0.1:" + std::to_string(port)},
            file(std::to_string(port) + ".out"), file(std::to_string(port) + ".err")));
    // --once 2 stops the station after two units, one from each port. Exit 0 means both were
    // provisioned.
    const Result run = imgdl("station --provision-present --recipe identity --once 2 --ledger " +
                             ledger() + " --port a=127.0.0.1:" + std::to_string(ports[0]) +
                             " --port b=127.0.0.1:" + std::to_string(ports[1]));
    ASSERT_EQ(run.exit, 0) << run.err;

    const json r = report("");
    EXPECT_EQ(r["done"], 2);
    EXPECT_EQ(r["failures"], 0);
    EXPECT_EQ(r["released"], 0);
    // Two done units over the default 12 hours give 2/12 per hour.
    EXPECT_DOUBLE_EQ(r["unitsPerHour"].get<double>(), 2.0 / 12);
    EXPECT_LE(r["medianSeconds"].get<double>(), r["slowestSeconds"].get<double>());
    ASSERT_EQ(r["stations"].size(), 1u);
    EXPECT_EQ(r["stations"][0]["done"], 2);
    // Filtering by the station's own name must give back the same count as the unfiltered report.
    EXPECT_EQ(report("--station " + r["stations"][0]["station"].get<std::string>())["done"], 2);
    // Each port made one unit, timed from when the port found it.
    const json& byPort = r["stations"][0]["ports"];
    ASSERT_EQ(byPort.size(), 2u) << byPort.dump();
    for (std::size_t i = 0; i < 2; ++i) {
        // Ports are listed by name, a before b.
        EXPECT_EQ(byPort[i]["port"], i == 0 ? "a" : "b");
        EXPECT_EQ(byPort[i]["done"], 1);
        EXPECT_EQ(byPort[i]["medianSeconds"], byPort[i]["slowestSeconds"]);
    }
}

TEST_F(ReportCli, SummaryAndCsvSayTheSame) {
    provisionAShift();
    const Result text = imgdl("ledger report --ledger " + ledger());
    EXPECT_EQ(text.exit, 0) << text.err;
    // The text summary must carry the same counts as the JSON, each line starting after a newline
    // so a partial match on another line cannot pass.
    EXPECT_THAT(text.out, HasSubstr("\nunits: done 1, uncertain 1, void 0; attempts released 1, "
                                    "open 0 (to settle 0)\n"));
    // 1/12 is about 0.083 per hour, printed to one decimal as 0.1.
    EXPECT_THAT(text.out, HasSubstr("\nrate: 0.1 units per hour; time per unit: median "));
    std::string failures = "\nfailures: 2 (";
    // The expected line is built in the map's sorted cause order, with a comma before every cause
    // but the first. An example is "failures: 2 (a 1, b 1)".
    for (const auto& [cause, count] : failuresByCause())
        failures += (failures.ends_with("(") ? "" : ", ") + cause + " " + std::to_string(count);
    EXPECT_THAT(text.out, HasSubstr(failures + ")\n"));
    EXPECT_THAT(text.out, HasSubstr("\nstation " + rows[0]["station"].get<std::string>() + "\n"));

    const Result csv = imgdl("ledger report --csv --ledger " + ledger());
    EXPECT_EQ(csv.exit, 0) << csv.err;
    const auto lines = SplitLines(csv.out);
    // The CSV has a header, a total row, a station row, and at least 12 hour rows.
    ASSERT_GE(lines.size(), 3u + 12u);
    const auto header = SplitWords(lines[0], ',');
    const auto total = SplitWords(lines[1], ',');
    ASSERT_EQ(total.size(), header.size()) << lines[1];
    std::map<std::string, std::string> field;
    // Columns are matched by header name, so the test does not depend on column order.
    for (std::size_t i = 0; i < header.size(); ++i) field[header[i]] = total[i];
    EXPECT_EQ(field["scope"], "total");
    EXPECT_EQ(field["done"], "1");
    EXPECT_EQ(field["uncertain"], "1");
    EXPECT_EQ(field["released"], "1");
    EXPECT_EQ(field["open"], "0");
    EXPECT_EQ(field["to_settle"], "0");
    EXPECT_EQ(field["failures"], "2");
    // Each cause gets its own column named "cause:" plus the cause.
    for (const auto& [cause, count] : failuresByCause())
        EXPECT_EQ(field["cause:" + cause], std::to_string(count)) << cause;
    EXPECT_THAT(lines[2], testing::StartsWith("station,"));
    std::size_t hours = 0;
    for (const auto& line : lines) hours += line.starts_with("hour,") ? 1 : 0;
    EXPECT_GE(hours, 12u);
}

TEST_F(ReportCli, TheDayTheClocksGoBackHas25HourlyCountsEachNamedOnce) {
    provisionAShift();
    // Under Berlin time the clocks go back from 03:00 +02:00 to 02:00 +01:00 on that day. The
    // since time is 22:00 UTC the day before, and the until time is 00:00 UTC, which is 01:00
    // +01:00, giving 26 hours.
    const Result r = run("env TZ=Europe/Berlin " IMGDL_PROGRAM,
                         "ledger report --json --ledger " + ledger() +
                             " --since 2026-10-25T00:00:00+02:00 --until 2026-10-26T00:00:00Z");
    ASSERT_EQ(r.exit, 0) << r.err;
    const json doc = JsonDocument(r.out);
    EXPECT_EQ(doc["since"], "2026-10-25T00:00:00+02:00");
    EXPECT_EQ(doc["until"], "2026-10-26T01:00:00+01:00");
    EXPECT_EQ(doc["windowHours"], 26.0);
    // The local day has 25 hours, and the extra hour past local midnight makes 26 buckets.
    ASSERT_EQ(doc["hourly"].size(), 26u);
    EXPECT_EQ(doc["hourly"][2]["start"], "2026-10-25T02:00:00+02:00");
    // The repeated wall-clock hour 02:00 appears twice, once with each offset, so no bucket is
    // named twice.
    EXPECT_EQ(doc["hourly"][3]["start"], "2026-10-25T02:00:00+01:00");
    // The last bucket is 23:00 UTC, the first hour of the next local day.
    EXPECT_EQ(doc["hourly"][25]["start"], "2026-10-26T00:00:00+01:00");
}

TEST_F(ReportCli, ABadTimeOrWindowIsAUsageErrorNamingIt) {
    struct Case {
        std::string args;
        std::string named;
    };
    // Rejected cases are text with no date, a time with no offset, hour 25 and 30 February. Two
    // are empty windows: 07:00+01:00 equals 06:00Z, so one of them is empty only once offsets
    // apply. Another spans 366 days and one second. The rest are conflicting formats and an option
    // with no value.
    const Case cases[] = {
        {"--since yesterday", "'yesterday'"},
        {"--since 2026-12-10T06:00:00", "'2026-12-10T06:00:00'"},  // no offset
        {"--until 2026-12-10T25:00:00+01:00", "'2026-12-10T25:00:00+01:00'"},
        {"--since 2026-02-30T06:00:00Z", "'2026-02-30T06:00:00Z'"},
        {"--since 2026-12-10T07:00:00+01:00 --until 2026-12-10T06:00:00Z",
         "--since must be before --until"},
        {"--since 2026-12-10T06:00:00Z --until 2026-12-10T06:00:00Z",
         "--since must be before --until"},
        {"--since 2025-12-10T06:00:00Z --until 2026-12-11T06:00:01Z", "more than 366 days"},
        {"--json --csv", "--json"},
        {"--since", "--since"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // No ledger is there: a usage error is found before any is opened.
        const Result r = imgdl("ledger report --ledger " + file("none.sqlite") + " " + c.args);
        // Usage errors exit 1 with nothing on standard output and the usage line on standard
        // error.
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr(c.named));
        EXPECT_THAT(r.err, HasSubstr("usage: imgdl ledger report"));
    }
}

TEST_F(ReportCli, RefusalsPrintNothingOnStandardOutput) {
    const Result missing = imgdl("ledger report --json --ledger " + file("none.sqlite"));
    // Exit 2, unlike the usage error's exit 1, marks a refusal at run time: here, no ledger file.
    EXPECT_EQ(missing.exit, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_THAT(missing.err, HasSubstr("imgdl: "));

    provisionAShift();
    const std::string chart = file("no-such-folder/chart.svg");
    const Result unwritable =
        imgdl("ledger report --json --ledger " + ledger() + " --svg " + chart);
    EXPECT_EQ(unwritable.exit, 2);
    EXPECT_EQ(unwritable.out, "");
    // The error must name the chart path it could not write.
    EXPECT_THAT(unwritable.err, HasSubstr(chart));
}

// The chart goes where others look at charts: whatever another user planted under its
// name, it is refused or written whole, never through a link and never waited on.
TEST_F(ReportCli, TheChartIsWrittenWholeOrNotAtAllWhateverStandsUnderItsName) {
    ASSERT_EQ(imgdl("ledger init --ledger " + ledger() +
                    " --mac-first 0012AB000000 --mac-last 0012AB0000FF --serial-first 1000")
                  .exit,
              0);
    namespace fs = std::filesystem;
    const fs::path folder = simDir("charts"), chart = folder / "chart.svg",
                   victim = folder / "victim";
    const struct {
        const char* planted;
        std::function<void()> plant;
        int exit;
        std::string says;
    } cases[] = {
        {"nothing", [] {}, 0, ""},
        {"an old chart", [&] { std::ofstream(chart) << "old"; }, 0, ""},
        {"a link to another file", [&] { fs::create_symlink(victim, chart); }, 2, "symbolic link"},
        {"a link to no file yet",
         [&] {
             fs::remove(victim);
             fs::create_symlink(victim, chart);
         },
         2, "symbolic link"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(chart.c_str(), 0600), 0); }, 2, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        fs::remove_all(folder);
        fs::create_directory(folder);
        std::ofstream(victim) << "not a chart";
        c.plant();
        // Taken without following links, so a refused run can be shown to leave the name exactly
        // as planted.
        const auto before = fs::symlink_status(chart).type();
        const bool victimThere = fs::exists(victim);
        // The last argument bounds the run, so a run that blocks ends as kTimedOut instead of
        // hanging the test.
        const Result r =
            imgdl("ledger report --json --ledger " + ledger() + " --svg " + chart.string(), 10);
        ASSERT_NE(r.exit, kTimedOut) << "waited on what stands under the name";
        EXPECT_EQ(r.exit, c.exit) << r.err;
        if (c.exit != 0) {
            EXPECT_EQ(r.out, "");
            EXPECT_THAT(r.err, HasSubstr(c.says));
            EXPECT_EQ(fs::symlink_status(chart).type(), before);
        } else {
            EXPECT_THAT(ReadText(chart.string()), testing::StartsWith("<?xml"));
            EXPECT_THAT(ReadText(chart.string()), testing::EndsWith("</svg>\n"));
        }
        // Whether or not the run succeeded, the file a link pointed to keeps its existence and
        // contents.
        EXPECT_EQ(fs::exists(victim), victimThere);
        if (victimThere) {
            EXPECT_EQ(ReadText(victim.string()), "not a chart");
        }
        // Nothing else: no temporary file left.
        std::set<std::string> entries, expected{"chart.svg"};
        for (const auto& entry : fs::directory_iterator(folder))
            entries.insert(entry.path().filename().string());
        if (victimThere) expected.insert("victim");
        EXPECT_EQ(entries, expected);
    }
}

// A disk too full for the chart: refused, the old chart as it was, no temporary file.
// On a file system of one page (a tmpfs in a mount namespace of the test's own, which
// needs root) that the old chart fills.
TEST_F(ReportCli, OnAFullDiskTheOldChartStaysAndNothingIsLeftBehind) {
    // Needs root and unshare. Without them the test is skipped rather than failed.
    if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace of the test's own here (needs root)";
    ASSERT_EQ(imgdl("ledger init --ledger " + ledger() +
                    " --mac-first 0012AB000000 --mac-last 0012AB0000FF --serial-first 1000")
                  .exit,
              0);
    const std::string disk = simDir("disk");
    // The tmpfs is one page, and the old chart alone fills it. The report's exit code, the folder
    // listing, including hidden files, and the chart's contents are saved to files for the test to
    // read after the namespace is gone.
    std::ofstream(file("full-disk.sh"))
        << "mount -t tmpfs -o size=4k imgdl-test '" << disk << "' || exit 99\n"
        << "printf old > '" << disk << "/chart.svg'\n"
        << IMGDL_PROGRAM << " ledger report --ledger '" << ledger() << "' --svg '" << disk
        << "/chart.svg'\n"
        << "echo $? > exit\n"
        << "ls -A '" << disk << "' > entries\n"
        << "cat '" << disk << "/chart.svg' > chart\n";
    // Private propagation keeps the tmpfs mount inside the new namespace.
    const Result r = run("unshare", "-m --propagation private sh full-disk.sh");
    // A failed mount exits 99 before the exit file is written, so an empty file means no tmpfs
    // here.
    if (ReadText(file("exit")).empty()) GTEST_SKIP() << "no tmpfs mounted here: " << r.err;
    EXPECT_EQ(ReadText(file("exit")), "2\n");
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("No space left on device"));
    // Only the old chart remains, so no temporary file was left behind.
    EXPECT_EQ(ReadText(file("entries")), "chart.svg\n");
    EXPECT_EQ(ReadText(file("chart")), "old");
}

TEST_F(ReportCli, TheChartIsSvgThatARendererDraws) {
    provisionAShift();
    // These cases give a heading with markup that needs escaping, and a station name with a
    // control byte, bytes that are not UTF-8, and a ü. They also cover a 25-hour window across the
    // clock change and a window of exactly 366 days, the longest allowed.
    const std::string cases[] = {
        "",
        "--station '<b>&amp;\"'",  // markup in XML, in the chart's heading
        "--station \"$(printf 'a\\001\\377\\303\\274b')\"",  // a control, not UTF-8, ü
        "--since 2026-10-24T12:00:00+02:00 --until 2026-10-25T12:00:00+01:00",  // 25 hours
        "--since 2025-12-11T06:00:00Z --until 2026-12-12T06:00:00Z",  // the longest window
    };
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        const Result r = run("env TZ=Europe/Berlin " IMGDL_PROGRAM,
                             "ledger report --ledger " + ledger() + " --svg chart.svg " + args);
        ASSERT_EQ(r.exit, 0) << r.err;
        // The root element must be svg in the SVG namespace, with version 1.1.
        const Result root = run("xmllint",
                                "--xpath 'concat(namespace-uri(/*), \" \", "
                                "local-name(/*), \" \", /*/@version)' chart.svg");
        EXPECT_EQ(root.exit, 0) << root.err;
        EXPECT_EQ(root.out, "http://www.w3.org/2000/svg svg 1.1\n");
        // Removed first, so a PNG left by an earlier case cannot pass for this one.
        std::filesystem::remove(file("chart.png"));
        const Result png = run("rsvg-convert", "-o chart.png chart.svg");
        EXPECT_EQ(png.exit, 0) << png.err;
        // The first eight bytes must be the PNG signature.
        EXPECT_EQ(read(file("chart.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
}

}  // namespace
}  // namespace imgdl::test
