/*
 * Implements the ledger's rules over any SqlConnection. It hands out MAC and serial pairs from the
 * single range row, records units, and moves each unit row through its results, adding a
 * unit_event history line in the same transaction as each change. Every public operation first
 * calls ready(), which reopens a lost connection and checks or migrates the schema once per
 * session. Each operation then works inside a Transaction that rolls back on any early return.
 * Between beginBatch and endBatch, each operation is a savepoint of one outer transaction, and the
 * connection is never reopened.
 */
#include "ledger/SqlLedger.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <ctime>
#include <set>

#include "common/ThisBoot.h"
#include "common/UtcTime.h"
#include "ledger/LedgerSchema.h"
#include "ledger/MacRange.h"
#include "ledger/SettledRow.h"

namespace imgdl::ledger {

namespace {

// A null or unparsable text leaves 0. It is used for count(*) results and the range row's columns,
// where a strict Number check is not applied.
std::int64_t ToInt(const std::optional<std::string>& text) {
    std::int64_t value = 0;
    if (text) std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

// A whole decimal number, or false: a number read back that does not parse is an error,
// never a silent 0.
bool Number(const std::optional<std::string>& text, std::int64_t& value) {
    // "12" gives true, while "12x", "" and a null value give false, because the parse must consume
    // the whole text. from_chars accepts a leading '-', so callers check the range themselves.
    if (!text || text->empty()) return false;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    return error == std::errc() && end == text->data() + text->size();
}

LedgerError Malformed(const std::string& what) {
    return Fail(LedgerErrc::Database, "the ledger holds a malformed value: " + what);
}

// Who changes a row by hand: the login name, for the unit's history.
std::string UserName() {
    // getpwuid gives null for a uid with no entry in the user database; the numeric id is then
    // recorded as "uid <n>".
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
    return "uid " + std::to_string(::geteuid());
}

std::string ToText(const std::optional<std::string>& text) {
    return text.value_or(std::string());
}

std::optional<UnitResult> ParseResult(std::string_view text) {
    // Text is matched against UnitResultName, so whatever this file writes reads back as the same
    // value. Any other text gives nullopt, which callers report as malformed.
    for (const UnitResult r : {UnitResult::Allocated, UnitResult::Done, UnitResult::Failed,
                               UnitResult::Uncertain, UnitResult::Released, UnitResult::Void})
        if (UnitResultName(r) == text) return r;
    return std::nullopt;
}

// The order fixes the indices used by ParseUnitRow: r[0] is id, r[9] result, r[15] label_prints,
// r[16] pid and r[17] boot_id. settleRow's RETURNING uses the same list, so its row parses the
// same way.
constexpr std::string_view kUnitColumnList =
    "id, mac, serial, target, kind, image_sha256, image_version, started, ended, result,"
    " message, station, cause, port, found, label_prints, pid, boot_id";

// The statement that reads unit rows, to which a WHERE clause is added.
std::string SelectUnits() {
    return "SELECT " + std::string(kUnitColumnList) + " FROM unit";
}

// One row of kUnitColumnList; a value no program of this line writes is an error.
LedgerError ParseUnitRow(const SqlRow& r, UnitRecord& u) {
    std::int64_t serial = 0, prints = 0;
    // A row counts as numbered when either its MAC or its serial is present. An unnumbered row
    // gets MAC 0 and serial 0 without parsing either.
    u.numbered = r[1].has_value() || r[2].has_value();
    const auto mac = u.numbered ? ParseMac48(ToText(r[1])) : std::optional<std::uint64_t>(0);
    const auto result = ParseResult(ToText(r[9]));
    // The serial must fit in 32 bits before the cast below. A negative value or one above
    // UINT32_MAX marks the row malformed.
    const bool serialOk =
        !u.numbered || (Number(r[2], serial) && serial >= 0 && serial <= UINT32_MAX);
    // Rows made before version 6 do not know their process.
    const bool pidOk = !r[16] || (Number(r[16], u.pid) && u.pid > 0);
    // Any of these faults gives one message naming only the row's id. An unknown result is
    // reported separately so that its text can be quoted.
    if (!Number(r[0], u.id) || !mac || !serialOk || !Number(r[15], prints) || prints < 0 ||
        prints > UINT32_MAX || !pidOk)
        return Malformed("unit row " + ToText(r[0]));
    if (!result)
        return Malformed("unit row " + ToText(r[0]) + " has the result '" + ToText(r[9]) + "'");
    u.mac = *mac;
    u.serial = static_cast<std::uint32_t>(serial);
    u.target = ToText(r[3]);
    u.kind = ToText(r[4]);
    u.imageSha256 = ToText(r[5]);
    u.imageVersion = ToText(r[6]);
    u.started = ToText(r[7]);
    u.ended = ToText(r[8]);
    u.result = *result;
    u.message = ToText(r[10]);
    u.station = ToText(r[11]);
    u.cause = ToText(r[12]);
    u.port = ToText(r[13]);
    u.found = ToText(r[14]);
    u.labelPrints = static_cast<std::uint32_t>(prints);
    u.bootId = ToText(r[17]);
    return {};
}

// SettleAs::Released, and any value outside the switch, both map to Released.
UnitResult Settled(SettleAs as) {
    switch (as) {
        case SettleAs::Done:
            return UnitResult::Done;
        case SettleAs::Void:
            return UnitResult::Void;
        case SettleAs::Released:
            break;
    }
    return UnitResult::Released;
}

// Only allocated and uncertain rows still wait for an outcome. The others are final, and settle
// refuses them through closed().
bool Waits(UnitResult result) {
    return result == UnitResult::Allocated || result == UnitResult::Uncertain;
}

std::string Named(UnitResult result) {
    return std::string(UnitResultName(result));
}

// How a unit is named in a message: its MAC, or its row for a unit without numbers.
std::string UnitLabel(const UnitRecord& u) {
    return u.numbered ? FormatMac48(u.mac) : "row " + std::to_string(u.id);
}

// Slot s stands for MAC macFirst+s and serial serialFirst+s. nextSlot is the first slot never
// handed out. For a range ending 0F above its first MAC, size() is 16.
struct Range {
    std::uint64_t macFirst = 0;
    std::uint64_t macLast = 0;
    std::uint32_t serialFirst = 0;
    std::uint64_t nextSlot = 0;

    std::uint64_t size() const { return macLast - macFirst + 1; }
};

// Rolls back unless committed, on every path out of an operation. Inside a batch (one
// transaction around many operations) it is a savepoint: an operation that fails leaves
// the others of its batch as they were.
class Transaction {
  public:
    Transaction(SqlConnection& c, bool nested) : c_(c), nested_(nested) {}
    ~Transaction() {
        // Nothing is undone when begin failed or commit succeeded. In a batch, the savepoint is
        // rolled back and then released, so the outer transaction goes on without it. If the
        // rollback to it fails, the savepoint is left in place.
        if (!open_) return;
        if (!nested_) {
            c_.exec("ROLLBACK");
        } else if (!c_.exec("ROLLBACK TO operation").failed()) {
            c_.exec("RELEASE operation");
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // A write transaction takes the database's write lock at once, so that two writers
    // never both read the same next slot.
    LedgerError begin(bool write) {
        // Nested operations always use a savepoint, since the batch already holds the write lock.
        // An outer write uses the dialect's beginWrite; a read uses a plain BEGIN.
        LedgerError e = c_.exec(nested_ ? "SAVEPOINT operation"
                                : write ? c_.dialect().beginWrite
                                        : "BEGIN");
        open_ = !e.failed();
        return e;
    }
    LedgerError commit() {
        LedgerError e = c_.exec(nested_ ? "RELEASE operation" : "COMMIT");
        // A failed commit leaves the transaction marked open, so the destructor still rolls it
        // back.
        open_ = e.failed();
        return e;
    }

  private:
    SqlConnection& c_;
    bool nested_;
    bool open_ = false;
};

// A slot counts as freed only when every row for it is released. A slot released and then handed
// out again has a live row, so it is skipped. With no such slot, min() gives NULL.
constexpr std::string_view kLowestFreed =
    "SELECT min(r.slot) FROM unit r WHERE r.result = 'released' AND NOT EXISTS"
    " (SELECT 1 FROM unit h WHERE h.slot = r.slot AND h.result <> 'released')";

class SqlLedger final : public BatchLedger {
  public:
    SqlLedger(std::unique_ptr<SqlConnection> c, LedgerHooks hooks)
        : c_(std::move(c)), hooks_(std::move(hooks)) {}

    LedgerError init(std::string_view macFirst, std::string_view macLast,
                     std::uint64_t serialFirst) override {
        // The range is validated before the database is opened, and open(true) may create it.
        if (LedgerError e = ValidateRange(macFirst, macLast, serialFirst); e.failed()) return e;
        if (LedgerError e = c_->open(true); e.failed()) return e;
        Transaction t(*c_, batch_);
        // The existence check runs inside the write transaction, so of two inits at once only one
        // creates the tables.
        if (LedgerError e = t.begin(true); e.failed()) return e;
        std::vector<SqlRow> rows;
        if (LedgerError e = c_->exec(c_->dialect().rangeExists, {}, &rows); e.failed()) return e;
        if (!rows.empty() && rows[0][0])
            return Fail(LedgerErrc::AlreadyExists, "a ledger already exists there");
        const SqlValue range[] = {std::int64_t{kSchemaVersion},
                                  static_cast<std::int64_t>(*ParseMac48(macFirst)),
                                  static_cast<std::int64_t>(*ParseMac48(macLast)),
                                  static_cast<std::int64_t>(serialFirst), UtcNowText()};
        // Tables, indexes and the range row are created in one transaction, so a failure leaves no
        // half-made ledger. next_slot starts at 0.
        for (const std::string& sql :
             {CreateRangeTable(), CreateUnitTable(c_->dialect()), std::string(kCreateHeldIndex),
              std::string(kCreateSlotIndex), std::string(kCreateReleasedIndex),
              CreateEventTable(c_->dialect())})
            if (LedgerError e = c_->exec(sql); e.failed()) return e;
        if (LedgerError e =
                c_->exec("INSERT INTO ledger_range (id, schema_version, mac_first, mac_last,"
                         " serial_first, next_slot, created) VALUES (1, $1, $2, $3, $4, 0, $5)",
                         range);
            e.failed())
            return e;
        return t.commit();
    }

    LedgerResult<Allocation> allocate(const AllocationRequest& request) override {
        if (LedgerError e = ready(); e.failed()) return e;
        Transaction t(*c_, batch_);
        if (LedgerError e = t.begin(true); e.failed()) return e;
        Range range;
        // The range row is read under the dialect's lock, so a concurrent allocate waits here and
        // then sees the new next_slot.
        if (LedgerError e = readRange(true, range); e.failed()) return e;
        std::optional<std::uint64_t> slot;
        // A freed slot is reused first, and reusing one leaves next_slot alone. For example, with
        // slot 3 freed, the unit gets macFirst+3 and serialFirst+3. Only when no slot is freed is
        // next_slot taken and increased.
        if (LedgerError e = lowestFreed(slot); e.failed()) return e;
        if (!slot) {
            // next_slot counts from 0, so next_slot equal to size means every slot of the range
            // has been handed out at least once.
            if (range.nextSlot >= range.size())
                return Fail(LedgerErrc::Exhausted, "every MAC address of the range " +
                                                       FormatMac48(range.macFirst) + "-" +
                                                       FormatMac48(range.macLast) + " is taken");
            slot = range.nextSlot;
            if (LedgerError e =
                    c_->exec("UPDATE ledger_range SET next_slot = next_slot + 1 WHERE id = 1");
                e.failed())
                return e;
        }
        Allocation a;
        a.mac = range.macFirst + *slot;
        a.serial = static_cast<std::uint32_t>(range.serialFirst + *slot);
        if (LedgerError e =
                insertUnit(request, SqlValue{static_cast<std::int64_t>(*slot)},
                           SqlValue{FormatMac48(a.mac)}, SqlValue{std::int64_t{a.serial}}, a.id);
            e.failed())
            return e;
        // The hook runs after the unit row and its history are written but before the commit,
        // while the transaction is still open.
        if (hooks_.beforeAllocationCommit) hooks_.beforeAllocationCommit();
        if (LedgerError e = t.commit(); e.failed()) return e;
        return a;
    }

    LedgerResult<Allocation> recordUnnumbered(const AllocationRequest& request) override {
        if (LedgerError e = ready(); e.failed()) return e;
        Transaction t(*c_, batch_);
        if (LedgerError e = t.begin(true); e.failed()) return e;
        Allocation a;
        a.numbered = false;
        // NULL slot, MAC and serial: an unnumbered unit uses nothing of the range and never
        // touches next_slot.
        if (LedgerError e = insertUnit(request, {}, {}, {}, a.id); e.failed()) return e;
        if (LedgerError e = t.commit(); e.failed()) return e;
        return a;
    }

    LedgerError beginBatch() override {
        // ready() runs before batch_ is set, so the connection is opened and checked here. After
        // this, ready() no longer reopens it.
        if (LedgerError e = ready(); e.failed()) return e;
        if (LedgerError e = c_->exec(c_->dialect().beginWrite); e.failed()) return e;
        batch_ = true;
        return {};
    }

    LedgerError endBatch(bool commit) override {
        // batch_ is cleared first, so it is cleared even when the commit fails. A failed COMMIT is
        // followed by ROLLBACK to end the transaction, and the commit's error is returned.
        batch_ = false;
        if (commit) {
            LedgerError e = c_->exec("COMMIT");
            if (!e.failed()) return e;
            c_->exec("ROLLBACK");
            return e;
        }
        return c_->exec("ROLLBACK");
    }

    LedgerError release(std::int64_t id, std::string_view message,
                        std::string_view cause) override {
        // Only an allocated unit can be released. An uncertain one may have its identity in use,
        // so its numbers stay taken.
        return change(id, UnitResult::Released, message, cause, "result = 'allocated'");
    }

    LedgerError markUncertain(std::int64_t id, std::string_view message,
                              std::string_view cause) override {
        // An uncertain unit may be marked again, which replaces its message and cause.
        return change(id, UnitResult::Uncertain, message, cause,
                      "result IN ('allocated', 'uncertain')");
    }

    LedgerError finish(std::int64_t id, Outcome outcome, std::string_view message,
                       std::string_view cause) override {
        return change(id, outcome == Outcome::Done ? UnitResult::Done : UnitResult::Failed, message,
                      cause, "result IN ('allocated', 'uncertain')");
    }

    LedgerError settle(std::uint64_t mac, SettleAs as, std::string_view note,
                       std::string_view who) override {
        if (LedgerError e = ready(); e.failed()) return e;
        Transaction t(*c_, batch_);
        if (LedgerError e = t.begin(true); e.failed()) return e;
        std::vector<SqlRow> rows;
        const SqlValue key[] = {FormatMac48(mac)};
        if (LedgerError e =
                c_->exec(SelectUnits() + " WHERE mac = $1 ORDER BY id DESC LIMIT 1", key, &rows);
            e.failed())
            return e;
        if (rows.empty())
            return Fail(LedgerErrc::NoSuchUnit, "no unit has the MAC " + FormatMac48(mac));
        UnitRecord unit;
        if (LedgerError e = ParseUnitRow(rows[0], unit); e.failed()) return e;
        if (!Waits(unit.result)) return closed(unit);
        // Releasing requires the row to be allocated. Done and Void may also close an uncertain
        // row.
        if (as == SettleAs::Released && unit.result != UnitResult::Allocated)
            return Fail(LedgerErrc::UnitClosed,
                        "unit " + FormatMac48(mac) +
                            " is uncertain: its identity may have "
                            "reached the recorder, so its numbers cannot be released");
        std::optional<UnitRecord> made;
        if (LedgerError e = settleRow(unit, Settled(as), note, who, made); e.failed()) return e;
        // No row came back because another writer changed it between the read and the update; the
        // caller is told what it became.
        if (!made) return closed(unit);
        return t.commit();
    }

    LedgerResult<std::vector<UnitRecord>> settleAll(const SettleFilter& filter, SettleAs as,
                                                    std::string_view note,
                                                    std::string_view who) override {
        // These refusals come before ready(), so a request that can never match touches no
        // database.
        if (!Waits(filter.state))
            return Fail(LedgerErrc::UnitClosed,
                        "units that are " + Named(filter.state) + " wait for no decision");
        if (as == SettleAs::Released && filter.state != UnitResult::Allocated)
            return Fail(LedgerErrc::UnitClosed,
                        "units that are uncertain may hold their identity: their numbers "
                        "cannot be released");
        if (LedgerError e = ready(); e.failed()) return e;
        Transaction t(*c_, batch_);
        if (LedgerError e = t.begin(true); e.failed()) return e;
        // Room for every parameter at once: no value is moved as the list grows.
        std::vector<SqlValue> params;
        // At most three parameters: the state, the station and startedBefore. Placeholders are
        // numbered by the list's size, so with only startedBefore given the clause reads "AND
        // started < $2".
        params.reserve(3);
        params.emplace_back(Named(filter.state));
        std::string where = " WHERE result = $1";
        if (!filter.station.empty()) {
            params.emplace_back(filter.station);
            where.append(" AND station = $").append(std::to_string(params.size()));
        }
        if (!filter.startedBefore.empty()) {
            params.emplace_back(filter.startedBefore);
            where.append(" AND started < $").append(std::to_string(params.size()));
        }
        // alone=false: the picking runs inside t, without calling ready() again.
        auto picked = units(where + " ORDER BY id", params, false);
        if (!picked.ok()) return picked.error();
        // The ids filter is applied here in memory, and an empty list keeps every row picked. Rows
        // that another writer changed meanwhile come back empty from settleRow and are left out of
        // the result.
        const std::set<std::int64_t> named(filter.ids.begin(), filter.ids.end());
        std::vector<UnitRecord> settled;
        for (const UnitRecord& unit : picked.value()) {
            if (!named.empty() && !named.count(unit.id)) continue;
            std::optional<UnitRecord> made;
            if (LedgerError e = settleRow(unit, Settled(as), note, who, made); e.failed()) return e;
            if (made) settled.push_back(std::move(*made));
        }
        if (LedgerError e = t.commit(); e.failed()) return e;
        return settled;
    }

    LedgerResult<std::uint32_t> countLabelPrint(std::int64_t id) override {
        if (LedgerError e = ready(); e.failed()) return e;
        Transaction t(*c_, batch_);
        if (LedgerError e = t.begin(true); e.failed()) return e;
        const SqlValue key[] = {id};
        std::vector<SqlRow> rows;
        // The increment and the read of the new count are one statement. No returned row means no
        // unit has that id.
        if (LedgerError e = c_->exec("UPDATE unit SET label_prints = label_prints + 1"
                                     " WHERE id = $1 RETURNING label_prints",
                                     key, &rows);
            e.failed())
            return e;
        if (rows.empty())
            return Fail(LedgerErrc::NoSuchUnit, "no unit " + std::to_string(id) + " in the ledger");
        std::int64_t count = 0;
        // The count was just increased, so anything below 1 or above UINT32_MAX is malformed.
        if (!Number(rows[0][0], count) || count < 1 || count > UINT32_MAX)
            return Malformed("the label count of unit " + std::to_string(id));
        if (LedgerError e = t.commit(); e.failed()) return e;
        return static_cast<std::uint32_t>(count);
    }

    LedgerError checkWritable() override {
        if (LedgerError e = ready(); e.failed()) return e;
        Transaction t(*c_, batch_);  // rolled back: the write is only tried
        LedgerError e = t.begin(true);
        // The no-op UPDATE takes the range row's write lock. The transaction is never committed,
        // so the destructor rolls it back.
        if (!e.failed()) e = c_->exec("UPDATE ledger_range SET next_slot = next_slot WHERE id = 1");
        // A ledger that cannot be reached may be written later; a refusal stays one.
        if (e.failed())
            return Fail(IsUnreachable(e) ? LedgerErrc::Unavailable : LedgerErrc::Database,
                        "the ledger cannot be written: " + e.message);
        return {};
    }

    LedgerResult<LedgerStatus> status() override {
        if (LedgerError e = ready(); e.failed()) return e;
        // One snapshot for the range and the counts.
        Transaction t(*c_, batch_);
        // A read transaction, so the range and the counts come from the same moment.
        if (LedgerError e = t.begin(false); e.failed()) return e;
        Range range;
        if (LedgerError e = readRange(false, range); e.failed()) return e;
        LedgerStatus s;
        s.macFirst = range.macFirst;
        s.macLast = range.macLast;
        s.serialFirst = range.serialFirst;
        s.size = range.size();
        std::vector<SqlRow> rows;
        if (LedgerError e = c_->exec(
                "SELECT result, slot IS NULL, count(*) FROM unit GROUP BY result, slot IS NULL", {},
                &rows);
            e.failed())
            return e;
        for (const SqlRow& r : rows) {
            // PostgreSQL answers a truth value as t or f, SQLite as 1 or 0.
            const std::string unnumbered = ToText(r[1]);
            if (unnumbered == "t" || unnumbered == "1") {
                s.unnumbered += static_cast<std::uint64_t>(ToInt(r[2]));
                continue;
            }
            // An unknown result text makes the whole status fail as malformed.
            if (LedgerError e = countRows(s, ToText(r[0]), ToInt(r[2])); e.failed()) return e;
        }
        // Released and unnumbered rows are not counted as used, so a released slot counts as free.
        // For example, size 16 with 2 allocated, 5 done and 1 released gives used 7 and free 9.
        s.used = s.allocated + s.done + s.failed + s.uncertain + s.voided;
        s.free = s.size - s.used;
        std::optional<std::uint64_t> slot;
        if (LedgerError e = lowestFreed(slot); e.failed()) return e;
        // The slot is chosen as allocate would choose it: the lowest freed slot, else next_slot
        // while it is inside the range.
        if (!slot && range.nextSlot < range.size()) slot = range.nextSlot;
        s.exhausted = !slot;
        if (slot) {
            s.nextMac = range.macFirst + *slot;
            s.nextSerial = static_cast<std::uint32_t>(range.serialFirst + *slot);
        }
        // Low means less than a tenth of the range is free: with size 100, free 9 is low (90 <
        // 100) but free 10 is not.
        s.low = s.free * 10 < s.size;
        return s;
    }

    LedgerResult<std::vector<UnitRecord>> list() override { return units(" ORDER BY id", {}); }

    LedgerResult<std::vector<UnitRecord>> listSince(std::string_view utc) override {
        const SqlValue since[] = {std::string(utc)};
        // A unit that has not ended is judged by its start. The comparison is on the stored texts.
        return units(" WHERE coalesce(ended, started) >= $1 ORDER BY id", since);
    }

    LedgerResult<std::optional<UnitRecord>> unitHolding(std::uint64_t mac) override {
        const SqlValue key[] = {FormatMac48(mac)};
        // Released rows are ignored and the newest remaining row wins, so a MAC handed out again
        // shows its current holder.
        return oneUnit(" WHERE mac = $1 AND result <> 'released' ORDER BY id DESC LIMIT 1", key);
    }

    LedgerResult<std::optional<UnitRecord>> unitHoldingSerial(std::uint32_t serial) override {
        const SqlValue key[] = {static_cast<std::int64_t>(serial)};
        return oneUnit(" WHERE serial = $1 AND result <> 'released' ORDER BY id DESC LIMIT 1", key);
    }

    LedgerResult<std::optional<UnitRecord>> unitById(std::int64_t id) override {
        const SqlValue key[] = {id};
        return oneUnit(" WHERE id = $1", key);
    }

    LedgerResult<std::vector<UnitRecord>> openUnits(std::string_view station) override {
        // The two results Waits accepts.
        constexpr std::string_view open = " WHERE result IN ('allocated', 'uncertain')";
        if (station.empty()) return units(std::string(open) + " ORDER BY id", {});
        const SqlValue of[] = {std::string(station)};
        return units(std::string(open) + " AND station = $1 ORDER BY id", of);
    }

  private:
    // A new unit row, "allocated", and the first line of its history; its id to `id`.
    LedgerError insertUnit(const AllocationRequest& request, SqlValue slot, SqlValue mac,
                           SqlValue serial, std::int64_t& id) {
        // The values follow $1 to $14 in the INSERT. An empty found and an empty boot id are
        // stored as NULL. pid is this process, and row_version is the current schema version.
        const SqlValue row[] = {std::move(slot),
                                std::move(mac),
                                std::move(serial),
                                request.target,
                                request.kind,
                                request.imageSha256,
                                request.imageVersion,
                                request.station,
                                UtcNowText(),
                                request.port,
                                request.found.empty() ? SqlValue{} : SqlValue{request.found},
                                std::int64_t{kSchemaVersion},
                                std::int64_t{::getpid()},
                                BootId().empty() ? SqlValue{} : SqlValue{BootId()}};
        std::vector<SqlRow> made;
        if (LedgerError e =
                c_->exec("INSERT INTO unit (slot, mac, serial, target, kind, image_sha256,"
                         " image_version, station, started, port, found, row_version, pid,"
                         " boot_id, result, message, cause) VALUES ($1, $2, $3, $4, $5, $6, $7,"
                         " $8, $9, $10, $11, $12, $13, $14, 'allocated', '', '')"
                         " RETURNING id",
                         row, &made);
            e.failed())
            return e;
        // The history's first line has no from_result, and its note is empty.
        if (made.empty() || !Number(made[0][0], id)) return Malformed("the new unit's id");
        return record(id, std::nullopt, UnitResult::Allocated, "", request.station);
    }

    // The unit rows `where` (a WHERE and ORDER BY clause) picks; `alone`: an operation of
    // its own, else a part of the caller's.
    LedgerResult<std::vector<UnitRecord>> units(const std::string& where,
                                                std::span<const SqlValue> params,
                                                bool alone = true) {
        // When not alone, the caller has already called ready() and holds the transaction.
        if (alone) {
            if (LedgerError e = ready(); e.failed()) return e;
        }
        std::vector<SqlRow> rows;
        if (LedgerError e = c_->exec(SelectUnits() + where, params, &rows); e.failed()) return e;
        // The first malformed row fails the whole list.
        std::vector<UnitRecord> found(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (LedgerError e = ParseUnitRow(rows[i], found[i]); e.failed()) return e;
        return found;
    }

    LedgerResult<std::optional<UnitRecord>> oneUnit(const std::string& where,
                                                    std::span<const SqlValue> params) {
        auto found = units(where, params);
        if (!found.ok()) return found.error();
        if (found.value().empty()) return std::optional<UnitRecord>();
        return std::optional<UnitRecord>(std::move(found.value().front()));
    }

    // Once per connection, and again on each new one (the server may have been restored
    // or its ledger changed while it was away): the ledger's schema is one this binary
    // knows, migrated to the current version when it is older. A newer one is refused and
    // left untouched. Inside a batch the connection is never opened again: the batch's
    // transaction was on the old one, so its operations fail instead.
    LedgerError ready() {
        // Outside a batch, open(false) reopens a lost connection and never creates a database.
        if (!batch_) {
            if (LedgerError e = c_->open(false); e.failed()) return e;
        }
        // The schema is checked again only when session() shows a new connection.
        if (checkedSession_ == c_->session()) return {};
        // Read without a lock first: a current ledger needs no write, nor a wait for one.
        std::int64_t version = 0;
        // An older version is read again under the lock inside migrate, so this first read needs
        // no lock.
        if (LedgerError e = schemaVersion(false, version); e.failed()) return e;
        if (version < kSchemaVersion) {
            if (LedgerError e = migrate(); e.failed()) return e;
        } else if (version > kSchemaVersion) {
            return Newer(version);
        }
        checkedSession_ = c_->session();
        return {};
    }

    // Under the range row's lock, so that of two stations that start at once one migrates
    // and the other reads the version it left.
    LedgerError migrate() {
        // If another station migrated meanwhile, the locked read finds the current version, no
        // steps run, and the commit just ends the transaction. The steps run in one transaction,
        // so a failing step leaves the old schema intact.
        Transaction t(*c_, batch_);
        if (LedgerError e = t.begin(true); e.failed()) return e;
        std::int64_t version = 0;
        if (LedgerError e = schemaVersion(true, version); e.failed()) return e;
        if (version > kSchemaVersion) return Newer(version);
        if (version < kSchemaVersion)
            for (const std::string& step : MigrateFrom(static_cast<int>(version), c_->dialect()))
                if (LedgerError e = c_->exec(step); e.failed()) return e;
        return t.commit();
    }

    LedgerError schemaVersion(bool lock, std::int64_t& version) {
        std::vector<SqlRow> rows;
        if (LedgerError e = c_->exec("SELECT schema_version FROM ledger_range WHERE id = 1" +
                                         std::string(lock ? c_->dialect().lockRange : ""),
                                     {}, &rows);
            e.failed())
            return e;
        // A missing range row or a non-numeric version is reported as malformed, not as version 0.
        if (rows.empty() || !Number(rows[0][0], version)) return Malformed("the schema version");
        return {};
    }

    static LedgerError Newer(std::int64_t version) {
        return Fail(LedgerErrc::Unusable,
                    "the ledger has schema version " + std::to_string(version) +
                        ", newer than this program knows (" + std::to_string(kSchemaVersion) +
                        "): use the newer program that wrote it");
    }

    // A person's decision on one row, made only if the row is still in the state it was
    // read in: the state check and the change are one statement, which on PostgreSQL
    // waits for a change of the row in flight and then sees it. `made` is the row after
    // the change, or nothing when it had changed.
    LedgerError settleRow(const UnitRecord& unit, UnitResult to, std::string_view note,
                          std::string_view who, std::optional<UnitRecord>& made) {
        // The message gets kSettledPrefix, so SettledByPerson recognises the row later. $5 is the
        // result the row was read with.
        const SqlValue params[] = {Named(to), std::string(kSettledPrefix) + std::string(note),
                                   UtcNowText(), unit.id, Named(unit.result)};
        std::vector<SqlRow> rows;
        if (LedgerError e = c_->exec("UPDATE unit SET result = $1, message = $2, ended = $3"
                                     " WHERE id = $4 AND result = $5 RETURNING " +
                                         std::string(kUnitColumnList),
                                     params, &rows);
            e.failed())
            return e;
        made.reset();
        // No row matched because the row had already changed; made stays empty.
        if (rows.empty()) return {};
        UnitRecord after;
        if (LedgerError e = ParseUnitRow(rows[0], after); e.failed()) return e;
        // The history line names this station and the person given as who. The note is stored
        // without the prefix.
        if (LedgerError e = record(unit.id, unit.result, to, note, StationName(), who); e.failed())
            return e;
        made = std::move(after);
        return {};
    }

    // A unit that waits for no decision any more: what it became, who made it so, where
    // and when, from the newest line of its history.
    LedgerError closed(const UnitRecord& unit) {
        std::vector<SqlRow> rows;
        const SqlValue key[] = {unit.id};
        // The LEFT JOIN still gives a row for a unit with no history, with its event columns NULL.
        // The newest event is chosen by its id.
        if (LedgerError e = c_->exec("SELECT u.result, u.message, e.who, e.station, e.at"
                                     " FROM unit u LEFT JOIN unit_event e ON e.unit_id = u.id"
                                     " WHERE u.id = $1 ORDER BY e.id DESC LIMIT 1",
                                     key, &rows);
            e.failed())
            return e;
        std::string text = "unit " + UnitLabel(unit) + " is ";
        if (rows.empty()) return Fail(LedgerErrc::NoSuchUnit, text + "gone from the ledger");
        const SqlRow& r = rows[0];
        text += "now " + ToText(r[0]);
        // Without an event, the message ends at the result. The settled prefix on the unit's
        // message decides whether the who is shown as a person or as the unit's session.
        if (r[2]) {
            const bool settled = ToText(r[1]).starts_with(kSettledPrefix);
            text += settled ? ": settled by " + ToText(r[2])
                            : ": recorded by the unit's session as " + ToText(r[2]);
            text += " on " + ToText(r[3]) + " at " + ToText(r[4]);
        }
        return Fail(LedgerErrc::UnitClosed, text);
    }

    // One line of a unit's history, in the transaction of the change it records.
    LedgerError record(std::int64_t id, std::optional<UnitResult> from, UnitResult to,
                       std::string_view note, std::string_view station, std::string_view who = {}) {
        const SqlValue params[] = {id,
                                   UtcNowText(),
                                   from ? SqlValue{std::string(UnitResultName(*from))} : SqlValue{},
                                   std::string(UnitResultName(to)),
                                   who.empty() ? user_ : std::string(who),
                                   std::string(station),
                                   std::string(note)};
        return c_->exec(
            "INSERT INTO unit_event (unit_id, at, from_result, to_result, who,"
            " station, note) VALUES ($1, $2, $3, $4, $5, $6, $7)",
            params);
    }

    LedgerError readRange(bool lock, Range& range) {
        std::vector<SqlRow> rows;
        // With lock set, the dialect's lockRange clause makes concurrent writers wait on this row.
        const std::string sql =
            "SELECT mac_first, mac_last, serial_first, next_slot FROM ledger_range WHERE id = 1" +
            std::string(lock ? c_->dialect().lockRange : "");
        if (LedgerError e = c_->exec(sql, {}, &rows); e.failed()) return e;
        if (rows.empty()) return Fail(LedgerErrc::NotInitialised, "the ledger has no range");
        range.macFirst = static_cast<std::uint64_t>(ToInt(rows[0][0]));
        range.macLast = static_cast<std::uint64_t>(ToInt(rows[0][1]));
        range.serialFirst = static_cast<std::uint32_t>(ToInt(rows[0][2]));
        range.nextSlot = static_cast<std::uint64_t>(ToInt(rows[0][3]));
        return {};
    }

    LedgerError lowestFreed(std::optional<std::uint64_t>& slot) {
        std::vector<SqlRow> rows;
        if (LedgerError e = c_->exec(kLowestFreed, {}, &rows); e.failed()) return e;
        slot.reset();
        // A NULL min() means no slot is freed, and slot stays empty.
        if (!rows.empty() && rows[0][0]) slot = static_cast<std::uint64_t>(ToInt(rows[0][0]));
        return {};
    }

    // One statement, so the state check and the change are one step; inside a transaction
    // of its own, so that a statement a frozen server answers late can never land after
    // the caller was told it failed (only the commit itself remains a moment of doubt).
    LedgerError change(std::int64_t id, UnitResult to, std::string_view message,
                       std::string_view cause, std::string_view allowedFrom) {
        if (LedgerError e = ready(); e.failed()) return e;
        Transaction t(*c_, batch_);
        if (LedgerError e = t.begin(true); e.failed()) return e;
        std::vector<SqlRow> before;
        const SqlValue key[] = {id};
        // The row is read first so that the history line records the result it left and the
        // station that owns it.
        if (LedgerError e =
                c_->exec("SELECT result, station FROM unit WHERE id = $1", key, &before);
            e.failed())
            return e;
        // Only an uncertain unit keeps ended NULL, since it still waits for an outcome.
        const bool ends = to != UnitResult::Uncertain;
        const SqlValue params[] = {std::string(UnitResultName(to)), std::string(message),
                                   ends ? SqlValue{UtcNowText()} : SqlValue{}, id,
                                   std::string(cause)};
        std::vector<SqlRow> changed;
        // allowedFrom guards the update in the same statement: if the row is no longer in an
        // allowed result, nothing changes and no id comes back.
        if (LedgerError e = c_->exec("UPDATE unit SET result = $1, message = $2, ended = $3,"
                                     " cause = $5 WHERE id = $4 AND " +
                                         std::string(allowedFrom) + " RETURNING id",
                                     params, &changed);
            e.failed())
            return e;
        if (!changed.empty()) {
            const auto from = ParseResult(ToText(before[0][0]));
            // The history line uses the row's own station, not this process's, and takes the cause
            // as its note.
            if (LedgerError e = record(id, from, to, cause, ToText(before[0][1])); e.failed())
                return e;
            return t.commit();
        }
        // Nothing changed, so the row is read again to tell a missing unit (NoSuchUnit) from one
        // in another state (UnitClosed).
        std::vector<SqlRow> current;
        if (LedgerError e = c_->exec("SELECT result FROM unit WHERE id = $1", key, &current);
            e.failed())
            return e;
        if (current.empty())
            return Fail(LedgerErrc::NoSuchUnit, "no unit " + std::to_string(id) + " in the ledger");
        return Fail(LedgerErrc::UnitClosed, "unit " + std::to_string(id) + " is " +
                                                ToText(current[0][0]) + ", it cannot become " +
                                                std::string(UnitResultName(to)));
    }

    static LedgerError countRows(LedgerStatus& s, std::string_view result, std::int64_t n) {
        // n comes from count(*) and is converted to unsigned. An unknown result text is reported
        // as malformed.
        const auto count = static_cast<std::uint64_t>(n);
        const auto parsed = ParseResult(result);
        if (!parsed) return Malformed("a unit's result '" + std::string(result) + "'");
        switch (*parsed) {
            case UnitResult::Allocated:
                s.allocated += count;
                break;
            case UnitResult::Done:
                s.done += count;
                break;
            case UnitResult::Failed:
                s.failed += count;
                break;
            case UnitResult::Uncertain:
                s.uncertain += count;
                break;
            case UnitResult::Released:
                s.released += count;
                break;
            case UnitResult::Void:
                s.voided += count;
                break;
        }
        return {};
    }

    std::unique_ptr<SqlConnection> c_;
    LedgerHooks hooks_;
    // Looked up once: each lookup reads the system's user database, and a station records
    // a line of history for every step of every unit.
    const std::string user_ = UserName();
    // The connection whose schema was checked (SqlConnection::session); none yet.
    std::optional<std::uint64_t> checkedSession_;
    bool batch_ = false;  // operations are savepoints of the batch's transaction
};

}  // namespace

// These texts are what the SQL literals in this file ('allocated', 'released', ...) compare
// against. A value outside the switch falls back to "allocated".
std::string_view UnitResultName(UnitResult result) {
    switch (result) {
        case UnitResult::Allocated:
            return "allocated";
        case UnitResult::Done:
            return "done";
        case UnitResult::Failed:
            return "failed";
        case UnitResult::Uncertain:
            return "uncertain";
        case UnitResult::Released:
            return "released";
        case UnitResult::Void:
            return "void";
    }
    return "allocated";
}

// The ledger takes ownership of the connection. The connection is opened only by the first
// operation, through init's open(true) or ready()'s open(false).
std::unique_ptr<BatchLedger> MakeSqlLedger(std::unique_ptr<SqlConnection> connection,
                                           LedgerHooks hooks) {
    return std::make_unique<SqlLedger>(std::move(connection), std::move(hooks));
}

}  // namespace imgdl::ledger
