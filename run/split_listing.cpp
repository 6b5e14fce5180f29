/*
 * Lists where the input can be cut into separately convertible ranges, then ends the run. If the
 * settings name no layout, the probe supplies one and the settings are rebuilt from its words.
 * Fixed layouts get their ranges by arithmetic on sizes, while descriptor layouts need a walk
 * through the input that offers record starts to a splitter.
 */
#include "run/split_listing.h"

#include <string_view>

#include "console/console.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/file_table.h"
#include "platform/process.h"
#include "probe/probe_input.h"
#include "probe/probe_report.h"
#include "run/timing.h"
#include "settings/descriptor_settings.h"
#include "settings/range_settings.h"
#include "settings/read_settings.h"
#include "settings/run_settings.h"

namespace debloker {
namespace {

// The reads of the walk, where they lie in the input, the run's reads not moved.
std::size_t ReadInput(FileTable& files, std::int64_t offset, char* to, std::size_t count) {
  std::size_t got = 0;
  if (const int error = files.ReadAt(kInputFile, offset, to, count, got); error != 0) {
    RaiseFatal(error);
  }
  return got;
}

// The settings read again with the words of the probe's command: the layout it found.
void TakeProbeLayout(RunSettings& settings, Console& console, FileTable& files,
                     FileServices& services) {
  const ProbeResult result = ProbeInput(settings, files, [](std::int64_t) {});
  // A text layout is refused here even when the probe's result converts.
  if (!Converts(result) || result.layout == ProbeLayout::kText) {
    console.PrintLine("Layout found:          none; /INFO tells what the file is");
    EndRun(255);
  }
  const std::string words = CommandWords(result);
  console.PrintLine("Layout found:          " + words);
  const int splits = settings.splits;
  std::vector<std::string_view> arguments{settings.inFileTyped};
  std::string tail = words + " /SPLITS=" + std::to_string(splits);
  // Cuts the tail at blanks. Doubled blanks give no empty argument, and the last word ends at the
  // tail's size, which also stops the loop.
  for (std::size_t at = 0; at < tail.size();) {
    std::size_t end = tail.find(' ', at);
    if (end == std::string::npos) end = tail.size();
    if (end > at) arguments.emplace_back(tail.data() + at, end - at);
    at = end + 1;
  }
  // The arguments are views that own nothing, so the first is pointed at a local copy before the
  // settings it came from are reset. Only this name, the probe's words and the split count reach
  // the second reading.
  const std::string inTyped = settings.inFileTyped;
  arguments.front() = inTyped;
  settings = RunSettings();
  ReadSettings(settings, console, files, services, JoinArguments(arguments));
}

}  // namespace

std::vector<FileRange> SplitsOf(const RunSettings& settings, FileTable& files) {
  if (!ReadsDescriptors(settings)) {
    return FixedSplits(settings.fileSize, settings.blksize, settings.splits);
  }
  RangeSplitter splitter(settings.fileSize, settings.splits);
  const std::optional<DescriptorFault> fault = WalkRangeStarts(
      DescriptorLayoutOf(settings), DescriptorLimitsOf(settings), RecordWordOf(settings),
      settings.fileSize,
      [&](std::int64_t offset, char* to, std::size_t count) {
        return ReadInput(files, offset, to, count);
      },
      [&](std::int64_t place) { splitter.Offer(place); });
  // Checked before the ranges are taken, so starts offered ahead of a fault never become a list.
  if (fault) RaiseFatalText(kBadDescriptor, FaultMessage(*fault));
  return splitter.Ranges();
}

// Ranges of 800 bytes at 0 and 400 at 800 give "0 800" and "800 400"; no ranges give an empty
// string.
std::string SplitLines(const std::vector<FileRange>& ranges) {
  std::string lines;
  for (const FileRange& range : ranges) {
    lines += std::to_string(range.start) + " " + std::to_string(range.length) + "\n";
  }
  return lines;
}

void ListSplits(RunSettings& settings, Console& console, FileTable& files,
                FileServices& services, Clock& clock) {
  if (SplitsNeedProbe(settings)) TakeProbeLayout(settings, console, files, services);
  console.PrintLine(TimeStamp(clock.Now()) + ": Begin");
  console.Show();
  const std::vector<FileRange> ranges = SplitsOf(settings, files);
  // Opened only once the ranges are known, so a fault in the walk comes before any of the list is
  // written.
  files.OpenOutput(kOutputFile, kStandardStreamName);
  files.Write(kOutputFile, SplitLines(ranges));
  files.CloseAll();
  // Counts the ranges made, not the number asked for.
  console.PrintFormatted("Ranges listed:         ###,###,###",
                         {static_cast<std::int64_t>(ranges.size())});
  EndRun(0);
}

}  // namespace debloker
