// What a person decides of units a run left allocated or uncertain, and the schema step
// that brought the void result and the units' history: on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "LedgerTestSupport.h"
#include "common/ThisBoot.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerSchema.h"
#include "ledger/MacRange.h"
#include "support/PgServer.h"

#include <sqlite3.h>

namespace imgdl::ledger {
namespace {

using test::Backend;
using test::ScratchLedger;

constexpr std::uint64_t kFirst = 0x0012AB000000;

class LedgerSettle : public testing::TestWithParam<Backend> {
  protected:
    // Runs before each test body and builds a fresh ledger for it. A PostgreSQL run with no test
    // server has an empty location, so the test is skipped. Any fatal assertion here stops the
    // test body from running, so every test can rely on an open ledger that has its range set.
    void SetUp() override {
        scratch_ = std::make_unique<ScratchLedger>(GetParam());
        if (scratch_->location().empty()) GTEST_SKIP() << scratch_->skipReason();
        auto opened = OpenLedger(scratch_->location());
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        ledger_ = std::move(opened).value();
        // The range runs from kFirst to kFirst + 63, which is 64 numbers. A unit's MAC is kFirst
        // plus its slot, so a test can predict numbers such as kFirst + 2 for the third
        // allocation.
        ASSERT_FALSE(ledger_->init(FormatMac48(kFirst), FormatMac48(kFirst + 63), 1).failed());
    }
    // Allocates with one fixed request on station-1. On failure it records a non-fatal failure and
    // returns a default Allocation, so the test goes on and reports later mismatches too.
    Allocation allocate() {
        auto a = ledger_->allocate({"127.0.0.1:5000", "identity", "", "", "station-1", "", ""});
        EXPECT_TRUE(a.ok()) << a.error().message;
        return a.ok() ? a.value() : Allocation{};
    }
    // Finds a unit by scanning the whole list() for its id. A missing id records a failure and
    // yields a default record rather than stopping the test.
    UnitRecord row(std::int64_t id) {
        auto rows = ledger_->list();
        EXPECT_TRUE(rows.ok()) << rows.error().message;
        for (const auto& u : rows.value())
            if (u.id == id) return u;
        ADD_FAILURE() << "no row " << id;
        return {};
    }
    // Owns the scratch location for the test's lifetime; the migration tests edit its database
    // from outside through it.
    std::unique_ptr<ScratchLedger> scratch_;
    // Migration tests reset this before editing the database from outside and reopen it
    // afterwards, so no open connection sees the old schema.
    std::unique_ptr<Ledger> ledger_;
};

TEST_P(LedgerSettle, DecisionsFollowTheRules) {
    const struct {
        const char* name;
        bool uncertain;  // the unit was marked before its payload
        SettleAs as;
        LedgerErrc expected;
        UnitResult after;
        bool numberFreed;  // the next allocation gets the same number
    } cases[] = {
        {"allocated, done", false, SettleAs::Done, LedgerErrc::Ok, UnitResult::Done, false},
        {"allocated, void", false, SettleAs::Void, LedgerErrc::Ok, UnitResult::Void, false},
        {"allocated, released", false, SettleAs::Released, LedgerErrc::Ok, UnitResult::Released,
         true},
        {"uncertain, done", true, SettleAs::Done, LedgerErrc::Ok, UnitResult::Done, false},
        {"uncertain, void", true, SettleAs::Void, LedgerErrc::Ok, UnitResult::Void, false},
        {"uncertain, released", true, SettleAs::Released, LedgerErrc::UnitClosed,
         UnitResult::Uncertain, false},
    };
    // All cases share one ledger. For the "allocated, released" case, only the released unit's
    // number comes back to the next allocation; every other case moves on to a new MAC.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new allocated unit, whose state is then set up as the case
        // needs.
        const Allocation unit = allocate();
        if (c.uncertain) {
            ASSERT_FALSE(ledger_->markUncertain(unit.id, "payload started").failed());
        }
        // settle addresses the unit by its MAC, not by its row id.
        EXPECT_EQ(ledger_->settle(unit.mac, c.as, "looked at it", "tester").code, c.expected);
        EXPECT_EQ(row(unit.id).result, c.after);
        // Whether the settled unit's number was freed is seen by allocating again and comparing
        // MACs.
        const Allocation next = allocate();
        EXPECT_EQ(next.mac == unit.mac, c.numberFreed);
        // Out of the way of the next case.
        ASSERT_FALSE(ledger_->finish(next.id, Outcome::Done, "").failed());
        // A refused release leaves the unit uncertain. It is finished here so that it does not
        // stay an open unit while the later cases run.
        if (c.after == UnitResult::Uncertain) {
            ASSERT_FALSE(ledger_->finish(unit.id, Outcome::Done, "").failed());
        }
    }
    // A unit that ended is not waiting for anyone: refused, saying what it became; a MAC
    // no unit ever had is no unit at all.
    const Allocation done = allocate();
    // A finished unit counts as ended, so settling it is refused with UnitClosed, as for a settled
    // one.
    ASSERT_FALSE(ledger_->finish(done.id, Outcome::Done, "").failed());
    EXPECT_EQ(ledger_->settle(done.mac, SettleAs::Void, "x", "tester").code,
              LedgerErrc::UnitClosed);
    // The six cases plus this one make 12 allocations, and one number came back, so kFirst + 60
    // has never been handed out.
    EXPECT_EQ(ledger_->settle(kFirst + 60, SettleAs::Void, "x", "tester").code,
              LedgerErrc::NoSuchUnit);
}

TEST_P(LedgerSettle, CausesAndDecisionsAreKept) {
    const Allocation unit = allocate();
    ASSERT_FALSE(ledger_
                     ->markUncertain(unit.id, "Can't write a firmware.",
                                     "first acknowledgement: connection closed by the recorder")
                     .failed());
    // The third argument to markUncertain is stored as the row's cause, apart from its message.
    EXPECT_EQ(row(unit.id).cause, "first acknowledgement: connection closed by the recorder");
    ASSERT_FALSE(ledger_->settle(unit.mac, SettleAs::Void, "label burnt", "tester").failed());
    const UnitRecord after = row(unit.id);
    EXPECT_EQ(after.result, UnitResult::Void);
    // Settling replaces the message with the person's note behind a "settled: " prefix.
    EXPECT_EQ(after.message, "settled: label burnt");
    // Settling gives the row an end time, just as finishing does.
    EXPECT_FALSE(after.ended.empty());
    const auto s = ledger_->status();
    ASSERT_TRUE(s.ok());
    // In status(), the voided unit is counted both as voided and as used.
    EXPECT_EQ(s.value().voided, 1u);
    EXPECT_EQ(s.value().used, 1u);
}

// Statements run on the ledger's database from outside, as an older program left it.
bool RunOn(const ScratchLedger& scratch, const std::string& sql) {
    // PostgreSQL statements go through the test server helper; the code below is only for a SQLite
    // file.
    if (scratch.backend() == Backend::Postgres) return test::RunOnServer(scratch.location(), sql);
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(scratch.location().c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closing runs on every path, because sqlite3_open allocates a handle even when it fails, and
    // closing a null handle does nothing.
    sqlite3_close(db);
    return ok;
}

// The first value of the first row a query returns, read from outside; empty when none.
std::string ValueOn(const ScratchLedger& scratch, const std::string& sql) {
    std::string value;
    // Every failure, whether in connecting, in the query or from getting zero rows, leaves the
    // value empty, so a caller cannot tell an error from an empty answer.
    if (scratch.backend() == Backend::Postgres) {
        std::unique_ptr<PGconn, test::PgConnCloser> c(PQconnectdb(scratch.location().c_str()));
        PGresult* r = PQexec(c.get(), sql.c_str());
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) value = PQgetvalue(r, 0, 0);
        PQclear(r);
        return value;
    }
    // On SQLite, a NULL first column also gives an empty string, because sqlite3_column_text
    // returns null for it.
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open(scratch.location().c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    // Finalizing and closing run even after a failed open or prepare, because both calls accept
    // the null or half-made handles left behind.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// A version-1 ledger as the program before this one made it: 64 MACs, two units.
void MakeVersion1(const ScratchLedger& scratch) {
    // The two back ends spell an auto-numbered key differently; every other statement is the same
    // text on both.
    const bool pg = scratch.backend() == Backend::Postgres;
    const std::string id = pg ? "id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY"
                              : "id INTEGER PRIMARY KEY AUTOINCREMENT";
    // The old result check has no 'void'. Only rows that are not released hold their slot
    // uniquely. next_slot 2 matches the two unit rows, which use slots 0 and 1.
    for (const std::string& sql :
         {std::string("CREATE TABLE ledger_range (id INTEGER PRIMARY KEY CHECK (id = 1),"
                      " schema_version INTEGER NOT NULL, mac_first BIGINT NOT NULL,"
                      " mac_last BIGINT NOT NULL, serial_first BIGINT NOT NULL,"
                      " next_slot BIGINT NOT NULL, created TEXT NOT NULL)"),
          "CREATE TABLE unit (" + id +
              ", slot BIGINT NOT NULL, mac TEXT NOT NULL, serial BIGINT NOT NULL,"
              " target TEXT NOT NULL, kind TEXT NOT NULL, image_sha256 TEXT NOT NULL,"
              " image_version TEXT NOT NULL, station TEXT NOT NULL, started TEXT NOT NULL,"
              " ended TEXT, result TEXT NOT NULL CHECK (result IN"
              "  ('allocated', 'done', 'failed', 'uncertain', 'released')),"
              " message TEXT NOT NULL)",
          std::string("CREATE UNIQUE INDEX unit_held_slot ON unit (slot) WHERE result <> "
                      "'released'"),
          std::string("CREATE INDEX unit_slot ON unit (slot)"),
          std::string("INSERT INTO ledger_range VALUES (1, 1, 80178315264, 80178315327,"
                      " 1, 2, '2026-01-01T00:00:00Z')"),
          std::string("INSERT INTO unit (slot, mac, serial, target, kind, image_sha256,"
                      " image_version, station, started, ended, result, message) VALUES"
                      " (0, '0012AB000000', 1, '127.0.0.1:5000', 'identity', '', '', 's',"
                      " '2026-01-01T00:00:01Z', '2026-01-01T00:00:02Z', 'done', ''),"
                      " (1, '0012AB000001', 2, '127.0.0.1:5000', 'identity', '', '', 's',"
                      " '2026-01-01T00:00:03Z', NULL, 'uncertain', 'payload started')")})
        ASSERT_TRUE(RunOn(scratch, sql)) << sql;
}

// This test works on a scratch ledger of its own. The fixture's ledger from SetUp is left unused.
TEST_P(LedgerSettle, AVersion1LedgerIsMigratedAndANewerOneRefused) {
    ScratchLedger old(GetParam());
    MakeVersion1(old);
    {
        // Opening the version-1 ledger has to bring it up to date before the rows below can be
        // read and written.
        auto opened = OpenLedger(old.location());
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        auto& ledger = *opened.value();
        auto rows = ledger.list();
        ASSERT_TRUE(rows.ok()) << rows.error().message;
        ASSERT_EQ(rows.value().size(), 2u);
        EXPECT_EQ(rows.value()[0].result, UnitResult::Done);
        EXPECT_EQ(rows.value()[1].result, UnitResult::Uncertain);
        const auto next = ledger.allocate({"127.0.0.1:5000", "identity", "", "", "s", "", ""});
        ASSERT_TRUE(next.ok()) << next.error().message;
        // The stored next slot 2 carries over, so the first new unit gets kFirst + 2. Its id
        // continues past the rows that came before.
        EXPECT_EQ(next.value().mac, kFirst + 2);
        EXPECT_GT(next.value().id, rows.value()[1].id);
        // Voiding the version-1 uncertain unit needs the migrated schema to accept the void
        // result, which the old check left out.
        EXPECT_FALSE(ledger.settle(kFirst + 1, SettleAs::Void, "checked", "tester").failed());
    }
    // A ledger written by a newer program: refused, and left as it is.
    ASSERT_TRUE(RunOn(
        old, "UPDATE ledger_range SET schema_version = " + std::to_string(kSchemaVersion + 1)));
    // Opening still succeeds. The refusal comes at the first use, so both allocate and list fail
    // and write nothing.
    auto opened = OpenLedger(old.location());
    ASSERT_TRUE(opened.ok());
    const auto refused =
        opened.value()->allocate({"127.0.0.1:5000", "identity", "", "", "s", "", ""});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("newer"), std::string::npos) << refused.error().message;
    EXPECT_FALSE(opened.value()->list().ok());
    // With the version put back, the ledger shows three rows: two from version 1 and the unit
    // allocated before. This proves the refused calls added nothing.
    ASSERT_TRUE(
        RunOn(old, "UPDATE ledger_range SET schema_version = " + std::to_string(kSchemaVersion)));
    auto again = OpenLedger(old.location());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value()->list().value().size(), 3u);
}

// Versions before 6 did not record the process that made a row.
constexpr const char* kDropProcessColumns[] = {"ALTER TABLE unit DROP COLUMN pid",
                                               "ALTER TABLE unit DROP COLUMN boot_id"};

// Version 2 had no station port, found time or label count: they come in empty, and the
// counting works on the old rows.
TEST_P(LedgerSettle, AVersion2LedgerGainsPortsAndLabelCounts) {
    // One finished unit is written under the current schema before its columns are dropped, so
    // migration has an old row to fill in.
    const Allocation old = allocate();
    ASSERT_FALSE(ledger_->finish(old.id, Outcome::Done, "").failed());
    ledger_.reset();
    // The columns added after version 2 are dropped and the version is set back. The next open
    // then has to add every one of them.
    for (const char* sql :
         {"ALTER TABLE unit DROP COLUMN port", "ALTER TABLE unit DROP COLUMN found",
          "ALTER TABLE unit DROP COLUMN label_prints", kDropProcessColumns[0],
          kDropProcessColumns[1], "UPDATE ledger_range SET schema_version = 2"})
        ASSERT_TRUE(RunOn(*scratch_, sql)) << sql;
    auto opened = OpenLedger(scratch_->location());
    ASSERT_TRUE(opened.ok());
    ledger_ = std::move(opened).value();
    // Columns added by migration come in empty on old rows: zero prints and no port.
    EXPECT_EQ(row(old.id).labelPrints, 0u);
    EXPECT_EQ(row(old.id).port, "");
    // countLabelPrint adds one and returns the new total, so two calls on an old row give 1 and
    // then 2.
    const auto first = ledger_->countLabelPrint(old.id);
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first.value(), 1u);
    EXPECT_EQ(ledger_->countLabelPrint(old.id).value(), 2u);
    EXPECT_EQ(row(old.id).labelPrints, 2u);
    // An id with no row is reported as NoSuchUnit rather than counted.
    EXPECT_EQ(ledger_->countLabelPrint(old.id + 100).error().code, LedgerErrc::NoSuchUnit);

