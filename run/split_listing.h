// /SPLITS=N: the ranges of the input that its parts may be converted in (/RANGE=), each one
// starting where a record starts, listed on standard output as "START LENGTH" lines.
#pragma once

#include <string>
#include <vector>

#include "records/range_starts.h"

namespace debloker {

class Clock;
class Console;
class FileServices;
class FileTable;
struct RunSettings;

// The ranges of the open input (kInputFile) by the layout of the settings: whole blocks at fixed
// offsets; by descriptor words the walk of records/range_starts.h, whose fault is raised as the
// conversion raises it (kBadDescriptor).
std::vector<FileRange> SplitsOf(const RunSettings& settings, FileTable& files);

// The lines of the ranges: "START LENGTH", decimal, LF after each.
std::string SplitLines(const std::vector<FileRange>& ranges);

// Lists the ranges and ends the run (exit code 0). Without a layout on the command line the
// probe finds one first; the settings are then read again with its command's words, so the
// ranges are those of the command /INFO prints. A file the probe finds no layout of ends the run
// with exit code 255.
[[noreturn]] void ListSplits(RunSettings& settings, Console& console, FileTable& files,
                             FileServices& services, Clock& clock);

}  // namespace debloker
