// The link watcher on a real small network (network namespaces, veth pairs): it tells a
// lost carrier and a removed interface within two seconds, counts the losses, follows a
// name to the interface made again or renamed under it, and finds what it missed when
// the kernel dropped its messages.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "station/LinkWatch.h"
#include "support/NetBench.h"
#include "support/TempDir.h"

namespace imgdl::station {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::NetBench;

// What the watcher told, and when.
class Told {
  public:
    LinkCallback callback() {
        return [this](const LinkEvent& e) {
            const std::lock_guard lock(mutex_);
            events_.push_back({e, Clock::now()});
            changed_.notify_all();
        };
    }
    // The time of the first event of `change` for `name` after the `skip` such events
    // already seen; nothing after `bound`.
    std::optional<Clock::time_point> waitFor(const std::string& name, LinkChange change,
                                             std::size_t skip = 0,
                                             std::chrono::milliseconds bound = 5s) {
        std::unique_lock lock(mutex_);
        std::optional<Clock::time_point> at;
        changed_.wait_for(lock, bound, [&] {
            std::size_t seen = 0;
            for (const auto& [e, time] : events_)
                if (e.name == name && e.change == change && seen++ == skip) at = time;
            return at.has_value();
        });
        return at;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<LinkEvent, Clock::time_point>> events_;
};

std::unique_ptr<LinkWatch> WatchStation(const NetBench& bench, LinkWatchOptions options = {}) {
    auto started = bench.onStationThread([&] { return LinkWatch::Start(options); });
    if (!started) return nullptr;
    EXPECT_EQ(started->error, "");
    return std::move(started->watch);
}

// A bench's links come up a moment after they are made: waits for it, on the watcher's word.
bool WaitUntilUp(LinkWatch& watch, const std::string& name) {
    Told told;
    const auto subscription = watch.whenUp(name, told.callback());
    return watch.state(name).up || told.waitFor(name, LinkChange::Up);
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

TEST(LinkWatch, TellsALostLinkWithinTwoSeconds) {
    const struct {
        const char* name;
        std::function<bool(NetBench&)> act;
        LinkChange told;
        bool present;  // afterwards
    } cases[] = {
        {"the unit's end set down (cable pulled)", [](NetBench& b) { return b.setLink(0, false); },
         LinkChange::Down, true},
        {"the station's end set down", [](NetBench& b) { return b.stationIp("link set vs0 down"); },
         LinkChange::Down, true},
        {"the interface removed", [](NetBench& b) { return b.removeStationEnd(0); },
         LinkChange::Gone, false},
    };
    for (const auto& c : cases) {
        NetBench bench(1);
        if (!bench.skipReason().empty()) GTEST_SKIP() << bench.skipReason();
        const auto watch = WatchStation(bench);
        ASSERT_TRUE(watch) << c.name;
        ASSERT_TRUE(WaitUntilUp(*watch, "vs0")) << c.name;
        EXPECT_EQ(watch->generation("vs0"), 0u) << c.name;
        Told told;
        const auto subscription = watch->whenLost("vs0", told.callback());

        const auto before = Clock::now();
        ASSERT_TRUE(c.act(bench)) << c.name;
        const auto at = told.waitFor("vs0", c.told);
        ASSERT_TRUE(at) << c.name;
        std::printf("%s: told after %.1f ms\n", c.name, Ms(*at - before));
        EXPECT_LT(*at - before, 2s) << c.name;
        const LinkState state = watch->state("vs0");
        EXPECT_FALSE(state.up) << c.name;
        EXPECT_EQ(state.present, c.present) << c.name;
        EXPECT_EQ(state.generation, 1u) << c.name;
    }
}

// The watcher's thread, found by the name it gives itself.
std::optional<pid_t> WatcherThread() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "link watch")
            return static_cast<pid_t>(std::stol(task.path().filename().string()));
    }
    return std::nullopt;
}

TEST(LinkWatch, KeepsListeningThroughSignals) {
    NetBench bench(1);
    if (!bench.skipReason().empty()) GTEST_SKIP() << bench.skipReason();
    // A handler without SA_RESTART: the watcher's waits are interrupted (EINTR).
    struct sigaction quiet {
    }, saved{};
    quiet.sa_handler = [](int) {};
    ::sigaction(SIGUSR1, &quiet, &saved);
    const auto watch = WatchStation(bench);
    ASSERT_TRUE(watch);
    Told told;
    const auto subscription = watch->whenLost("vs0", told.callback());
    ASSERT_TRUE(WaitUntilUp(*watch, "vs0"));
    const auto thread = WatcherThread();
    ASSERT_TRUE(thread);
    for (int i = 0; i < 20; ++i) ::syscall(SYS_tgkill, ::getpid(), *thread, SIGUSR1);
    ASSERT_TRUE(bench.setLink(0, false));
    EXPECT_TRUE(told.waitFor("vs0", LinkChange::Down, 0, 2s));
    EXPECT_EQ(watch->failure(), "");
    ::sigaction(SIGUSR1, &saved, nullptr);
}

