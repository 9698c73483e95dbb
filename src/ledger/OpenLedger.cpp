/*
 * Chooses the store for a ledger location and wraps its connection in the SQL ledger; it also
 * supplies the default file path and this station's name. Checks run in order: an empty location,
 * then a key=value string, then the URI prefix, which alone decides between PostgreSQL and SQLite.
 * OpenLedger is OpenBatchLedger with the result narrowed to the Ledger interface.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "ledger/Ledger.h"
#include "ledger/PgConnection.h"
#include "ledger/PgUri.h"
#include "ledger/SqlLedger.h"
#include "ledger/SqliteConnection.h"

namespace imgdl::ledger {

bool IsPostgresUri(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

LedgerResult<std::unique_ptr<BatchLedger>> OpenBatchLedger(std::string_view location,
                                                           LedgerHooks hooks, WaitLimits limits) {
    if (location.empty()) return Fail(LedgerErrc::Unusable, "no ledger location given");
    // Never an SQLite file of that name: its password would show in every message.
    if (IsConnectionString(location)) return ConnectionStringRefused();
    // Any text without one of the two prefixes, a relative path included, is taken as an SQLite
    // file.
    auto connection = IsPostgresUri(location) ? ConnectPostgres(location, limits)
                                              : ConnectSqlite(std::string(location), limits);
    if (!connection.ok()) return connection.error();
    return MakeSqlLedger(std::move(connection).value(), std::move(hooks));
}

LedgerResult<std::unique_ptr<Ledger>> OpenLedger(std::string_view location, LedgerHooks hooks,
                                                 WaitLimits limits) {
    auto opened = OpenBatchLedger(location, std::move(hooks), std::move(limits));
    if (!opened.ok()) return opened.error();
    return std::unique_ptr<Ledger>(std::move(opened).value());
}

std::string DefaultLedgerPath() {
    // The XDG rules ignore a relative XDG_DATA_HOME.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/imgdl/ledger.sqlite";
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset.
    std::string base = home && home[0] ? home : "";
    if (base.empty()) {
        // With no password-database entry either, base stays empty and the result begins
        // "/.local/share".
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) base = pw->pw_dir;
    }
    return base + "/.local/share/imgdl/ledger.sqlite";
}

std::string StationName() {
    char name[256] = {};
    // Passing one byte less keeps the zeroed last byte, so name ends in a terminator even if
    // gethostname truncates without one.
    if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
    return name;
}

}  // namespace imgdl::ledger
