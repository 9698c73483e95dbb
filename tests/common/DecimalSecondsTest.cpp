// Seconds as every option, station file key and form field takes them: one grammar, read
// to the millisecond and written back in the shortest text that reads the same.
#include <gtest/gtest.h>

#include <variant>

#include "common/DecimalSeconds.h"

namespace imgdl {
namespace {

using std::chrono::milliseconds;
using Read = std::variant<milliseconds, SecondsFault>;

// What was read, or the fault, as one value a case can name.
Read ReadOf(const Result<milliseconds, SecondsFault>& read) {
    // Folding the Result into one variant lets a single EXPECT_EQ compare a success and a fault
    // alike, so a case that expects milliseconds fails if any fault comes back instead.
    return read.ok() ? Read(read.value()) : Read(read.error());
}

// Worked cases: "12.125" reads as 12 s plus 125 ms, 12125 ms; "1.0000" is refused as TooFine
// although its value is whole, because four decimals are given; "86400.001" is one millisecond
// past 86400 s, the largest accepted, so AboveMost; "0e0" gives NotDecimal even with zero allowed,
// and "0.0005" gives TooFine rather than Zero.
TEST(DecimalSeconds, OneGrammarToTheMillisecond) {
    const struct {
        const char* text;
        bool zeroAllowed;
        Read read;
    } cases[] = {
        {"2", false, milliseconds(2000)},
        {"0.4", false, milliseconds(400)},
        {"12.125", false, milliseconds(12125)},
        {"12345.678", false, milliseconds(12345678)},
        {"007.50", false, milliseconds(7500)},
        {"0.001", false, milliseconds(1)},
        {"86400", false, milliseconds(86'400'000)},
        {"0", true, milliseconds(0)},
        {"0.000", true, milliseconds(0)},
        {"0", false, SecondsFault::Zero},
        {"0.00", false, SecondsFault::Zero},
        {"0.0005", true, SecondsFault::TooFine},
        {"1.0000", false, SecondsFault::TooFine},
        {"86400.001", false, SecondsFault::AboveMost},
        {"99999999999999999999", false, SecondsFault::AboveMost},
        {"0e0", true, SecondsFault::NotDecimal},
        {"1e3", false, SecondsFault::NotDecimal},
        {"0x10", false, SecondsFault::NotDecimal},
        {"-1", false, SecondsFault::NotDecimal},
        {"+1", false, SecondsFault::NotDecimal},
        {" 1", false, SecondsFault::NotDecimal},
        {"1 ", false, SecondsFault::NotDecimal},
        {"1,5", false, SecondsFault::NotDecimal},
        {"2.", false, SecondsFault::NotDecimal},
        {".5", false, SecondsFault::NotDecimal},
        {"1.2.3", false, SecondsFault::NotDecimal},
        {"", true, SecondsFault::NotDecimal},
        {"inf", false, SecondsFault::NotDecimal},
    };
    // The text is quoted in the failure message so that blanks, as in " 1" and "1 ", stay visible.
    for (const auto& c : cases)
        EXPECT_EQ(ReadOf(ParseDecimalSeconds(c.text, c.zeroAllowed)), c.read)
            << "'" << c.text << "'";
}

// Trailing zeros and a bare point are dropped: 12120 ms writes "12.12" and 2000 ms writes "2".
TEST(DecimalSeconds, WrittenInTheShortestTextThatReadsTheSame) {
    const struct {
        long long millis;
        const char* text;
    } cases[] = {{0, "0"},
                 {1, "0.001"},
                 {400, "0.4"},
                 {2000, "2"},
                 {12120, "12.12"},
                 {12125, "12.125"},
                 {12345678, "12345.678"},
                 {86'400'000, "86400"}};
    for (const auto& c : cases) {
        EXPECT_EQ(DecimalSecondsText(milliseconds(c.millis)), c.text);
        // Each written text is read back with zero allowed, since 0 ms writes "0" and must read as
        // 0 again.
        EXPECT_EQ(ReadOf(ParseDecimalSeconds(c.text, true)), Read(milliseconds(c.millis)));
    }
}

// The setting's name appears as given, with or without dashes.
TEST(DecimalSeconds, AFaultNamesTheSettingAndWhatWasGiven) {
    EXPECT_EQ(SecondsFaultText(SecondsFault::TooFine, "--settle", "0.0005"),
              "--settle takes seconds with at most three decimals (milliseconds), got '0.0005'");
    // A control byte in the given text is written as \xHH, so "1\n" shows as '1\x0A' and the
    // message stays on one line.
    EXPECT_EQ(SecondsFaultText(SecondsFault::NotDecimal, "settle", "1\n"),
              "settle must be a number of seconds in decimal digits (2, 0.4, 12.125), got "
              "'1\\x0A'");
}

}  // namespace
}  // namespace imgdl
