/*
 * Turns the ledger's UTC text and ISO text into Instants, and Instants into local calendar fields,
 * local text with its UTC offset, and the start of the local hour. ToLocal reads an Instant as
 * seconds since the epoch and takes the offset from localtime_r's tm_gmtoff, so the offset shown
 * is the zone's offset at that moment.
 */
#include "ShiftTime.h"

#include <cstdio>
#include <ctime>

#include "common/UtcTime.h"

namespace imgdl::report {

// The ledger's times and a person's, read once for every program here.
std::optional<Instant> ParseLedgerTime(std::string_view text) {
    const auto time = imgdl::ParseUtcText(text);
    if (!time) return std::nullopt;
    return time->time_since_epoch().count();
}

std::optional<Instant> ParseIsoTime(std::string_view text) {
    const auto time = imgdl::ParseIsoTime(text);
    if (!time) return std::nullopt;
    return time->time_since_epoch().count();
}

LocalTime ToLocal(Instant t) {
    const std::time_t time = static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&time, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,  local.tm_hour,
            local.tm_min,         local.tm_sec,     local.tm_gmtoff};
}

std::string FormatLocalTime(Instant t) {
    const LocalTime l = ToLocal(t);
    // The sign and the magnitude are split so the hours and minutes print without a sign: an
    // offset of -18000 gives "-05:00", and 19800 gives "+05:30" (19800 / 3600 = 5, 1800 / 60 =
    // 30).
    const long offset = l.offset < 0 ? -l.offset : l.offset;
    char text[128];  // room for any int, so nothing is ever cut
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", l.year, l.month,
                  l.day, l.hour, l.minute, l.second, l.offset < 0 ? '-' : '+', offset / 3600,
                  offset % 3600 / 60);
    return text;
}

// Subtracting the local minutes and seconds gives the start of the local hour: at local 14:37:12
// this is t - 2232.
Instant LocalHourStart(Instant t) {
    const LocalTime l = ToLocal(t);
    return t - l.minute * 60 - l.second;
}

}  // namespace imgdl::report
