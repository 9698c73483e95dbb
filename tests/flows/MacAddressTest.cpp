/*
 * Checks the helpers that read MAC text into two halves of six hex digits each, step the address,
 * format it and encode it, and the patch that writes a unit's MAC and serial into an image buffer
 * and reads them back. A parsed address feeds IncrementMacAddress, FormatMacAddress and
 * EncodeMacPayload in turn. The halves also round-trip with a single 48-bit value and with its
 * text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "image/IdentityPatch.h"
#include "session/MacAddress.h"
#include "session/SessionPayloads.h"

namespace imgdl {
namespace {

TEST(MacAddress, HexDigits) {
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('a'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    for (char c : {'g', 'G', ' ', ':', '\0', '/', '@', static_cast<char>(0xB0)}) {
        EXPECT_EQ(HexDigitValue(c), -1) << int(c);
        EXPECT_FALSE(IsHexDigit(c)) << int(c);
    }
}

// ParseHex multiplies the running value by 16 for each character and counts a non-digit as -1. So
// "1G" is 1*16 - 1 = 15, and "G0" is -1*16 + 0 = -16.
TEST(MacAddress, ParseHexWeighsEveryCharacter) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"", 0},          {"0012AB", 0x12AB}, {"ffffffff", -1}, {"123456789", -1},  // longer than 8
        {"1G", 0x10 - 1},  // a non-digit subtracts its weight
        {"G0", -16},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHex(c.text), c.value) << c.text;
}

TEST(MacAddress, ParseIncrementAndFormat) {
    const struct {
        const char* text;
        const char* next;
    } cases[] = {
        {"0012ab3456cd", "0012AB3456CE"}, {"0012ABFFFFFF", "0012AC000000"},
        {"FFFFFFFFFFFF", "000000000000"}, {"000000000000", "000000000001"},
        {"12AB", "0012AB000001"},  // no seventh character: low is 0
    };
    for (const auto& c : cases) {
        // The first six characters fill high and the rest fill low. "0012ABFFFFFF" steps low to
        // 000000 and carries into high, giving 0012AC000000, while all-F wraps to zero.
        MacAddress mac = ParseMacAddress(c.text);
        IncrementMacAddress(mac);
        EXPECT_EQ(FormatMacAddress(mac), c.next) << c.text;
    }
    const MacAddress mac = ParseMacAddress("0012AB3456CD");
    EXPECT_EQ(mac.high, 0x0012ABu);
    EXPECT_EQ(mac.low, 0x3456CDu);
    // Eight bytes on the wire: high and then low, each as a big-endian 32-bit word whose top byte
    // is zero.
    const std::array<std::uint8_t, 8> wire = {0x00, 0x00, 0x12, 0xAB, 0x00, 0x34, 0x56, 0xCD};
    EXPECT_EQ(EncodeMacPayload(mac), wire);
}

TEST(MacAddress, TheHalvesAreThe48BitAddress) {
    for (const std::uint64_t mac : {std::uint64_t{0}, std::uint64_t{0x0012AB3456CD},
                                    std::uint64_t{0xFFFFFF000000}, kMac48Max}) {
        const MacAddress halves = MacAddressOf(mac);
        EXPECT_EQ(Mac48Of(halves), mac);
        EXPECT_EQ(FormatMacAddress(halves), FormatMac48(mac));
        EXPECT_EQ(Mac48Of(ParseMacAddress(FormatMac48(mac))), mac);
    }
}

TEST(MacAddress, OnlyTwelveHexDigitsAreValid) {
    EXPECT_TRUE(IsValidMacText("0012ab3456cd"));
    // Eleven digits, thirteen digits, or twelve characters holding a space or a colon all fail, so
    // only exactly twelve hex digits pass.
    for (const char* text : {"0012AB3456C", "0012AB 456CD", "0012AB:456CD", "", "0012AB3456CDE"})
        EXPECT_FALSE(IsValidMacText(text)) << text;
}

TEST(IdentityPatch, WritesOnlyTheIdentityWords) {
    // The image is 65420 bytes of 0x77, so any byte written outside the 12 identity bytes shows in
    // the count. Since 0xFF80 = 65408 and 65408 + 12 = 65420, the identity words end on the
    // image's last byte.
    std::vector<std::uint8_t> image(65420, 0x77);
    PatchMacAddress(image, ParseMacAddress("0012AB3456CD"));
    PatchSerialNumber(image, 1000);
    // The layout at 0xFF80 is high as a little-endian 32-bit word (AB 12 00 00), then low likewise
    // (CD 56 34 00), then the serial big-endian (1000 = 0x3E8).
    const std::vector<std::uint8_t> identity = {0xAB, 0x12, 0x00, 0x00, 0xCD, 0x56,
                                                0x34, 0x00, 0x00, 0x00, 0x03, 0xE8};
    EXPECT_TRUE(std::equal(identity.begin(), identity.end(), image.begin() + 0xFF80));
    EXPECT_EQ(std::count(image.begin(), image.end(), 0x77), 65420 - 12);
    // Read back from the same places (as imgdl's log does).
    EXPECT_EQ(FormatMacAddress(PatchedMacAddress(image)), "0012AB3456CD");
    EXPECT_EQ(PatchedSerialNumber(image), 1000u);
}

}  // namespace
}  // namespace imgdl
