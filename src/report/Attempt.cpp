#include "report/Attempt.h"

#include "ledger/SettledRow.h"
#include "report/ShiftReport.h"

namespace imgdl::report {

using ledger::UnitResult;

bool IsFailure(const ledger::UnitRecord& u) {
    switch (u.result) {
        case UnitResult::Allocated:
            return false;
        case UnitResult::Failed:
            return true;
        case UnitResult::Released:
            // Released by the unit's own session, or by a person from a row that never
            // reached a recorder.
            return !u.cause.empty() || !ledger::SettledByPerson(u);
        case UnitResult::Uncertain:
        case UnitResult::Void:
        case UnitResult::Done:
            // A session that ended with a cause wrote it; a person's decision never does.
            return !u.cause.empty();
    }
    return false;
}

bool IsOpen(const ledger::UnitRecord& u) {
    return u.result == UnitResult::Allocated ||
           (u.result == UnitResult::Uncertain && u.cause.empty());
}

std::string FailureCause(const ledger::UnitRecord& u) {
    return u.cause.empty() ? std::string(kUnknownCause) : u.cause;
}

}  // namespace imgdl::report
