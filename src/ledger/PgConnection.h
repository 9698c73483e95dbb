#pragma once
// The ledger on a PostgreSQL server, shared by the stations of a line.
#include <memory>
#include <string_view>

#include "ledger/LedgerError.h"
#include "ledger/SqlConnection.h"

namespace imgdl::ledger {

// The soname of the libpq the package depends on (libpq5).
inline constexpr const char* kLibPqName = "libpq.so.5";

// Loads libpq (named `libpq`: tests name one that is not there) and connects now, with the
// URI handed to it unchanged (so PGPASSFILE, ~/.pgpass and the PG* variables work as
// usual). Messages show the URI only as ShownUri rebuilds it from what libpq read of it (as
// UnreadUri when libpq cannot be loaded or cannot read it).
// The connect is bounded (connect_timeout) and the connection kept under TCP keepalives,
// unless the URI sets them itself; every statement waits at most the deadline, after which
// the connection is dropped: a frozen server answers no statement timeout of its own.
// A connection dropped so, or lost (a server restarted, a network gone), is made again
// at the start of a later operation, with its session settings: not before 0.5 s, then
// after each failed attempt twice as long up to 8 s; until then operations are refused
// at once (Unavailable) with the last cause.
LedgerResult<std::unique_ptr<SqlConnection>> ConnectPostgres(std::string_view uri,
                                                             WaitLimits limits = {},
                                                             const char* libpq = kLibPqName);

}  // namespace imgdl::ledger
