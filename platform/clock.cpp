// SPDX-License-Identifier: Apache-2.0
#include "platform/clock.h"

#include <ctime>

namespace debloker {

TimeOfDay HostClock::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A hundredth is 10,000,000 ns; the division truncates, so 999,999,999 ns gives 99 and not 100.
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(now.tv_nsec / 10'000'000)};
}

TimeOfDay ScriptedClock::Now() {
  TimeOfDay time = times_.empty() ? TimeOfDay{} : times_.front();
  // The last time stays queued, so later calls still find it.
  if (times_.size() > 1) times_.pop_front();
  return time;
}

}  // namespace debloker
