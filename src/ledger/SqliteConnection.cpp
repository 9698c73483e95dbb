/*
 * Opens a SQLite ledger file through a library loaded at run time and runs SQL on it, with
 * positional parameters and result rows read back as text or null. ConnectSqlite loads the library
 * and builds the connection, but opens nothing: open must succeed before exec does anything. Each
 * successful open raises the session count. While another program holds the lock, a busy handler
 * waits up to a deadline and gives a notice once a second has passed. SQLite errors are sorted
 * into LedgerErrc kinds by failure().
 */
#include "ledger/SqliteConnection.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <type_traits>

#include "ledger/LibSqlite.h"

namespace imgdl::ledger {

namespace {

using Clock = std::chrono::steady_clock;

// The SQL text the shared ledger code takes from dialect(): an immediate write transaction, an
// autoincrementing id column, and a query that finds the ledger_range table.
constexpr SqlDialect kSqlite{
    "BEGIN IMMEDIATE",
    "",
    "id INTEGER PRIMARY KEY AUTOINCREMENT",
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'ledger_range'",
    false,
};

// The deleters hold function pointers taken from the loaded library, so handles are closed and
// finalised through that library and not a linked one.
struct CloseDb {
    decltype(&::sqlite3_close_v2) close;
    void operator()(sqlite3* db) const { close(db); }
};
struct FinalizeStatement {
    decltype(&::sqlite3_finalize) finalize;
    void operator()(sqlite3_stmt* s) const { finalize(s); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// SQLite reads "$1" as a named parameter numbered by first appearance; "?1" is positional.
std::string Positional(std::string_view sql) {
    // Turns "WHERE a = $1 AND b = $2" into "WHERE a = ?1 AND b = ?2", so the bind index i + 1 in
    // exec matches the number written in the SQL.
    std::string out(sql);
    for (char& c : out)
        if (c == '$') c = '?';
    return out;
}

// SQLite's busy handler: called again and again while another program holds the lock.
// Waits a little each time, tells once a second has gone by, gives up at the deadline.
struct BusyWait {
    WaitLimits limits;
    std::string path;
    Clock::time_point started;
    bool told = false;

    // SQLite passes 0 as the attempt at the start of each new wait, which restarts the clock.
    // Returning 0 makes the statement fail with SQLITE_BUSY, and returning 1 retries. For example,
    // attempt 60 sleeps 5 ms.
    static int Handle(void* self, int attempt) {
        auto& w = *static_cast<BusyWait*>(self);
        const auto now = Clock::now();
        if (attempt == 0) {
            w.started = now;
            w.told = false;
        }
        if (now - w.started >= w.limits.deadline) return 0;
        if (!w.told && now - w.started >= std::chrono::seconds(1)) {
            w.told = true;
            if (w.limits.notice)
                w.limits.notice("waiting for a lock on " + w.path + " held by another program");
        }
        // Short waits first: a station's ports take the lock for a millisecond each, and a
        // long first sleep would serialise them far more than the lock itself does.
        std::this_thread::sleep_for(attempt < 50    ? std::chrono::microseconds(500)
                                    : attempt < 100 ? std::chrono::microseconds(5000)
                                                    : std::chrono::microseconds(25000));
        return 1;
    }
};

class SqliteConnection final : public SqlConnection {
  public:
    // The copy of path_ in busy_ reads the member after it has been moved in, because path_ is
    // declared before busy_.
    SqliteConnection(LibSqlite sq, std::string path, WaitLimits limits)
        : sq_(std::move(sq)),
          path_(std::move(path)),
          busy_(std::make_unique<BusyWait>(BusyWait{std::move(limits), path_, {}, false})) {}

    const SqlDialect& dialect() const override { return kSqlite; }

    // Tried again at each operation until it opens: a file that could not be opened may
    // be there at the next.
    LedgerError open(bool create) override {
        // Once open, a repeated call does nothing and keeps the same session.
        if (db_) return {};
        std::error_code ec;
        // Without create, a missing file is reported as NotInitialised before SQLite is asked. A
        // failure to check for the file is reported as Unavailable.
        if (!create && !std::filesystem::exists(path_, ec)) {
            if (ec)
                return Fail(LedgerErrc::Unavailable,
                            "cannot open the ledger " + path_ + ": " + ec.message());
            return Fail(LedgerErrc::NotInitialised, "no ledger at " + path_);
        }
        if (create) {
            const auto folder = std::filesystem::path(path_).parent_path();
            // An error in making the folder stays in ec, and the open below reports the failure.
            if (!folder.empty()) std::filesystem::create_directories(folder, ec);
        }
        sqlite3* raw = nullptr;
        const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        const int rc = sq_.sqlite3_open_v2(path_.c_str(), &raw, flags, nullptr);
        // The handle is wrapped before rc is checked, because SQLite can hand back a handle even
        // when opening fails. That handle must still be closed, and its message says more than the
        // bare code.
        DbHandle db(raw, {sq_.sqlite3_close_v2});
        if (rc != SQLITE_OK)
            return Fail(LedgerErrc::Unavailable,
                        "cannot open the ledger " + path_ + ": " +
                            (db ? sq_.sqlite3_errmsg(db.get()) : sq_.sqlite3_errstr(rc)));
        sq_.sqlite3_busy_handler(db.get(), &BusyWait::Handle, busy_.get());
        // With extended codes on, failure() masks them down with 0xFF. For example,
        // SQLITE_IOERR_WRITE is 778, and 778 & 0xFF gives 10, which is SQLITE_IOERR.
        sq_.sqlite3_extended_result_codes(db.get(), 1);
        db_ = std::move(db);
        // Counts successful opens, so a caller can tell that the connection was opened again since
        // it last looked.
        ++session_;
        return {};
    }

    std::uint64_t session() const override { return session_; }

    LedgerError exec(std::string_view sql, std::span<const SqlValue> params,
                     std::vector<SqlRow>* rows) override {
        if (!db_) return Fail(LedgerErrc::Unavailable, "the ledger " + path_ + " is not open");
        const std::string text = Positional(sql);
        sqlite3_stmt* raw = nullptr;
        if (sq_.sqlite3_prepare_v2(db_.get(), text.c_str(), static_cast<int>(text.size()), &raw,
                                   nullptr) != SQLITE_OK)
            return failure();
        StatementHandle statement(raw, {sq_.sqlite3_finalize});
        // Parameters are numbered from 1, in span order.
        for (std::size_t i = 0; i < params.size(); ++i)
            bind(raw, static_cast<int>(i + 1), params[i]);
        for (;;) {
            const int rc = sq_.sqlite3_step(raw);
            if (rc == SQLITE_DONE) return {};
            if (rc != SQLITE_ROW) return failure();
            // With rows null, the statement is still stepped to the end and its rows are dropped.
            if (rows) rows->push_back(readRow(raw));
        }
    }

  private:
    void bind(sqlite3_stmt* s, int index, const SqlValue& value) const {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // SQLITE_TRANSIENT has SQLite copy the text, so the string need not outlive the
                // bind. Any other alternative binds NULL.
                if constexpr (std::is_same_v<T, std::int64_t>)
                    sq_.sqlite3_bind_int64(s, index, v);
                else if constexpr (std::is_same_v<T, std::string>)
                    sq_.sqlite3_bind_text(s, index, v.data(), static_cast<int>(v.size()),
                                          SQLITE_TRANSIENT);
                else
                    sq_.sqlite3_bind_null(s, index);
            },
            value);
    }

