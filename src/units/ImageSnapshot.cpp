#include "units/ImageSnapshot.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "common/RegularFile.h"
#include "common/Sha256.h"
#include "image/ProbeFirmwareVersion.h"
#include "res/StringTable.h"
#include "session/SessionPayloads.h"

namespace imgdl::units {
namespace {

// The descriptor's whole content, at most `limit` bytes; nothing on a read error or when
// the file is longer than the limit (it may have grown since it was opened). Read straight
// into one buffer of the size the file had when opened: no copy, no regrowth.
std::optional<std::vector<std::uint8_t>> ReadAll(int fd, std::uint64_t expected,
                                                 std::uint64_t limit) {
    if (expected > limit) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(expected) + 1);  // +1: sees growth
    std::size_t size = 0;
    for (;;) {
        if (size == bytes.size()) {
            if (size > limit) return std::nullopt;
            bytes.resize(std::min<std::uint64_t>(size * 2, limit + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    if (size > limit) return std::nullopt;
    bytes.resize(size);
    return bytes;
}

}  // namespace

SnapshotResult TakeImageSnapshot(const std::string& path, ImageLayout layout) {
    const OpenedFile file = OpenRegularFileForReading(path);
    if (!file)
        return ImageRefusal{file.failure == OpenFailure::CannotOpen ? IDS_NO_IMAGE_FILE
                                                                    : IDS_CANT_OPEN_IMAGE};
    // The protocol announces the length as a signed 32-bit word.
    auto bytes = ReadAll(file.fd.get(), file.size, static_cast<std::uint64_t>(INT32_MAX));
    if (!bytes) return ImageRefusal{IDS_CANT_OPEN_IMAGE};
    if (layout == ImageLayout::Integrated && bytes->size() < kMinIntegratedSize)
        return ImageRefusal{IDS_INVALID_FILE_SIZE};
    const std::int32_t version = ProbeFirmwareVersionOf(*bytes, layout, gzip::DiscardSink());
    if (const auto message = ProbeFailureMessage(version)) return ImageRefusal{*message};

    auto image = std::make_shared<ImageSnapshot>();
    image->sha256 = Sha256Hex(*bytes);
    image->bytes = std::move(*bytes);
    image->layout = layout;
    image->version = static_cast<std::uint32_t>(version);
    image->versionText = FormatVersion(image->version);
    return std::shared_ptr<const ImageSnapshot>(std::move(image));
}

}  // namespace imgdl::units
