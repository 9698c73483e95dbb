#pragma once
// A postgresql:// URI as libpq itself reads it, and the only way a message shows one: rebuilt
// from its user, hosts, ports and database, so that neither a password nor anything else the
// person typed is echoed, however it was written.
#include <string>
#include <string_view>
#include <vector>

#include "ledger/LedgerError.h"
#include "ledger/PgConnection.h"

namespace imgdl::ledger {

class LibPq;

struct PgUri {
    // As libpq holds them, percent-decoded; empty when not given. Lists of hosts and ports
    // stay comma-separated, as libpq keeps them.
    std::string user, host, port, database;
    // The options libpq marks as secret ("password", "sslpassword") that the URI sets,
    // under libpq's names; and their values, to keep out of what libpq says.
    std::vector<std::string> secretKeys;
    std::vector<std::string> secrets;
};

// PQconninfoParse over `uri`. Refused (Unusable) with a reason that never quotes the URI:
// libpq cannot be loaded, cannot read it, or reads an '@' outside the user part or a port
// that is not a number, which is what a password holding an unescaped '@' or '/' becomes.
LedgerResult<PgUri> ParsePgUri(const LibPq& pq, std::string_view uri);
LedgerResult<PgUri> ParsePgUri(std::string_view uri, const char* libpq = kLibPqName);

// "postgresql://user@host:port/database", each part present only when given and
// percent-encoded where a URI needs it.
std::string ShownUri(const PgUri& uri);

// What a message shows of a URI that libpq cannot read, or when libpq cannot be loaded:
// its scheme and "...", nothing typed after it.
std::string UnreadUri(std::string_view uri);

// Whether `location` is a libpq key=value string ("host=dbhost password=..."): it starts
// with one of libpq's option names and '='. Such a string is no ledger location; it is
// refused, and never taken for an SQLite file's name. Without libpq to ask, any word and '='
// at the start counts.
bool IsConnectionString(std::string_view location);
// Why a key=value string is refused (Unusable).
LedgerError ConnectionStringRefused();

// Why `location` may not be written in a file, without quoting it: a key=value string, a
// URI libpq cannot read, or one that carries a password in any form. Ok for an SQLite path
// and for a URI without a password.
LedgerError CheckKeptLocation(std::string_view location);

// A ledger location for a message: an SQLite path as it is, a PostgreSQL URI by ShownUri,
// by UnreadUri when libpq cannot read it (or cannot be loaded), and a key=value string as
// no more than that.
std::string ShownLocation(std::string_view location);

// `text` with every occurrence of each of `secrets` replaced by "***": for what libpq says,
// in case it ever echoes what it was given.
std::string Scrub(std::string text, const std::vector<std::string>& secrets);

}  // namespace imgdl::ledger
