// The report's figures against a hand count of hand-made rows: each case says what a
// supervisor counting the rows on paper would get.
#include <gmock/gmock.h>

#include <vector>

#include "ReportTestSupport.h"
#include "report/ShiftReport.h"

namespace imgdl::report {
namespace {

using ledger::UnitResult;
using test::HandRow;
using test::Row;
using test::TimeZone;
using testing::ElementsAre;

// Short names for the result values so that each hand row in the case tables fits on one line.
constexpr auto kDone = UnitResult::Done;
constexpr auto kFailed = UnitResult::Failed;
constexpr auto kUncertain = UnitResult::Uncertain;
constexpr auto kVoid = UnitResult::Void;
constexpr auto kReleased = UnitResult::Released;
constexpr auto kAllocated = UnitResult::Allocated;

// Every field defaults to zero, empty or no value, so a case names only the figures it expects to
// be set. ExpectFigures compares all of them, so a field left out is checked to be zero, empty or
// absent.
struct Expected {
    std::uint64_t done = 0, uncertain = 0, voided = 0, released = 0, failures = 0;
    std::uint64_t open = 0, toSettle = 0;
    std::map<std::string, std::uint64_t> causes = {};
    std::optional<double> median = std::nullopt;
    std::optional<std::int64_t> slowest = std::nullopt;
    double perHour = 0;
};

// Compares each figure of one scope (the whole report, a station or a port). unitsPerHour is
// compared with EXPECT_DOUBLE_EQ because expected rates such as 1.0 / 12 or 2.0 / 23 are not exact
// in binary.
void ExpectFigures(const ShiftFigures& f, const Expected& e) {
    EXPECT_EQ(f.done, e.done);
    EXPECT_EQ(f.uncertain, e.uncertain);
    EXPECT_EQ(f.voided, e.voided);
    EXPECT_EQ(f.released, e.released);
    EXPECT_EQ(f.failures, e.failures);
    EXPECT_EQ(f.failuresByCause, e.causes);
    EXPECT_EQ(f.open, e.open);
    EXPECT_EQ(f.toSettle, e.toSettle);
    EXPECT_EQ(f.medianSeconds, e.median);
    EXPECT_EQ(f.slowestSeconds, e.slowest);
    EXPECT_DOUBLE_EQ(f.unitsPerHour, e.perHour);
}

// Turns hand rows into ledger rows through Row and reads the window bounds with ParseIsoTime. Both
// bounds are dereferenced without a check, so every case must give times that parse. The default
// empty station means all stations, and the default stillWorking is the one the figure cases run
// with.
ShiftReport Build(const std::vector<HandRow>& handRows, const char* since, const char* until,
                  std::string_view station = {}, const StillWorking& stillWorking = {}) {
    std::vector<ledger::UnitRecord> rows;
    for (const HandRow& s : handRows) rows.push_back(Row(s));
    return BuildShiftReport(rows, *ParseIsoTime(since), *ParseIsoTime(until), station,
                            stillWorking);
}

// hours is the number of hourly buckets the report must show. That is the window's length in local
// hours, so a day when the clocks change gives 23 or 25.
struct FigureCase {
    const char* name;
    const char* zone;
    const char* since;
    const char* until;
    std::vector<HandRow> rows;
    Expected expected;
    std::size_t hours;
};

// The eight MACs differ only in their low bits, so Row gives them serials 1 to 8 through mac &
// 0xFFFF.
constexpr std::uint64_t A = 0x0012AB000001, B = 0x0012AB000002, C = 0x0012AB000003,
                        D = 0x0012AB000004, E = 0x0012AB000005, F = 0x0012AB000006,
                        G = 0x0012AB000007, H = 0x0012AB000008;

// The cases show that a row belongs to the window by its end time, with since included and until
// left out. Take the midnight case: 22:00+01:00 is 21:00Z and 06:00+01:00 is 05:00Z. A ends at
// 20:59:59Z and E at 05:00:00Z, so both are left out. B (60 s), C (120 s) and D (30 s) are
// counted, which gives median 60, slowest 120 and 3 units over 8 hours. For the "every end" case
// the done units are F (60 s) and G (300 s), so the median is 180. H is released with no cause but
// carries a settled message and is no failure. A release with no cause and no such message counts
// under "unknown".
const FigureCase kFigureCases[] = {
    {"an empty shift", "UTC", "2026-12-10T06:00:00Z", "2026-12-10T18:00:00Z", {}, {}, 12},
    {"one unit",
     "UTC",
     "2026-12-10T06:00:00Z",
     "2026-12-10T18:00:00Z",
     {{A, kDone, "2026-12-10T07:00:00Z", "2026-12-10T07:01:30Z"}},
     {.done = 1, .median = 90, .slowest = 90, .perHour = 1.0 / 12},
     12},
    {"a shift over midnight: the window's ends are its own, the first one in",
     "Europe/Berlin",
     "2026-12-10T22:00:00+01:00",
     "2026-12-11T06:00:00+01:00",
     {{A, kDone, "2026-12-10T20:59:00Z", "2026-12-10T20:59:59Z"},
      {B, kDone, "2026-12-10T21:00:00Z", "2026-12-10T21:01:00Z"},
      {C, kDone, "2026-12-10T23:10:00Z", "2026-12-10T23:12:00Z"},
      {D, kDone, "2026-12-11T04:59:29Z", "2026-12-11T04:59:59Z"},
      {E, kDone, "2026-12-11T04:59:30Z", "2026-12-11T05:00:00Z"}},
     {.done = 3, .median = 60, .slowest = 120, .perHour = 3.0 / 8},
     8},
    {"the day the clocks go forward has 23 hours",
     "Europe/Berlin",
     "2026-03-29T00:00:00+01:00",
     "2026-03-30T00:00:00+02:00",
     {{A, kDone, "2026-03-29T00:29:00Z", "2026-03-29T00:30:00Z"},
      {B, kDone, "2026-03-29T01:29:00Z", "2026-03-29T01:30:00Z"}},
     {.done = 2, .median = 60, .slowest = 60, .perHour = 2.0 / 23},
     23},
    {"the day the clocks go back has 25 hours",
     "Europe/Berlin",
     "2026-10-25T00:00:00+02:00",
     "2026-10-26T00:00:00+01:00",
     {{A, kDone, "2026-10-25T00:29:00Z", "2026-10-25T00:30:00Z"},
      {B, kDone, "2026-10-25T01:29:00Z", "2026-10-25T01:30:00Z"},
      {C, kFailed, "2026-10-25T01:39:00Z", "2026-10-25T01:40:00Z", "connect"}},
     {.done = 2,
      .failures = 1,
      .causes = {{"connect", 1}},
      .median = 60,
      .slowest = 60,
      .perHour = 2.0 / 25},
     25},
    {"released then done: one unit, one attempt released, and a failure",
     "UTC",
     "2026-12-10T06:00:00Z",
     "2026-12-10T18:00:00Z",
     {{A, kReleased, "2026-12-10T07:00:00Z", "2026-12-10T07:00:05Z", "connect"},
      {A, kDone, "2026-12-10T07:01:00Z", "2026-12-10T07:02:00Z"}},
     {.done = 1,
      .released = 1,
      .failures = 1,
      .causes = {{"connect", 1}},
      .median = 60,
      .slowest = 60,
      .perHour = 1.0 / 12},
     12},
    {"failed then done: one unit done, the failure still counted",
     "UTC",
     "2026-12-10T06:00:00Z",
     "2026-12-10T07:00:00Z",
     {{A, kFailed, "2026-12-10T06:10:00Z", "2026-12-10T06:11:00Z", "write"},
      {A, kDone, "2026-12-10T06:20:00Z", "2026-12-10T06:20:40Z"}},
     {.done = 1,
      .failures = 1,
      .causes = {{"write", 1}},
      .median = 40,
      .slowest = 40,
      .perHour = 1},
     1},
    {"a MAC with two done rows (ledgers merged by hand) is one unit, timed by its newest",
     "UTC",
     "2026-12-10T06:00:00Z",
     "2026-12-10T07:00:00Z",
     {{A, kDone, "2026-12-10T06:10:00Z", "2026-12-10T06:11:00Z"},
      {A, kDone, "2026-12-10T06:30:00Z", "2026-12-10T06:30:30Z"}},
     {.done = 1, .median = 30, .slowest = 30, .perHour = 1},
     1},
    {"released in the window with no cause recorded, done after it: no unit yet, one "
     "failure",
     "UTC",
     "2026-12-10T06:00:00Z",
     "2026-12-10T07:00:00Z",
     {{A, kReleased, "2026-12-10T06:50:00Z", "2026-12-10T06:50:05Z"},
      {A, kDone, "2026-12-10T07:00:00Z", "2026-12-10T07:01:00Z"}},
     {.released = 1, .failures = 1, .causes = {{"unknown", 1}}},
     1},
    {"the median of an even count is the mean of the middle two",
     "UTC",
     "2026-12-10T06:00:00Z",
     "2026-12-10T08:00:00Z",
     {{A, kDone, "2026-12-10T06:00:00Z", "2026-12-10T06:01:40Z"},
      {B, kDone, "2026-12-10T06:10:00Z", "2026-12-10T06:10:10Z"},
      {C, kDone, "2026-12-10T06:20:00Z", "2026-12-10T06:20:40Z"},
      {D, kDone, "2026-12-10T06:30:00Z", "2026-12-10T06:30:25Z"}},
     {.done = 4, .median = 32.5, .slowest = 100, .perHour = 2},
     2},
    {"the median of an odd count is the middle one",
     "UTC",
     "2026-12-10T06:00:00Z",
     "2026-12-10T08:00:00Z",
     {{A, kDone, "2026-12-10T06:00:00Z", "2026-12-10T06:00:50Z"},
      {B, kDone, "2026-12-10T06:10:00Z", "2026-12-10T06:10:10Z"},
      {C, kDone, "2026-12-10T06:20:00Z", "2026-12-10T06:20:20Z"}},
     {.done = 3, .median = 20, .slowest = 50, .perHour = 1.5},
     2},
    {"a station's unit is timed from when it was found",
     "UTC",
     "2026-12-10T06:00:00Z",
     "2026-12-10T07:00:00Z",
     {{.mac = A,
       .result = kDone,
       .started = "2026-12-10T06:10:30Z",
       .ended = "2026-12-10T06:11:00Z",
       .port = "p1",
       .found = "2026-12-10T06:10:00Z"}},
     {.done = 1, .median = 60, .slowest = 60, .perHour = 1},
     1},
    {"failures by cause: before the payload (released), after it (failed, uncertain); a "
     "person's void is none",
     "UTC",
     "2026-12-10T06:00:00Z",
     "2026-12-10T07:00:00Z",
     {{A, kFailed, "2026-12-10T06:01:00Z", "2026-12-10T06:02:00Z", "connect"},
      {B, kFailed, "2026-12-10T06:03:00Z", "2026-12-10T06:04:00Z", "connect"},
      {C, kUncertain, "2026-12-10T06:05:00Z", "", "write"},
      {.mac = D,
       .result = kVoid,
       .started = "2026-12-10T06:06:00Z",
       .ended = "2026-12-10T06:30:00Z",
       .message = "settled: not found"},
      {E, kReleased, "2026-12-10T06:07:00Z", "2026-12-10T06:07:01Z", "handshake"}},
     {.uncertain = 1,
      .voided = 1,
      .released = 1,
      .failures = 4,
      .causes = {{"connect", 2}, {"handshake", 1}, {"write", 1}}},
     1},
    {"every end of a shift: before the payload, after it, still open, cancelled, settled",
     "UTC",
     "2026-12-10T06:00:00Z",
     "2026-12-10T07:00:00Z",
     {// Refused before the payload: the numbers went back.
      {A, kReleased, "2026-12-10T06:01:00Z", "2026-12-10T06:01:05Z", "connect"},
      // The line dropped after the payload: uncertain, waiting for a person.
      {B, kUncertain, "2026-12-10T06:05:00Z", "", "write"},
      // Its payload going out: open, no failure.
      {C, kUncertain, "2026-12-10T06:10:00Z", ""},
      // Cancelled by a person at the station before the payload.
      {D, kReleased, "2026-12-10T06:12:00Z", "2026-12-10T06:12:30Z", "cancelled"},
      // Left open by a process that ended; a person found it gone.
      {.mac = E,
       .result = kVoid,
       .started = "2026-12-10T06:20:00Z",
       .ended = "2026-12-10T06:40:00Z",
       .message = "settled: not on the bench"},
      {F, kDone, "2026-12-10T06:30:00Z", "2026-12-10T06:31:00Z"},
      // Dropped after the payload, then found holding its identity: one failure, one unit.
      {.mac = G,
       .result = kDone,
       .started = "2026-12-10T06:45:00Z",
       .ended = "2026-12-10T06:50:00Z",
       .cause = "write",
       .message = "settled: holds it"},
      // Released by the station at start: its process had ended before the payload.
      {.mac = H,
       .result = kReleased,
       .started = "2026-12-10T06:50:00Z",
       .ended = "2026-12-10T06:55:00Z",
       .message = "settled: released at start"}},
     {.done = 2,
      .uncertain = 2,
      .voided = 1,
      .released = 3,
      .failures = 4,
      .open = 1,
      .toSettle = 1,
      .causes = {{"cancelled", 1}, {"connect", 1}, {"write", 2}},
      .median = 180,
      .slowest = 300,
      .perHour = 2},
     1},
    {"an allocated unit is open; rows that do not read are left out",
     "UTC",
     "2026-12-10T06:00:00Z",
     "2026-12-10T07:00:00Z",
     {{A, kAllocated, "2026-12-10T06:01:00Z", ""},
      {B, kDone, "garbage", "2026-12-10T06:02:00Z"},
      {C, kDone, "2026-12-10T06:01:00Z", "2026-12-10 06:02:00"}},
     {.open = 1, .toSettle = 1},
     1},
};

// Every case runs through the same checks. The totals must match the hand count, the bucket count
// must match hours, and the per-hour sums must match the totals.
TEST(ShiftReport, FiguresMatchAHandCount) {
    for (const FigureCase& c : kFigureCases) {
        // Adds the case's name to each failure message, because all cases share this one test.
        SCOPED_TRACE(c.name);
        // The zone is set before the report is built and restored at the end of each pass of the
        // loop, so one case's zone never leaks into the next.
        const TimeZone zone(c.zone);
        const ShiftReport r = Build(c.rows, c.since, c.until);
        ExpectFigures(r.total, c.expected);
        EXPECT_EQ(r.hours.size(), c.hours);
        // Per-hour done and failure counts must add up to the totals. A row counted in no bucket,
        // or in two, breaks this.
        std::uint64_t done = 0, failures = 0;
        for (const HourCount& h : r.hours) {
            done += h.done;
            failures += h.failures;
        }
        EXPECT_EQ(done, c.expected.done);
        EXPECT_EQ(failures, c.expected.failures);
    }
}

// Rows are given positionally as mac, result, started, ended, cause, station, port. An allocated
// row and an uncertain row with no cause are both open. With the default stillWorking, the figure
// cases count every open row as also to settle.
TEST(ShiftReport, AnOpenRowIsWorkingWhileAProcessCanEndItElseToSettle) {
    const TimeZone utc("UTC");
    const std::vector<HandRow> rows = {
        {A, kAllocated, "2026-12-10T06:01:00Z", "", "", "s1", "p1"},
        {B, kUncertain, "2026-12-10T06:02:00Z", "", "", "s1", "p2"},
        {C, kUncertain, "2026-12-10T06:03:00Z", "", "", "s1", "p3"},
    };
    // Says for each open row whether a process can still end it. Only the row on p3 gets false, so
    // only C becomes to settle.
    const auto onLivePorts = [](const ledger::UnitRecord& u) { return u.port != "p3"; };
    const ShiftReport r =
        Build(rows, "2026-12-10T06:00:00Z", "2026-12-10T07:00:00Z", {}, onLivePorts);
    // A, B and C are open, and only B and C are uncertain. Only C is to settle.
    ExpectFigures(r.total, {.uncertain = 2, .open = 3, .toSettle = 1});
    ASSERT_EQ(r.ports.size(), 3u);
    // Ports are listed in the order p1, p2, p3, so index 2 is C's port p3.
    EXPECT_EQ(r.ports[2].figures.toSettle, 1u);
    EXPECT_EQ(r.ports[0].figures.toSettle + r.ports[1].figures.toSettle, 0u);
}

// The local start label of each hourly bucket, in report order.
std::vector<std::string> Labels(const ShiftReport& r) {
    std::vector<std::string> labels;
    for (const HourCount& h : r.hours) labels.push_back(h.label);
    return labels;
}

// Units done and failures of each hour.
using HourCounts = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Pairs each bucket's done count with its failure count, so one comparison checks a whole shift.
HourCounts Counts(const ShiftReport& r) {
    HourCounts counts;
    for (const HourCount& h : r.hours) counts.emplace_back(h.done, h.failures);
    return counts;
}

// The window is 01:00+02:00 (23:00Z) to 04:00+01:00 (03:00Z), which is four real hours. The
// repeated local hour 02:00 appears twice, first with +02:00 (00:00Z to 01:00Z) and then with
// +01:00 (01:00Z to 02:00Z). A ends at 00:30Z and falls in the second bucket. B (done) and C
// (failed) end at 01:30Z and 01:40Z and fall in the third.
TEST(ShiftReport, TheHourTheClocksGoBackIsTwoBucketsWithTwoOffsets) {
    const TimeZone berlin("Europe/Berlin");
    const ShiftReport r = Build({{A, kDone, "2026-10-25T00:29:00Z", "2026-10-25T00:30:00Z"},
                                 {B, kDone, "2026-10-25T01:29:00Z", "2026-10-25T01:30:00Z"},
                                 {C, kFailed, "2026-10-25T01:39:00Z", "2026-10-25T01:40:00Z"}},
                                "2026-10-25T01:00:00+02:00", "2026-10-25T04:00:00+01:00");
    EXPECT_THAT(Labels(r), ElementsAre("2026-10-25T01:00:00+02:00", "2026-10-25T02:00:00+02:00",
                                       "2026-10-25T02:00:00+01:00", "2026-10-25T03:00:00+01:00"));
    // Neither failure figures nor causes are checked here, only where each row's end lands.
    EXPECT_EQ(Counts(r), (HourCounts{{0, 0}, {1, 0}, {1, 1}, {0, 0}}));
}

// The window is 00:00+01:00 (23:00Z) to 05:00+02:00 (03:00Z), which is four real hours. Local time
// skips from 02:00 to 03:00, so no bucket is labelled 02:00. The bucket after 01:00+01:00 starts
// at 03:00+02:00, which is 01:00Z. A ends at 00:30Z and falls in the second bucket, B ends at
// 01:30Z and falls in the third.
TEST(ShiftReport, TheHourTheClocksGoForwardIsNeverShown) {
    const TimeZone berlin("Europe/Berlin");
    const ShiftReport r = Build({{A, kDone, "2026-03-29T00:29:00Z", "2026-03-29T00:30:00Z"},
                                 {B, kDone, "2026-03-29T01:29:00Z", "2026-03-29T01:30:00Z"}},
                                "2026-03-29T00:00:00+01:00", "2026-03-29T05:00:00+02:00");
    EXPECT_THAT(Labels(r), ElementsAre("2026-03-29T00:00:00+01:00", "2026-03-29T01:00:00+01:00",
                                       "2026-03-29T03:00:00+02:00", "2026-03-29T04:00:00+02:00"));
    EXPECT_EQ(Counts(r), (HourCounts{{0, 0}, {1, 0}, {1, 0}, {0, 0}}));
}

TEST(ShiftReport, HoursStartOnTheLocalHourBeforeTheWindowAndCountOnlyItsRows) {
    const TimeZone kolkata("Asia/Kolkata");
    // 12:00+05:30 is 06:30Z: the local hours start at half past the UTC hour. A ends at
    // 12:10, in the first hour but before the window; B at 12:30; C at the window's end.
    const ShiftReport r = Build({{A, kDone, "2026-12-10T06:39:00Z", "2026-12-10T06:40:00Z"},
                                 {B, kDone, "2026-12-10T06:59:00Z", "2026-12-10T07:00:00Z"},
                                 {C, kDone, "2026-12-10T08:14:00Z", "2026-12-10T08:15:00Z"}},
                                "2026-12-10T12:15:00+05:30", "2026-12-10T13:45:00+05:30");
    // The first bucket starts at 12:00 local, before since (12:15). It still counts only rows that
    // end inside the window, so it holds B and not A.
    EXPECT_THAT(Labels(r), ElementsAre("2026-12-10T12:00:00+05:30", "2026-12-10T13:00:00+05:30"));
    EXPECT_EQ(Counts(r), (HourCounts{{1, 0}, {0, 0}}));
    // The rate divides by the window's length (1.5 hours), not by the two buckets it spans: 1 /
    // 1.5.
    EXPECT_DOUBLE_EQ(r.total.unitsPerHour, 1 / 1.5);
}

// Station s1 has rows on ports p1 and p2, and C fails once on p2 before it is done. Station s2's
// rows carry no port. The window is two hours, so each rate is done divided by 2.
const std::vector<HandRow> kTwoStations = {
    {A, kDone, "2026-12-10T06:00:00Z", "2026-12-10T06:00:30Z", "", "s1", "p1"},
    {B, kDone, "2026-12-10T06:10:00Z", "2026-12-10T06:10:50Z", "", "s1", "p1"},
    {C, kFailed, "2026-12-10T06:20:00Z", "2026-12-10T06:20:05Z", "connect", "s1", "p2"},
    {C, kDone, "2026-12-10T06:21:00Z", "2026-12-10T06:22:00Z", "", "s1", "p2"},
    {D, kDone, "2026-12-10T06:30:00Z", "2026-12-10T06:32:00Z", "", "s2"},
    {E, kUncertain, "2026-12-10T06:40:00Z", "", "write", "s2"},
};

TEST(ShiftReport, SplitsByStationAndByTheStationsPorts) {
    const TimeZone utc("UTC");
    const ShiftReport r = Build(kTwoStations, "2026-12-10T06:00:00Z", "2026-12-10T08:00:00Z");
    // The done times are A 30 s, B 50 s, C 60 s and D 120 s. Their sorted middle two, 50 and 60,
    // give a median of 55. The slowest is 120 and the rate is 4 / 2.
    ExpectFigures(r.total, {.done = 4,
                            .uncertain = 1,
                            .failures = 2,
                            .causes = {{"connect", 1}, {"write", 1}},
                            .median = 55,
                            .slowest = 120,
                            .perHour = 2});
    ASSERT_EQ(r.stations.size(), 2u);
    EXPECT_EQ(r.stations[0].station, "s1");
    // s1 holds A, B and C (30, 50 and 60 s), which gives median 50, slowest 60 and a rate of 3 /
    // 2. C's earlier failed row is its one failure.
    ExpectFigures(r.stations[0].figures, {.done = 3,
                                          .failures = 1,
                                          .causes = {{"connect", 1}},
                                          .median = 50,
                                          .slowest = 60,
                                          .perHour = 1.5});
    EXPECT_EQ(r.stations[1].station, "s2");
    // s2 holds D (120 s) and the uncertain E, whose cause write counts as a failure.
    ExpectFigures(r.stations[1].figures, {.done = 1,
                                          .uncertain = 1,
                                          .failures = 1,
                                          .causes = {{"write", 1}},
                                          .median = 120,
                                          .slowest = 120,
                                          .perHour = 0.5});
    // s2's rows were made without a port: no port of s2 is listed.
    ASSERT_EQ(r.ports.size(), 2u);
    EXPECT_EQ(r.ports[0].station + "/" + r.ports[0].port, "s1/p1");
    // p1 holds A and B: the mean of 30 and 50 is 40, and 2 units over 2 hours gives 1 per hour.
    ExpectFigures(r.ports[0].figures, {.done = 2, .median = 40, .slowest = 50, .perHour = 1});
    EXPECT_EQ(r.ports[1].station + "/" + r.ports[1].port, "s1/p2");
    ExpectFigures(r.ports[1].figures, {.done = 1,
                                       .failures = 1,
                                       .causes = {{"connect", 1}},
                                       .median = 60,
                                       .slowest = 60,
                                       .perHour = 0.5});
}

TEST(ShiftReport, OneStationCountsOnlyItsRows) {
    const TimeZone utc("UTC");
    // With a station given, the totals, the station list and the port list count only that
    // station's rows.
    const ShiftReport r = Build(kTwoStations, "2026-12-10T06:00:00Z", "2026-12-10T08:00:00Z", "s2");
    EXPECT_EQ(r.station, "s2");
    ExpectFigures(r.total, {.done = 1,
                            .uncertain = 1,
                            .failures = 1,
                            .causes = {{"write", 1}},
                            .median = 120,
                            .slowest = 120,
                            .perHour = 0.5});
    ASSERT_EQ(r.stations.size(), 1u);
    EXPECT_EQ(r.stations[0].station, "s2");
    // s2's rows carry no port, so filtering to s2 leaves no port to list.
    EXPECT_TRUE(r.ports.empty());
}

}  // namespace
}  // namespace imgdl::report
