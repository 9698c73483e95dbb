// imgdl station's output never holds a unit: with its standard output a pipe nobody
// reads, or its terminal stopped with Ctrl+S, eight units take their images as fast as
// with a reader, and what waited comes out afterwards, every change of state in order.
// A reader that never reads is given up at a signal; one that goes away costs nothing.
#include <gmock/gmock.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "JsonTestSupport.h"
#include "OutputReaders.h"
#include "StationRunSupport.h"

namespace imgdl::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kUnits = 8;
constexpr auto kHeld = 10s;  // the output left unread, or the terminal stopped
constexpr char kCtrlS = 0x13, kCtrlQ = 0x11;

// How many of the process's threads carry `name`.
int ThreadsNamed(pid_t pid, const std::string& name) {
    int n = 0;
    std::error_code e;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, e))
        n += ReadText(task.path().string() + "/comm") == name + "\n";
    return n;
}

class StationOutputTest : public StationRun {
  protected:
    StationOutputTest() : ports_(FreePorts(kUnits)) {
        // Random bytes do not shrink: several MiB on the wire for every unit.
        testimage::ApplicationOptions big;
        big.appSize = 8'000'000;
        big.filler = testimage::Filler::Random;
        write("app.bin", testimage::BuildApplicationImage(big));
        null_ = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }

    // A fresh unit on every port for the run, its recorder listening before the station
    // starts, so that every run's clock starts alike.
    void plugUnits(const std::string& run) {
        units_.clear();  // a recorder cannot bind a port still held
        for (int i = 0; i < kUnits; ++i) units_.push_back(plug(ports_[i], unit(run, i)));
        for (int i = 0; i < kUnits; ++i)
            ASSERT_TRUE(logged(run, i, "listening on", Clock::now() + 10s)) << unit(run, i);
    }
    std::string unit(const std::string& run, int i) const {
        return run + "-unit" + std::to_string(i);
    }
    bool logged(const std::string& run, int i, const std::string& what, Clock::time_point until) {
        const std::string log = file(unit(run, i) + ".out");
        const auto seen = [&] { return ReadText(log).find(what) != std::string::npos; };
        while (!seen() && Clock::now() < until) std::this_thread::sleep_for(20ms);
        return seen();
    }
    // From `start` until every unit's recorder has logged `what`, or nothing when one has
    // not by `until`.
    std::optional<Seconds> allLogged(const std::string& run, const std::string& what,
                                     Clock::time_point start, Clock::time_point until) {
        for (int i = 0; i < kUnits; ++i)
            if (!logged(run, i, what, until)) return std::nullopt;
        return Clock::now() - start;
    }
    std::optional<Seconds> imagesTaken(const std::string& run, Clock::time_point start,
                                       Clock::time_point until) {
        return allLogged(run, "CMD_APPLICATION_IMAGE length", start, until);
    }

