// A CSV cell is read back as the text it holds, and a spreadsheet that opens it runs
// nothing: a cell that would start a formula starts with ' instead.
#include <gtest/gtest.h>

#include "common/CsvText.h"

namespace imgdl {
namespace {

TEST(CsvText, CellsAreQuotedWhereNeededAndNeverStartAFormula) {
    const struct {
        std::string text, cell;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a=b+c-d@e", "a=b+c-d@e"},  // only the first character starts a formula
        {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"a,b", "\"a,b\""},
        {"=1,2", "\"'=1,2\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"\x1b[2J", "\x1b[2J"},  // kept as it is: a CSV reader gets the ledger's text
    };
    for (const auto& c : cases) EXPECT_EQ(CsvCell(c.text), c.cell) << c.text;
}

TEST(CsvText, ALineJoinsItsCellsAndEnds) {
    EXPECT_EQ(CsvLine({"id", "=x", "", "a,b"}), "id,'=x,,\"a,b\"\n");
    EXPECT_EQ(CsvLine({}), "\n");
}

}  // namespace
}  // namespace imgdl
