#include "ledger/PgConnection.h"

#include <libpq-fe.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <type_traits>

#include "ledger/Backoff.h"
#include "ledger/LibPq.h"
#include "ledger/PgUri.h"

namespace imgdl::ledger {

namespace {

constexpr SqlDialect kPostgres{
    "BEGIN",
    " FOR UPDATE",
    "id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY",
    "SELECT to_regclass('ledger_range')",
    true,
};

// A station waits for another one's allocation (a stuck or cut-off station holding the
// range row) a little less than the client's own deadline, so that the server says why.
std::string SessionSettings(const WaitLimits& limits) {
    return "SET lock_timeout = '" + std::to_string(limits.deadline.count() * 4 / 5 + 1) + "ms'";
}

constexpr std::string_view kUndefinedTable = "42P01";

struct FinishConn {
    decltype(&::PQfinish) finish;
    void operator()(PGconn* c) const { finish(c); }
};
struct ClearResult {
    decltype(&::PQclear) clear;
    void operator()(PGresult* r) const { clear(r); }
};
using ConnHandle = std::unique_ptr<PGconn, FinishConn>;
using ResultHandle = std::unique_ptr<PGresult, ClearResult>;

std::string SecondsText(std::chrono::milliseconds t) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(t.count()) / 1000);
    return text;
}

// libpq prints server notices to standard error by default; the ledger keeps quiet.
void IgnoreNotice(void*, const char*) {}

// A libpq message on one line: some span several, indented.
// The server answered, but only that it cannot do it now: a lock another program holds
// past the lock timeout, a statement cancelled, a transaction that lost a conflict, a
// server shutting down or starting. The same statement may well succeed later.
bool Busy(std::string_view sqlstate) {
    for (const char* now : {"55P03", "57014", "40001", "40P01", "57P01", "57P02", "57P03"})
        if (sqlstate == now) return true;
    return sqlstate.starts_with("08");  // the connection itself
}

// The server answered the login and refused it for good: a wrong password or user, a
// database that is not there, a client it does not let in. A server starting up, shutting
// down or full is answered later.
bool Refused(std::string_view why) {
    for (const char* lasting : {"password authentication failed", "authentication failed for",
                                "does not exist", "no pg_hba.conf entry"})
        if (why.find(lasting) != std::string_view::npos) return true;
    return false;
}

std::string OneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        const bool blank = c == '\n' || c == '\t' || c == ' ';
        if (blank && (line.empty() || line.back() == ' ')) continue;
        line += blank ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

ConnHandle ConnectWithLimits(const LibPq& pq, const std::string& uri, const WaitLimits& limits);

class PgConnection final : public SqlConnection {
  public:
    PgConnection(LibPq pq, std::string uri, const PgUri& parsed, WaitLimits limits)
        : pq_(std::move(pq)),
          uri_(std::move(uri)),
          shown_(ShownUri(parsed)),
          secrets_(parsed.secrets),
          limits_(std::move(limits)) {}

    const SqlDialect& dialect() const override { return kPostgres; }

    // A connection that failed or was lost is made again once its backoff has passed;
    // before that the operation is refused at once, with the last cause.
    LedgerError open(bool) override {
        if (conn_ && pq_.PQstatus(conn_.get()) == CONNECTION_OK) return {};
        if (conn_) lose("the connection to the server was lost");
        if (const auto now = Backoff::Clock::now(); !backoff_.due(now)) return unreachable(now);
        return connect();
    }

    std::uint64_t session() const override { return session_; }

    // Connects, with the session's settings; a failure counts as an attempt.
    LedgerError connect() {
        LedgerError e = tryConnect();
        if (e.failed()) {
            conn_.reset();
            cause_ = causeOf(e.message);
            backoff_.failed(Backoff::Clock::now());
            return e;
        }
        backoff_.succeeded();
        ++session_;
        return {};
    }

    LedgerError exec(std::string_view sql, std::span<const SqlValue> params,
                     std::vector<SqlRow>* rows) override {
        if (!conn_) return unreachable(Backoff::Clock::now());
        LedgerError e = run(sql, params, rows);
        if (e.failed() && (!conn_ || pq_.PQstatus(conn_.get()) != CONNECTION_OK))
            lose(causeOf(e.message));
        return e;
    }

  private:
    LedgerError tryConnect() {
        ConnHandle conn = ConnectWithLimits(pq_, uri_, limits_);
        if (!conn)
            return Fail(LedgerErrc::Unavailable, "cannot connect to " + shown_ + ": no memory");
        if (pq_.PQstatus(conn.get()) != CONNECTION_OK) {
            const std::string why = OneLine(pq_.PQerrorMessage(conn.get()));
            return Fail(Refused(why) ? LedgerErrc::Unusable : LedgerErrc::Unavailable,
                        "cannot connect to " + shown_ + ": " + Scrub(why, secrets_));
        }
        pq_.PQsetNoticeProcessor(conn.get(), IgnoreNotice, nullptr);
        conn_ = std::move(conn);
        return run(SessionSettings(limits_), {}, nullptr);
    }

    // The connection is gone: statements fail until open() connects again.
    void lose(std::string cause) {
        conn_.reset();
        cause_ = std::move(cause);
        backoff_.failed(Backoff::Clock::now());
    }

    // A failure's message without the ledger's name in front, to be shown after another.
    std::string causeOf(const std::string& message) const {
        for (const std::string& front :
             {"ledger " + shown_ + ": ", "cannot connect to " + shown_ + ": "})
            if (message.starts_with(front)) return message.substr(front.size());
        return message;
    }