    std::vector<std::string> station(const std::string& recipe, bool json) {
        std::vector<std::string> argv = {IMGDL_PROGRAM, "station", "--recipe",
                                         recipe,        "--once",  std::to_string(kUnits),
                                         "--ledger",    ledger()};
        if (recipe != "identity") argv.insert(argv.end(), {"--image", file("app.bin")});
        if (json) argv.push_back("--json");
        argv.push_back("--provision-present");  // the recorders answer before it starts
        for (int i = 0; i < kUnits; ++i)
            argv.insert(argv.end(), {"--port", "p" + std::to_string(i) +
                                                   "=127.0.0.1:" + std::to_string(ports_[i])});
        return argv;
    }
    int errorFile(const std::string& run) {
        errors_.emplace_back(
            ::open(file(run + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        return errors_.back().get();
    }
    std::size_t rowsDone() {
        std::size_t n = 0;
        for (const auto& row : JsonLines(imgdl("ledger list --json --ledger " + ledger()).out))
            n += row["result"] == "done";
        return n;
    }

    std::vector<int> ports_;
    std::vector<std::unique_ptr<Background>> units_;
    UniqueFd null_;
    std::vector<UniqueFd> errors_;
};

// Each port's story in the lines: its states in order, its sessions in order, its
// image's last progress at 100 percent, and progress alone ever standing for more.
void ExpectEveryChange(const std::vector<json>& lines) {
    std::map<std::string, std::vector<std::string>> states, stages;
    std::map<std::string, json> lastImage;
    for (const json& line : lines) {
        const std::string port = line["port"];
        auto& s = states[port];
        if (s.empty() || s.back() != line["state"]) s.push_back(line["state"]);
        if (line.contains("stage")) {
            auto& t = stages[port];
            if (t.empty() || t.back() != line["stage"]) t.push_back(line["stage"]);
            if (line["stage"] == "image") lastImage[port] = line;
        }
        if (line.contains("skipped")) {
            EXPECT_EQ(line["state"], "working") << line.dump();
        }
    }
    ASSERT_EQ(states.size(), static_cast<std::size_t>(kUnits));
    for (const auto& [port, seen] : states) {
        SCOPED_TRACE(port);
        EXPECT_EQ(seen, (std::vector<std::string>{"waiting", "found", "working", "done"}));
        EXPECT_EQ(stages[port], (std::vector<std::string>{"version check", "image"}));
        EXPECT_EQ(lastImage[port]["percent"], 100);
    }
}

std::size_t Skipped(const std::vector<json>& lines) {
    std::size_t n = 0;
    for (const json& line : lines) n += line.value("skipped", 0u);
    return n;
}

TEST_F(StationOutputTest, APipeLeftUnreadHoldsNoUnit) {
    // The same run twice: its output read as it comes, then left unread.
    plugUnits("read");
    PipeEnds out = SmallPipe();
    auto start = Clock::now();
    Background reading(station("app", true), null_.get(), out.write.get(), errorFile("read"));
    out.write.reset();
    OutputReader reader(out.read.get());
    const auto readTime = imagesTaken("read", start, start + 60s);
    ASSERT_TRUE(readTime) << ReadText(file("read.err"));
    ASSERT_TRUE(reader.waitForEnd(60s));
    EXPECT_EQ(reading.wait(10s), 0) << ReadText(file("read.err"));
    const auto readLines = JsonLines(reader.text());
    ExpectEveryChange(readLines);

    plugUnits("unread");
    out = SmallPipe();
    start = Clock::now();
    Background unread(station("app", true), null_.get(), out.write.get(), errorFile("unread"));
    out.write.reset();
    const auto unreadTime = imagesTaken("unread", start, start + kHeld);
    std::this_thread::sleep_until(start + kHeld);
    OutputReader late(out.read.get());
    ASSERT_TRUE(late.waitForEnd(60s));
    EXPECT_EQ(unread.wait(10s), 0) << ReadText(file("unread.err"));

    std::printf(
        "%d units, their images taken: %.2f s with the output read, %.2f s with it "
        "unread; %zu lines read as they came (%zu progress skipped), %zu read late "
        "(%zu skipped)\n",
        kUnits, readTime->count(), unreadTime ? unreadTime->count() : -1.0, readLines.size(),
        Skipped(readLines), SplitLines(late.text()).size(), Skipped(JsonLines(late.text())));
    ASSERT_TRUE(unreadTime) << "not every unit took its image while the output went unread";
    EXPECT_LE(unreadTime->count(), readTime->count() * 1.5);
    const auto lateLines = JsonLines(late.text());
    ExpectEveryChange(lateLines);
    EXPECT_GT(Skipped(lateLines), 0u) << "the pipe never filled";
    EXPECT_EQ(rowsDone(), 2u * kUnits);
}

TEST_F(StationOutputTest, AStoppedTerminalHoldsNoUnit) {
    std::map<std::string, Seconds> times;
    for (const std::string run : {"read", "stopped"}) {
        SCOPED_TRACE(run);
        plugUnits(run);
        Terminal terminal = OpenTerminal();
        if (!terminal.master) GTEST_SKIP() << "no pseudo-terminal here";
        const int tty = terminal.slave.get();
        const auto start = Clock::now();
        Background process(station("app", false), tty, tty, tty);
        terminal.slave.reset();
        OutputReader screen(terminal.master.get());
        const bool stop = run == "stopped";
        if (stop) {
            ASSERT_EQ(::write(terminal.master.get(), &kCtrlS, 1), 1);
        }
        const auto taken = imagesTaken(run, start, start + (stop ? kHeld : 60s));
        ASSERT_TRUE(taken) << "not every unit took its image";
        times[run] = *taken;
        if (stop) {
            std::this_thread::sleep_until(start + kHeld);
            EXPECT_THAT(screen.text(), testing::Not(testing::HasSubstr("8 done")))
                << "the terminal was never stopped";
            ASSERT_EQ(::write(terminal.master.get(), &kCtrlQ, 1), 1);
        }
        ASSERT_TRUE(screen.waitForEnd(60s));
        EXPECT_EQ(process.wait(10s), 0);
        EXPECT_THAT(screen.text(), testing::HasSubstr("imgdl station: 8 done, 0 failed"));
    }
    std::printf(
        "%d units, their images taken: %.2f s on a terminal, %.2f s on one stopped "
        "with Ctrl+S\n",
        kUnits, times["read"].count(), times["stopped"].count());
    EXPECT_LE(times["stopped"].count(), times["read"].count() * 1.5);
}

// At the end the lines wait for their reader; a signal then gives up on them, and the
// pipe holds whole lines only.
TEST_F(StationOutputTest, ASignalGivesUpOnAReaderThatNeverReads) {
    plugUnits("never");
    PipeEnds out = SmallPipe();
    Background process(station("identity", true), null_.get(), out.write.get(), errorFile("never"));
    out.write.reset();
    ASSERT_TRUE(allLogged("never", "CMD_MAC_AND_SERIAL", Clock::now(), Clock::now() + 30s));
    // The ports' threads end with the station's run: what is left is its output.
    const auto giveUp = Clock::now() + 30s;
    while (ThreadsNamed(process.pid(), "station port") > 0 && Clock::now() < giveUp)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(ThreadsNamed(process.pid(), "station port"), 0);
    ASSERT_TRUE(process.running()) << "it did not wait for its reader";
    ::kill(process.pid(), SIGTERM);
    EXPECT_EQ(process.wait(5s), 0) << ReadText(file("never.err"));
    OutputReader reader(out.read.get());
    ASSERT_TRUE(reader.waitForEnd(10s));
    const auto lines = JsonLines(reader.text());
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(rowsDone(), static_cast<std::size_t>(kUnits));
}

// `| head -1`: the reader leaves after a line. The units are provisioned all the same, and
// the output that can no longer be written costs no processor time.
TEST_F(StationOutputTest, AReaderThatGoesAwayStopsNothing) {
    plugUnits("gone");
    PipeEnds out = SmallPipe();
    const auto start = Clock::now();
    Background process(station("identity", true), null_.get(), out.write.get(), errorFile("gone"));
    out.write.reset();
    {
        OutputReader reader(out.read.get());
        const auto giveUp = Clock::now() + 10s;
        while (reader.text().find('\n') == std::string::npos && Clock::now() < giveUp)
            std::this_thread::sleep_for(20ms);
        ASSERT_THAT(reader.text(), testing::HasSubstr("\n"));
    }
    out.read.reset();
    EXPECT_EQ(process.wait(60s), 0) << "ended by SIGPIPE?";
    const Seconds wall = Clock::now() - start;
    const Seconds cpu = process.cpuTime();
    std::printf("%d units with nobody reading: %.2f s, %.3f s of processor time\n", kUnits,
                wall.count(), cpu.count());
    EXPECT_LT(cpu.count(), wall.count() / 2) << "the station spun on its closed output";
    EXPECT_EQ(rowsDone(), static_cast<std::size_t>(kUnits));
    const std::string errors = ReadText(file("gone.err"));
    EXPECT_EQ(errors,
              "imgdl: standard output: Broken pipe; the station goes on without writing its "
              "events\n");
}

}  // namespace
}  // namespace imgdl::test
