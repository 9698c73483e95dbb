// What imgdl station keeps of its ports' events while its output waits for a reader:
// every change of state, in the order the changes came; of a port's progress, only the
// newest, with the count of the ones it stands for.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "StationEventQueue.h"

namespace imgdl::test {
namespace {

using station::PortState;

// The defaults give an empty stage, percent 0 and no mac, which is the shape of the plain state
// changes in the cases below.
station::PortEvent Event(const char* port, PortState state, const char* stage = "",
                         std::uint32_t percent = 0, const char* mac = "") {
    auto e = station::FreshEvent(port, state);
    e.stage = stage;
    e.percent = percent;
    e.mac = mac;
    return e;
}

// "p1 working image 40" and " +2" when it stands for two more.
std::string Text(const cli::QueuedEvent& q) {
    const auto& e = q.event;
    // Percent is always printed, even 0, so a failure reads "p1 failed 0"; hold and skipped are
    // added only when set, so "+0" never appears.
    std::string text = e.port + " " + std::string(station::PortStateName(e.state));
    if (!e.stage.empty()) text += " " + e.stage;
    text += " " + std::to_string(e.percent);
    if (!e.mac.empty()) text += " " + e.mac;
    if (!e.hold.empty()) text += " (" + e.hold + ")";
    if (q.skipped) text += " +" + std::to_string(q.skipped);
    return text;
}

// A Step is either a push or a take, so one list can interleave the two in the order they happen.
struct Take {};  // the writer takes everything queued
using Step = std::variant<station::PortEvent, Take>;

TEST(StationEventQueue, KeepsEveryChangeAndOnlyTheNewestProgress) {
    // Differs from a plain Waiting event only by its hold, to show that a change of hold alone
    // counts as a change.
    const auto paused = [] {
        auto e = Event("p1", PortState::Waiting);
        e.hold = "paused";
        return e;
    }();
    const struct {
        const char* what;
        std::vector<Step> steps;
        // The output of every take in the case, joined in order, one string per queued entry.
        std::vector<std::string> written;  // what the takes returned, in order
    } cases[] = {
        {"a port's progress, the newest percent standing for the ones before",
         {Event("p1", PortState::Working, "image", 0), Event("p1", PortState::Working, "image", 10),
          Event("p1", PortState::Working, "image", 20),
          Event("p1", PortState::Working, "image", 30), Take{}},
         {"p1 working image 30 +3"}},
        {"a change of state after progress is written after it, as it came",
         {Event("p1", PortState::Working, "image", 50),
          Event("p1", PortState::Working, "image", 60), Event("p1", PortState::Done, "", 100),
          Take{}},
         {"p1 working image 60 +1", "p1 done 100"}},
        {"progress after a change of state never moves before it",
         {Event("p1", PortState::Working, "image", 10), Event("p1", PortState::Failed),
          Event("p1", PortState::Working, "image", 20), Take{}},
         {"p1 working image 10", "p1 failed 0", "p1 working image 20"}},
        {"a new session is kept, so its stage is seen",
         {Event("p1", PortState::Working, "version check", 100),
          Event("p1", PortState::Working, "image", 0), Event("p1", PortState::Working, "image", 40),
          Take{}},
         {"p1 working version check 100", "p1 working image 40 +1"}},
        {"numbers handed out are kept; the progress after them moves on from there",
         {Event("p1", PortState::Working, "identity", 0),
          Event("p1", PortState::Working, "identity", 0, "0012AB000001"),
          Event("p1", PortState::Working, "identity", 100, "0012AB000001"), Take{}},
         {"p1 working identity 0", "p1 working identity 100 0012AB000001 +1"}},
        {"ports interleaved: each port's progress folds, the changes keep their order",
         {Event("p1", PortState::Found), Event("p2", PortState::Found),
          Event("p1", PortState::Working, "image", 10),
          Event("p2", PortState::Working, "image", 10),
          Event("p1", PortState::Working, "image", 20), Event("p2", PortState::Done, "", 100),
          Event("p1", PortState::Working, "image", 30), Take{}},
         {"p1 found 0", "p2 found 0", "p1 working image 30 +2", "p2 working image 10",
          "p2 done 100"}},
        {"a hold is a change, not progress",
         {Event("p1", PortState::Waiting), paused, Event("p1", PortState::Waiting), Take{}},
         {"p1 waiting 0", "p1 waiting 0 (paused)", "p1 waiting 0"}},
        {"what was taken is written: the next progress is a line of its own",
         {Event("p1", PortState::Working, "image", 10),
          Event("p1", PortState::Working, "image", 20), Take{},
          Event("p1", PortState::Working, "image", 30),
          Event("p1", PortState::Working, "image", 40), Take{}},
         {"p1 working image 20 +1", "p1 working image 40 +1"}},
    };
    // Each case starts with a fresh queue, and SCOPED_TRACE puts the case's description on any
    // failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cli::StationEventQueue queue;
        std::vector<std::string> written;
        for (const Step& step : c.steps) {
            if (const auto* e = std::get_if<station::PortEvent>(&step)) {
                queue.push(*e);
                continue;
            }
            // A take hands over everything, so the queue must be empty right after it. In the
            // interleaved case, p1's progress at 10, 20 and 30 comes out as one entry at the place
            // of the first, 30 with +2, ahead of p2's 10. p2's 10 stays alone because p2's done
            // follows it.
            for (const auto& q : queue.take()) written.push_back(Text(q));
            EXPECT_TRUE(queue.empty());
        }
        EXPECT_EQ(written, c.written);
    }
}

// Its writer is woken when there is something new for it, not at every event.
TEST(StationEventQueue, SaysWhenItWasEmpty) {
    // push reports true only when the queue was empty before it, so a writer is woken once per
    // batch.
    cli::StationEventQueue queue;
    EXPECT_TRUE(queue.push(Event("p1", PortState::Working, "image", 1)));
    // Folds into the queued p1 progress, and the queue was not empty, so false.
    EXPECT_FALSE(queue.push(Event("p1", PortState::Working, "image", 2)));
    // A different port, but the queue still holds p1's entry, so false.
    EXPECT_FALSE(queue.push(Event("p2", PortState::Found)));
    queue.take();
    // The take emptied the queue, so the next push signals again.
    EXPECT_TRUE(queue.push(Event("p1", PortState::Working, "image", 3)));
}

// A reader that never comes: the queue holds a line per port, however long the ports go on.
TEST(StationEventQueue, ProgressNobodyReadsTakesNoMoreRoom) {
    // Eight ports times 10,000 rounds is 80,000 pushes with no take between them, yet the progress
    // folds to one entry per port.
    cli::StationEventQueue queue;
    const std::vector<const char*> ports = {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"};
    for (std::uint32_t round = 0; round < 10'000; ++round)
        for (const char* port : ports) queue.push(Event(port, PortState::Working, "image", round));
    const auto taken = queue.take();
    ASSERT_EQ(taken.size(), ports.size());
    for (const auto& q : taken) {
        // The newest round is 9,999, and it stands for the other 9,999 of the port's 10,000
        // events.
        EXPECT_EQ(q.event.percent, 9'999u);
        EXPECT_EQ(q.skipped, 9'999u);
    }
}

}  // namespace
}  // namespace imgdl::test
