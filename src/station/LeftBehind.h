#pragma once
// The units' rows that an earlier process of this station left open (killed, or its
// machine restarted): it can no longer end them, and nothing else will. Its `allocated`
// rows never reached a recorder (the mark comes before the first payload byte), so the
// station that starts releases them; its `uncertain` ones wait for a person, and a unit
// found at start on their port cannot be told fresh.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/Ledger.h"

namespace imgdl::station {

struct LeftBehind {
    std::vector<std::int64_t> allocated;  // rows to release
    std::set<std::string> ports;          // ports with any row left open
};

// Of `open` (this host's rows still allocated or uncertain), those whose process has
// ended: written in another boot, or by a process that `running` says is gone. Rows of
// an unknown process (older programs wrote none) and rows without a port (not a
// station's) are left alone.
LeftBehind EndedProcessRows(const std::vector<ledger::UnitRecord>& open, std::string_view bootId,
                            pid_t self, const std::function<bool(pid_t)>& running);

// Whether `pid` is a running process of this program (imgdl or the window).
bool StationProcessRunning(pid_t pid);

// Whether the process that made `row` still runs on this machine, this one included: an
// open row of it is a unit still being written. Not for a row of another boot or machine,
// of an unknown process (older programs), or of one that has ended.
bool MadeByRunningProcess(const ledger::UnitRecord& row);

}  // namespace imgdl::station
