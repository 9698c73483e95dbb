/*
 * Reads a label layout from "key = value" lines setting width, height, dpi and the fields to show.
 * Each line loses its '#' comment and surrounding blanks, and each key may be given only once. The
 * first bad line stops the parse with a message that begins with "name:line: ". Keys that are not
 * given keep LabelLayout's defaults. ReadLabelLayout passes a 64 KiB limit to ReadSmallTextFile.
 */
#include "labels/LabelLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <sstream>

#include "common/RegularFile.h"

namespace imgdl::labels {
namespace {

constexpr LabelField kAllFields[] = {LabelField::Mac,  LabelField::Serial,  LabelField::Version,
                                     LabelField::Date, LabelField::Code128, LabelField::Qr};

// Blanks are space, tab and CR, so CRLF lines trim cleanly. An all-blank text gives an empty view.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The whole text must be the number: "12mm" stops before 'm' and is refused, and "inf" or "nan"
// fails the finiteness check.
std::optional<double> Number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<LabelField> FieldNamed(std::string_view name) {
    for (const LabelField f : kAllFields)
        if (LabelFieldName(f) == name) return f;
    return std::nullopt;
}

// One "key = value" line into the layout; an error message when it does not fit.
std::string Apply(LabelLayout& layout, std::string_view key, std::string_view value) {
    if (key == "width" || key == "height") {
        const auto mm = Number(value);
        // Both ends of the range are allowed, so 10 and 300 both pass.
        if (!mm || *mm < 10 || *mm > 300)
            return std::string(key) + " must be a length in mm from 10 to 300, got '" +
                   std::string(value) + "'";
        (key == "width" ? layout.widthMm : layout.heightMm) = *mm;
        return {};
    }
    if (key == "dpi") {
        const auto dpi = Number(value);
        // "300.0" passes as 300, while "300.5" is refused.
        if (!dpi || *dpi != std::floor(*dpi) || *dpi < 100 || *dpi > 1200)
            return "dpi must be a whole number from 100 to 1200, got '" + std::string(value) + "'";
        layout.dpi = static_cast<int>(*dpi);
        return {};
    }
    if (key == "fields") {
        // A fields line replaces the default list rather than adding to it.
        layout.fields.clear();
        std::istringstream words{std::string(value)};
        for (std::string word; words >> word;) {
            const auto field = FieldNamed(word);
            if (!field)
                return "unknown field '" + word + "' (fields: mac serial version date code128 qr)";
            // Repeats are dropped and first-seen order is kept: "mac qr mac" gives mac, then qr.
            if (!layout.shows(*field)) layout.fields.push_back(*field);
        }
        // A line such as "fields =" with no words is refused.
        if (layout.fields.empty()) return "fields names nothing to show";
        return {};
    }
    return "unknown key '" + std::string(key) + "' (keys: width height dpi fields)";
}

}  // namespace

std::string_view LabelFieldName(LabelField field) {
    switch (field) {
        case LabelField::Mac:
            return "mac";
        case LabelField::Serial:
            return "serial";
        case LabelField::Version:
            return "version";
        case LabelField::Date:
            return "date";
        case LabelField::Code128:
            return "code128";
        case LabelField::Qr:
            return "qr";
    }
    return {};
}

bool LabelLayout::shows(LabelField field) const {
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

int LabelLayout::widthDots() const {
    // For example, 50 mm at 300 dpi gives 50 / 25.4 * 300 = 590.55, which rounds to 591 dots.
    return static_cast<int>(std::lround(widthMm / 25.4 * dpi));
}

int LabelLayout::heightDots() const {
    return static_cast<int>(std::lround(heightMm / 25.4 * dpi));
}

Result<LabelLayout> ParseLabelLayout(std::string_view text, std::string_view name) {
    LabelLayout layout;
    std::set<std::string, std::less<>> seen;
    int number = 0;
    while (!text.empty()) {
        ++number;
        // Blank and comment lines still count toward the line number in messages. A last line
        // without a newline is still read, while a final newline adds no extra line.
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // A '#' anywhere starts a comment, so no value can contain '#'.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const auto where = std::string(name) + ":" + std::to_string(number) + ": ";
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            return Failure{where + "expected 'key = value', got '" + std::string(line) + "'"};
        // An empty key, as in "= 5", goes to Apply and is refused there as an unknown key.
        const std::string_view key = Trim(line.substr(0, equals));
        // Repeats are caught before the value is checked, and the comparison is case-sensitive:
        // "Width" counts as a different key and is refused as unknown.
        if (!seen.insert(std::string(key)).second)
            return Failure{where + std::string(key) + " is given twice"};
        if (std::string e = Apply(layout, key, Trim(line.substr(equals + 1))); !e.empty())
            return Failure{where + e};
    }
    return layout;
}

Result<LabelLayout> ReadLabelLayout(const std::string& path) {
    const SmallTextFile file = ReadSmallTextFile(path, 64 * 1024, "a label layout");
    // A non-empty error means the file could not be used, and its text is returned as it stands.
    if (!file.error.empty()) return Failure{file.error};
    return ParseLabelLayout(file.text, path);
}

}  // namespace imgdl::labels
