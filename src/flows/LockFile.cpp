#include "flows/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/PrintableText.h"

namespace imgdl {
namespace {

constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// Rounds of a name that keeps changing under us (created, removed) before giving up.
constexpr int kOpenRounds = 16;

// What is wrong with the file for a lock, or nothing.
std::string Unfit(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return " is a symbolic link";
    if (!S_ISREG(info.st_mode)) return " is not a regular file";
    if (info.st_nlink > 1) return " has " + std::to_string(info.st_nlink) + " links";
    return {};
}

std::string WhyNotOpened(const std::string& path, int error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0)
        if (std::string why = Unfit(info); !why.empty()) return Printable(path) + why;
    return Printable(path) + ": " + std::strerror(error);
}

// Opens the existing file, or creates it. An existing file is opened without O_CREAT: in
// a sticky folder the kernel may refuse O_CREAT on another user's file (protected_regular).
UniqueFd OpenOrCreate(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), kOpenFlags));
    if (fd || errno != ENOENT) return fd;
    fd.reset(::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666));
    // Every user must be able to open it later, whatever our umask.
    if (fd) ::fchmod(fd.get(), 0666);
    return fd;
}

}  // namespace

Result<UniqueFd> OpenLockFile(const std::string& path) {
    int error = ENOENT;
    for (int round = 0; round < kOpenRounds; ++round) {
        // Not even opened when the name shows something else: opening a device may act.
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0)
            if (std::string why = Unfit(named); !why.empty()) return Failure{Printable(path) + why};
        UniqueFd fd = OpenOrCreate(path);
        if (!fd) {
            error = errno;
            if (error == ENOENT || error == EEXIST) continue;  // removed or created meanwhile
            return Failure{WhyNotOpened(path, error)};
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) return Failure{WhyNotOpened(path, errno)};
        if (info.st_nlink == 0) continue;  // its holder removed it as we opened it
        if (std::string why = Unfit(info); !why.empty()) return Failure{Printable(path) + why};
        return fd;
    }
    return Failure{WhyNotOpened(path, error)};
}

bool NamesFile(const std::string& path, int fd) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

LockAttempt TryLockFile(int fd, const std::string& path) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? LockAttempt::Busy : LockAttempt::Failed;
    }
    return NamesFile(path, fd) ? LockAttempt::Held : LockAttempt::NameMoved;
}

void RemoveHeldLockFile(const std::string& path, int fd) {
    if (NamesFile(path, fd)) ::unlink(path.c_str());
}

}  // namespace imgdl
