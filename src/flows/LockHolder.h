#pragma once
// Who holds a lock file, as the kernel knows it: the process in /proc/locks, its program
// name and its user from /proc. Never what the file says: anyone who can open it can write
// anything into it.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace imgdl {

// Both texts are printable (control bytes escaped): a program may name itself anything.
struct RecorderHolder {
    std::string program;  // /proc/PID/comm
    std::string user;     // the login name of its real uid, or "uid N"
    pid_t pid = 0;
    bool operator==(const RecorderHolder&) const = default;
};

// The process holding an flock on the file (device, inode), from /proc/locks' text.
// Processes /proc does not show (another pid namespace) are not listed there.
std::optional<pid_t> FlockHolderPid(std::string_view procLocks, dev_t device, ino_t inode);

// The holder of an flock on the file open at `fd`; nothing when /proc hides it (another pid
// namespace, hidepid) or the lock was let go meanwhile.
std::optional<RecorderHolder> FlockHolder(int fd);

}  // namespace imgdl
