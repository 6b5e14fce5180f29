// SPDX-License-Identifier: Apache-2.0
// The time of day, as the PC's clock gives it: hours, minutes, seconds and hundredths.
#pragma once

#include <deque>

namespace debloker {

struct TimeOfDay {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay Now() = 0;
};

// The host's local time of day; hundredths from the sub-second part.
class HostClock final : public Clock {
 public:
  TimeOfDay Now() override;
};

// A clock for tests: gives the times in order and then repeats the last one.
class ScriptedClock final : public Clock {
 public:
  explicit ScriptedClock(std::deque<TimeOfDay> times) : times_(std::move(times)) {}
  TimeOfDay Now() override;

 private:
  std::deque<TimeOfDay> times_;
};

}  // namespace debloker
