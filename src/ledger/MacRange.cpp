/*
 * Checks a proposed MAC range and first serial number against the ledger's rules and returns the
 * first broken rule as InvalidRange, with a message naming it. The multicast test needs only the
 * first octet, bits 40 to 47 of the 48-bit value.
 */
#include "ledger/MacRange.h"

namespace imgdl::ledger {

namespace {

constexpr std::uint64_t kMulticastBit = 1ull << 40;

}  // namespace

bool RangeHoldsMulticast(std::uint64_t first, std::uint64_t last) {
    // Consecutive first octets alternate the low bit, so a range over two or more of them
    // always holds an odd one.
    if ((first >> 40) != (last >> 40)) return true;
    // Same first octet: either every address is multicast or none is; for example, 02… to 02… has
    // the bit clear and passes.
    return (first & kMulticastBit) != 0;
}

LedgerError ValidateRange(std::string_view macFirst, std::string_view macLast,
                          std::uint64_t serialFirst) {
    const auto first = ParseMac48(macFirst);
    const auto last = ParseMac48(macLast);
    if (!first || !last) {
        // When both texts are bad, the first one is named.
        const std::string_view bad = first ? macLast : macFirst;
        return Fail(LedgerErrc::InvalidRange,
                    "the MAC address \"" + std::string(bad) + "\" is not twelve hex digits");
    }
    if (*first > *last)
        return Fail(LedgerErrc::InvalidRange, "the first MAC address is above the last");
    if (*first == 0) return Fail(LedgerErrc::InvalidRange, "the range holds the all-zero address");
    if (*last == kMac48Max)
        return Fail(LedgerErrc::InvalidRange, "the range holds the broadcast address FFFFFFFFFFFF");
    if (RangeHoldsMulticast(*first, *last))
        return Fail(LedgerErrc::InvalidRange,
                    "the range holds multicast addresses (the low bit of the first octet set)");
    // The first test keeps the subtraction from wrapping; for example, serialFirst FFFFFF00 hex
    // allows last - first up to FF, so 256 units fit and a 257th is refused.
    if (serialFirst > kSerialMax || *last - *first > kSerialMax - serialFirst)
        return Fail(LedgerErrc::InvalidRange, "the serial numbers from " +
                                                  std::to_string(serialFirst) + " for " +
                                                  std::to_string(*last - *first + 1) +
                                                  " units go past " + std::to_string(kSerialMax));
    return {};
}

}  // namespace imgdl::ledger
