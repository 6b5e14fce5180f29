#include "probe/probe_input.h"

#include "settings/copybook_settings.h"

#include <algorithm>
#include <string_view>

#include "platform/file_table.h"
#include "platform/process.h"
#include "settings/run_settings.h"

namespace debloker {

ProbeResult ProbeInput(const RunSettings& settings, FileTable& files,
                       const ProbeProgress& progress) {
  Probe probe(settings.fileSize, std::max<std::int64_t>(settings.lrecl, 0));
  if (DecodesFields(settings)) {
    probe.ExpectRecords(settings.copybook.shortestLength, settings.copybook.longestLength);
  }
  std::int64_t left = settings.fileSize;
  std::int64_t shownAt = 0;
  while (left > 0) {
    CheckTermination();
    // Whatever the input buffer holds, at least a byte while the file has one.
    const std::string_view piece = files.Peek(kInputFile, 1);
    // The input ended before its size: the probe is told what there was.
    if (piece.empty()) break;
    const auto used = static_cast<std::size_t>(std::min<std::int64_t>(left, piece.size()));
    probe.Feed(piece.substr(0, used));
    files.Take(kInputFile, used);
    left -= static_cast<std::int64_t>(used);
    const std::int64_t read = settings.fileSize - left;
    if (read - shownAt >= kProbeProgressEvery) {
      shownAt = read - read % kProbeProgressEvery;
      progress(shownAt);
    }
  }
  files.CloseAll();
  return probe.Finish();
}

}  // namespace debloker
