// Two decisions on one unit at the same instant, from two connections (two people at two
// benches, or a person and the unit's own session): exactly one lands, the row ends as
// its winner made it, the loser is told what the row became, and a void number is never
// handed out again. On SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <cstdio>
#include <latch>
#include <thread>

#include "LedgerTestSupport.h"
#include "ledger/Ledger.h"
#include "ledger/MacRange.h"

namespace imgdl::ledger {
namespace {

using test::Backend;
using test::ScratchLedger;

constexpr std::uint64_t kFirst = 0x0012AB000000;
constexpr int kRounds = 50;

// One side of a race: a person's decision, or the unit's session marking it uncertain.
struct Move {
    std::optional<SettleAs> settle;  // nothing: markUncertain
    UnitResult makes;
};
constexpr Move kVoid{SettleAs::Void, UnitResult::Void};
constexpr Move kReleased{SettleAs::Released, UnitResult::Released};
constexpr Move kDone{SettleAs::Done, UnitResult::Done};
constexpr Move kMarkUncertain{std::nullopt, UnitResult::Uncertain};

struct Race {
    const char* name;
    bool uncertainBefore;  // the unit's payload had started
    Move first, second;
};

class LedgerSettleRace : public testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        scratch_ = std::make_unique<ScratchLedger>(GetParam());
        if (scratch_->location().empty()) GTEST_SKIP() << scratch_->skipReason();
        for (auto& ledger : ledgers_) {
            auto opened = OpenLedger(scratch_->location());
            ASSERT_TRUE(opened.ok()) << opened.error().message;
            ledger = std::move(opened).value();
        }
        const LedgerError e = ledgers_[0]->init(FormatMac48(kFirst), FormatMac48(kFirst + 511), 1);
        ASSERT_FALSE(e.failed()) << e.message;
    }
    Ledger& setup() { return *ledgers_[0]; }

    Allocation allocate() {
        const auto a =
            setup().allocate({"127.0.0.1:5000", "identity", "", "", "station-1", "", ""});
        EXPECT_TRUE(a.ok()) << a.error().message;
        return a.ok() ? a.value() : Allocation{};
    }

    static LedgerError Make(Ledger& ledger, const Move& move, const Allocation& unit,
                            const char* who) {
        if (move.settle) return ledger.settle(unit.mac, *move.settle, "looked at it", who);
        return ledger.markUncertain(unit.id, "payload started");
    }

    // Both moves released at once, each on a connection of its own.
    std::pair<LedgerError, LedgerError> run(const Race& race, const Allocation& unit) {
        std::latch start(2);
        LedgerError first, second;
        std::thread other([&] {
            start.arrive_and_wait();
            second = Make(*ledgers_[2], race.second, unit, "bob");
        });
        start.arrive_and_wait();
        first = Make(*ledgers_[1], race.first, unit, "alice");
        other.join();
        return {first, second};
    }

    std::unique_ptr<ScratchLedger> scratch_;
    std::unique_ptr<Ledger> ledgers_[3];  // set-up and reading, and one per side
};

TEST_P(LedgerSettleRace, OneDecisionLands) {
    const Race races[] = {
        {"void against released", false, kVoid, kReleased},
        {"done against void", true, kDone, kVoid},
        {"released against the unit's mark", false, kReleased, kMarkUncertain},
    };
    for (const Race& race : races) {
        SCOPED_TRACE(race.name);
        int firstWon = 0, secondWon = 0;
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            const Allocation unit = allocate();
            if (race.uncertainBefore) {
                ASSERT_FALSE(setup().markUncertain(unit.id, "payload started").failed());
            }
            const auto [first, second] = run(race, unit);
            ASSERT_NE(first.failed(), second.failed()) << first.message << " / " << second.message;
            const bool firstWins = !first.failed();
            const Move& winner = firstWins ? race.first : race.second;
            const LedgerError& lost = firstWins ? second : first;
            EXPECT_EQ(lost.code, LedgerErrc::UnitClosed) << lost.message;
            const std::string became(UnitResultName(winner.makes));
            EXPECT_NE(lost.message.find(" " + became), std::string::npos) << lost.message;
            (firstWins ? firstWon : secondWon)++;

            const auto row = setup().unitById(unit.id);
            ASSERT_TRUE(row.ok() && row.value()) << row.error().message;
            EXPECT_EQ(row.value()->result, winner.makes);
            // The next unit gets the number back only when it was released.
            const Allocation next = allocate();
            EXPECT_EQ(next.mac == unit.mac, winner.makes == UnitResult::Released)
                << FormatMac48(unit.mac) << " became " << became;
            ASSERT_FALSE(setup().finish(next.id, Outcome::Done, "").failed());
            if (row.value()->result == UnitResult::Uncertain) {
                ASSERT_FALSE(setup().finish(unit.id, Outcome::Done, "").failed());
            }
        }
        // Both sides win some rounds, or the race was no race.
        std::printf("%s: first won %d, second won %d of %d\n", race.name, firstWon, secondWon,
                    kRounds);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, LedgerSettleRace,
                         testing::Values(Backend::Sqlite, Backend::Postgres), test::BackendName);

}  // namespace
}  // namespace imgdl::ledger
