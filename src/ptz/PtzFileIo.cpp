/*
 * Opens a PTZ file through OpenRegularFileForReading, turning its failure kind into a
 * PtzLoadError, and reads into a buffer until it is full, the file ends or a read fails.
 */
#include "ptz/PtzFileIo.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/RegularFile.h"

namespace imgdl::ptz_io {

UniqueFd OpenForReading(const std::filesystem::path& path, PtzLoadError& why) {
    OpenedFile file = OpenRegularFileForReading(path);
    switch (file.failure) {
        case OpenFailure::None:
            why = PtzLoadError::kNone;
            break;
        case OpenFailure::CannotOpen:
            why = PtzLoadError::kCannotOpen;
            break;
        case OpenFailure::NotRegularFile:
            why = PtzLoadError::kNotRegularFile;
            break;
    }
    return std::move(file.fd);
}

std::size_t ReadUpTo(int fd, std::span<std::uint8_t> buffer) {
    std::size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + total, buffer.size() - total);
        // A read interrupted by a signal is retried rather than taken as the end.
        if (got < 0 && errno == EINTR) continue;
        // Zero means end of file and a negative result another error; either stops with the bytes
        // gathered so far.
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

}  // namespace imgdl::ptz_io
