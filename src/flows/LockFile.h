#pragma once
// A lock file in a folder every user may write (sticky /run/lock): what stands under its
// name may have been put there by anyone, so nothing is written to it, or cut, before it
// is known to be a plain file of its own, and a file that left its name is never trusted.
#include <string>

#include "common/Result.h"
#include "common/UniqueFd.h"

namespace imgdl {

// The file at `path`, created (mode 0666, whatever the umask) when missing. Opened without
// following a symbolic link and without waiting on a FIFO, and taken only when it is a
// regular file with no other name; otherwise refused with why, naming the file.
Result<UniqueFd> OpenLockFile(const std::string& path);

enum class LockAttempt {
    Held,       // locked, and `path` still names the file
    Busy,       // another open file description holds it
    NameMoved,  // locked, but the file was removed or replaced meanwhile: open again
    Failed,     // flock itself failed
};
// An exclusive flock without waiting, then the check that the name still leads to it.
LockAttempt TryLockFile(int fd, const std::string& path);

// Whether `path` names the very file open at `fd` (device and inode).
bool NamesFile(const std::string& path, int fd);

// Removes `path` while `fd` still holds the lock on it, when the name still is that file:
// an acquirer that then locks the removed file sees the name moved and opens it again. A
// file this user may not remove (another user's, in a sticky folder) stays.
void RemoveHeldLockFile(const std::string& path, int fd);

}  // namespace imgdl
