// Paths a file names for itself: read from its folder, written relative to it only where
// they lie below it, and every path written reads back as the same place.
#include <gtest/gtest.h>

#include "common/FolderPaths.h"

namespace imgdl {
namespace {

TEST(FolderPaths, ReadFromTheFilesFolder) {
    const struct {
        const char* value;
        const char* read;
    } cases[] = {
        {"fw.bin", "/line/bench/fw.bin"},
        {"./fw/../fw.bin", "/line/bench/fw.bin"},
        {"../shared/fw.bin", "/line/shared/fw.bin"},
        {"/srv/fw.bin", "/srv/fw.bin"},
        {"labels/", "/line/bench/labels"},
        {".", "/line/bench"},
        {"Line #2/fw.bin", "/line/bench/Line #2/fw.bin"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PathInFolder(c.value, "/line/bench"), c.read) << c.value;
}

TEST(FolderPaths, RelativeOnlyBelowTheFolderAndReadBackTheSame) {
    const struct {
        const char* target;
        const char* written;
    } cases[] = {
        {"/line/bench/fw.bin", "fw.bin"},
        {"/line/bench/fw/x.bin", "fw/x.bin"},
        {"/line/bench", "."},
        {"/line/bench/..x", "..x"},
        {"/line/benchmark/fw.bin", "/line/benchmark/fw.bin"},
        {"/line/fw.bin", "/line/fw.bin"},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathForFolder(c.target, "/line/bench"), c.written) << c.target;
        EXPECT_EQ(PathInFolder(c.written, "/line/bench"), c.target) << c.target;
    }
    EXPECT_EQ(PathForFolder("/line/bench/fw.bin", "/line/bench/"), "fw.bin");
}

TEST(FolderPaths, ARelativeFilesFolderIsTheWorkingFolders) {
    EXPECT_EQ(FolderOfFile("/line/bench/x.station"), "/line/bench");
    EXPECT_EQ(FolderOfFile("x.station"), std::filesystem::current_path());
    EXPECT_EQ(FolderOfFile("sub/../x.station"), std::filesystem::current_path());
    EXPECT_EQ(FolderOfFile(""), std::filesystem::current_path());  // a file not named yet
}

}  // namespace
}  // namespace imgdl
