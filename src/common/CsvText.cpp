#include "common/CsvText.h"

namespace imgdl {

std::string CsvCell(std::string_view text) {
    // No column of imgdl's holds a negative number, so a leading '-' is text to defuse.
    const bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
    std::string cell = formula ? "'" : "";
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (const char ch : cell) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return quoted + "\"";
}

std::string CsvLine(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) line += ',';
        line += CsvCell(cells[i]);
    }
    return line + "\n";
}

}  // namespace imgdl
