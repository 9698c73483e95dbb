#pragma once
// Writing a file whole or not at all. The new contents go to a temporary file beside the
// target, are flushed to the disk and renamed over it, so that whoever reads the file (a
// print queue, a viewer, imgdl station) never sees half of it, and a failure, a full disk
// among them, leaves the old file as it was and no temporary file behind.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/Result.h"

namespace imgdl {

// Whose the name is, which decides what may stand under it.
enum class WritePolicy {
    // A name in a folder others write to as well (labels, a shift chart, station files):
    // a symbolic link, a FIFO or anything else but a regular file under the name is
    // refused, never followed and never waited on. A new file gets 0644, so that the
    // line's other users read it; a replaced one keeps its permission bits.
    SharedFolder,
    // A file a person picked in a dialog (the PTZ database and image): saving through a
    // symbolic link replaces the file the link names. Where the folder takes no new file
    // but the file itself may be written, it is written in place, as saving did before
    // it was made whole; a failure midway then leaves it part written. A new file gets
    // 0666 less the umask; a replaced one keeps its permission bits.
    ChosenFile,
};

enum class WriteRefusal {
    NoName,          // an empty path, or one that names no file ("dir/")
    Folder,          // a folder stands under the name
    Link,            // a symbolic link stands under the name (SharedFolder)
    NotRegularFile,  // a FIFO, a device or a socket stands under the name (SharedFolder)
    SystemError,     // a call failed: `error` is its errno
};

struct WriteFileError {
    WriteRefusal refusal = WriteRefusal::SystemError;
    int error = 0;        // errno, for SystemError
    std::string message;  // "PATH: why", the path printable on one line
};

using WriteResult = Result<void, WriteFileError>;

// Ok once `bytes` are in place at `path`; why not otherwise.
WriteResult WriteFileWhole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           WritePolicy policy);

inline WriteResult WriteFileWhole(const std::filesystem::path& path, std::string_view text,
                                  WritePolicy policy) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    return WriteFileWhole(path, bytes, policy);
}

}  // namespace imgdl
