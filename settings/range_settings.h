// The settings phase of a file converted in parts: /SPLITS=N, which lists record-aligned ranges
// of the file, /RANGE=START,LENGTH, which converts the records that start in one of them, and
// /HEADER and /NOHEADER for the CSV header row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace debloker {

class Console;
class FileTable;
struct FurtherSwitches;
struct RunSettings;

// The most ranges /SPLITS= lists.
inline constexpr int kMostSplits = 10000;

// A range as /RANGE= gives it.
struct ByteRange {
  std::int64_t start = 0;
  std::int64_t length = 0;
};

// The count of /SPLITS=N: 1 to kMostSplits in decimal digits; nullopt otherwise.
std::optional<int> SplitsCount(std::string_view text);
// The range of /RANGE=START,LENGTH: two decimal numbers, LENGTH at least 1; nullopt otherwise.
std::optional<ByteRange> RangeOf(std::string_view text);

// Takes the words into the settings and refuses what does not go together: a count or a range
// it cannot read, /SPLITS= with /RANGE= or /INFO, /HEADER with /NOHEADER, either of them
// without a copybook. Before any file is opened.
void TakeRangeSwitches(RunSettings& settings, Console& console, FileTable& files,
                       const FurtherSwitches& found);

// Whether /SPLITS= is given without the words of a layout (LRECL, /VB, /VL, /RDW, /VBS): the
// probe then finds the layout.
bool SplitsNeedProbe(const RunSettings& settings);

// Once the input is open and its layout read: a stream refused for either word; with /RANGE= a
// start past the file's end, or at fixed offsets one that is no block's start (the blocks around
// it named), refused; the line that says what is listed or converted.
void CheckRange(const RunSettings& settings, Console& console, FileTable& files);

}  // namespace debloker
