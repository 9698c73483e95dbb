/*
 * Writes times as UTC text to the second and reads them back, either in exactly that form or as
 * ISO 8601 with an offset. Both readers share ParseDateTime, which consumes the date and time of
 * day field by field from the front of the text with Digits and Take. It leaves the rest of the
 * text for the caller to judge as "Z" or as an offset.
 */
#include "common/UtcTime.h"

#include <cstdio>
#include <ctime>

namespace imgdl {

std::string UtcText(WallTime time) {
    // Straight from the seconds: to_time_t goes through the clock's nanoseconds, which end
    // in 2262, and a person may type 2999.
    const auto t = static_cast<std::time_t>(time.time_since_epoch().count());
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

namespace {

// `width` decimal digits at the front of `text`, taken off it.
std::optional<int> Digits(std::string_view& text, std::size_t width) {
    if (text.size() < width) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(width);
    return value;
}

bool Take(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// Date and time of day, as UTC when no offset followed: what is left of `text` is after it.
std::optional<WallTime> ParseDateTime(std::string_view& text, bool secondsOptional) {
    int field[6] = {};
    const std::size_t width[6] = {4, 2, 2, 2, 2, 2};
    const char before[6] = {0, '-', '-', 'T', ':', ':'};
    for (int i = 0; i < 6; ++i) {
        // Only ParseIsoTime may stop after the minutes; the seconds then stay 0.
        if (i == 5 && secondsOptional && (text.empty() || text.front() != ':')) break;
        // A lowercase 't' is taken as well as 'T' between the date and the time.
        if (before[i] && !Take(text, before[i]) && !(i == 3 && Take(text, 't')))
            return std::nullopt;
        const auto value = Digits(text, width[i]);
        if (!value) return std::nullopt;
        field[i] = *value;
    }
    using namespace std::chrono;
    const year_month_day date{year{field[0]}, month{static_cast<unsigned>(field[1])},
                              day{static_cast<unsigned>(field[2])}};
    // year_month_day refuses days a month lacks, such as 2023-02-29; hour 24 and second 60 are
    // refused as well.
    if (!date.ok() || field[3] > 23 || field[4] > 59 || field[5] > 59) return std::nullopt;
    return sys_days{date} + hours{field[3]} + minutes{field[4]} + seconds{field[5]};
}

}  // namespace

std::optional<WallTime> ParseUtcText(std::string_view text) {
    const auto time = ParseDateTime(text, false);
    if (!time || text != "Z") return std::nullopt;
    return time;
}

std::optional<WallTime> ParseIsoTime(std::string_view text) {
    const auto time = ParseDateTime(text, true);
    if (!time) return std::nullopt;
    if (text == "Z" || text == "z") return time;
    const bool east = text.starts_with('+');
    if (!Take(text, '+') && !Take(text, '-')) return std::nullopt;
    const auto h = Digits(text, 2);
    // The colon between the offset's hours and minutes is optional, so +0100 and +01:00 both read.
    Take(text, ':');
    const auto m = Digits(text, 2);
    if (!h || !m || !text.empty() || *h > 23 || *m > 59) return std::nullopt;
    const auto offset = std::chrono::hours{*h} + std::chrono::minutes{*m};
    // An offset east of UTC is ahead of it, so it is subtracted: 06:00+01:00 is 05:00Z.
    return east ? *time - offset : *time + offset;
}

}  // namespace imgdl
