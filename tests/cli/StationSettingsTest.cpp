// Every station setting from where a person gives it to a station file and back: an
// option (relative paths from the working folder) or an older file's line, saved as a
// station file in another folder and read again, gives the same set-up, or the save is
// refused with the setting named. Then the real imgdl station --save, run from one folder
// and read from another.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "Background.h"
#include "TestImage.h"
#include "station/StationSettings.h"
#include "support/TempDir.h"

namespace imgdl::test {
namespace {

using station::StationSetup;

constexpr const char* kWorkingFolder = "/line/a";
constexpr const char* kOldFile = "/line/old/x.station";
constexpr const char* kSaved = "/line/bench/id.station";

enum class From { Option, OldFile };

struct Case {
    const char* name;
    From from;
    const char* value;         // as given
    const char* line;          // the saved file's line for it; "": none; nullptr: refused
    const char* refusal = "";  // what the refusal says
};

constexpr const char* kSha = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";

using enum From;
const Case kCases[] = {
    {"port", Option, "p1=127.0.0.1:6000%lo", "port = p1=127.0.0.1:6000%lo"},
    {"port", OldFile, "p1=127.0.0.1 # bench 1", "port = p1=127.0.0.1:5000"},
    {"port", Option, "p1=127.0.0.1 #2", nullptr, "the address of p1: '127.0.0.1 #2' is not an"},
    {"recipe", Option, "app+identity", "recipe = app+identity"},
    {"recipe", Option, "apps", nullptr, "must be one of app|integrated|identity|app+identity"},
    {"image-version", OldFile, "4.12.7", "image-version = 4.12.7"},
    {"image", Option, "fw.bin", "image = /line/a/fw.bin"},
    {"image", Option, "../bench/fw/x.bin", "image = fw/x.bin"},
    {"image", OldFile, "fw.bin", "image = /line/old/fw.bin"},
    {"image", OldFile, "../bench/./fw.bin", "image = fw.bin"},
    {"image", Option, "../bench/Line #2/fw.bin", R"(image = "Line #2/fw.bin")"},
    {"image", OldFile, R"("Line #2/fw.bin" # quoted)", R"(image = "/line/old/Line #2/fw.bin")"},
    {"image", OldFile, "Line #2/fw.bin", "image = /line/old/Line"},
    {"image", Option, "trailing.bin ", R"(image = "/line/a/trailing.bin ")"},
    {"image", Option, R"(say"hi\.bin)", R"(image = "/line/a/say\"hi\\.bin")"},
    {"image", Option, "two\nlines.bin", nullptr, "image holds a control character"},
    {"ledger", Option, "led.sqlite", "ledger = /line/a/led.sqlite"},
    {"ledger", Option, "../bench/led.sqlite", "ledger = led.sqlite"},
    {"ledger", Option, "postgresql://station@db/line1", "ledger = postgresql://station@db/line1"},
    {"ledger", OldFile, "postgresql://station@db/line1#x",
     R"(ledger = "postgresql://station@db/line1#x")"},
    {"ledger", Option, "postgresql://station:secret@db/line1", nullptr, "~/.pgpass"},
    {"settle", Option, "0", "settle = 0"},
    {"settle", Option, "0.00", "settle = 0"},
    {"settle", OldFile, "0.000", "settle = 0"},
    {"settle", Option, "12345.678", "settle = 12345.678"},
    {"settle", Option, "12.120", "settle = 12.12"},
    {"settle", Option, "86400", "settle = 86400"},
    {"settle", Option, "0e0", nullptr, "--settle must be a number of seconds"},
    {"settle", Option, "0x10", nullptr, "--settle must be a number of seconds"},
    {"settle", OldFile, "0x10", nullptr, "settle must be a number of seconds"},
    {"settle", Option, "0.0005", nullptr, "--settle takes seconds with at most three decimals"},
    {"settle", OldFile, "12.1255", nullptr, "settle takes seconds with at most three decimals"},
    {"settle", Option, "86400.001", nullptr, "at most a day"},
    {"gone-after", Option, "0.001", "gone-after = 0.001"},
    {"gone-after", Option, "0", nullptr, "--gone-after must be a number of seconds above 0"},
    {"gone-after", OldFile, "0.0", nullptr, "gone-after must be a number of seconds above 0"},
    {"retries", Option, "0", "retries = 0"},
    {"retries", Option, "100", "retries = 100"},
    {"retries", Option, "500", nullptr, "--retries must be a whole number from 0 to 100"},
    {"retries", OldFile, "101", nullptr, "retries must be a whole number from 0 to 100"},
    {"retries", Option, "-1", nullptr, "from 0 to 100"},
    {"retries", Option, "0x10", nullptr, "from 0 to 100"},
    {"connect-timeout", Option, "0.4", "connect-timeout = 0.4"},
    {"connect-timeout", Option, "0", nullptr, "above 0"},
    {"ack-timeout", Option, "5", "ack-timeout = 5"},
    // The first answer's own default, now every answer's.
    {"ack-timeout", Option, "60", "ack-timeout = 60"},
    {"write-timeout", Option, "1.5", "write-timeout = 1.5"},
    {"ledger-timeout", Option, "2", "ledger-timeout = 2"},
    {"label-folder", Option, ".", "label-folder = /line/a"},
    {"label-folder", Option, "../bench/", "label-folder = ."},
    {"label-print", Option, "Line #2", R"(label-print = "Line #2")"},
    {"label-print", Option, " padded ", R"(label-print = " padded ")"},
    {"label-print", Option, "bench\nport = p2=127.0.0.1", nullptr,
     "label-print holds a control character"},
    {"label-print", Option, "tab\there", nullptr, "label-print holds a control character"},
    {"label-print", OldFile, R"("a\"b\\c")", R"(label-print = "a\"b\\c")"},
    {"label-print", OldFile, R"("a\nb")", nullptr, "only escapes"},
    {"label-print", OldFile, R"("open)", nullptr, "no closing quote"},
    {"label-print", OldFile, R"("a" b)", nullptr, "only a comment may follow"},
    {"label-layout", Option, "missing.layout", nullptr, "/line/a/missing.layout"},
    {"image-sha256", OldFile, kSha,
     "image-sha256 = 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
    {"image-sha256", OldFile, "1234", nullptr, "image-sha256 must be 64 hex digits"},
    {"once", Option, "3", ""},
    {"once", Option, "0", nullptr, "--once must be a whole number from 1"},
    {"json", Option, "", ""},
    {"provision-present", Option, "", ""},
    {"save", Option, "other.station", ""},
};

// What the case gives: a set-up, or why it is refused and for which setting.
Result<StationSetup, station::SettingError> Given(const Case& c) {
    const station::StationSetting& setting = *station::FindSetting(c.name);
    StationSetup setup;
    if (c.from == From::Option) {
        if (auto read = station::ReadSetting(setting, setup, c.value, {kWorkingFolder, false});
            !read.ok())
            return read.error();
        return setup;
    }
    auto read = station::ParseStationFile(std::string(c.name) + " = " + c.value + "\n", kOldFile);
    if (!read.ok()) return station::SettingError{read.error().key, read.error().message};
    setup.file = std::move(read).value();
    return setup;
}

// The saved text, or why the save is refused.
Result<std::string, station::SettingError> Saved(const StationSetup& given) {
    auto text = station::FormatStationFile(given.file, kSaved);
    if (!text.ok()) return station::SettingError{text.error().key, text.error().message};
    return std::move(text).value();
}

void ExpectRefused(const Case& c, const station::SettingError& e) {
    EXPECT_EQ(c.line, nullptr) << "refused: " << e.message;
    EXPECT_EQ(e.key, c.name);
    EXPECT_THAT(e.message, testing::HasSubstr(c.refusal));
}

void ExpectLine(const Case& c, const std::string& text) {
    if (std::string(c.line).empty())
        EXPECT_THAT(text, testing::Not(testing::HasSubstr("\n" + std::string(c.name) + " =")));
    else
        EXPECT_THAT(text, testing::HasSubstr("\n" + std::string(c.line) + "\n"));
}

TEST(StationSettingsRoundTrip, GivenSavedAndReadFromAnotherFolderIsTheSameOrRefused) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " '" + c.value + "'");
        const auto given = Given(c);
        if (!given.ok()) {
            ExpectRefused(c, given.error());
            continue;
        }
        const StationSetup& setup = given.value();
        const auto saved = Saved(setup);
        if (!saved.ok()) {
            ExpectRefused(c, saved.error());
            continue;
        }
        ASSERT_NE(c.line, nullptr) << saved.value();
        const std::string& text = saved.value();
        ExpectLine(c, text);
        auto again = station::ParseStationFile(text, kSaved);
        ASSERT_TRUE(again.ok()) << again.error().text() << "\n" << text;
        StationSetup read;
        read.file = std::move(again).value();
        for (const station::StationSetting& setting : station::StationSettings()) {
            if (setting.inFile()) {
                EXPECT_TRUE(station::SameValue(setting.kind, setup, read)) << setting.name;
            }
        }
    }
}

TEST(StationSettingsRoundTrip, EverySettingHasItsCases) {
    for (const station::StationSetting& setting : station::StationSettings()) {
        const auto cases = std::count_if(std::begin(kCases), std::end(kCases),
                                         [&](const Case& c) { return c.name == setting.name; });
        EXPECT_GT(cases, 0) << setting.name;
    }
}

// imgdl station run in a folder of the test's own.
class StationSave : public testing::Test {
  protected:
    struct Run {
        int exit;
        std::string out, err;
    };
    Run imgdlIn(const std::string& folder, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/env", "-C", dir.file(folder), IMGDL_PROGRAM,
                                         "station"};
        argv.insert(argv.end(), args.begin(), args.end());
        Background run(argv, dir.file("imgdl.out"), dir.file("imgdl.err"));
        const int exit = run.wait(std::chrono::seconds(30));
        return {exit, ReadText(dir.file("imgdl.out")), ReadText(dir.file("imgdl.err"))};
    }
    station::StationFile read(const std::string& name) {
        auto read = station::ReadStationFile(dir.file(name));
        if (!read.ok()) {
            ADD_FAILURE() << read.error().text();
            return {};
        }
        return std::move(read).value();
    }
    TempDir dir;
};

TEST_F(StationSave, AFileSavedInOneFolderReadsTheSameFromAnother) {
    for (const char* folder : {"a/Line #2", "a/labels", "bench", "c", "out"})
        std::filesystem::create_directories(dir.file(folder));
    testimage::WriteFile(dir.file("a/Line #2/fw.bin"), testimage::BuildIntegratedImage({}));
    std::ofstream(dir.file("a/label.layout")) << "width = 50\n";
    const Run saved =
        imgdlIn("a", {"--recipe",       "integrated", "--image",        "Line #2/fw.bin",
                      "--ledger",       "led.sqlite", "--port",         "p=127.0.0.1:9",
                      "--label-folder", "labels",     "--label-layout", "label.layout",
                      "--label-print",  " Line #2 ",  "--settle",       "0.125",
                      "--gone-after",   "12345.678",  "--retries",      "100",
                      "--ack-timeout",  "5",          "--save",         "../bench/id.station"});
    ASSERT_EQ(saved.exit, 0) << saved.err;
    EXPECT_THAT(ReadText(dir.file("bench/id.station")),
                testing::HasSubstr("\nimage = \"" + dir.file("a/Line #2/fw.bin") + "\"\n"));
    const Run again = imgdlIn("c", {"../bench/id.station", "--save", "../out/again.station"});
    ASSERT_EQ(again.exit, 0) << again.err;

    const station::StationFile first = read("bench/id.station"), second = read("out/again.station");
    const station::StationConfig& c = first.config;
    EXPECT_EQ(c.image, dir.file("a/Line #2/fw.bin"));
    EXPECT_EQ(c.ledger, dir.file("a/led.sqlite"));
    EXPECT_EQ(c.labels.folder, dir.file("a/labels"));
    EXPECT_EQ(first.labelLayout, dir.file("a/label.layout"));
    EXPECT_EQ(c.labels.layout.widthMm, 50);
    EXPECT_EQ(c.labels.printer, " Line #2 ");
    EXPECT_EQ(c.settle, std::chrono::milliseconds(125));
    EXPECT_EQ(c.goneAfter, std::chrono::milliseconds(12'345'678));
    EXPECT_EQ(c.retries, 100);
    EXPECT_EQ(c.timeouts.writtenAck, std::chrono::seconds(5));
    EXPECT_EQ(first.imageSha256.size(), 64u);
    StationSetup a, b;
    a.file = first;
    b.file = second;
    for (const station::StationSetting& setting : station::StationSettings())
        EXPECT_TRUE(station::SameValue(setting.kind, a, b)) << setting.name;
}

TEST_F(StationSave, WhatAFileCannotHoldIsRefusedAndNothingWritten) {
    const struct {
        std::vector<std::string> args;
        int exit;
        const char* message;
    } cases[] = {
        {{"--label-print", "bench\nport = p2=127.0.0.1"}, 2, "label-print holds a control"},
        {{"--ledger", "postgresql://station:secret@db/line1"}, 2, "keep it in ~/.pgpass"},
        {{"--retries", "500"}, 1, "--retries must be a whole number from 0 to 100"},
        {{"--settle", "0x10"}, 1, "--settle must be a number of seconds"},
        {{"--settle", "0.0005"}, 1, "--settle takes seconds with at most three decimals"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--recipe",      "identity", "--port",
                                         "p=127.0.0.1:9", "--save",   "id.station"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Run run = imgdlIn(".", args);
        EXPECT_EQ(run.exit, c.exit) << c.message;
        EXPECT_THAT(run.err, testing::HasSubstr(c.message));
        EXPECT_THAT(run.err, testing::Not(testing::HasSubstr("secret")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("id.station"))) << c.message;
    }
}

}  // namespace
}  // namespace imgdl::test
