// The ledger's texts as imgdl prints them, when whoever wrote a row (a recorder's cause,
// a script's station name, a person's settle note) wrote it to do harm: ledger list,
// report and settle, as text, CSV and JSON. The text keeps each row to its line and
// draws nothing on a terminal, the CSV keeps its shape and runs nothing in a
// spreadsheet, the JSON gives the text back exactly.
#include <gmock/gmock.h>

#include <cstdlib>

#include "Background.h"
#include "CliTestSupport.h"
#include "HostileTexts.h"
#include "JsonTestSupport.h"
#include "common/Mac48.h"
#include "ledger/Ledger.h"
#include "ledger/MacRange.h"

namespace imgdl::test {
namespace {

using nlohmann::json;

// The hostile text reaches the shell's words through the environment, byte for byte.
constexpr const char* kVariable = "IMGDL_TEST_HOSTILE";
// "--station=-1" is an option's value even where "-1" alone might not be.
constexpr const char* kQuoted = "=\"$IMGDL_TEST_HOSTILE\"";

constexpr std::size_t kStationColumn = 10, kMessageColumn = 11, kCauseColumn = 12;

class HostileLedgerText : public CliTest, public testing::WithParamInterface<HostileText> {
  protected:
    // Two rows written with the text everywhere a row takes one: a unit that failed and
    // one left uncertain, waiting for a person's decision.
    void SetUp() override {
        ::setenv(kVariable, hostile().c_str(), 1);
        auto opened = ledger::OpenLedger(ledger());
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        auto& l = *opened.value();
        ASSERT_FALSE(l.init("0012AB000000", "0012AB0000FF", 1000).failed());
        const ledger::AllocationRequest request{hostile(), "identity", "", hostile(),
                                                hostile(), hostile(),  ""};
        const auto failed = l.allocate(request), uncertain = l.allocate(request);
        ASSERT_TRUE(failed.ok() && uncertain.ok());
        ASSERT_FALSE(
            l.finish(failed.value().id, ledger::Outcome::Failed, hostile(), hostile()).failed());
        ASSERT_FALSE(l.markUncertain(uncertain.value().id, hostile(), hostile()).failed());
    }
    void TearDown() override { ::unsetenv(kVariable); }

    const std::string& hostile() const { return GetParam().text; }
    std::string ledger() { return file("ledger.sqlite"); }
    Result ledgerCommand(const std::string& args) {
        const Result r = imgdl("ledger " + args + " --ledger " + ledger());
        EXPECT_EQ(r.exit, 0) << args << ": " << r.err;
        return r;
    }
};

TEST_P(HostileLedgerText, ListKeepsEachRowToItsLineAndCell) {
    ExpectPlainLines(ledgerCommand("list").out, 2);

    const auto records = ExpectSafeCsv(ledgerCommand("list --csv").out, 2);
    for (std::size_t row = 1; row < records.size(); ++row) {
        EXPECT_EQ(records[row][kStationColumn], AsCsvCell(hostile()));
        EXPECT_EQ(records[row][kCauseColumn], AsCsvCell(hostile()));
    }

    const auto rows = JsonLines(ledgerCommand("list --json").out);
    ASSERT_EQ(rows.size(), 2u);
    for (const json& row : rows) {
        EXPECT_EQ(row["station"], hostile());
        EXPECT_EQ(row["imageVersion"], hostile());
        EXPECT_EQ(row["message"], hostile());
        EXPECT_EQ(row["cause"], hostile());
        EXPECT_EQ(row["port"], hostile());
    }
}

TEST_P(HostileLedgerText, ReportKeepsStationsPortsAndCausesToTheirLinesAndCells) {
    const json doc = JsonDocument(ledgerCommand("report --json").out);
    ASSERT_EQ(doc["stations"].size(), 1u);
    EXPECT_EQ(doc["stations"][0]["station"], hostile());
    ASSERT_EQ(doc["stations"][0]["ports"].size(), 1u);
    EXPECT_EQ(doc["stations"][0]["ports"][0]["port"], hostile());
    EXPECT_EQ(doc["failuresByCause"], json({{hostile(), 2}}));

    // The window's line and three of figures, the same under the station and its port.
    ExpectPlainLines(ledgerCommand("report").out, 1 + 3 + 4 + 4);

    // The total, the station, the port and each hour.
    const auto records = ExpectSafeCsv(ledgerCommand("report --csv").out, 3 + doc["hourly"].size());
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records[0].back(), "cause:" + hostile());
    EXPECT_EQ(records[2][3], AsCsvCell(hostile()));  // the station's line
    EXPECT_EQ(records[3][4], AsCsvCell(hostile()));  // the port's line
}

TEST_P(HostileLedgerText, SettleKeepsTheUnitsAndTheNoteToTheirLines) {
    ExpectPlainLines(ledgerCommand("settle").out, 1);
    const auto waiting = JsonLines(ledgerCommand("settle --json").out);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0]["cause"], hostile());

    const Result decided = ledgerCommand("settle --all --as void --state uncertain --station" +
                                         std::string(kQuoted) + " --note" + kQuoted);
    ExpectPlainLines(decided.out, 1);
    ExpectPlainLines(decided.err, 0);

    const auto rows = JsonLines(ledgerCommand("list --json").out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["result"], "void");
    EXPECT_THAT(rows[1]["message"].get<std::string>(), testing::EndsWith(": " + hostile()));
    const auto records = ExpectSafeCsv(ledgerCommand("list --csv").out, 2);
    EXPECT_THAT(records[2][kMessageColumn], testing::EndsWith(": " + hostile()));
}

// A decision refused because another made one first names who made it: one line still.
TEST_P(HostileLedgerText, ARefusedDecisionNamesWhoDecidedOnOneLine) {
    std::string mac;
    {
        auto opened = ledger::OpenLedger(ledger());
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        const auto unit = opened.value()->allocate({"127.0.0.1", "identity", "", "", "s", "", ""});
        ASSERT_TRUE(unit.ok());
        mac = imgdl::FormatMac48(unit.value().mac);
        ASSERT_FALSE(opened.value()->markUncertain(unit.value().id, "lost").failed());
        ASSERT_FALSE(opened.value()
                         ->settle(unit.value().mac, ledger::SettleAs::Void, hostile(), hostile())
                         .failed());
    }
    const Result r = imgdl("ledger settle " + mac + " --as done --note again --ledger " + ledger());
    EXPECT_EQ(r.exit, 2);
    EXPECT_THAT(r.err, testing::HasSubstr("settled by"));
    ExpectPlainLines(r.err, 1);
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileLedgerText, testing::ValuesIn(HostileTexts()), HostileName);

}  // namespace
}  // namespace imgdl::test
