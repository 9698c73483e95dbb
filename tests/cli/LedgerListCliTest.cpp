// imgdl ledger list as scripts read it: the process that made each row. On SQLite and on
// PostgreSQL.
#include <gmock/gmock.h>
#include <unistd.h>

#include "Background.h"
#include "CliTestSupport.h"
#include "JsonTestSupport.h"
#include "common/Mac48.h"
#include "common/ThisBoot.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerTestSupport.h"
#include "ledger/MacRange.h"

namespace imgdl::test {
namespace {

constexpr std::uint64_t kFirst = 0x0012AB000000;

class LedgerListCli : public CliTest, public testing::WithParamInterface<Backend> {
  protected:
    void SetUp() override {
        scratch_ = std::make_unique<ScratchLedger>(GetParam());
        if (scratch_->location().empty()) GTEST_SKIP() << scratch_->skipReason();
        auto opened = ledger::OpenLedger(scratch_->location());
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        ledger_ = std::move(opened).value();
        ASSERT_FALSE(ledger_->init(FormatMac48(kFirst), FormatMac48(kFirst + 63), 1).failed());
    }
    ledger::Allocation allocate(const std::string& station = "station-1") {
        const auto a = ledger_->allocate({"127.0.0.1:5000", "identity", "", "", station, "", ""});
        EXPECT_TRUE(a.ok()) << a.error().message;
        return a.ok() ? a.value() : ledger::Allocation{};
    }
    std::unique_ptr<ScratchLedger> scratch_;
    std::unique_ptr<ledger::Ledger> ledger_;
};

// The process that made a row, in the last two CSV columns (so that the columns before
// stay where consumers expect them) and in the JSON.
TEST_P(LedgerListCli, ListNamesTheProcessOfEachRow) {
    allocate();
    const Result csv = imgdl("ledger list --csv --ledger '" + scratch_->location() + "'");
    ASSERT_EQ(csv.exit, 0) << csv.err;
    const auto lines = SplitLines(csv.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "id,mac,serial,result,target,kind,image_sha256,image_version,started,ended,"
              "station,message,cause,port,found,label_prints,pid,boot_id");
    EXPECT_THAT(lines[1], testing::EndsWith("," + std::to_string(::getpid()) + "," + BootId()));
    const Result json = imgdl("ledger list --json --ledger '" + scratch_->location() + "'");
    const auto rows = JsonLines(json.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["pid"], ::getpid());
    EXPECT_EQ(rows[0]["bootId"], BootId());
}

INSTANTIATE_TEST_SUITE_P(Backends, LedgerListCli,
                         testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace imgdl::test
