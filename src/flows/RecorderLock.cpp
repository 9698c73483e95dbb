#include "flows/RecorderLock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/PrintableText.h"
#include "flows/LockFile.h"
#include "flows/RecorderLockName.h"
#include "session/SessionCancel.h"

namespace imgdl {
namespace {

using Refusal = RecorderLock::Refusal;
using LockFailure = RecorderLock::Failure;

// Rounds of a lock that changes hands or files as we look, before calling it busy.
constexpr int kLockRounds = 16;
// How often a wait for another flow of this process looks again: flock has no timed wait.
constexpr std::chrono::milliseconds kSiblingPoll{10};

void WriteHolder(int fd) {
    const std::string line =
        std::string(program_invocation_short_name) + " " + std::to_string(::getpid()) + "\n";
    // A courtesy for a person looking at the file; nothing reads it back. Written over the
    // last holder's line, and the file cut only when that line was longer: a size change
    // costs a journal commit where the lock folder is on disk.
    const auto size = static_cast<off_t>(line.size());
    if (::pwrite(fd, line.data(), line.size(), 0) != size) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= size) return;
    [[maybe_unused]] const int cut = ::ftruncate(fd, size);
}

bool HeldByThisProcess(const Refusal& refusal) {
    return refusal.failure == LockFailure::Busy && refusal.holder &&
           refusal.holder->pid == ::getpid();
}

}  // namespace

RecorderLock& RecorderLock::operator=(RecorderLock&& other) noexcept {
    if (this == &other) return *this;
    release();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    return *this;
}

void RecorderLock::release() {
    if (!fd_) return;
    RemoveHeldLockFile(path_, fd_.get());
    fd_.reset();
}

std::string RecorderLock::Folder() {
    if (const char* chosen = std::getenv("IMGDL_LOCK_DIR"); chosen && *chosen) return chosen;
    if (::access("/run/lock", W_OK | X_OK) == 0) return "/run/lock";
    const char* temporary = std::getenv("TMPDIR");
    return temporary && *temporary ? temporary : "/tmp";
}

std::string RecorderLock::FileName(const RecorderAddress& recorder) {
    return RecorderLockName(recorder);
}

RecorderLock::Acquired RecorderLock::AcquireAt(const std::string& path) {
    for (int round = 0; round < kLockRounds; ++round) {
        auto opened = OpenLockFile(path);
        if (!opened.ok()) return Refusal{Failure::CannotLock, std::nullopt, opened.error().message};
        UniqueFd fd = std::move(opened).value();
        switch (TryLockFile(fd.get(), path)) {
            case LockAttempt::Held:
                WriteHolder(fd.get());
                return RecorderLock(std::move(fd), path);
            case LockAttempt::Busy:
                // None in /proc/locks: let go as we looked, or hidden from us; the
                // next rounds tell which.
                if (auto holder = FlockHolder(fd.get()))
                    return Refusal{Failure::Busy, std::move(holder), {}};
                break;
            case LockAttempt::NameMoved:
                break;
            case LockAttempt::Failed:
                return Refusal{Failure::CannotLock, std::nullopt,
                               Printable(path) + ": " + std::strerror(errno)};
        }
    }
    return Refusal{Failure::Busy, std::nullopt, {}};
}

RecorderLock::Acquired RecorderLock::Acquire(const RecorderAddress& recorder) {
    return AcquireAt(Folder() + "/" + FileName(recorder));
}

RecorderLock::Acquired RecorderLock::AcquireAfterSiblings(const RecorderAddress& recorder,
                                                          std::chrono::milliseconds bound,
                                                          SessionCancel* cancel) {
    const std::string path = Folder() + "/" + FileName(recorder);
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    for (;;) {
        auto lock = AcquireAt(path);
        if (lock.ok() || !HeldByThisProcess(lock.error())) return lock;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) return lock;
        const auto nap = std::min(kSiblingPoll, left);
        if (!cancel) {
            std::this_thread::sleep_for(nap);
        } else if (!cancel->sleepFor(nap)) {
            return Refusal{Failure::Cancelled, std::nullopt, {}};
        }
    }
}

std::string RefusalMessage(const RecorderAddress& address, const RecorderLock::Refusal& refusal) {
    const std::string recorder = address.text();
    switch (refusal.failure) {
        case LockFailure::CannotLock:
            return "The recorder " + recorder +
                   " could not be locked for this download: " + refusal.why + ".";
        case LockFailure::Cancelled:
            return "Cancelled while waiting for the recorder " + recorder +
                   ", in use by another flow of this program.";
        case LockFailure::Busy:
            break;
    }
    if (!refusal.holder) return "The recorder " + recorder + " is in use by another program.";
    const RecorderHolder& holder = *refusal.holder;
    return "The recorder " + recorder + " is in use by " + holder.program + " of user " +
           holder.user + " (process " + std::to_string(holder.pid) + ").";
}

}  // namespace imgdl