    // The sixth and seventh request fields are stored as the unit's port and found time.
    const auto found = ledger_->allocate(
        {"127.0.0.1:5000", "identity", "", "", "station-1", "left", "2026-12-10T08:00:00Z"});
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(row(found.value().id).port, "left");
    EXPECT_EQ(row(found.value().id).found, "2026-12-10T08:00:00Z");
    EXPECT_EQ(row(found.value().id).labelPrints, 0u);
    // ... and, once migrated, rows without numbers.
    const auto unnumbered =
        ledger_->recordUnnumbered({"127.0.0.1:5000", "app", "", "", "s", "", ""});
    ASSERT_TRUE(unnumbered.ok()) << unnumbered.error().message;
    EXPECT_FALSE(row(unnumbered.value().id).numbered);
}

// Version 4 had no index of released slots (a freed number was looked for through every
// unit): a new ledger has it, an older one gains it, and freed numbers come back as before.
TEST_P(LedgerSettle, AVersion4LedgerGainsTheIndexOfReleasedSlots) {
    // Making the index again is refused where it exists.
    const char* again = "CREATE INDEX unit_released_slot ON unit (slot)";
    // A new ledger already has this index, so making it again from outside fails.
    EXPECT_FALSE(RunOn(*scratch_, again));
    // These take kFirst and kFirst + 1. Finishing the first and releasing the second leaves only
    // kFirst + 1 free to come back.
    const Allocation kept = allocate(), freed = allocate();
    ASSERT_FALSE(ledger_->finish(kept.id, Outcome::Done, "").failed());
    ASSERT_FALSE(ledger_->release(freed.id, "refused").failed());
    ledger_.reset();
    // Dropping the index and the later process columns, and setting version 4, leaves the ledger
    // as version 4 made it.
    for (const char* sql : {"DROP INDEX unit_released_slot", kDropProcessColumns[0],
                            kDropProcessColumns[1], "UPDATE ledger_range SET schema_version = 4"})
        ASSERT_TRUE(RunOn(*scratch_, sql)) << sql;
    auto opened = OpenLedger(scratch_->location());
    ASSERT_TRUE(opened.ok());
    ledger_ = std::move(opened).value();
    // The released kFirst + 1 is handed out first. The next allocation goes on to kFirst + 2,
    // because kFirst is still held by the finished unit.
    EXPECT_EQ(allocate().mac, freed.mac);
    EXPECT_EQ(allocate().mac, kFirst + 2);
    // Reopening recreated the index, so creating it again fails once more.
    EXPECT_FALSE(RunOn(*scratch_, again));
}

