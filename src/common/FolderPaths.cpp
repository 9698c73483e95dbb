#include "common/FolderPaths.h"

namespace imgdl {
namespace {

namespace fs = std::filesystem;

// One spelling per path, so that two spellings of one place compare equal.
fs::path Normal(const fs::path& path) {
    const fs::path normal = path.lexically_normal();
    return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
}

}  // namespace

fs::path FolderOfFile(const std::string& file) {
    std::error_code error;  // a working folder gone: the path as it stands
    // A file not named yet (a new station's) is in the working folder.
    if (file.empty()) return Normal(fs::current_path(error));
    const fs::path absolute = fs::absolute(fs::path(file), error);
    return Normal((error ? fs::path(file) : absolute).parent_path());
}

std::string PathInFolder(std::string_view value, const fs::path& folder) {
    if (value.empty()) return {};
    const fs::path path{std::string(value)};
    return Normal(path.is_absolute() ? path : folder / path).string();
}

std::string PathForFolder(const std::string& target, const fs::path& folder) {
    const fs::path normal = Normal(fs::path(target));
    const fs::path relative = normal.lexically_relative(Normal(folder));
    const bool below = !relative.empty() && *relative.begin() != "..";
    return below ? relative.string() : normal.string();
}

}  // namespace imgdl
