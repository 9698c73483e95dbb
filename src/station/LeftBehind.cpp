#include "station/LeftBehind.h"

#include <unistd.h>

#include <fstream>

#include "common/ThisBoot.h"

namespace imgdl::station {

LeftBehind EndedProcessRows(const std::vector<ledger::UnitRecord>& open, std::string_view bootId,
                            pid_t self, const std::function<bool(pid_t)>& running) {
    LeftBehind left;
    for (const ledger::UnitRecord& row : open) {
        if (row.port.empty() || row.pid <= 0 || row.bootId.empty()) continue;
        // This very process has written no row yet: one with its number is an earlier
        // process's, whose number the system gave again.
        const bool ended =
            row.bootId != bootId || row.pid == self || !running(static_cast<pid_t>(row.pid));
        if (!ended) continue;
        left.ports.insert(row.port);
        if (row.result == ledger::UnitResult::Allocated) left.allocated.push_back(row.id);
    }
    return left;
}

bool StationProcessRunning(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(comm, name)) return false;
    // The kernel keeps 15 bytes of a program's name.
    return name == "imgdl" || name == std::string("image-downloader").substr(0, 15);
}

bool MadeByRunningProcess(const ledger::UnitRecord& row) {
    if (row.pid <= 0 || row.bootId.empty() || row.bootId != BootId()) return false;
    const auto pid = static_cast<pid_t>(row.pid);
    return pid == ::getpid() || StationProcessRunning(pid);
}

}  // namespace imgdl::station