TEST(LinkWatch, FollowsTheNameToTheInterfaceMadeAgainOrRenamed) {
    NetBench bench(2);
    if (!bench.skipReason().empty()) GTEST_SKIP() << bench.skipReason();
    const auto watch = WatchStation(bench);
    ASSERT_TRUE(watch);
    Told told;
    const auto lost0 = watch->whenLost("vs0", told.callback());
    const auto up0 = watch->whenUp("vs0", told.callback());
    const auto lost1 = watch->whenLost("vs1", told.callback());
    ASSERT_TRUE(WaitUntilUp(*watch, "vs0") && WaitUntilUp(*watch, "vs1"));
    const int first = watch->state("vs0").index;

    // Removed, then made again: another interface under the same name.
    ASSERT_TRUE(bench.removeStationEnd(0));
    ASSERT_TRUE(told.waitFor("vs0", LinkChange::Gone));
    ASSERT_TRUE(bench.wireAgain(0));
    ASSERT_TRUE(told.waitFor("vs0", LinkChange::Up));
    const int second = watch->state("vs0").index;
    EXPECT_NE(second, first);
    EXPECT_EQ(watch->generation("vs0"), 1u);
    ASSERT_TRUE(bench.setLink(0, false));
    ASSERT_TRUE(told.waitFor("vs0", LinkChange::Down));
    EXPECT_EQ(watch->generation("vs0"), 2u);

    // Gone again, and unit 1's interface renamed to its name: its losses are vs0's now.
    ASSERT_TRUE(bench.removeStationEnd(0));
    ASSERT_TRUE(told.waitFor("vs0", LinkChange::Gone, 1));
    ASSERT_TRUE(bench.stationIp("link set vs1 down"));
    ASSERT_TRUE(told.waitFor("vs1", LinkChange::Down));
    ASSERT_TRUE(bench.stationIp("link set vs1 name vs0"));
    ASSERT_TRUE(told.waitFor("vs1", LinkChange::Gone));
    ASSERT_TRUE(bench.stationIp("link set vs0 up"));
    ASSERT_TRUE(told.waitFor("vs0", LinkChange::Up, 1));
    EXPECT_NE(watch->state("vs0").index, second);
    ASSERT_TRUE(bench.setLink(1, false));
    ASSERT_TRUE(told.waitFor("vs0", LinkChange::Down, 1));
    EXPECT_EQ(watch->generation("vs0"), 3u);
    EXPECT_FALSE(watch->state("vs1").present);
    EXPECT_EQ(watch->generation("vs1"), 1u);
}

TEST(LinkWatch, FindsWhatItMissedWhenTheKernelDroppedItsMessages) {
    NetBench bench(2);
    if (!bench.skipReason().empty()) GTEST_SKIP() << bench.skipReason();
    // Room for a few messages only, and the watcher held in a callback while many come.
    const auto watch = WatchStation(bench, {.receiveBuffer = 4096});
    ASSERT_TRUE(watch);
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, released = false;
    auto hold = watch->whenLost("vs0", [&](const LinkEvent&) {
        std::unique_lock lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait_for(lock, 20s, [&] { return released; });
    });
    Told told;
    const auto lost1 = watch->whenLost("vs1", told.callback());
    ASSERT_TRUE(WaitUntilUp(*watch, "vs0") && WaitUntilUp(*watch, "vs1"));
    ASSERT_TRUE(bench.setLink(0, false));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return holding; }));
    }

    // 100 pairs of interfaces made and 50 of them removed again, and unit 1's cable pulled.
    test::TempDir dir;
    const std::string batch = dir.file("links");
    {
        std::ofstream out(batch);
        for (int i = 0; i < 100; ++i)
            out << "link add d" << i << " type veth peer name e" << i << "\n";
        for (int i = 0; i < 50; ++i) out << "link del d" << i << "\n";
    }
    ASSERT_TRUE(bench.stationIp("-batch " + batch));
    ASSERT_TRUE(bench.setLink(1, false));
    {
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();

    const auto at = told.waitFor("vs1", LinkChange::Down, 0, 2s);
    EXPECT_TRUE(at) << "unit 1's lost cable was never told";
    EXPECT_GE(watch->resyncs(), 1u);
    EXPECT_EQ(watch->generation("vs1"), 1u);
    EXPECT_FALSE(watch->state("vs1").up);
    // The interfaces as they are once the watcher has read them all again.
    const auto caughtUp = [&] {
        for (const char* name : {"d0", "e0", "d49", "e49"})
            if (watch->state(name).present) return false;
        for (const char* name : {"d50", "e50", "d99", "e99"})
            if (!watch->state(name).present) return false;
        return true;
    };
    const auto giveUp = Clock::now() + 2s;
    while (!caughtUp() && Clock::now() < giveUp) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(caughtUp());
    hold.reset();
}

}  // namespace
}  // namespace imgdl::station
