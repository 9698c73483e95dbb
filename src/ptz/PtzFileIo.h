#pragma once
// Reading shared by the PTZ database and image: as much of a file as there is. Both
// save through WriteFileWhole, as a file a person chose.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/UniqueFd.h"
#include "ptz/PtzLoadError.h"

namespace imgdl::ptz_io {

// Opens an existing regular file for reading, without waiting on a FIFO; invalid on
// failure and for anything that is not a regular file, with `why` saying which.
UniqueFd OpenForReading(const std::filesystem::path& path, PtzLoadError& why);

// Reads until `buffer` is full, the file ends or a read fails; returns the count read.
std::size_t ReadUpTo(int fd, std::span<std::uint8_t> buffer);

}  // namespace imgdl::ptz_io
