#pragma once
// Paths a file names for itself (a station file's image, ledger and label folder): read
// from the file's folder, written relative to it where they lie below it, so that a
// bench's folder can move whole, and absolute anywhere else. Purely lexical: nothing is
// looked up on disk.
#include <filesystem>
#include <string>
#include <string_view>

namespace imgdl {

// The folder `file` lies in, absolute (from the working folder when `file` is relative).
std::filesystem::path FolderOfFile(const std::string& file);

// What `value` names when read in `folder` (absolute): absolute values as they are,
// relative ones from `folder`; either way lexically normal, without a trailing '/'.
// An empty value stays empty.
std::string PathInFolder(std::string_view value, const std::filesystem::path& folder);

// How a file in `folder` names `target` (absolute) so that PathInFolder gives it back:
// relative where it lies below the folder (or is the folder, "."), absolute otherwise.
std::string PathForFolder(const std::string& target, const std::filesystem::path& folder);

}  // namespace imgdl
