// imgdl ledger settle as people use it: two of them deciding one unit at once, every unit
// of a state decided at once, a unit that changes while that runs. On SQLite and on
// PostgreSQL.
#include <gmock/gmock.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "Background.h"
#include "CliTestSupport.h"
#include "JsonTestSupport.h"
#include "common/Mac48.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerTestSupport.h"
#include "ledger/MacRange.h"
#include "support/PgServer.h"

namespace imgdl::test {
namespace {

using testing::HasSubstr;

constexpr std::uint64_t kFirst = 0x0012AB000000;

class LedgerSettleCli : public CliTest, public testing::WithParamInterface<Backend> {
  protected:
    void SetUp() override {
        scratch_ = std::make_unique<ScratchLedger>(GetParam());
        if (scratch_->location().empty()) GTEST_SKIP() << scratch_->skipReason();
        auto opened = ledger::OpenLedger(scratch_->location());
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        ledger_ = std::move(opened).value();
        ASSERT_FALSE(ledger_->init(FormatMac48(kFirst), FormatMac48(kFirst + 63), 1).failed());
    }
    ledger::Allocation allocate(const std::string& station = "station-1") {
        const auto a = ledger_->allocate({"127.0.0.1:5000", "identity", "", "", station, "", ""});
        EXPECT_TRUE(a.ok()) << a.error().message;
        return a.ok() ? a.value() : ledger::Allocation{};
    }
    ledger::UnitResult result(std::int64_t id) {
        const auto row = ledger_->unitById(id);
        EXPECT_TRUE(row.ok() && row.value()) << row.error().message;
        return row.ok() && row.value() ? row.value()->result : ledger::UnitResult::Allocated;
    }
    std::string settle(const std::string& args) {
        return "ledger settle --ledger '" + scratch_->location() + "' " + args;
    }
    std::unique_ptr<Background> settleInBackground(const std::vector<std::string>& args,
                                                   const std::string& name) {
        std::vector<std::string> argv = {IMGDL_PROGRAM, "ledger", "settle", "--ledger",
                                         scratch_->location()};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Background>(argv, file(name + ".out"), file(name + ".err"));
    }
    static std::string Me() {
        const passwd* pw = ::getpwuid(::geteuid());
        return pw ? pw->pw_name : "uid " + std::to_string(::geteuid());
    }

    std::unique_ptr<ScratchLedger> scratch_;
    std::unique_ptr<ledger::Ledger> ledger_;
};

// One lands, the other exits 2 saying what the unit became, who made it so, where, when.
TEST_P(LedgerSettleCli, TwoPeopleDecidingOneUnitAtOnce) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const ledger::Allocation unit = allocate();
        const std::string mac = FormatMac48(unit.mac);
        auto voiding = settleInBackground({mac, "--as", "void", "--note", "burnt"}, "void");
        auto releasing =
            settleInBackground({mac, "--as", "released", "--note", "never booted"}, "released");
        const int voidExit = voiding->wait(), releaseExit = releasing->wait();
        ASSERT_EQ(std::set<int>({voidExit, releaseExit}), std::set<int>({0, 2}))
            << ReadText(file("void.err")) << ReadText(file("released.err"));
        const bool voided = voidExit == 0;
        const std::string won = voided ? "void" : "released", lost = voided ? "released" : "void";
        EXPECT_EQ(ReadText(file(won + ".out")), mac + " " + won + "\n");
        EXPECT_EQ(ReadText(file(lost + ".out")), "");
        EXPECT_THAT(ReadText(file(lost + ".err")),
                    testing::StartsWith("imgdl: unit " + mac + " is now " + won + ": settled by " +
                                        Me() + " on " + ledger::StationName() + " at "));
        EXPECT_EQ(result(unit.id),
                  voided ? ledger::UnitResult::Void : ledger::UnitResult::Released);
        // A void number is never handed out again; a released one is, first.
        const ledger::Allocation next = allocate();
        EXPECT_EQ(next.mac == unit.mac, !voided);
        ASSERT_FALSE(ledger_->finish(next.id, ledger::Outcome::Done, "").failed());
    }
}