    LedgerError unreachable(Backoff::Clock::time_point now) const {
        return Fail(LedgerErrc::Unavailable,
                    "ledger " + shown_ + ": the database server cannot be reached (" + cause_ +
                        "); next attempt in " + SecondsText(backoff_.left(now)));
    }

    LedgerError run(std::string_view sql, std::span<const SqlValue> params,
                    std::vector<SqlRow>* rows) {
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) values[i] = text(params[i], texts[i]);
        const std::string statement(sql);
        if (!pq_.PQsendQueryParams(conn_.get(), statement.c_str(), static_cast<int>(params.size()),
                                   nullptr, values.data(), nullptr, nullptr, 0))
            return failure(nullptr);
        if (!awaitResult()) {
            conn_.reset();  // a late answer must never be read as another statement's
            return Fail(LedgerErrc::Unavailable,
                        "ledger " + shown_ + ": the database server did not answer within " +
                            SecondsText(limits_.deadline));
        }
        ResultHandle result = lastResult();
        const ExecStatusType status = result ? pq_.PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return failure(result.get());
        if (rows && status == PGRES_TUPLES_OK) readRows(result.get(), *rows);
        return {};
    }

    // Reads until the whole answer is in, or the deadline passes (false).
    bool awaitResult() {
        const auto giveUp = std::chrono::steady_clock::now() + limits_.deadline;
        while (pq_.PQisBusy(conn_.get())) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{pq_.PQsocket(conn_.get()), POLLIN, 0};
            const int n = ::poll(&p, 1, static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || !pq_.PQconsumeInput(conn_.get())) return true;  // failure() says why
        }
        return true;
    }
    // The statement's last result; the ones before it (none, for one statement) dropped.
    ResultHandle lastResult() {
        ResultHandle last(nullptr, {pq_.PQclear});
        while (PGresult* r = pq_.PQgetResult(conn_.get())) last.reset(r);
        return last;
    }

    static const char* text(const SqlValue& value, std::string& storage) {
        if (const auto* n = std::get_if<std::int64_t>(&value)) {
            storage = std::to_string(*n);
            return storage.c_str();
        }
        if (const auto* s = std::get_if<std::string>(&value)) return s->c_str();
        return nullptr;
    }

    void readRows(PGresult* r, std::vector<SqlRow>& rows) const {
        const int columns = pq_.PQnfields(r);
        for (int i = 0; i < pq_.PQntuples(r); ++i) {
            SqlRow row;
            for (int j = 0; j < columns; ++j) {
                if (pq_.PQgetisnull(r, i, j))
                    row.emplace_back();
                else
                    row.emplace_back(
                        std::string(pq_.PQgetvalue(r, i, j),
                                    static_cast<std::size_t>(pq_.PQgetlength(r, i, j))));
            }
            rows.push_back(std::move(row));
        }
    }

    LedgerError failure(PGresult* r) const {
        const char* state = r ? pq_.PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        if (state && std::string_view(state) == kUndefinedTable)
            return Fail(LedgerErrc::NotInitialised, "no ledger in " + shown_);
        const std::string what = Scrub(
            OneLine(r ? pq_.PQresultErrorMessage(r) : pq_.PQerrorMessage(conn_.get())), secrets_);
        const bool lost = pq_.PQstatus(conn_.get()) != CONNECTION_OK;
        return Fail(lost || (state && Busy(state)) ? LedgerErrc::Unavailable : LedgerErrc::Database,
                    "ledger " + shown_ + ": " + what);
    }

    LibPq pq_;                          // before conn_: the library is closed after the connection
    std::string uri_;                   // as given, password and all: only ever handed to libpq
    std::string shown_;                 // rebuilt from what libpq read: no password
    std::vector<std::string> secrets_;  // the passwords libpq read, kept out of its messages
    WaitLimits limits_;
    ConnHandle conn_{nullptr, {pq_.PQfinish}};
    std::uint64_t session_ = 0;
    Backoff backoff_;
    std::string cause_;  // why the last connection was lost or the last attempt failed
};

// The connection's parameters: bounded connect and keepalives first, so that the same
// settings in the URI, expanded after them, win.
ConnHandle ConnectWithLimits(const LibPq& pq, const std::string& uri, const WaitLimits& limits) {
    const auto seconds = std::max<long long>(
        2, std::chrono::duration_cast<std::chrono::seconds>(limits.deadline).count());
    const std::string timeout = std::to_string(seconds);
    const char* keys[] = {"connect_timeout",
                          "keepalives",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "dbname",
                          nullptr};
    const char* values[] = {timeout.c_str(), "1", "5", "2", "3", uri.c_str(), nullptr};
    return ConnHandle(pq.PQconnectdbParams(keys, values, 1), {pq.PQfinish});
}

}  // namespace

LedgerResult<std::unique_ptr<SqlConnection>> ConnectPostgres(std::string_view uri,
                                                             WaitLimits limits, const char* libpq) {
    auto loaded = LibPq::Load(libpq);
    if (!loaded.ok())
        return Fail(LedgerErrc::Unusable,
                    "cannot connect to " + UnreadUri(uri) + ": " + loaded.error().message);
    const auto parsed = ParsePgUri(loaded.value(), uri);
    if (!parsed.ok())
        return Fail(LedgerErrc::Unusable,
                    "cannot connect to " + UnreadUri(uri) + ": " + parsed.error().message);
    auto connection = std::make_unique<PgConnection>(std::move(loaded).value(), std::string(uri),
                                                     parsed.value(), std::move(limits));
    if (LedgerError e = connection->connect(); e.failed()) return e;
    return std::unique_ptr<SqlConnection>(std::move(connection));
}

}  // namespace imgdl::ledger
