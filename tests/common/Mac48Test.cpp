/*
 * MAC addresses parse only from exactly twelve hex digits, in either case, into a 48-bit number,
 * and print back as twelve uppercase digits, bare or with colons between pairs, leading zeros
 * kept. Printing then parsing returns the value with any bits above 48 dropped.
 */
#include "common/Mac48.h"

#include <gtest/gtest.h>

#include <optional>

namespace imgdl {
namespace {

// Colons, a 0x prefix, a sign, a blank, a non-hex digit or a wrong count all give nullopt.
TEST(Mac48, OnlyTwelveHexDigitsParse) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> mac;
    } const cases[] = {
        {"0012AB3456CD", 0x0012AB3456CD},
        {"0012ab3456cd", 0x0012AB3456CD},
        {"FFFFFFFFFFFF", kMac48Max},
        {"000000000000", 0},
        {"", std::nullopt},
        {"0012AB3456C", std::nullopt},    // eleven digits
        {"0012AB3456CD0", std::nullopt},  // thirteen
        {"00:12:AB:34:56:CD", std::nullopt},
        {"0x12AB3456CD", std::nullopt},
        {" 012AB3456CD", std::nullopt},
        {"0012AB3456CG", std::nullopt},
        {"+012AB3456CD", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseMac48(c.text), c.mac) << '"' << c.text << '"';
}

TEST(Mac48, BothTextsAreUppercaseAndKeepLeadingZeros) {
    struct Case {
        std::uint64_t mac;
        const char* bare;
        const char* colons;
    } const cases[] = {
        {0, "000000000000", "00:00:00:00:00:00"},
        {0x0012AB3456CD, "0012AB3456CD", "00:12:AB:34:56:CD"},
        {kMac48Max, "FFFFFFFFFFFF", "FF:FF:FF:FF:FF:FF"},
        {0xABCD0012AB3456CDull, "0012AB3456CD", "00:12:AB:34:56:CD"},  // only 48 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatMac48(c.mac), c.bare);
        EXPECT_EQ(FormatMac48Colons(c.mac), c.colons);
        // The parsed value is compared with the masked one because printing keeps only the low 48
        // bits, as the 0xABCD case shows.
        EXPECT_EQ(ParseMac48(c.bare), c.mac & kMac48Max);
    }
}

}  // namespace
}  // namespace imgdl
