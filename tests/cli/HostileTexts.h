#pragma once
// Texts that reach imgdl's outputs from people, scripts and recorders (a settle note, a
// session's cause, a station's or a port's name), each written to do harm where it is
// shown, and what every output must hold whatever they are: text with no control byte
// but its own lines' newlines, CSV with as many cells on each row as in its header and
// none that a spreadsheet runs, JSON that parses.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace imgdl::test {

struct HostileText {
    const char* name;  // for the test's name
    std::string text;
};

inline const std::vector<HostileText>& HostileTexts() {
    static const std::vector<HostileText> texts = {
        {"ClearScreen", "\x1b[2J"},
        {"LineBreak", "\n"},
        {"ForgedRow", "\x1b[2J\n0012AB0000FF 9999 done 127.0.0.1 identity"},
        {"Formula", "=cmd|' /C calc'!A0"},
        {"Plus", "+1"},
        {"Minus", "-1"},
        {"At", "@x"},
        {"Tab", "\t"},
        {"CarriageReturn", "\r"},
    };
    return texts;
}

inline std::string HostileName(const testing::TestParamInfo<HostileText>& info) {
    return info.param.name;
}

inline void PrintTo(const HostileText& hostile, std::ostream* out) {
    *out << hostile.name;
}

// `lines` whole lines, and no control byte in them: nothing a terminal acts on.
inline void ExpectPlainLines(const std::string& out, std::size_t lines) {
    EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')), lines) << out;
    EXPECT_TRUE(out.empty() || out.back() == '\n') << out;
    for (const char c : out) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7F)
            << "control byte " << int(byte) << " in: " << out;
    }
}

// The records of RFC 4180 CSV, the cells unquoted: a line break inside quotes is the
// cell's own.
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& csv) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted && c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
            cell += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            record.push_back(std::exchange(cell, {}));
        } else if (!quoted && c == '\n') {
            record.push_back(std::exchange(cell, {}));
            records.push_back(std::exchange(record, {}));
        } else {
            cell += c;
        }
    }
    EXPECT_FALSE(quoted) << "a quote left open: " << csv;
    EXPECT_TRUE(cell.empty() && record.empty()) << "an unfinished line: " << csv;
    return records;
}

// `rows` records under the header, each as wide as it, and no cell that a spreadsheet
// would run as a formula. The records, header first.
inline std::vector<std::vector<std::string>> ExpectSafeCsv(const std::string& csv,
                                                           std::size_t rows) {
    const auto records = ParseCsv(csv);
    EXPECT_EQ(records.size(), rows + 1) << csv;
    for (const auto& record : records) {
        EXPECT_EQ(record.size(), records.front().size()) << csv;
        for (const std::string& cell : record)
            EXPECT_TRUE(cell.empty() || std::string("=+-@\t\r").find(cell[0]) == std::string::npos)
                << "a live formula: " << cell;
    }
    return records;
}

// What a CSV cell holding `text` reads as: with a ' before what would start a formula.
inline std::string AsCsvCell(const std::string& text) {
    return !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos ? "'" + text
                                                                                       : text;
}

}  // namespace imgdl::test
