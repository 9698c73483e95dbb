// Whose open row is still being written: only a running process of this machine's boot,
// this one included, can still end it.
#include "station/LeftBehind.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "common/ThisBoot.h"

namespace imgdl::station {
namespace {

std::int64_t PidMax() {
    std::ifstream in("/proc/sys/kernel/pid_max");
    std::int64_t max = 4194304;
    in >> max;
    return max;  // one past the largest pid the system gives
}

TEST(LeftBehind, AnOpenRowIsWorkedOnOnlyByARunningProcessOfThisBoot) {
    const struct {
        const char* name;
        std::int64_t pid;
        std::string bootId;
        bool running;
    } cases[] = {
        {"this process", ::getpid(), BootId(), true},
        {"this pid in another boot", ::getpid(), "another-boot", false},
        {"an unknown process (older programs)", 0, BootId(), false},
        {"no boot recorded", ::getpid(), "", false},
        {"a process of another program", 1, BootId(), false},
        {"a process that is gone", PidMax(), BootId(), false},
    };
    for (const auto& c : cases) {
        ledger::UnitRecord row;
        row.result = ledger::UnitResult::Uncertain;
        row.pid = c.pid;
        row.bootId = c.bootId;
        EXPECT_EQ(MadeByRunningProcess(row), c.running) << c.name;
    }
}

}  // namespace
}  // namespace imgdl::station
