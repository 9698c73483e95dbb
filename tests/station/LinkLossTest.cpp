// Sessions to a recorder on a real small network whose cable is pulled while they run:
// with the link watched, a cable pulled at the station's port ends the session at once,
// its cause saying so and its code the step's own; behind a switch, where the station's
// link stays up, the keepalives alone end it within ten seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>

#include "RecorderSimulator.h"
#include "session/DownloadProtocol.h"
#include "session/SessionTestSupport.h"
#include "session/SessionThread.h"
#include "station/LinkCancel.h"
#include "support/NetBench.h"

namespace imgdl::station {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using sim::RecorderBehaviour;
using sim::RecorderSimulator;
using test::Event;
using test::NetBench;

constexpr std::uint32_t kFactoryAddress = 0xC0A80001;  // 192.168.0.1, inside the bench only

RecorderBehaviour WritesForAMinute() {
    RecorderBehaviour b;
    b.writeDelay = 60s;
    return b;
}

RecorderBehaviour StallsInThePayload() {
    RecorderBehaviour b;
    b.stallAt = sim::Step::Payload;
    b.payloadBytesFirst = 65536;
    b.receiveBuffer = 4096;
    return b;
}

TEST(LinkLoss, EndsTheSessionWhoseUnitIsUnplugged) {
    const struct {
        const char* name;
        NetBench::Wiring wiring;
        RecorderBehaviour recorder;
        std::uint32_t command;
        std::size_t payload;
        Event pullAfter;  // the report after which the unit's cable is pulled
        std::uint32_t value;
        int code;
        SessionStep step;
        std::string cause;  // what it starts with
        std::chrono::milliseconds bound;
    } cases[] = {
        {"cable pulled in the written acknowledgement's wait", NetBench::Wiring::Direct,
         WritesForAMinute(), CMD_MAC_AND_SERIAL, 12, Event::Stage, STAGE_WRITING, ERR_WRITE,
         SessionStep::WrittenAck, "link down on vs0 during written acknowledgement", 2s},
        {"cable pulled in the payload", NetBench::Wiring::Direct, StallsInThePayload(),
         CMD_APPLICATION_IMAGE, 16 << 20, Event::Progress, 0, ERR_SEND, SessionStep::Payload,
         "link down on vs0 during payload", 2s},
        {"unit unplugged behind a switch in the written acknowledgement's wait",
         NetBench::Wiring::ThroughSwitch, WritesForAMinute(), CMD_MAC_AND_SERIAL, 12, Event::Stage,
         STAGE_WRITING, ERR_WRITE, SessionStep::WrittenAck,
         "written acknowledgement: receive: ", 10s},
    };
    for (const auto& c : cases) {
        NetBench bench(1, c.wiring);
        if (!bench.skipReason().empty()) GTEST_SKIP() << bench.skipReason();
        auto recorder = bench.onUnitThread(0, [&] {
            return std::make_unique<RecorderSimulator>(c.recorder, 5000, kFactoryAddress);
        });
        ASSERT_TRUE(recorder && (*recorder)->listening()) << c.name;
        auto watch = bench.onStationThread([] { return LinkWatch::Start(); });
        ASSERT_TRUE(watch && watch->watch) << c.name;

        auto sink = std::make_shared<test::RecordingSink>();
        DownloadJob job;
        job.command = c.command;
        job.target = RecorderAddress{{192, 168, 0, 1}, 5000, "vs0"};
        auto payload = std::make_shared<const std::vector<std::uint8_t>>(test::Pattern(c.payload));
        job.payload = {*payload, payload};
        job.window = sink;
        job.timeouts.closeDelay = 0ms;  // every other limit long: only the lost link ends it
        job.cancel = std::make_shared<SessionCancel>();
        const auto watching = CancelOnLinkLoss(*watch->watch, "vs0", job.cancel);
        auto session = std::async(std::launch::async, [&bench, job] {
            return bench.enterStation() ? RunDownloadSession(job) : SessionOutcome{-1, true, {}};
        });

        const std::optional<std::uint32_t> value =
            c.pullAfter == Event::Stage ? std::optional(c.value) : std::nullopt;
        ASSERT_TRUE(sink->waitFor(c.pullAfter, value, 10s)) << c.name;
        const auto pulled = Clock::now();
        ASSERT_TRUE(bench.setLink(0, false)) << c.name;
        ASSERT_EQ(session.wait_for(c.bound + 5s), std::future_status::ready) << c.name;
        const SessionOutcome outcome = session.get();
        const auto took = Clock::now() - pulled;
        std::printf("%s: ended %.0f ms after the pull (%s)\n", c.name,
                    std::chrono::duration<double, std::milli>(took).count(),
                    outcome.cause.text.c_str());
        EXPECT_LT(took, c.bound) << c.name;
        EXPECT_EQ(outcome.error, c.code) << c.name;
        EXPECT_EQ(outcome.cause.step, c.step) << c.name;
        EXPECT_EQ(outcome.cause.text.substr(0, c.cause.size()), c.cause) << c.name;
        (*recorder)->stop();
    }
}

// A loss counted after the generation a unit was found at cancels as soon as the link is
// watched; a handle dropped cancels nothing more.
TEST(LinkLoss, CancelsForALossSinceTheUnitWasFoundAndOnlyWhileHeld) {
    NetBench bench(1);
    if (!bench.skipReason().empty()) GTEST_SKIP() << bench.skipReason();
    auto started = bench.onStationThread([] { return LinkWatch::Start(); });
    ASSERT_TRUE(started && started->watch);
    LinkWatch& watch = *started->watch;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t ups = 0, losses = 0;
    const auto count = [&](std::size_t& n) {
        return [&](const LinkEvent&) {
            const std::lock_guard lock(mutex);
            ++n;
            changed.notify_all();
        };
    };
    const auto waitFor = [&](std::size_t& n, std::size_t value) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return n >= value; });
    };
    const auto up = watch.whenUp("vs0", count(ups));
    ASSERT_TRUE(watch.state("vs0").up || waitFor(ups, 1));
    const std::uint64_t found = watch.generation("vs0");

    // Unplugged and plugged again before the unit's session starts.
    const std::size_t upsBefore = [&] {
        const std::lock_guard lock(mutex);
        return ups;
    }();
    {
        const auto lost = watch.whenLost("vs0", count(losses));
        ASSERT_TRUE(bench.setLink(0, false));
        ASSERT_TRUE(waitFor(losses, 1));
        ASSERT_TRUE(bench.setLink(0, true));
        ASSERT_TRUE(waitFor(ups, upsBefore + 1));
    }
    const struct {
        const char* name;
        std::optional<std::uint64_t> since;
        bool cancelled;
    } cases[] = {
        {"found before the loss", found, true},
        {"found after it", watch.generation("vs0"), false},
        {"no generation given", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto cancel = std::make_shared<SessionCancel>();
        const auto watching = CancelOnLinkLoss(watch, "vs0", cancel, c.since);
        EXPECT_EQ(cancel->cancelled(), c.cancelled) << c.name;
        EXPECT_EQ(cancel->reason(), c.cancelled ? "link down on vs0" : "") << c.name;
    }

    // Dropped before the next loss: told to a later subscriber, the cancel stays as it was.
    auto cancel = std::make_shared<SessionCancel>();
    auto watching = CancelOnLinkLoss(watch, "vs0", cancel);
    const auto lost = watch.whenLost("vs0", count(losses));
    watching.reset();
    ASSERT_TRUE(bench.setLink(0, false));
    ASSERT_TRUE(waitFor(losses, 2));
    EXPECT_FALSE(cancel->cancelled());
    EXPECT_FALSE(CancelOnLinkLoss(watch, "", cancel)) << "a port without an interface";
}

}  // namespace
}  // namespace imgdl::station
