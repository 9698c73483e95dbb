// The port model under the cards: how a port's view moves with the engine's events,
// which actions a person may take in each state, and the shift's figures.
#include <gtest/gtest.h>

#include <ctime>

#include "common/UtcTime.h"
#include "line/PortBoard.h"
#include "line/ShiftTally.h"

namespace imgdl::test {
namespace {

using line::Clock;
using line::PortBoard;
using station::PortState;
using namespace std::chrono_literals;

station::PortEvent Event(PortState state, std::string mac = {},
                         std::optional<std::uint32_t> serial = {}) {
    station::PortEvent e = station::FreshEvent("p1", state);
    e.mac = std::move(mac);
    e.serial = serial;
    return e;
}

TEST(PortBoard, ActionsApplyOnlyInTheirStates) {
    const struct {
        PortState state;
        bool cancel, retry, disable, reprint;
    } cases[] = {
        {PortState::Waiting, false, false, true, false},
        {PortState::Found, true, false, true, false},
        {PortState::Working, true, false, true, false},
        {PortState::Done, false, false, true, true},
        {PortState::Failed, false, true, true, false},
        {PortState::AlreadyProvisioned, false, false, true, false},
        {PortState::Disabled, false, false, true, false},
    };
    for (const auto& c : cases) {
        PortBoard board({"p1"});
        board.apply(Event(c.state, "0012AB000001", 2), Clock::now());
        const auto& view = board.port(0);
        const auto name = station::PortStateName(c.state);
        EXPECT_EQ(view.canCancel(), c.cancel) << name;
        EXPECT_EQ(view.canRetry(), c.retry) << name;
        EXPECT_EQ(view.canDisable(), c.disable) << name;
        EXPECT_EQ(view.canReprint(), c.reprint) << name;
    }
    // Done without numbers (a unit without identity) has nothing to put on a label.
    PortBoard board({"p1"});
    board.apply(Event(PortState::Done), Clock::now());
    EXPECT_FALSE(board.port(0).canReprint());
}

TEST(PortBoard, AnUnpluggedUnitStaysOnItsCardUntilTheNext) {
    const struct {
        PortState ended;
        bool reprint;
    } cases[] = {
        {PortState::Done, true},
        {PortState::Failed, false},
        {PortState::AlreadyProvisioned, false},
    };
    for (const auto& c : cases) {
        const auto name = station::PortStateName(c.ended);
        PortBoard board({"p1"});
        board.apply(Event(PortState::Working, "0012AB000001", 2), Clock::now());
        board.apply(Event(c.ended, "0012AB000001", 2), Clock::now());
        auto waiting = Event(PortState::Waiting);
        waiting.hold = "paused";
        board.apply(waiting, Clock::now());
        const auto& view = board.port(0);
        EXPECT_EQ(view.state, PortState::Waiting) << name;
        EXPECT_EQ(view.gone, c.ended) << name;
        EXPECT_EQ(view.mac, "0012AB000001") << name;
        EXPECT_EQ(view.serial, 2u) << name;
        EXPECT_EQ(view.hold, "paused") << name;
        EXPECT_EQ(view.canReprint(), c.reprint) << name;
        EXPECT_FALSE(view.canRetry()) << name;
        board.apply(Event(PortState::Found), Clock::now());
        EXPECT_FALSE(board.port(0).gone) << name;
        EXPECT_EQ(board.port(0).mac, "") << name;
    }
    // A port that never had a unit, or was disabled, keeps none.
    PortBoard board({"p1"});
    board.apply(Event(PortState::Done, "0012AB000001", 2), Clock::now());
    board.apply(Event(PortState::Disabled), Clock::now());
    board.apply(Event(PortState::Waiting), Clock::now());
    EXPECT_FALSE(board.port(0).gone);
    EXPECT_EQ(board.port(0).mac, "");
}

TEST(PortBoard, TheStripCountsEachStateFailedFirstAndPointsAtItsFirstPort) {
    PortBoard board({"p0", "p1", "p2", "p3", "p4", "p5"});
    const auto tell = [&](const char* port, PortState state, const char* hold = "") {
        station::PortEvent e = station::FreshEvent(port, state);
        e.hold = hold;
        board.apply(e, Clock::now());
    };
    tell("p1", PortState::Working);
    tell("p3", PortState::Failed);
    tell("p4", PortState::Failed);
    tell("p5", PortState::Found, "ledger unreachable: no answer");
    std::vector<std::string> strip;
    for (const line::StateTally& t : line::TallyStates(board))
        strip.push_back((t.state ? std::string(station::PortStateName(*t.state)) : "held") + " " +
                        std::to_string(t.count) + " from p" + std::to_string(t.first));
    EXPECT_EQ(strip,
              (std::vector<std::string>{"failed 2 from p3", "working 1 from p1", "found 1 from p5",
                                        "waiting 2 from p0", "held 1 from p5"}));
}

TEST(PortBoard, AUnitEndsOnceAndItsTimeRunsFromFoundToEnd) {
    PortBoard board({"p0", "p1"});
    const auto t0 = Clock::now();
    const struct {
        PortState state;
        std::chrono::seconds at;
        bool ended;
        std::chrono::seconds elapsed;  // seen 100 s after the start
    } steps[] = {
        {PortState::Waiting, 0s, false, 0s},
        {PortState::Found, 10s, false, 90s},
        {PortState::Working, 11s, false, 90s},  // the time runs from found, not working
        {PortState::Working, 12s, false, 90s},  // progress: the same unit
        {PortState::Done, 40s, true, 30s},
        {PortState::Done, 41s, false, 30s},     // told again: not a second unit
        {PortState::Waiting, 50s, false, 30s},  // unplugged: the last unit's time stays
        {PortState::Working, 60s, false, 40s},
        {PortState::Failed, 70s, true, 10s},
        {PortState::Waiting, 80s, false, 10s},
        {PortState::Found, 90s, false, 10s},
        {PortState::AlreadyProvisioned, 95s, false, 5s},
    };
    for (const auto& s : steps) {
        const auto change = board.apply(Event(s.state), t0 + s.at);
        ASSERT_TRUE(change);
        EXPECT_EQ(change->index, 1u);
        EXPECT_EQ(change->unitEnded, s.ended) << s.at.count();
        EXPECT_EQ(board.port(1).elapsed(t0 + 100s), s.elapsed) << s.at.count();
    }
    EXPECT_EQ(board.port(0).state, PortState::Waiting);  // the other port is left alone
    auto stranger = Event(PortState::Done);
    stranger.port = "p9";
    EXPECT_FALSE(board.apply(stranger, t0));
}

// A unit row of this station that ended at `when`.
ledger::UnitRecord Ended(bool done, line::WallClock::time_point when,
                         const std::string& station = "bench") {
    ledger::UnitRecord row;
    static std::uint64_t mac = 0x0012AB000000;
    row.mac = mac++;
    row.result = done ? ledger::UnitResult::Done : ledger::UnitResult::Failed;
    row.started = UtcText(when - 10s);
    row.ended = UtcText(when);
    row.station = station;
    return row;
}

TEST(ShiftTally, TheReportsFiguresOfThisStationSinceTheShiftStarted) {
    // Half past a local hour, in whatever zone the test runs (some are offset by half an
    // hour or 45 minutes from UTC); mid-January, far from any zone's daylight-saving change.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 15;
    local.tm_hour = 10;
    local.tm_min = 30;
    local.tm_isdst = -1;
    const line::WallClock::time_point start = line::WallClock::from_time_t(std::mktime(&local));
    line::ShiftTally tally(start, "bench");
    EXPECT_EQ(tally.since(), UtcText(start));
    tally.setRows({Ended(true, start - 5min),  // before the shift
                   Ended(true, start + 5min), Ended(true, start + 20min),
                   Ended(false, start + 25min), Ended(true, start + 26min, "other bench"),
                   Ended(true, start + 40min)});  // the next clock hour
    const auto f = tally.figures(start + 2h);
    EXPECT_EQ(f.done, 3u);
    EXPECT_EQ(f.failures, 1u);
    EXPECT_NEAR(f.unitsPerHour, 1.5, 0.001);
    ASSERT_EQ(f.hours.size(), 3u);  // the start's hour, the next, and the one now is in
    EXPECT_EQ(f.hours[0].done, 2u);
    EXPECT_EQ(f.hours[0].failures, 1u);
    EXPECT_EQ(f.hours[1].done, 1u);
    EXPECT_EQ(f.hours[2].done, 0u);
    EXPECT_EQ(f.hours[0].label.size(), 5u);
    EXPECT_TRUE(f.hours[0].label.ends_with(":00")) << f.hours[0].label;
    EXPECT_NE(f.hours[0].label, f.hours[1].label);

    // Within the first hour: the units so far, not minutes stretched to an hour.
    line::ShiftTally early(start, "bench");
    early.setRows({Ended(true, start + 1min), Ended(true, start + 2min)});
    EXPECT_DOUBLE_EQ(early.figures(start + 10min).unitsPerHour, 2);

    const auto empty = line::ShiftTally(start, "bench").figures(start);
    EXPECT_EQ(empty.done, 0u);
    EXPECT_EQ(empty.unitsPerHour, 0);
    EXPECT_EQ(empty.hours.size(), 1u);
}

}  // namespace
}  // namespace imgdl::test
