#include <gtest/gtest.h>

#include "common/ElapsedText.h"

namespace imgdl {
namespace {

// One clock form on the terminal and on the cards, however long a unit takes.
TEST(FormatElapsed, ReadsAsOneClockForm) {
    const struct {
        long long seconds;
        const char* text;
    } cases[] = {{0, "0:00:00"},     {7, "0:00:07"},      {754, "0:12:34"},  {3723, "1:02:03"},
                 {4503, "1:15:03"},  {360000, "100:00:00"}, {-5, "0:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatElapsed(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
}

}  // namespace
}  // namespace imgdl
