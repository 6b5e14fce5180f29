// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "run/timing.h"

namespace debloker {
namespace {

// A carry can run through all three fields: 09:59:59.99 becomes 60 seconds, then 60 minutes, then
// hour 10. It stops at the hour, so half a second before midnight reads 24:00:00, not 00:00:00.
TEST(TimeStamp, RoundsSecondsByHundredthsAndCarries) {
  struct Case {
    TimeOfDay time;
    const char* expected;
  };
  const Case cases[] = {
      {{9, 15, 2, 0}, "09:15:02"},
      {{9, 15, 2, 49}, "09:15:02"},
      {{9, 15, 2, 50}, "09:15:03"},
      {{9, 15, 59, 50}, "09:16:00"},
      {{9, 59, 59, 99}, "10:00:00"},
      {{0, 0, 0, 0}, "00:00:00"},
      {{23, 59, 59, 49}, "23:59:59"},
      {{23, 59, 59, 50}, "24:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeStamp(c.time), c.expected) << c.expected;
  }
}

TEST(SecondsSinceMidnight, CountsHundredths) {
  EXPECT_FLOAT_EQ(SecondsSinceMidnight({0, 0, 0, 0}), 0.0f);
  // 1:02:03.45 is 372,345 hundredths. The comparison allows a few float steps, as hundredths have
  // no exact binary form.
  EXPECT_FLOAT_EQ(SecondsSinceMidnight({1, 2, 3, 45}), 3723.45f);
  EXPECT_FLOAT_EQ(SecondsSinceMidnight({23, 59, 59, 99}), 86399.99f);
}

TEST(ElapsedMinutes, RoundsToWholeSecondsHalvesToEvenThenTruncates) {
  struct Case {
    TimeOfDay start;
    TimeOfDay end;
    int minutes;
  };
  // Rounding comes before the division: cutting 119.5 s to 119 would give 1 minute, not 2. Across
  // midnight, 180 - 86,280 is -86,100, and adding a day's 86,400 leaves 300 s, or 5 minutes.
  const Case cases[] = {
      {{10, 0, 0, 0}, {10, 0, 59, 40}, 0},    // 59.4 s
      {{10, 0, 0, 0}, {10, 1, 58, 50}, 1},    // 118.5 s rounds to 118
      {{10, 0, 0, 0}, {10, 1, 59, 50}, 2},    // 119.5 s rounds to 120
      {{10, 0, 0, 0}, {10, 2, 30, 0}, 2},     // 150 s
      {{10, 0, 0, 0}, {10, 0, 0, 0}, 0},
      {{23, 58, 0, 0}, {0, 3, 0, 0}, 5},      // across midnight
      {{23, 59, 59, 0}, {0, 0, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ElapsedMinutes(SecondsSinceMidnight(c.start), SecondsSinceMidnight(c.end)),
              c.minutes)
        << c.end.hours << ":" << c.end.minutes << ":" << c.end.seconds << "." << c.end.hundredths;
  }
}

}  // namespace
}  // namespace debloker