TEST_P(LedgerSettleCli, EveryUnitOfAStateAtOnce) {
    const auto first = allocate(), second = allocate(), other = allocate("station-2");
    const auto marked = allocate();
    ASSERT_FALSE(ledger_->markUncertain(marked.id, "payload started").failed());

    const Result none =
        imgdl(settle("--all --as void --state allocated --note x"
                     " --before 2000-01-01T01:00:00+01:00"));
    EXPECT_EQ(none.exit, 0) << none.err;
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err,
              "imgdl: no unit is left allocated started before "
              "2000-01-01T01:00:00+01:00\n");

    const Result one =
        imgdl(settle("--all --as void --state allocated --station station-2"
                     " --before 2999-01-01T00:00:00Z --note 'line stopped'"));
    EXPECT_EQ(one.exit, 0) << one.err;
    EXPECT_THAT(one.out, testing::StartsWith(FormatMac48(other.mac) + " " +
                                             std::to_string(other.serial) + " void "));
    EXPECT_EQ(SplitLines(one.out).size(), 1u);
    EXPECT_EQ(result(other.id), ledger::UnitResult::Void);

    const Result rest =
        imgdl(settle("--all --as released --state allocated --note 'end of shift' --json"));
    EXPECT_EQ(rest.exit, 0) << rest.err;
    const auto rows = JsonLines(rest.out);
    ASSERT_EQ(rows.size(), 2u) << rest.out;
    EXPECT_EQ(rows[0]["mac"], FormatMac48(first.mac));
    EXPECT_EQ(rows[1]["mac"], FormatMac48(second.mac));
    EXPECT_EQ(rows[1]["result"], "released");
    EXPECT_EQ(rows[1]["message"], "settled: end of shift");
    EXPECT_EQ(result(marked.id), ledger::UnitResult::Uncertain);

    const struct {
        const char* args;
        int exit;
    } refused[] = {
        {"--all --as void --note x", 1},                                 // no state
        {"--all 0012AB000003 --as void --state uncertain --note x", 1},  // one MAC or all
        {"--state allocated", 1},                                        // without --all
        {"0012AB000003 --as void --note x --station s", 1},              // without --all
        {"--all --as void --state uncertain --note x --before 2026-12-11T10:00:00", 1},
        {"--all --as released --state uncertain --note x", 2},  // they may hold it
    };
    for (const auto& r : refused) {
        const Result got = imgdl(settle(r.args));
        EXPECT_EQ(got.exit, r.exit) << r.args << ": " << got.err;
        EXPECT_EQ(got.out, "") << r.args;
    }
    EXPECT_EQ(result(marked.id), ledger::UnitResult::Uncertain);
}

// The unit's session marks it uncertain while settle --all runs: it is left so, named on
// standard error, exit 2; the others are settled. The session's change is held open
// until settle waits for it, which only PostgreSQL lets happen.
TEST_P(LedgerSettleCli, AUnitThatChangesMeanwhileIsLeft) {
    if (GetParam() != Backend::Postgres) GTEST_SKIP() << "SQLite lets no row change meanwhile";
    const auto changing = allocate(), kept = allocate();
    std::unique_ptr<PGconn, PgConnCloser> unit(PQconnectdb(scratch_->location().c_str()));
    const auto run = [&](const std::string& sql) {
        PGresult* r = PQexec(unit.get(), sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    };
    ASSERT_TRUE(run("BEGIN"));
    ASSERT_TRUE(
        run("UPDATE unit SET result = 'uncertain' WHERE id = " + std::to_string(changing.id)));
    auto settling = settleInBackground(
        {"--all", "--as", "void", "--state", "allocated", "--note", "end of shift"}, "all");
    const auto waits = [&] {
        PGresult* r = PQexec(unit.get(), "SELECT count(*) FROM pg_locks WHERE NOT granted");
        const bool waiting = PQntuples(r) == 1 && std::string(PQgetvalue(r, 0, 0)) != "0";
        PQclear(r);
        return waiting;
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!waits() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(run("COMMIT"));
    EXPECT_EQ(settling->wait(), 2) << ReadText(file("all.err"));
    EXPECT_THAT(ReadText(file("all.out")), testing::StartsWith(FormatMac48(kept.mac) + " "));
    EXPECT_EQ(ReadText(file("all.err")), "imgdl: unit " + FormatMac48(changing.mac) +
                                             " changed meanwhile, it is now uncertain: left as"
                                             " it is\n");
    EXPECT_EQ(result(changing.id), ledger::UnitResult::Uncertain);
    EXPECT_EQ(result(kept.id), ledger::UnitResult::Void);
}

INSTANTIATE_TEST_SUITE_P(Backends, LedgerSettleCli,
                         testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace imgdl::test
