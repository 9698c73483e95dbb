#pragma once
// A 48-bit MAC address as a number, and its two texts: twelve hex digits (what the ledger
// stores, the recorder takes and a barcode holds) and the colon form a person reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace imgdl {

inline constexpr std::uint64_t kMac48Max = 0xFFFFFFFFFFFFull;

// 0..15, or -1 for a character that is not a hex digit.
int HexDigitValue(char c);
bool IsHexDigit(char c);

// Exactly twelve hex digits, either case; nothing else.
std::optional<std::uint64_t> ParseMac48(std::string_view text);
// "0012AB3456CD": twelve uppercase hex digits of the low 48 bits.
std::string FormatMac48(std::uint64_t mac);
// "00:12:AB:34:56:CD".
std::string FormatMac48Colons(std::uint64_t mac);

}  // namespace imgdl