    SqlRow readRow(sqlite3_stmt* s) const {
        SqlRow row;
        const int columns = sq_.sqlite3_column_count(s);
        for (int i = 0; i < columns; ++i) {
            // A NULL column becomes a default-constructed value. Every other column is read as
            // text, so integers come back as their decimal digits.
            if (sq_.sqlite3_column_type(s, i) == SQLITE_NULL) {
                row.emplace_back();
                continue;
            }
            // column_text is called before column_bytes so the byte count is that of the text
            // form.
            const auto* text = reinterpret_cast<const char*>(sq_.sqlite3_column_text(s, i));
            row.emplace_back(
                std::string(text, static_cast<std::size_t>(sq_.sqlite3_column_bytes(s, i))));
        }
        return row;
    }

    LedgerError failure() const {
        const std::string what = sq_.sqlite3_errmsg(db_.get());
        // A "no such table" message means the file opened but the ledger's tables were never made.
        if (what.rfind("no such table", 0) == 0)
            return Fail(LedgerErrc::NotInitialised, "no ledger in " + path_);
        const int code = sq_.sqlite3_errcode(db_.get()) & 0xFF;
        if (code == SQLITE_NOTADB)
            return Fail(LedgerErrc::Unusable, path_ + " is not a ledger: " + what);
        // SQLITE_BUSY arrives here after the busy handler has returned 0 at the deadline.
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            return Fail(
                LedgerErrc::Unavailable,
                "ledger " + path_ + ": locked by another program past the deadline (" + what + ")");
        if (Transient(code))
            return Fail(LedgerErrc::Unavailable,
                        "ledger " + path_ + ": cannot be written for now (" + what + ")");
        return Fail(LedgerErrc::Database, "ledger " + path_ + ": " + what);
    }

    // The file or its folder cannot be written at the moment (its journal cannot be made,
    // the disk is full or failing): a person can put it right while the station waits.
    static bool Transient(int code) {
        return code == SQLITE_CANTOPEN || code == SQLITE_READONLY || code == SQLITE_IOERR ||
               code == SQLITE_FULL || code == SQLITE_PERM;
    }

    LibSqlite sq_;  // before db_: the library is closed after the database
    std::string path_;
    std::unique_ptr<BusyWait> busy_;  // before db_: the handler outlives the database
    DbHandle db_;
    std::uint64_t session_ = 0;
};

}  // namespace

LedgerResult<std::unique_ptr<SqlConnection>> ConnectSqlite(std::string path, WaitLimits limits,
                                                           const char* libsqlite) {
    // A library that cannot be loaded makes the ledger Unusable, not Unavailable, because waiting
    // will not put it right.
    auto loaded = LibSqlite::Load(libsqlite);
    if (!loaded.ok())
        return Fail(LedgerErrc::Unusable,
                    "cannot open the ledger " + path + ": " + loaded.error().message);
    return std::unique_ptr<SqlConnection>(std::make_unique<SqliteConnection>(
        std::move(loaded).value(), std::move(path), std::move(limits)));
}

}  // namespace imgdl::ledger
