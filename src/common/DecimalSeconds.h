#pragma once
// Seconds as a person types them for a time limit or a wait: decimal digits with at most
// three decimals ("0", "2", "0.4", "12.125"): no sign, exponent, hex or blanks, and nothing
// finer than the millisecond the program counts in. The one grammar of every option,
// file key and form field that takes seconds.
#include <chrono>
#include <string>
#include <string_view>

#include "common/Result.h"

namespace imgdl {

inline constexpr std::chrono::milliseconds kMostSeconds{24 * 3600 * 1000};  // a day

enum class SecondsFault {
    NotDecimal,  // not digits with an optional '.' and digits
    TooFine,     // more than three decimals
    Zero,        // zero where the value must be above it
    AboveMost,   // more than a day
};

Result<std::chrono::milliseconds, SecondsFault> ParseDecimalSeconds(std::string_view text,
                                                                    bool zeroAllowed);

// The shortest text that ParseDecimalSeconds reads as `time` ("12.125", "0.5", "2").
std::string DecimalSecondsText(std::chrono::milliseconds time);

// "NAME must be ..., got 'TEXT'": what a fault means, with the setting's name.
std::string SecondsFaultText(SecondsFault fault, std::string_view name, std::string_view text);

}  // namespace imgdl
