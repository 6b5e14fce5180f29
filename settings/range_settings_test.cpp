/*
 * Runs the two text readers, SplitsCount and RangeOf, over tables of good and refused texts;
 * neither needs settings, a console or a file.
 */
#include "settings/range_settings.h"

#include <gtest/gtest.h>

namespace debloker {
namespace {

// The last text means 16 but is refused for its nine characters.
TEST(RangeSettings, SplitsCountIsOneToTheMost) {
  const struct {
    const char* text;
    std::optional<int> count;
  } cases[] = {{"1", 1}, {"16", 16}, {"10000", 10000}, {"0", std::nullopt},
               {"10001", std::nullopt}, {"", std::nullopt}, {"8X", std::nullopt},
               {"-1", std::nullopt}, {"1E3", std::nullopt}, {"000000016", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(SplitsCount(c.text), c.count) << c.text;
}

// Eighteen digits are the most a number may have, so the start of eighteen nines is taken and
// 10^18, with nineteen digits, is not.
TEST(RangeSettings, RangeIsTwoDecimalNumbersWithALength) {
  const struct {
    const char* text;
    bool good;
    std::int64_t start, length;
  } cases[] = {{"0,27920", true, 0, 27920},
               {"2000000000000,1", true, 2000000000000, 1},
               {"999999999999999999,5", true, 999999999999999999, 5},
               {"0,0", false, 0, 0},
               {"0", false, 0, 0},
               {",5", false, 0, 0},
               {"5,", false, 0, 0},
               {"1,2,3", false, 0, 0},
               {"1 ,2", false, 0, 0},
               {"1000000000000000000,1", false, 0, 0},
               {"0x10,4", false, 0, 0}};
  for (const auto& c : cases) {
    const std::optional<ByteRange> range = RangeOf(c.text);
    // Leaves the test on a mismatch, so the lines below read a range only where one was expected
    // and found.
    ASSERT_EQ(range.has_value(), c.good) << c.text;
    if (!range) continue;
    EXPECT_EQ(range->start, c.start) << c.text;
    EXPECT_EQ(range->length, c.length) << c.text;
  }
}

}  // namespace
}  // namespace debloker