// Version 5 did not record the process that made a row: its rows read back with none,
// and once migrated every new row names this process and this boot.
TEST_P(LedgerSettle, AVersion5LedgerRecordsTheProcessOfNewRows) {
    const Allocation old = allocate();
    // A row written by a current ledger names this process's pid and boot id.
    EXPECT_EQ(row(old.id).pid, ::getpid());
    EXPECT_EQ(row(old.id).bootId, BootId());
    EXPECT_FALSE(BootId().empty());
    ledger_.reset();
    for (const char* sql : {kDropProcessColumns[0], kDropProcessColumns[1],
                            "UPDATE ledger_range SET schema_version = 5"})
        ASSERT_TRUE(RunOn(*scratch_, sql)) << sql;
    auto opened = OpenLedger(scratch_->location());
    ASSERT_TRUE(opened.ok());
    ledger_ = std::move(opened).value();
    // Rows from before the process columns existed read back with pid 0 and an empty boot id.
    EXPECT_EQ(row(old.id).pid, 0);
    EXPECT_EQ(row(old.id).bootId, "");
    const Allocation fresh = allocate();
    EXPECT_EQ(row(fresh.id).pid, ::getpid());
    EXPECT_EQ(row(fresh.id).bootId, BootId());
    // Once the ledger is opened and written, the stored schema version reads as the current one.
    EXPECT_EQ(ValueOn(*scratch_, "SELECT schema_version FROM ledger_range"),
              std::to_string(kSchemaVersion));
}

