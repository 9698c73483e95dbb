#include "CliArgs.h"

#include <cmath>
#include <cstdlib>

#include "common/UnsignedField.h"

namespace imgdl::cli {

std::optional<Target> ParseTarget(const std::string& text) {
    return ParseRecorderAddress(text);
}

std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text) {
    constexpr double kMaxSeconds = 24 * 3600;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > kMaxSeconds)
        return std::nullopt;
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

}  // namespace imgdl::cli
