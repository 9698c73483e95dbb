/*
 * Reads and writes second counts at millisecond precision. ParseDecimalSeconds checks the digits,
 * the decimals and the range and returns milliseconds. DecimalSecondsText writes the shortest text
 * that parses back to the same value. SecondsFaultText turns a fault into a message naming the
 * setting.
 */
#include "common/DecimalSeconds.h"

#include "common/PrintableText.h"

namespace imgdl {
namespace {

bool IsDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

Result<std::chrono::milliseconds, SecondsFault> ParseDecimalSeconds(std::string_view text,
                                                                    bool zeroAllowed) {
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    // With no point the fraction is read as "0", so "2" parses like "2.0". "2." has an empty
    // fraction and ".5" an empty whole part, so both are refused.
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
    if (!IsDigits(whole) || !IsDigits(fraction)) return SecondsFault::NotDecimal;
    if (fraction.size() > 3) return SecondsFault::TooFine;
    // Leading zeros aside, more digits than a day has are above it without counting.
    const std::string_view significant =
        whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
    // This caps the whole part at 99999 s, far inside long long. "100000" is refused here, while
    // "99999" is refused later against the day.
    if (significant.size() > 5) return SecondsFault::AboveMost;
    long long millis = 0;
    for (const char digit : significant) millis = millis * 10 + (digit - '0');
    millis *= 1000;
    // Fraction digits weigh 100, 10 and 1 ms, so "12.125" gives 12000 + 100 + 20 + 5 = 12125 ms.
    long long scale = 100;
    for (const char digit : fraction) {
        millis += (digit - '0') * scale;
        scale /= 10;
    }
    const std::chrono::milliseconds time{millis};
    if (time > kMostSeconds) return SecondsFault::AboveMost;
    if (time.count() == 0 && !zeroAllowed) return SecondsFault::Zero;
    return time;
}

std::string DecimalSecondsText(std::chrono::milliseconds time) {
    std::string text = std::to_string(time.count() / 1000);
    if (const long long millis = time.count() % 1000; millis != 0) {
        // Adding 1000 keeps the leading zeros. 5 ms becomes "1005", then "005", giving "0.005".
        // 500 ms becomes "500", trimmed to "5", giving "0.5".
        std::string fraction = std::to_string(1000 + millis).substr(1);  // three digits
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text;
}

std::string SecondsFaultText(SecondsFault fault, std::string_view name, std::string_view text) {
    const std::string got = ", got '" + Printable(text) + "'";
    const std::string key(name);
    switch (fault) {
        case SecondsFault::NotDecimal:
            return key + " must be a number of seconds in decimal digits (2, 0.4, 12.125)" + got;
        case SecondsFault::TooFine:
            return key + " takes seconds with at most three decimals (milliseconds)" + got;
        case SecondsFault::Zero:
            return key + " must be a number of seconds above 0" + got;
        case SecondsFault::AboveMost:
            return key + " must be at most a day (86400 seconds)" + got;
    }
    // Reached only for a value outside the four named faults.
    return key + " is not a number of seconds" + got;
}

}  // namespace imgdl
