// SPDX-License-Identifier: Apache-2.0
#include "probe/probe_input.h"

#include "settings/copybook_settings.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_table.h"
#include "platform/process.h"
#include "settings/run_settings.h"

namespace debloker {
namespace {

// The probe is fed the kept bytes in pieces, as from a file: its carry of a chain's bytes then
// copies no more than a piece at a time.
constexpr std::size_t kFeedPiece = 1024 * 1024;

std::int64_t HintOf(const RunSettings& settings) {
  return std::max<std::int64_t>(settings.lrecl, 0);
}

// A copybook's records are counted in every chain: those of any of its layouts' lengths.
void Expect(const RunSettings& settings, Probe& probe) {
  if (!DecodesFields(settings)) return;
  std::int64_t shortest = settings.copybook.shortestLength;
  std::int64_t longest = settings.copybook.longestLength;
  for (const RecordLayout& layout : ProbeLayouts(settings)) {
    shortest = std::min(shortest, layout.book.shortestLength);
    longest = std::max(longest, layout.book.longestLength);
  }
  probe.ExpectRecords(shortest, longest);
}

// Calls `progress` each time the bytes read pass another kProbeProgressEvery.
void ShowRead(std::int64_t read, std::int64_t& shownAt, const ProbeProgress& progress) {
  if (read - shownAt < kProbeProgressEvery) return;
  shownAt = read - read % kProbeProgressEvery;
  progress(shownAt);
}

// A stream's bytes up to the bound, kept in memory; `goesOn` is set when it has more.
std::string ReadStream(FileTable& files, const ProbeProgress& progress, bool& goesOn) {
  std::string kept;
  // The room is taken at once, so that the bytes are never copied to a larger one; only the
  // pages written to are the process's memory.
  kept.reserve(static_cast<std::size_t>(kProbeStreamBytes));
  std::int64_t shownAt = 0;
  goesOn = false;
  for (;;) {
    CheckTermination();
    const std::string_view piece = files.Peek(kInputFile, 1);
    if (piece.empty()) {
      // A damaged compressed stream or a failed read is no end of the data.
      files.CheckInputEnd(kInputFile);
      break;
    }
    const std::size_t room = static_cast<std::size_t>(kProbeStreamBytes) - kept.size();
    if (room == 0) {
      goesOn = true;
      break;
    }
    const std::size_t used = std::min(room, piece.size());
    kept.append(piece.substr(0, used));
    files.Take(kInputFile, used);
    ShowRead(static_cast<std::int64_t>(kept.size()), shownAt, progress);
  }
  return kept;
}

}  // namespace

std::vector<RecordLayout> ProbeLayouts(const RunSettings& settings) {
  if (!DecodesFields(settings) || !settings.layoutName.empty()) return {};
  std::vector<RecordLayout> layouts = AllLayouts(settings.copybookRecords);
  if (layouts.size() < 2) layouts.clear();
  return layouts;
}

ProbeResult ProbeInput(const RunSettings& settings, FileTable& files,
                       const ProbeProgress& progress, std::string* keep) {
  if (files.IsStream(kInputFile)) {
    bool goesOn = false;
    std::string kept = ReadStream(files, progress, goesOn);
    files.CloseAll();
    Probe probe(static_cast<std::int64_t>(kept.size()), HintOf(settings));
    Expect(settings, probe);
    if (goesOn) probe.StreamGoesOn();
    const std::string_view bytes(kept);
    for (std::size_t at = 0; at < bytes.size(); at += kFeedPiece) {
      CheckTermination();
      probe.Feed(bytes.substr(at, kFeedPiece));
    }
    if (keep != nullptr) {
      *keep = std::move(kept);
    } else {
      kept.clear();
      kept.shrink_to_fit();
    }
    return probe.Finish();
  }
  if (keep != nullptr) {
    keep->clear();
    keep->reserve(static_cast<std::size_t>(std::min(settings.fileSize, kProbeStreamBytes)));
  }
  Probe probe(settings.fileSize, HintOf(settings));
  Expect(settings, probe);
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
    if (keep != nullptr && static_cast<std::int64_t>(keep->size()) < kProbeStreamBytes) {
      keep->append(piece.substr(0, std::min<std::size_t>(
                                      used, static_cast<std::size_t>(kProbeStreamBytes) -
                                                keep->size())));
    }
    files.Take(kInputFile, used);
    left -= static_cast<std::int64_t>(used);
    ShowRead(settings.fileSize - left, shownAt, progress);
  }
  files.CloseAll();
  return probe.Finish();
}

}  // namespace debloker
