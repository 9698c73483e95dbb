#pragma once
// What a ledger operation returns instead of throwing: a code to decide on and a message
// to show. Messages never carry a database password (see PgUri.h).
#include <string>
#include <utility>

#include "common/Result.h"

namespace imgdl::ledger {

enum class LedgerErrc {
    Ok,
    InvalidRange,    // init: the MAC range or the first serial number is refused
    AlreadyExists,   // init: a ledger is already there
    NotInitialised,  // no ledger at the location (init has not been run there)
    Exhausted,       // every MAC of the range is held; nothing was allocated
    NoSuchUnit,      // no unit row has that id
    UnitClosed,      // the unit's row is in a state that does not allow the change
    Unavailable,     // for now: the file cannot be opened or written (a lock held past the
                     // deadline, a folder that cannot be written), the server cannot be
                     // reached. The same ledger object tries again at its next operation.
    Database,        // any other failure of the database
    // This program cannot use it, now or later: no location, a client library that is not
    // there, a file that is no ledger, a schema newer than it knows, a server that refuses
    // its login or has no such database.
    Unusable,
};

struct LedgerError {
    LedgerErrc code = LedgerErrc::Ok;
    std::string message;

    bool failed() const { return code != LedgerErrc::Ok; }
};

inline LedgerError Fail(LedgerErrc code, std::string message) {
    return LedgerError{code, std::move(message)};
}

// The ledger could not be reached this time; worth trying again later, unlike a refusal.
inline bool IsUnreachable(const LedgerError& e) {
    return e.code == LedgerErrc::Unavailable;
}

// A value or the error that prevented it.
template <class T>
using LedgerResult = Result<T, LedgerError>;

}  // namespace imgdl::ledger
