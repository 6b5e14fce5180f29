// SPDX-License-Identifier: Apache-2.0
#include "run/timing.h"

#include <cmath>
#include <cstdio>

namespace debloker {

std::string TimeStamp(const TimeOfDay& time) {
  int seconds = time.seconds + (time.hundredths >= 50 ? 1 : 0);
  int minutes = time.minutes + seconds / 60;
  int hours = time.hours + minutes / 60;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours % 100, minutes % 60, seconds % 60);
  return text;
}

float SecondsSinceMidnight(const TimeOfDay& time) {
  const long hundredths =
      ((time.hours * 60L + time.minutes) * 60L + time.seconds) * 100L + time.hundredths;
  return static_cast<float>(hundredths) / 100.0f;
}

std::int32_t ElapsedMinutes(float start, float now) {
  double difference = static_cast<double>(now) - static_cast<double>(start);
  // The clock restarts at midnight; a run is never a day long, so a negative difference means
  // the run passed midnight.
  if (difference < 0) difference += 24.0 * 60 * 60;
  const double seconds = std::nearbyint(difference);  // halves to even in the default mode
  return static_cast<std::int32_t>(seconds) / 60;
}

}  // namespace debloker
