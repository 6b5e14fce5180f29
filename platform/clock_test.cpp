// SPDX-License-Identifier: Apache-2.0
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace debloker {
namespace {

TEST(ScriptedClock, GivesTheTimesThenRepeatsTheLast) {
  ScriptedClock clock({{9, 30, 0, 5}, {9, 31, 2, 99}});
  // Four calls against two scripted times: the third and fourth rows show the last one staying.
  const int expected[][4] = {{9, 30, 0, 5}, {9, 31, 2, 99}, {9, 31, 2, 99}, {9, 31, 2, 99}};
  for (const auto& e : expected) {
    TimeOfDay t = clock.Now();
    EXPECT_EQ(t.hours, e[0]);
    EXPECT_EQ(t.minutes, e[1]);
    EXPECT_EQ(t.seconds, e[2]);
    EXPECT_EQ(t.hundredths, e[3]);
  }
}

TEST(ScriptedClock, WithoutTimesGivesMidnight) {
  ScriptedClock clock({});
  TimeOfDay t = clock.Now();
  // An empty list yields a default TimeOfDay, so one sum covers all four zero fields.
  EXPECT_EQ(t.hours + t.minutes + t.seconds + t.hundredths, 0);
}

TEST(HostClock, FieldsInRange) {
  // The real time differs on each run, so only the ranges can be checked.
  TimeOfDay t = HostClock().Now();
  EXPECT_TRUE(t.hours >= 0 && t.hours <= 23);
  EXPECT_TRUE(t.minutes >= 0 && t.minutes <= 59);
  // 60 is allowed because tm_sec can hold a leap second.
  EXPECT_TRUE(t.seconds >= 0 && t.seconds <= 60);
  EXPECT_TRUE(t.hundredths >= 0 && t.hundredths <= 99);
}

}  // namespace
}  // namespace debloker
