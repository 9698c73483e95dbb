// Writing into a folder others share: whatever another user planted under the name (a
// link to a file of ours, a FIFO that would hold the writer, a folder), the file is
// refused or written whole, never through the link, never waited on, and a write that
// fails midway leaves the old file and no temporary file. A file a person chose in a
// dialog is instead saved through its link (more in the PTZ tests).
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/WriteFileWhole.h"
#include "support/Fifo.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace imgdl {
namespace {

namespace fs = std::filesystem;

const std::string kNew = "new contents\n";
const std::string kOld = "old contents\n";

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool HasControlByte(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

class WriteFileWholeTest : public testing::Test {
  protected:
    fs::path at(const std::string& name) const { return dir_.path() / name; }
    // Written, or refused, within a bound: a writer that waits on a FIFO fails the test.
    WriteResult write(const fs::path& path, WritePolicy policy) {
        return test::WithoutBlocking<WriteResult>(
            path, [&] { return WriteFileWhole(path, kNew, policy); });
    }

    test::TempDir dir_;
};

TEST_F(WriteFileWholeTest, WhatStandsUnderTheNameDecides) {
    const struct {
        const char* planted;
        std::function<void(const fs::path& name, const fs::path& victim)> plant;
        WritePolicy policy;
        std::optional<WriteRefusal> refusal;  // nothing: written
        std::vector<std::string> entries;     // the folder afterwards
        std::string victim;                   // what the victim holds afterwards
    } cases[] = {
        {"nothing", [](auto&, auto&) {}, WritePolicy::SharedFolder, {}, {"chart", "victim"}, kOld},
        {"a regular file",
         [](auto& name, auto&) { Write(name, kOld); },
         WritePolicy::SharedFolder,
         {},
         {"chart", "victim"},
         kOld},
        {"a link to another file",
         [](auto& name, auto& victim) { fs::create_symlink(victim, name); },
         WritePolicy::SharedFolder,
         WriteRefusal::Link,
         {"chart", "victim"},
         kOld},
        {"a link to no file yet",
         [](auto& name, auto& victim) {
             fs::remove(victim);
             fs::create_symlink(victim, name);
         },
         WritePolicy::SharedFolder,
         WriteRefusal::Link,
         {"chart"},
         ""},
        {"a FIFO",
         [](auto& name, auto&) { test::MakeFifo(name); },
         WritePolicy::SharedFolder,
         WriteRefusal::NotRegularFile,
         {"chart", "victim"},
         kOld},
        {"a folder",
         [](auto& name, auto&) { fs::create_directory(name); },
         WritePolicy::SharedFolder,
         WriteRefusal::Folder,
         {"chart", "victim"},
         kOld},
        // A file a person picked: the link's file is what they meant.
        {"a link, chosen",
         [](auto& name, auto& victim) { fs::create_symlink(victim, name); },
         WritePolicy::ChosenFile,
         {},
         {"chart", "victim"},
         kNew},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        fs::remove_all(at("chart"));
        Write(at("victim"), kOld);
        c.plant(at("chart"), at("victim"));
        const bool wasLink = fs::is_symlink(at("chart"));
        const auto written = write(at("chart"), c.policy);
        EXPECT_EQ(written.ok() ? std::nullopt : std::optional(written.error().refusal), c.refusal)
            << (written.ok() ? "written" : written.error().message);
        if (!written.ok()) {
            EXPECT_THAT(written.error().message, testing::StartsWith(at("chart").string() + ": "));
        }
        EXPECT_EQ(Entries(dir_.path()), c.entries);
        EXPECT_EQ(fs::is_symlink(at("chart")), wasLink);  // a link is never replaced either
        EXPECT_EQ(Read(at("victim")), c.victim);
        if (written.ok()) {
            EXPECT_EQ(Read(at("chart")), kNew);
        }
    }
}

TEST_F(WriteFileWholeTest, ANewFileIsForEveryoneToReadAReplacedOneKeepsItsBits) {
    ASSERT_TRUE(WriteFileWhole(at("new"), kNew, WritePolicy::SharedFolder).ok());
    EXPECT_EQ(ModeOf(at("new")), 0644u);
    Write(at("kept"), kOld);
    ::chmod(at("kept").c_str(), 0640);
    ASSERT_TRUE(WriteFileWhole(at("kept"), kNew, WritePolicy::SharedFolder).ok());
    EXPECT_EQ(ModeOf(at("kept")), 0640u);
    EXPECT_EQ(Read(at("kept")), kNew);
}

TEST_F(WriteFileWholeTest, AWriteThatFailsMidwayLeavesTheOldFileAndNoTemporaryOne) {
    Write(at("label.pdf"), kOld);
    const std::string big(64 * 1024, 'x');
    const WriteResult written = [&] {
        const test::FileSizeLimit limit(4096);
        return WriteFileWhole(at("label.pdf"), big, WritePolicy::SharedFolder);
    }();
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().refusal, WriteRefusal::SystemError);
    EXPECT_EQ(written.error().error, EFBIG);
    EXPECT_EQ(Read(at("label.pdf")), kOld);
    EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"label.pdf"});
}

TEST_F(WriteFileWholeTest, TheMessageIsOneLineWhateverThePathHolds) {
    const struct {
        fs::path path;
        WriteRefusal refusal;
    } cases[] = {
        {at("no\nsuch\x1b[2J folder") / "label.pdf", WriteRefusal::SystemError},
        {"", WriteRefusal::NoName},
        {at("folder") / "", WriteRefusal::NoName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto written = WriteFileWhole(c.path, kNew, WritePolicy::SharedFolder);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().refusal, c.refusal);
        EXPECT_FALSE(HasControlByte(written.error().message)) << written.error().message;
    }
    EXPECT_TRUE(fs::is_empty(dir_.path()));
}

}  // namespace
}  // namespace imgdl
