#include "common/WriteFileWhole.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/PrintableText.h"
#include "common/UniqueFd.h"

namespace imgdl {
namespace {

namespace fs = std::filesystem;

WriteFileError Refused(const fs::path& path, WriteRefusal refusal, std::string_view why) {
    return {refusal, 0, Printable(path.string()) + ": " + std::string(why)};
}

WriteFileError Failed(const fs::path& path, int error) {
    return {WriteRefusal::SystemError, error,
            Printable(path.string()) + ": " + std::strerror(error)};
}

// What stands under the name now. O_PATH opens neither a FIFO's channel nor, with
// O_NOFOLLOW, a link's target, and needs no permission on the file itself: looking never
// waits and never goes where a link points. `mode` gets an existing file's bits.
std::optional<WriteFileError> Inspect(const fs::path& path, WritePolicy policy,
                                      std::optional<mode_t>& mode) {
    const bool shared = policy == WritePolicy::SharedFolder;
    const UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC | (shared ? O_NOFOLLOW : 0)));
    struct stat info {};
    if (!fd) return errno == ENOENT ? std::nullopt : std::optional(Failed(path, errno));
    if (::fstat(fd.get(), &info) != 0) return Failed(path, errno);
    if (S_ISDIR(info.st_mode)) return Refused(path, WriteRefusal::Folder, "is a folder");
    if (S_ISLNK(info.st_mode))
        return Refused(path, WriteRefusal::Link,
                       "is a symbolic link; nothing is written through one");
    if (S_ISREG(info.st_mode))
        mode = info.st_mode & 07777;
    else if (shared)
        return Refused(path, WriteRefusal::NotRegularFile, "is not a regular file");
    return std::nullopt;
}

// Saving through a symbolic link a person picked replaces the file it points to.
fs::path ChosenDestination(const fs::path& path) {
    std::error_code error;
    if (!fs::is_symlink(path, error)) return path;
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path : resolved;
}

std::string RandomSuffix() {
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value)
        value =
            (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(::clock());
    char text[24];
    std::snprintf(text, sizeof text, ".%016llx", static_cast<unsigned long long>(value));
    return text;
}

struct TempFile {
    UniqueFd fd;
    fs::path path;
};

// A new file in the target's folder (so that the rename stays on one file system),
// hidden by a leading dot. O_EXCL never opens what another put there first, a link
// included. 0666 lets the umask decide, as for a new target made by hand.
std::optional<TempFile> CreateTempBeside(const fs::path& target, int& error) {
    const fs::path folder = target.parent_path();
    error = EEXIST;
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        fs::path path =
            folder / std::string(".").append(target.filename().string()).append(RandomSuffix());
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return TempFile{UniqueFd(fd), std::move(path)};
        error = errno;
    }
    return std::nullopt;
}

// 0 once every byte is written, the failing call's errno otherwise.
int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return EIO;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

// Written, flushed and closed; close() too may be where a full disk shows.
int WriteFlushClose(UniqueFd fd, std::span<const std::uint8_t> bytes) {
    int error = WriteAll(fd.get(), bytes);
    if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
    if (::close(fd.release()) != 0 && error == 0) error = errno;
    return error;
}

// The rename itself is on the disk only once the folder is.
void SyncFolder(const fs::path& target) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) (void)::fsync(fd.get());
}

// A folder that takes no new file may still hold a file its owner may write. Only an
// existing regular file is written: nothing is created, and a FIFO refuses at once
// (O_NONBLOCK) instead of waiting for a reader; it is emptied only once it is known to be
// a regular file.
int OverwriteInPlace(const fs::path& target, std::span<const std::uint8_t> bytes) {
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd) return errno;
    if (::fstat(fd.get(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    if (::ftruncate(fd.get(), 0) != 0) return errno;
    return WriteFlushClose(std::move(fd), bytes);
}

int ReplaceThroughTemp(const fs::path& destination, std::span<const std::uint8_t> bytes,
                       WritePolicy policy, std::optional<mode_t> mode) {
    int error = 0;
    std::optional<TempFile> temp = CreateTempBeside(destination, error);
    if (!temp) {
        const bool folderRefuses = error == EACCES || error == EPERM;
        if (policy == WritePolicy::ChosenFile && folderRefuses && mode)
            return OverwriteInPlace(destination, bytes) == 0 ? 0 : error;
        return error;
    }
    if (mode || policy == WritePolicy::SharedFolder)
        (void)::fchmod(temp->fd.get(), mode.value_or(0644));
    error = WriteFlushClose(std::move(temp->fd), bytes);
    if (error == 0 && ::rename(temp->path.c_str(), destination.c_str()) != 0) error = errno;
    if (error != 0) {
        (void)::unlink(temp->path.c_str());
        return error;
    }
    SyncFolder(destination);
    return 0;
}

}  // namespace

WriteResult WriteFileWhole(const fs::path& path, std::span<const std::uint8_t> bytes,
                           WritePolicy policy) {
    if (path.empty() || !path.has_filename())
        return Refused(path, WriteRefusal::NoName, "names no file");
    const fs::path destination = policy == WritePolicy::ChosenFile ? ChosenDestination(path) : path;
    std::optional<mode_t> mode;
    if (auto refused = Inspect(destination, policy, mode)) return *refused;
    // Whatever takes the name between the look and the rename (a link, a FIFO) is
    // replaced by the rename, never written through.
    if (const int error = ReplaceThroughTemp(destination, bytes, policy, mode); error != 0)
        return Failed(path, error);
    return {};
}

}  // namespace imgdl