// A decision that comes too late is told what the unit became, who made it so, where and
// when: a person's decision or the unit's own session.
TEST_P(LedgerSettle, ALateDecisionIsToldWhoDecided) {
    const Allocation settled = allocate(), finished = allocate();
    ASSERT_FALSE(ledger_->settle(settled.mac, SettleAs::Void, "label burnt", "alice").failed());
    // The second decision comes after alice's void, so it is refused and told who decided first.
    const LedgerError late = ledger_->settle(settled.mac, SettleAs::Released, "x", "bob");
    EXPECT_EQ(late.code, LedgerErrc::UnitClosed);
    // The station in the message is the one where the settle ran, given by StationName(). It is
    // not the station the unit was allocated on.
    const std::string prefix = "unit " + FormatMac48(settled.mac) +
                               " is now void: settled by alice on " + StationName() + " at ";
    EXPECT_TRUE(late.message.starts_with(prefix)) << late.message;
    // The time is written in a 20-character UTC form, as in 2026-12-10T08:00:00Z: 10 date
    // characters, T, 8 time characters and Z.
    EXPECT_EQ(late.message.size(), prefix.size() + 20) << late.message;  // the UTC time

    ASSERT_FALSE(ledger_->finish(finished.id, Outcome::Done, "").failed());
    const LedgerError after = ledger_->settle(finished.mac, SettleAs::Void, "x", "bob");
    EXPECT_EQ(after.code, LedgerErrc::UnitClosed);
    // A unit its own session finished is described as the session's record. The station named is
    // the unit's, station-1.
    EXPECT_NE(after.message.find(" is now done: recorded by the unit's session as "),
              std::string::npos)
        << after.message;
    EXPECT_NE(after.message.find(" on station-1 at "), std::string::npos) << after.message;
}

