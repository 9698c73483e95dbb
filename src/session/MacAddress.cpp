/*
 * Converts a MAC between twelve-digit text, two 24-bit halves and one 48-bit number, and steps it
 * to the next address. Text splits into six digits per half; the halves are masked to 24 bits
 * whenever they are packed or unpacked. The increment carries from low into high.
 */
#include "session/MacAddress.h"

#include <algorithm>

namespace imgdl {

namespace {
constexpr std::uint32_t kHalfMax = 0xFFFFFF;
}

std::int32_t ParseHex(std::string_view text) {
    // Eight hex digits fill 32 bits exactly; a longer text is refused with -1 before any digit is
    // read.
    if (text.size() > 8) return -1;
    std::uint32_t sum = 0;
    // Each step shifts the sum one hex digit left and adds HexDigitValue(c); "1A2B" gives 0x1A2B.
    for (char c : text) sum = sum * 16u + static_cast<std::uint32_t>(HexDigitValue(c));
    return static_cast<std::int32_t>(sum);
}

MacAddress ParseMacAddress(std::string_view text) {
    const std::string_view first = text.substr(0, 6);
    // "001122AABBCC" gives high 0x001122 and low 0xAABBCC. A text of six or fewer characters
    // parses an empty rest, which gives 0, and characters after the twelfth are ignored.
    const std::string_view rest = text.size() > 6 ? text.substr(6, 6) : std::string_view{};
    return {static_cast<std::uint32_t>(ParseHex(first)),
            static_cast<std::uint32_t>(ParseHex(rest))};
}

void IncrementMacAddress(MacAddress& mac) {
    ++mac.low;
    // The carry: low 0xFFFFFF becomes 0 and high goes up by one; high wraps to 0 as well, so
    // FFFFFFFFFFFF is followed by 000000000000.
    if (mac.low > kHalfMax) {
        mac.low = 0;
        ++mac.high;
        if (mac.high > kHalfMax) mac.high = 0;
    }
}

MacAddress MacAddressOf(std::uint64_t mac) {
    // The masks drop any bits above 48: high is bits 24..47, low is bits 0..23.
    return {static_cast<std::uint32_t>(mac >> 24) & kHalfMax,
            static_cast<std::uint32_t>(mac) & kHalfMax};
}

std::uint64_t Mac48Of(const MacAddress& mac) {
    return std::uint64_t{mac.high & kHalfMax} << 24 | (mac.low & kHalfMax);
}

std::string FormatMacAddress(const MacAddress& mac) {
    return FormatMac48(Mac48Of(mac));
}

bool IsValidMacText(std::string_view text) {
    return text.size() == 12 && std::all_of(text.begin(), text.end(), IsHexDigit);
}

}  // namespace imgdl
