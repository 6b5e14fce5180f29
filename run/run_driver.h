// The run driver: the main routine from the banner to the closing report, the conversion of
// blocks into lines, and the time stamps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace debloker {

class Console;
class FileServices;
struct RunSettings;

// hh:mm:ss with the seconds rounded by the hundredths (the hour may read 24 just before midnight).
std::string TimeStamp(const TimeOfDay& time);
// ((h * 60 + m) * 60 + s) * 100 + hundredths, divided by 100, as a single-precision value.
float SecondsSinceMidnight(const TimeOfDay& time);
// Whole minutes between two readings: the difference rounded to whole seconds (halves to even),
// divided by 60 truncating. A run that passes midnight counts its true length.
std::int32_t ElapsedMinutes(float start, float now);

// The whole run; returns the exit code. Catches the run's end and its fatal errors.
int RunDebloker(Console& console, FileServices& services, Clock& clock,
                std::string_view commandTail);

}  // namespace debloker