// A unit row read by its id, and the rows still waiting, of one station or all.
TEST_P(LedgerSettle, RowsByIdAndTheOpenOnes) {
    // Three units are on station-1 and the fourth is on station-2. One is finished and one is
    // marked uncertain, which leaves three open units.
    const Allocation mine = allocate(), done = allocate(), marked = allocate();
    const auto other =
        ledger_->allocate({"127.0.0.1:5001", "identity", "", "", "station-2", "", ""});
    ASSERT_TRUE(other.ok());
    ASSERT_FALSE(ledger_->finish(done.id, Outcome::Done, "").failed());
    ASSERT_FALSE(ledger_->markUncertain(marked.id, "payload started").failed());
    const auto byId = ledger_->unitById(marked.id);
    ASSERT_TRUE(byId.ok() && byId.value()) << byId.error().message;
    EXPECT_EQ(byId.value()->mac, marked.mac);
    EXPECT_EQ(byId.value()->result, UnitResult::Uncertain);
    // An id with no row is not an error: the result is ok and holds nothing.
    EXPECT_FALSE(ledger_->unitById(other.value().id + 100).value());

    const auto ids = [](const LedgerResult<std::vector<UnitRecord>>& rows) {
        std::vector<std::int64_t> found;
        EXPECT_TRUE(rows.ok()) << rows.error().message;
        if (rows.ok())
            for (const UnitRecord& u : rows.value()) found.push_back(u.id);
        return found;
    };
    // Open units are the allocated and the uncertain ones, listed in id order. The finished unit
    // is left out.
    EXPECT_EQ(ids(ledger_->openUnits("station-1")),
              (std::vector<std::int64_t>{mine.id, marked.id}));
    // An empty station name means every station.
    EXPECT_EQ(ids(ledger_->openUnits("")),
              (std::vector<std::int64_t>{mine.id, marked.id, other.value().id}));
    EXPECT_TRUE(ids(ledger_->openUnits("station-9")).empty());
}

