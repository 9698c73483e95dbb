// When a lost connection may be tried again.
#include <gtest/gtest.h>

#include "ledger/Backoff.h"

namespace imgdl::ledger {
namespace {

using namespace std::chrono_literals;

TEST(Backoff, DoublesUpToItsLongestAndStartsAgainAfterASuccess) {
    Backoff backoff;
    const auto t0 = Backoff::Clock::now();
    EXPECT_TRUE(backoff.due(t0));
    auto now = t0;
    for (const auto delay : {500ms, 1000ms, 2000ms, 4000ms, 8000ms, 8000ms}) {
        SCOPED_TRACE(delay.count());
        backoff.failed(now);
        EXPECT_FALSE(backoff.due(now + delay - 1ms));
        EXPECT_EQ(backoff.left(now + 100ms), delay - 100ms);
        now += delay;
        EXPECT_TRUE(backoff.due(now));
        EXPECT_EQ(backoff.left(now), 0ms);
    }
    backoff.succeeded();
    EXPECT_TRUE(backoff.due(now));
    backoff.failed(now);
    EXPECT_FALSE(backoff.due(now + 499ms));
    EXPECT_TRUE(backoff.due(now + 500ms));
}

}  // namespace
}  // namespace imgdl::ledger
