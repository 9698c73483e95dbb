#pragma once
// What one unit row, an attempt, counts as: the one meaning of "failure" that the shift
// report, its chart and the line window's header and cards share.
//
// A failure is an attempt that ended with a session's or the ledger's cause: released
// before its payload, failed after it (a unit without numbers), or left uncertain after it;
// it stays one failure whatever a person decides of its numbers later. An attempt with no
// end yet (allocated, or uncertain while its payload goes out) is open: a unit still being
// written, or, once no process can end it, one to settle; never a failure. A person's
// decision ends an open attempt without making it a failure.
#include <string>

#include "ledger/Ledger.h"

namespace imgdl::report {

bool IsFailure(const ledger::UnitRecord& u);
bool IsOpen(const ledger::UnitRecord& u);
// The cause a failure is counted under: its own, or "unknown" (rows of older programs).
std::string FailureCause(const ledger::UnitRecord& u);

}  // namespace imgdl::report
