/*
 * Converts a 48-bit MAC address between a number and its two texts: parsing reads twelve hex
 * digits through HexDigitValue, and the colon form is cut in pairs from the bare twelve-digit
 * text.
 */
#include "common/Mac48.h"

namespace imgdl {

int HexDigitValue(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

bool IsHexDigit(char c) {
    return HexDigitValue(c) >= 0;
}

std::optional<std::uint64_t> ParseMac48(std::string_view text) {
    // Exactly twelve four-bit digits fill 48 bits, so the shifts below lose nothing.
    if (text.size() != 12) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::string FormatMac48(std::uint64_t mac) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(12, '0');
    // Fills from the right, one low nibble per step, so any bits above the 48th are ignored.
    for (auto i = text.size(); i-- > 0; mac >>= 4) text[i] = kHex[mac & 0xF];
    return text;
}

std::string FormatMac48Colons(std::uint64_t mac) {
    const std::string bare = FormatMac48(mac);
    std::string text;
    for (std::size_t i = 0; i < bare.size(); i += 2) {
        if (i) text += ':';
        text += bare.substr(i, 2);
    }
    return text;
}

}  // namespace imgdl
