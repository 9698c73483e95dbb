/*
 * Names the holder of an flock from kernel tables. The pid comes from /proc/locks by device and
 * inode, the program comes from /proc/PID/comm, the real uid from /proc/PID/status, and the login
 * name from the password database. A file that cannot be read comes back as empty text, which ends
 * in no holder at all rather than a partial one.
 */
#include "flows/LockHolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/PrintableText.h"

namespace imgdl {
namespace {

// A missing or unreadable file gives an empty string, with no error reported.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; a process
// blocked waiting has "->" before its type.
struct LockLine {
    std::string type;
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
};

std::optional<LockLine> ParseLockLine(const std::string& line) {
    std::istringstream words(line);
    std::string number, type, kind, mode, file;
    LockLine parsed;
    // A second word of "->" marks a waiter, not a holder, as in "2: -> FLOCK ADVISORY WRITE 99
    // fe:00:5678 0 EOF", so the line is skipped.
    if (!(words >> number >> type) || type == "->") return std::nullopt;
    if (!(words >> kind >> mode >> parsed.pid >> file)) return std::nullopt;
    char end = 0;
    // Major and minor are hex and the inode is decimal. The trailing %c must match nothing:
    // "fe:00:5678" gives 3, but "fe:00:5678x" gives 4 and is refused.
    if (std::sscanf(file.c_str(), "%x:%x:%llu%c", &parsed.major, &parsed.minor, &parsed.inode,
                    &end) != 3)
        return std::nullopt;
    parsed.type = type;
    return parsed;
}

std::optional<std::string> ProgramOf(pid_t pid) {
    std::string comm = ReadWhole("/proc/" + std::to_string(pid) + "/comm");
    if (comm.empty()) return std::nullopt;
    if (comm.back() == '\n') comm.pop_back();  // the kernel's, not the name's
    return Printable(comm);
}

// The real uid: /proc/PID itself belongs to root once a process has changed its ids.
std::optional<uid_t> UserIdOf(pid_t pid) {
    std::istringstream status(ReadWhole("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        // The first number on the Uid line is the real uid; the other ids on that line are not
        // read.
        if (!line.starts_with("Uid:")) continue;
        std::istringstream ids(line.substr(4));
        unsigned long uid = 0;
        if (ids >> uid) return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

std::string UserName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    // If the lookup fails or finds no entry, the name falls back to "uid N".
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return Printable(found->pw_name);
    return "uid " + std::to_string(uid);
}

}  // namespace

std::optional<pid_t> FlockHolderPid(std::string_view procLocks, dev_t device, ino_t inode) {
    std::istringstream lines{std::string(procLocks)};
    for (std::string line; std::getline(lines, line);) {
        const auto lock = ParseLockLine(line);
        // Only FLOCK lines are considered, and a pid of zero or less is skipped.
        if (!lock || lock->type != "FLOCK" || lock->pid <= 0) continue;
        // The first line that matches both the device and the inode wins.
        if (lock->major == ::major(device) && lock->minor == ::minor(device) &&
            lock->inode == inode)
            return static_cast<pid_t>(lock->pid);
    }
    return std::nullopt;
}

std::optional<RecorderHolder> FlockHolder(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    const auto pid = FlockHolderPid(ReadWhole("/proc/locks"), info.st_dev, info.st_ino);
    if (!pid) return std::nullopt;
    const auto program = ProgramOf(*pid);
    const auto uid = UserIdOf(*pid);
    // A holder that exits between the read of /proc/locks and the reads of /proc/PID leaves empty
    // text, so no holder is named.
    if (!program || !uid) return std::nullopt;
    return RecorderHolder{*program, UserName(*uid), *pid};
}

}  // namespace imgdl
