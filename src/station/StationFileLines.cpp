/*
 * Splits the 'key = value' lines of a station file, and writes values so that they split back the
 * same. SplitStationLine trims the line, cuts the key at the first '=' and reads the value either
 * quoted, through Unquote, or bare, through Bare. QuoteValue quotes only the values that
 * NeedsQuotes says a bare reading would change.
 */
#include "station/StationFileLines.h"

namespace imgdl::station {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view TrimLeft(std::string_view text, std::string_view these = kBlanks) {
    const auto first = text.find_first_not_of(these);
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view TrimRight(std::string_view text, std::string_view these = kBlanks) {
    const auto last = text.find_last_not_of(these);
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// Needs a non-empty value for front() and back(), which QuoteValue checks first. Blanks at either
// end would be trimmed, and the three characters read as comment, quote or escape.
bool NeedsQuotes(std::string_view value) {
    return value.find_first_of("#\"\\") != std::string_view::npos ||
           kBlanks.find(value.front()) != std::string_view::npos ||
           kBlanks.find(value.back()) != std::string_view::npos;
}

// The value that starts at the opening quote of `text`, and what follows its closing one.
Result<std::string> Unquote(std::string_view text, std::string_view& after) {
    std::string value;
    // Starts past the opening quote. Example: the text "a\"b" # x yields the value a"b and leaves
    // ' # x' in `after`.
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            after = text.substr(i + 1);
            return value;
        }
        if (c == '\\') {
            if (i + 1 == text.size() || (text[i + 1] != '"' && text[i + 1] != '\\'))
                return Failure{"a quoted value takes \\\" and \\\\ as its only escapes"};
            ++i;
        }
        value += text[i];
    }
    return Failure{"a quoted value has no closing quote"};
}

// A bare value: up to a '#' after a blank, so that a URI's fragment or a name with '#'
// in it stays whole.
std::string Bare(std::string_view text) {
    // A '#' ends the value only after a blank: a#b # note gives a#b.
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] == '#' && kBlanks.find(text[i - 1]) != std::string_view::npos) {
            text = text.substr(0, i);
            break;
        }
    return std::string(TrimRight(text));
}

}  // namespace

Result<std::optional<KeyValue>, LineFault> SplitStationLine(std::string_view line) {
    // '\r' is trimmed too, so CRLF line ends read the same.
    line = TrimRight(TrimLeft(line), " \t\r");
    if (line.empty() || line.front() == '#') return std::optional<KeyValue>();
    const auto equals = line.find('=');
    const std::string_view key =
        equals == std::string_view::npos ? std::string_view{} : TrimRight(line.substr(0, equals));
    // The line is not repeated: it may be a ledger's URI, password and all.
    if (key.empty()) return LineFault{"expected 'key = value'", {}};
    KeyValue pair{std::string(key), {}};
    // The key check has already returned when there is no '=', so equals + 1 is in range here.
    const std::string_view rest = TrimLeft(line.substr(equals + 1));
    if (rest.starts_with('"')) {
        std::string_view after;
        auto value = Unquote(rest, after);
        if (!value.ok()) return LineFault{pair.key + ": " + value.error().message, pair.key};
        after = TrimLeft(after);
        // Anything but a comment after the closing quote is refused, not dropped.
        if (!after.empty() && !after.starts_with('#'))
            return LineFault{pair.key + ": only a comment may follow a quoted value", pair.key};
        pair.value = std::move(value).value();
    } else {
        pair.value = Bare(rest);
    }
    // Checked after unquoting, so a tab between quotes is refused as well.
    if (HoldsControlByte(pair.value))
        return LineFault{pair.key + " holds a control character", pair.key};
    return std::optional<KeyValue>(std::move(pair));
}

std::string QuoteValue(std::string_view value) {
    // An empty value is written bare, as 'key = ', which Bare reads back as empty.
    if (value.empty() || !NeedsQuotes(value)) return std::string(value);
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

bool HoldsControlByte(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace imgdl::station
