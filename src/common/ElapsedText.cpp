/*
 * Formats a duration as h:mm:ss, negatives as zero.
 */
#include "common/ElapsedText.h"

#include <cstdio>

namespace imgdl {

std::string FormatElapsed(std::chrono::seconds elapsed) {
    const long long s = elapsed.count() < 0 ? 0 : elapsed.count();
    char text[32];
    // Hours do not wrap at a day: 90000 s gives 25:00:00.
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

}  // namespace imgdl
