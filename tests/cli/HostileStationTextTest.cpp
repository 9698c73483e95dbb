// imgdl station's outputs when a port's name (from a station file), a session's cause or
// a ledger's complaint was written to do harm: the table on a terminal keeps each port
// to its row and draws nothing of the text's, the lines on standard error stay lines,
// and the JSON events give the texts back exactly.
#include <gmock/gmock.h>

#include <memory>

#include "HostileTexts.h"
#include "JsonTestSupport.h"
#include "OutputReaders.h"
#include "StationEventWriter.h"
#include "StationTable.h"

namespace imgdl::test {
namespace {

using namespace std::chrono_literals;
using station::PortState;

class HostileStationText : public testing::TestWithParam<HostileText> {
  protected:
    const std::string& hostile() const { return GetParam().text; }
    // A port named with the text, failed, done with a label that failed, and held.
    std::vector<station::PortEvent> events() const {
        auto failed = station::FreshEvent(hostile(), PortState::Failed);
        failed.mac = "0012AB000000";
        failed.serial = 1000;
        failed.cause = hostile();
        auto done = failed;
        done.state = PortState::Done;
        done.cause.clear();
        done.labelError = hostile();
        auto held = station::FreshEvent(hostile(), PortState::Waiting);
        held.hold = hostile();
        return {failed, done, held};
    }
};

TEST_P(HostileStationText, TheTableKeepsThePortToItsRow) {
    constexpr std::string_view kFromTheTop = "\x1b[H\x1b[J";  // the table's own
    for (const station::PortEvent& event : events()) {
        SCOPED_TRACE(station::PortStateName(event.state));
        cli::PortTable table({hostile()});
        table.apply(event);
        const std::string screen = table.screen(false, 100);
        ASSERT_TRUE(screen.starts_with(kFromTheTop));
        // Summary, blank, heading, the port, blank, the commands.
        ExpectPlainLines(screen.substr(kFromTheTop.size()), 6);
    }
}

TEST_P(HostileStationText, EventsAreExactJsonAndNotesStayLines) {
    PipeEnds out = SmallPipe(), err = SmallPipe();
    std::unique_ptr<OutputReader> outReader, errReader;
    {
        cli::StationEventWriter writer(cli::StationEventWriter::Form::JsonLines, out.write.get(),
                                       err.write.get(), {hostile()});
        outReader = std::make_unique<OutputReader>(out.read.get());
        errReader = std::make_unique<OutputReader>(err.read.get());
        for (const station::PortEvent& event : events()) writer.portChanged(event);
        writer.note("imgdl: '" + hostile() + "' is not a station command");
        writer.ledgerChanged(hostile());
        ASSERT_TRUE(writer.finish(10s));
    }
    out.write.reset();
    err.write.reset();
    ASSERT_TRUE(outReader->waitForEnd(10s) && errReader->waitForEnd(10s));

    const auto lines = JsonLines(outReader->text());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["port"], hostile());
    EXPECT_EQ(lines[0]["cause"], hostile());
    EXPECT_EQ(lines[1]["labelError"], hostile());
    EXPECT_EQ(lines[2]["hold"], hostile());
    ExpectPlainLines(errReader->text(), 2);
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileStationText, testing::ValuesIn(HostileTexts()), HostileName);

}  // namespace
}  // namespace imgdl::test
