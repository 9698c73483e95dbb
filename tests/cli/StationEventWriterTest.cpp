// imgdl station's writer in this process: its ports' threads queue events into a pipe
// nobody reads without waiting, a reader that comes late gets every change and the
// newest progress with the count of what it missed, and a reader that goes away costs
// nothing (not even SIGPIPE, which this test program leaves deadly).
#include <gmock/gmock.h>

#include <future>
#include <map>
#include <memory>
#include <thread>

#include "JsonTestSupport.h"
#include "OutputReaders.h"
#include "StationEventWriter.h"

namespace imgdl::test {
namespace {

using station::PortState;
using namespace std::chrono_literals;

constexpr std::uint32_t kProgress = 2000;  // progress events per port

// A unit's life on one port, as the station tells it.
void ProvisionOne(station::PortListener& listener, const std::string& port) {
    auto e = station::FreshEvent(port, PortState::Found);
    listener.portChanged(e);
    e.state = PortState::Working;
    listener.portChanged(e);
    e.stage = "image";
    for (std::uint32_t i = 0; i < kProgress; ++i) {
        e.percent = i;
        listener.portChanged(e);
    }
    e.stage.clear();
    e.state = PortState::Done;
    listener.portChanged(e);
}

TEST(StationEventWriter, AReaderThatIsLateHoldsNoPortAndMissesNoChange) {
    PipeEnds out = SmallPipe(4096), err = SmallPipe();
    const std::vector<std::string> ports = {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"};
    std::unique_ptr<OutputReader> reader;
    {
        cli::StationEventWriter writer(cli::StationEventWriter::Form::JsonLines, out.write.get(),
                                       err.write.get(), ports);
        std::vector<std::future<void>> units;
        for (const auto& port : ports)
            units.push_back(
                std::async(std::launch::async, [&writer, port] { ProvisionOne(writer, port); }));
        for (auto& unit : units)
            ASSERT_EQ(unit.wait_for(10s), std::future_status::ready)
                << "a port waited for the output's reader";
        reader = std::make_unique<OutputReader>(out.read.get());
        ASSERT_TRUE(writer.finish(10s));
    }
    out.write.reset();  // the writer's own opening of the pipe closed with it
    ASSERT_TRUE(reader->waitForEnd(10s));
    const std::string text = reader->text();

    std::map<std::string, std::vector<std::string>> states;
    std::map<std::string, std::uint64_t> progress;  // lines and what they stood for
    std::map<std::string, std::uint32_t> lastPercent;
    std::uint64_t skipped = 0;
    for (const auto& line : JsonLines(text)) {
        const std::string port = line["port"];
        auto& seen = states[port];
        if (seen.empty() || seen.back() != line["state"]) seen.push_back(line["state"]);
        skipped += line.value("skipped", 0u);
        if (line.value("stage", "") != "image") {
            EXPECT_FALSE(line.contains("skipped")) << line.dump();
            continue;
        }
        progress[port] += 1 + line.value("skipped", 0u);
        lastPercent[port] = line["percent"];
    }
    EXPECT_GT(skipped, 0u) << "nothing coalesced: the pipe was never full";
    for (const auto& port : ports) {
        SCOPED_TRACE(port);
        EXPECT_EQ(states[port], (std::vector<std::string>{"found", "working", "done"}));
        EXPECT_EQ(progress[port], kProgress);
        EXPECT_EQ(lastPercent[port], kProgress - 1);
    }
}

TEST(StationEventWriter, AReaderThatGoesAwayCostsNothing) {
    PipeEnds out = SmallPipe(), err = SmallPipe();
    out.read.reset();
    {
        cli::StationEventWriter writer(cli::StationEventWriter::Form::JsonLines, out.write.get(),
                                       err.write.get(), {"p1", "p2"});
        ProvisionOne(writer, "p1");
        ProvisionOne(writer, "p2");
        EXPECT_TRUE(writer.finish(10s));
    }
    err.write.reset();
    OutputReader messages(err.read.get());
    ASSERT_TRUE(messages.waitForEnd(10s));
    EXPECT_EQ(messages.text(),
              "imgdl: standard output: Broken pipe; the station goes on without writing its "
              "events\n");
}

// A person's messages wait for standard error like the lines for standard output; the
// caller goes on at once, and a flood of them does not pile up.
TEST(StationEventWriter, MessagesNeverHoldTheirCaller) {
    PipeEnds out = SmallPipe(), err = SmallPipe(4096);
    const std::string line(1000, 'x');  // a few fill the pipe
    std::unique_ptr<OutputReader> reader;
    {
        cli::StationEventWriter writer(cli::StationEventWriter::Form::JsonLines, out.write.get(),
                                       err.write.get(), {"p1"});
        auto typing = std::async(std::launch::async, [&] {
            for (int i = 0; i < 1000; ++i) writer.note(line);
        });
        ASSERT_EQ(typing.wait_for(10s), std::future_status::ready);
        reader = std::make_unique<OutputReader>(err.read.get());
        ASSERT_TRUE(writer.finish(10s));
    }
    err.write.reset();
    ASSERT_TRUE(reader->waitForEnd(10s));
    const auto text = reader->text();
    EXPECT_GT(text.size(), 4096u) << "what waited was dropped";
    EXPECT_LT(text.size(), 1000 * (line.size() + 1)) << "every message was kept";
    EXPECT_EQ(text.size() % (line.size() + 1), 0u) << "a message was cut";
}

}  // namespace
}  // namespace imgdl::test
