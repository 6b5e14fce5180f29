// SPDX-License-Identifier: Apache-2.0
// The run's time stamps: the clock's reading as the report lines show it, and the elapsed time
// of the closing report. Pure: they compute from readings and read no clock themselves.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace debloker {

// hh:mm:ss with the seconds rounded by the hundredths (the hour may read 24 just before midnight).
std::string TimeStamp(const TimeOfDay& time);
// ((h * 60 + m) * 60 + s) * 100 + hundredths, divided by 100, as a single-precision value.
float SecondsSinceMidnight(const TimeOfDay& time);
// Whole minutes between two readings: the difference rounded to whole seconds (halves to even),
// divided by 60 truncating. A run that passes midnight counts its true length.
std::int32_t ElapsedMinutes(float start, float now);

}  // namespace debloker
