#pragma once
// An image read from its file once. Every unit of a run is sent exactly these bytes, and
// the ledger records their hash and version, whatever happens to the file afterwards.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Result.h"
#include "image/ImageLayout.h"

namespace imgdl::units {

struct ImageSnapshot {
    std::vector<std::uint8_t> bytes;
    ImageLayout layout = ImageLayout::Application;
    std::string sha256;         // lowercase hex of `bytes`
    std::uint32_t version = 0;  // the word the compatibility check sends
    std::string versionText;    // MAJOR.MINOR.PATCH
};

// Why a file is no image to send: the string-table id of the message that says so.
struct ImageRefusal {
    int stringId = 0;
};

using SnapshotResult = Result<std::shared_ptr<const ImageSnapshot>, ImageRefusal>;

// Reads a regular file whole, then checks its size for the layout and probes its
// version from the bytes read (never from the file a second time).
SnapshotResult TakeImageSnapshot(const std::string& path, ImageLayout layout);

}  // namespace imgdl::units
