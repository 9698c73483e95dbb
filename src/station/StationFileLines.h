#pragma once
// The lines of a station file: "key = value". A value is in double quotes when it holds
// '#', a double quote or a backslash, or starts or ends with a blank; \" and \\ are the
// only escapes inside. '#' starts a comment at a line's start, after a blank in a bare
// value, and after a quoted one. A line holds no control byte: no value can.
#include <optional>
#include <string>
#include <string_view>

#include "common/Result.h"

namespace imgdl::station {

struct KeyValue {
    std::string key;
    std::string value;
};

struct LineFault {
    std::string message;
    std::string key;  // empty when the line has none
};

// A line's key and value (unquoted); nothing for a blank line or a comment.
Result<std::optional<KeyValue>, LineFault> SplitStationLine(std::string_view line);

// `value` as a line holds it: bare, or quoted where it must be.
std::string QuoteValue(std::string_view value);

// Whether `text` holds a control byte (a line break, a tab, ...): no line can hold it.
bool HoldsControlByte(std::string_view text);

}  // namespace imgdl::station
