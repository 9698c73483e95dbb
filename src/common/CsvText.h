#pragma once
// CSV as imgdl writes it (RFC 4180), for a spreadsheet as much as for a script: a cell
// that holds a comma, a quote or a line break is quoted, and a cell a spreadsheet would
// run as a formula (one that begins with =, +, -, @, a tab or a carriage return) begins
// with a ' instead, which the spreadsheet shows as text. Texts in the cells come from
// the ledger, recorders and people, so any of them may be written to do harm.
#include <string>
#include <string_view>
#include <vector>

namespace imgdl {

// One cell, made safe to open and quoted where it needs to be.
std::string CsvCell(std::string_view text);

// The cells joined by commas, with the line's newline.
std::string CsvLine(const std::vector<std::string>& cells);

}  // namespace imgdl
