// What the kernel reports of the links, turned into losses and arrivals per interface
// name: the generation counts every loss once, also one heard of only afterwards (the
// kernel's own count, an interface made again, a resync), and follows a name from one
// interface to the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/LinkTable.h"

namespace imgdl::station {
namespace {

// One entry of a scripted sequence for a LinkTable: a Report goes to apply, and the two resync
// kinds call beginResync or endResync, whose report the loop never reads.
struct Step {
    enum class Kind { Report, BeginResync, EndResync } kind = Kind::Report;
    LinkReport report;
};

// The report's fields are positional: interface index, name, carrier up, the kernel's own count of
// downs (empty when the kernel keeps none), and whether the interface was removed.
Step Up(int index, const std::string& name, std::optional<std::uint32_t> downs = {}) {
    return {Step::Kind::Report, {index, name, true, downs, false}};
}
Step Down(int index, const std::string& name, std::optional<std::uint32_t> downs = {}) {
    return {Step::Kind::Report, {index, name, false, downs, false}};
}
// A removal carries no count of downs and never says up, so the loss it brings comes from the
// table's own tracking.
Step Removed(int index, const std::string& name) {
    return {Step::Kind::Report, {index, name, false, {}, true}};
}
const Step kBegin{Step::Kind::BeginResync, {}};
const Step kEnd{Step::Kind::EndResync, {}};

// "down vs0 1": the change, the name, the generation after it.
std::string Text(const LinkEvent& e) {
    // Any change that is neither Up nor Down prints as "gone", so a new LinkChange value would
    // show up here as gone.
    const char* change = e.change == LinkChange::Up     ? "up"
                         : e.change == LinkChange::Down ? "down"
                                                        : "gone";
    return std::string(change) + " " + e.name + " " + std::to_string(e.generation);
}

// Each row feeds its steps to a fresh table, then compares every event in order and the watched
// name's final state; for example "two losses too quick", Up with count 1 and then Up with count
// 3, expects a down and an up, both at generation 2, because the count rose by two while the link
// looked up throughout.
TEST(LinkTable, CountsEveryLossOfANameOnce) {
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> events;
        // Often the name the steps are about, but not always: "renamed away" checks the old name
        // vs0 after its interface took vx0, and the last row checks vs9.
        std::string watched;  // its state at the end:
        bool present, up;
        // The number of losses counted for the name after the last step; a duplicate report or a
        // second down while already down adds nothing, as the second and fifth rows expect.
        std::uint64_t generation;
    } cases[] = {
        {"carrier lost and back",
         {Up(3, "vs0", 1), Down(3, "vs0", 2), Up(3, "vs0", 2)},
         {"up vs0 0", "down vs0 1", "up vs0 1"},
         "vs0",
         true,
         true,
         1},
        {"the same report twice",
         {Up(3, "vs0", 1), Up(3, "vs0", 1)},
         {"up vs0 0"},
         "vs0",
         true,
         true,
         0},
        {"set down by a kernel that keeps no count",
         {Up(3, "vs0"), Down(3, "vs0")},
         {"up vs0 0", "down vs0 1"},
         "vs0",
         true,
         false,
         1},
        {"two losses too quick to be reported apart",
         {Up(3, "vs0", 1), Up(3, "vs0", 3)},
         {"up vs0 0", "down vs0 2", "up vs0 2"},
         "vs0",
         true,
         true,
         2},
        {"a loss of a link last seen down",
         {Down(3, "vs0", 1), Down(3, "vs0", 2)},
         {"down vs0 1"},
         "vs0",
         true,
         false,
         1},
        {"removed while up",
         {Up(3, "vs0"), Removed(3, "vs0")},
         {"up vs0 0", "gone vs0 1"},
         "vs0",
         false,
         false,
         1},
        {"removed while down",
         {Down(3, "vs0"), Removed(3, "vs0")},
         {"gone vs0 0"},
         "vs0",
         false,
         false,
         0},
        {"made again under its name",
         {Up(3, "vs0", 1), Removed(3, "vs0"), Up(7, "vs0", 1), Down(7, "vs0", 2)},
         {"up vs0 0", "gone vs0 1", "up vs0 1", "down vs0 2"},
         "vs0",
         true,
         false,
         2},
        {"made again, its removal never heard",
         {Up(3, "vs0", 5), Up(7, "vs0", 1)},
         {"up vs0 0", "gone vs0 1", "up vs0 1"},
         "vs0",
         true,
         true,
         1},
        {"renamed away",
         {Up(3, "vs0"), Up(3, "vx0")},
         {"up vs0 0", "gone vs0 1", "up vx0 0"},
         "vs0",
         false,
         false,
         1},
        {"renamed to the name",
         {Up(3, "vs0"), Removed(3, "vs0"), Down(4, "vs1"), Down(4, "vs0"), Up(4, "vs0")},
         {"up vs0 0", "gone vs0 1", "gone vs1 0", "up vs0 1"},
         "vs0",
         true,
         true,
         1},
        {"a resync that no longer mentions it",
         {Up(3, "vs0"), Up(4, "vs1"), kBegin, Up(4, "vs1"), kEnd},
         {"up vs0 0", "up vs1 0", "gone vs0 1"},
         "vs0",
         false,
         false,
         1},
        {"a resync that finds it lost meanwhile",
         {Up(3, "vs0", 1), kBegin, Up(3, "vs0", 2), kEnd},
         {"up vs0 0", "down vs0 1", "up vs0 1"},
         "vs0",
         true,
         true,
         1},
        {"a change heard during a resync counts as mentioned",
         {Up(3, "vs0"), kBegin, Up(9, "vs9"), kEnd},
         {"up vs0 0", "up vs9 0", "gone vs0 1"},
         "vs9",
         true,
         true,
         0},
    };
    // A new table per row, so no generation or index carries over from one row to the next.
    for (const auto& c : cases) {
        LinkTable table;
        std::vector<std::string> told;
        for (const Step& step : c.steps) {
            std::vector<LinkEvent> events;
            // Only apply and endResync return events; beginResync returns none, and events are
            // appended across steps so `told` holds the whole sequence.
            if (step.kind == Step::Kind::Report) events = table.apply(step.report);
            if (step.kind == Step::Kind::BeginResync) table.beginResync();
            // The end of a resync is where a name that no report mentioned since beginResync is
            // reported gone, as in "a resync that no longer mentions it", which expects "gone vs0
            // 1".
            if (step.kind == Step::Kind::EndResync) events = table.endResync();
            for (const auto& e : events) told.push_back(Text(e));
        }
        EXPECT_EQ(told, c.events) << c.name;
        // State is looked up by name, not index, so the rows where an interface is made again or
        // renamed check the name's history across interfaces.
        const LinkState state = table.state(c.watched);
        EXPECT_EQ(state.present, c.present) << c.name;
        EXPECT_EQ(state.up, c.up) << c.name;
        EXPECT_EQ(state.generation, c.generation) << c.name;
    }
}

// The table knows only vs0 here, so eth9 must come back absent, with index 0 and no losses, not as
// an error.
TEST(LinkTable, AnUnknownNameIsAbsentWithNoLosses) {
    LinkTable table;
    table.apply(Up(3, "vs0").report);
    const LinkState state = table.state("eth9");
    EXPECT_FALSE(state.present);
    EXPECT_EQ(state.index, 0);
    EXPECT_EQ(state.generation, 0u);
}

}  // namespace
}  // namespace imgdl::station
