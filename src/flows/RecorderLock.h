#pragma once
// One flow at a time per recorder, across every process and user of this machine: an
// advisory lock on a file in a folder all of them share. The version check and the
// image are two sessions; nothing of another flow may come between them.
//
// Another user of the machine may put anything under a lock file's name or hold the lock
// and write what it likes into the file: nothing is followed, written or cut but a plain
// file of one name, the holder is named from the kernel's table of locks, and a wait is
// only ever for a holder in this very process, bounded and cancellable.
#include <chrono>
#include <optional>
#include <string>

#include "common/RecorderAddress.h"
#include "common/Result.h"
#include "common/UniqueFd.h"
#include "flows/LockHolder.h"

namespace imgdl {

class SessionCancel;

class RecorderLock {
  public:
    RecorderLock() = default;
    RecorderLock(RecorderLock&&) = default;
    RecorderLock& operator=(RecorderLock&& other) noexcept;
    // Removes the lock file, while still holding it, then lets go.
    ~RecorderLock() { release(); }

    enum class Failure {
        Busy,        // another holder; `holder` names it where /proc shows it
        CannotLock,  // the file could not be used; `why` names it and says why
        Cancelled,   // cancelled while waiting for another flow of this process
    };
    struct Refusal {
        Failure failure = Failure::CannotLock;
        std::optional<RecorderHolder> holder;
        std::string why;
    };
    using Acquired = Result<RecorderLock, Refusal>;

    // The recorder's lock, taken at once, or why not. Never waits. Keyed by what the
    // sessions reach (see RecorderLockName.h).
    static Acquired Acquire(const RecorderAddress& recorder);
    // The same, except that a holder in this very process (another unit thread of the
    // same run, which will let go) is waited for, at most `bound` and until `cancel`
    // (may be null) is cancelled; any other holder still refuses at once.
    static Acquired AcquireAfterSiblings(const RecorderAddress& recorder,
                                         std::chrono::milliseconds bound, SessionCancel* cancel);

    // The folder the lock files live in: $IMGDL_LOCK_DIR when set, else /run/lock when
    // writable, else the temporary one.
    static std::string Folder();
    // The lock file's name in Folder() for a recorder.
    static std::string FileName(const RecorderAddress& recorder);

  private:
    RecorderLock(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    static Acquired AcquireAt(const std::string& path);
    void release();

    UniqueFd fd_;
    std::string path_;
};

// "The recorder A:P is in use by PROGRAM of user USER (process PID)." and the like, for
// every refusal.
std::string RefusalMessage(const RecorderAddress& recorder, const RecorderLock::Refusal& refusal);

}  // namespace imgdl