// Many rows decided at once: each filter picks its rows, each row gets its line of
// history, the others are left as they were.
TEST_P(LedgerSettle, SettleAllPicksTheRowsOfItsFilter) {
    // The Row values serve as indexes into id[]. They also stand in the filters' id lists until
    // the loop maps them to real row ids.
    enum Row { kOld, kNew, kOtherStation, kUncertain, kDone, kRows };
    struct Case {
        const char* name;
        SettleFilter filter;
        SettleAs as;
        std::vector<int> settled;  // Row
        LedgerErrc expected = LedgerErrc::Ok;
    };
    // kNew starts exactly at this time and every other row starts one second earlier. Matching
    // only kOld and kOtherStation for "started before" shows the bound is strict.
    const std::string before = "2026-12-11T09:00:00Z";
    // In order, the filter fields are the state to match, a station, a start-before time and named
    // rows. An empty station or time, and an empty id list, do not narrow the match.
    const Case cases[] = {
        {"every allocated row",
         {UnitResult::Allocated, "", "", {}},
         SettleAs::Released,
         {kOld, kNew, kOtherStation}},
        {"of one station",
         {UnitResult::Allocated, "station-1", "", {}},
         SettleAs::Void,
         {kOld, kNew}},
        {"started before",
         {UnitResult::Allocated, "", before, {}},
         SettleAs::Done,
         {kOld, kOtherStation}},
        {"of one station, before",
         {UnitResult::Allocated, "station-2", before, {}},
         SettleAs::Void,
         {kOtherStation}},
        {"named rows, in the state only",
         {UnitResult::Allocated, "", "", {kNew, kUncertain}},
         SettleAs::Released,
         {kNew}},
        {"uncertain rows", {UnitResult::Uncertain, "", "", {}}, SettleAs::Void, {kUncertain}},
        {"none left", {UnitResult::Uncertain, "station-2", "", {}}, SettleAs::Done, {}},
        {"released from uncertain",
         {UnitResult::Uncertain, "", "", {}},
         SettleAs::Released,
         {},
         LedgerErrc::UnitClosed},
        {"a state that waits for nothing",
         {UnitResult::Done, "", "", {}},
         SettleAs::Void,
         {},
         LedgerErrc::UnitClosed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh ledger, because a case's settling would change the rows the next
        // case starts from.
        ScratchLedger scratch(GetParam());
        auto opened = OpenLedger(scratch.location());
        ASSERT_TRUE(opened.ok());
        Ledger& ledger = *opened.value();
        ASSERT_FALSE(ledger.init(FormatMac48(kFirst), FormatMac48(kFirst + 63), 1).failed());
        std::int64_t id[kRows];
        // Every row is allocated with no station, then given its station and start time by a
        // direct update. Only kOtherStation is on station-2.
        for (int r = 0; r < kRows; ++r) {
            const auto a = ledger.allocate({"127.0.0.1:5000", "identity", "", "", "", "", ""});
            ASSERT_TRUE(a.ok()) << a.error().message;
            id[r] = a.value().id;
            const bool early = r != kNew;
            ASSERT_TRUE(
                RunOn(scratch, "UPDATE unit SET station = '" +
                                   std::string(r == kOtherStation ? "station-2" : "station-1") +
                                   "', started = '" + (early ? "2026-12-11T08:59:59Z" : before) +
                                   "' WHERE id = " + std::to_string(id[r])));
        }
        // Marking and finishing afterwards leaves three rows allocated, one uncertain and one
        // done, which is the mix the filters choose among.
        ASSERT_FALSE(ledger.markUncertain(id[kUncertain], "payload started").failed());
        ASSERT_FALSE(ledger.finish(id[kDone], Outcome::Done, "").failed());
        SettleFilter filter = c.filter;
        // The case table names rows by Row index; here each index becomes that row's real id.
        for (auto& named : filter.ids) named = id[named];
        const auto rowsBefore = ledger.list().value();

        const auto settled = ledger.settleAll(filter, c.as, "end of shift", "alice");
        // A refused settleAll is checked for its error code. For "released from uncertain" the
        // uncertain row must then be left unchanged.
        ASSERT_EQ(settled.ok(), c.expected == LedgerErrc::Ok);
        if (!settled.ok()) {
            EXPECT_EQ(settled.error().code, c.expected) << settled.error().message;
        }
        std::vector<std::int64_t> wanted, got;
        for (const int r : c.settled) wanted.push_back(id[r]);
        for (const UnitRecord& u : settled.ok() ? settled.value() : std::vector<UnitRecord>{}) {
            got.push_back(u.id);
            EXPECT_EQ(u.message, "settled: end of shift");
            EXPECT_FALSE(u.ended.empty());
        }
        // The returned rows come in the same order as the Row values, which is id order.
        EXPECT_EQ(got, wanted);
        const auto after = ledger.list().value();
        ASSERT_EQ(after.size(), rowsBefore.size());
        // A row that was not settled keeps the result it had before, so a filter never touches
        // rows it did not pick.
        for (std::size_t i = 0; i < after.size(); ++i) {
            const bool changed = std::count(wanted.begin(), wanted.end(), after[i].id) > 0;
            const UnitResult to = c.as == SettleAs::Done   ? UnitResult::Done
                                  : c.as == SettleAs::Void ? UnitResult::Void
                                                           : UnitResult::Released;
            EXPECT_EQ(after[i].result, changed ? to : rowsBefore[i].result) << after[i].id;
        }
        // Each settled row adds exactly one history event. It carries the person, the note and
        // this machine's station, so the count equals the number of rows settled.
        EXPECT_EQ(ValueOn(scratch,
                          "SELECT count(*) FROM unit_event WHERE who = 'alice' AND"
                          " note = 'end of shift' AND station = '" +
                              StationName() + "'"),
                  std::to_string(wanted.size()));
    }
}

// A row that another connection changes while settleAll runs is left as that one made it.
// Only PostgreSQL lets a row change then: SQLite's write lock holds the whole ledger.
TEST_P(LedgerSettle, SettleAllLeavesARowThatChangedUnderIt) {
    // On SQLite a writer locks the whole database, so this interleaving cannot happen there.
    if (GetParam() != Backend::Postgres) GTEST_SKIP() << "SQLite lets no row change meanwhile";
    const Allocation changing = allocate(), kept = allocate();
    // The unit's own session, as the station writes it, in a transaction not yet committed.
    std::unique_ptr<PGconn, test::PgConnCloser> unit(PQconnectdb(scratch_->location().c_str()));
    const auto run = [&](const std::string& sql) {
        PGresult* r = PQexec(unit.get(), sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    };
    ASSERT_TRUE(run("BEGIN"));
    ASSERT_TRUE(
        run("UPDATE unit SET result = 'uncertain' WHERE id = " + std::to_string(changing.id)));
    // settleAll runs on another thread because it blocks on that lock until the commit below.
    std::optional<LedgerResult<std::vector<UnitRecord>>> settled;
    std::thread person([&] {
        settled.emplace(ledger_->settleAll({}, SettleAs::Released, "end of shift", "alice"));
    });
    // Commit once settleAll waits for that row.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Any lock not granted is taken as the sign that settleAll is waiting. After ten seconds the
    // loop commits anyway, and the checks below decide the outcome.
    while (ValueOn(*scratch_, "SELECT count(*) FROM pg_locks WHERE NOT granted") == "0" &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(run("COMMIT"));
    person.join();
    // After the commit the changing row is uncertain, so settleAll skips it and releases only the
    // kept one.
    ASSERT_TRUE(settled->ok()) << settled->error().message;
    ASSERT_EQ(settled->value().size(), 1u);
    EXPECT_EQ(settled->value()[0].id, kept.id);
    EXPECT_EQ(row(changing.id).result, UnitResult::Uncertain);
    EXPECT_EQ(row(kept.id).result, UnitResult::Released);
}

// Which unit holds a MAC: the newest row that is not released.
TEST_P(LedgerSettle, TheUnitHoldingAMacIsItsNewestRowNotReleased) {
    const Allocation first = allocate();
    ASSERT_FALSE(ledger_->release(first.id, "refused").failed());
    // A released row holds nothing, so no unit holds its MAC until the number is handed out again.
    EXPECT_FALSE(ledger_->unitHolding(first.mac).value());
    const Allocation again = allocate();  // the released number, handed out again
    ASSERT_EQ(again.mac, first.mac);
    ASSERT_FALSE(ledger_->finish(again.id, Outcome::Done, "").failed());
    // Both rows now carry the same MAC. Only the newer one is not released, so it is the holder,
    // with its own serial.
    const auto held = ledger_->unitHolding(first.mac);
    ASSERT_TRUE(held.ok() && held.value());
    EXPECT_EQ(held.value()->id, again.id);
    EXPECT_EQ(held.value()->result, UnitResult::Done);
    EXPECT_EQ(held.value()->serial, again.serial);
    // A number never handed out has no holder, and this is not an error.
    EXPECT_FALSE(ledger_->unitHolding(kFirst + 40).value());
}

// A shift's rows: those that ended since a time, and those without an end started since.
TEST_P(LedgerSettle, RowsSinceATimeAreTheShiftsRows) {
    const Allocation done = allocate(), open = allocate();
    ASSERT_FALSE(ledger_->finish(done.id, Outcome::Done, "").failed());
    ASSERT_FALSE(ledger_->markUncertain(open.id, "payload started").failed());
    // The finished row counts by its end time and the open uncertain row by its start time. They
    // come back in id order.
    const auto all = ledger_->listSince("2000-01-01T00:00:00Z");
    ASSERT_TRUE(all.ok()) << all.error().message;
    ASSERT_EQ(all.value().size(), 2u);
    EXPECT_EQ(all.value()[0].id, done.id);
    EXPECT_EQ(all.value()[1].result, UnitResult::Uncertain);
    // Nothing has ended or started after a future time, so the list is empty.
    EXPECT_TRUE(ledger_->listSince("2999-01-01T00:00:00Z").value().empty());
}

// A row no program of this line could have written is an error, never read as allocated.
TEST_P(LedgerSettle, AnUnknownResultIsAnError) {
    allocate();
    // The check on result is taken away from outside so that an unknown value can be stored. On
    // PostgreSQL the constraint is dropped; on SQLite checks are switched off for that connection
    // only.
    const std::string drop = GetParam() == Backend::Postgres
                                 ? "ALTER TABLE unit DROP CONSTRAINT unit_result_check"
                                 : "PRAGMA ignore_check_constraints = ON";
    ASSERT_TRUE(RunOn(*scratch_, drop + "; UPDATE unit SET result = 'lost'"));
    // Opening does not read the rows, so it succeeds. The unknown result surfaces when list() and
    // status() read them, and the error message quotes it.
    auto opened = OpenLedger(scratch_->location());
    ASSERT_TRUE(opened.ok());
    const auto rows = opened.value()->list();
    ASSERT_FALSE(rows.ok());
    EXPECT_NE(rows.error().message.find("'lost'"), std::string::npos) << rows.error().message;
    EXPECT_FALSE(opened.value()->status().ok());
}

// The suite runs every test once per back end, named Sqlite or Postgres.
INSTANTIATE_TEST_SUITE_P(Backends, LedgerSettle,
                         testing::Values(Backend::Sqlite, Backend::Postgres), [](const auto& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace imgdl::ledger
