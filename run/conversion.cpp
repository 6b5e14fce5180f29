#include "run/conversion.h"

#include <cstring>

#include "platform/process.h"

namespace debloker {

BlockLayout LayoutOf(const RunSettings& settings) {
  const bool vb = settings.vb == "Y";
  const bool vl = settings.vl == "Y";
  return BlockLayout{settings.lrecl, vb || vl, vb && settings.recsPerBlock != 1};
}

ConversionPlan PlanOf(const RunSettings& settings) {
  ConversionPlan plan;
  plan.fileSize = settings.fileSize;
  plan.blksize = settings.blksize;
  plan.recsPerBlock = settings.recsPerBlock;
  plan.layout = LayoutOf(settings);
  return plan;
}

bool FixedCutter::InDroppedPrefix(std::size_t offsetInBlock, std::int64_t records) const {
  if (layout_.dropBlockPrefix) {
    if (offsetInBlock < kPrefixLength) return true;
    offsetInBlock -= kPrefixLength;
  }
  if (!layout_.dropRecordPrefix) return false;
  const auto lrecl = static_cast<std::size_t>(layout_.lrecl);
  return static_cast<std::int64_t>(offsetInBlock / lrecl) < records &&
         offsetInBlock % lrecl < static_cast<std::size_t>(kPrefixLength);
}

std::size_t FixedCutter::FirstMark(std::string_view blocks, std::size_t length,
                                   std::int64_t records) const {
  const char* const begin = blocks.data();
  const char* at = begin;
  const char* const end = begin + blocks.size();
  // One scan of the whole span; a mark inside a dropped prefix (a length byte of 26) is skipped.
  while (at < end) {
    const void* found = std::memchr(at, kEndOfFileMark, static_cast<std::size_t>(end - at));
    if (found == nullptr) return std::string_view::npos;
    const auto offset = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
    if (!InDroppedPrefix(offset % length, records)) return offset;
    at = static_cast<const char*>(found) + 1;
  }
  return std::string_view::npos;
}

namespace {

// Reports the progress for every thousand that `count` passed since `before`.
void ReportProgress(std::int64_t before, std::int64_t count, const ProgressReport& progress) {
  for (std::int64_t shown = (before / kProgressEvery + 1) * kProgressEvery; shown <= count;
       shown += kProgressEvery) {
    progress(shown);
  }
}

}  // namespace

std::int64_t Convert(const ConversionPlan& plan, FileTable& files, const ProgressReport& progress) {
  const FixedCutter cutter(plan.layout);
  const LineWriter writer(plan.lines);
  std::int64_t count = 0;
  std::int64_t remaining = plan.fileSize;
  while (remaining > 0) {
    CheckTermination();
    std::int64_t length = plan.blksize;
    std::int64_t records = plan.recsPerBlock;
    std::int64_t mostBlocks = 1;
    if (plan.blksize > remaining) {
      length = remaining;
      records = remaining / plan.layout.lrecl;
    } else if (length >= 1 && length <= FileTable::kLargestRead) {
      // Full blocks are alike, so many of them are converted in one pass: as many as the input
      // has left, as the buffer holds, and as the output buffer has room for.
      const std::size_t roomPerBlock =
          writer.Room(static_cast<std::size_t>(length), std::max<std::int64_t>(records, 0));
      mostBlocks = std::min<std::int64_t>(
          remaining / length,
          static_cast<std::int64_t>(FileTable::kOutputBufferSize / roomPerBlock));
    }
    records = std::max<std::int64_t>(records, 0);
    const std::string_view span = files.ReadBlocks(kInputFile, length, mostBlocks);
    const auto blockLength = static_cast<std::size_t>(length);
    const std::size_t blocks = span.size() / blockLength;
    remaining -= static_cast<std::int64_t>(span.size());

    // A 0x1A ends the data at the block that holds it: the blocks before it are converted.
    std::size_t whole = blocks;
    if (plan.endsAtMark) {
      const std::size_t mark = cutter.FirstMark(span, blockLength, records);
      if (mark != std::string_view::npos) whole = mark / blockLength;
    }

    const std::int64_t lines = records * static_cast<std::int64_t>(whole);
    char* const room =
        files.OutputRoom(kOutputFile, writer.Room(whole * blockLength, lines));
    char* out = room;
    for (std::size_t b = 0; b < whole; ++b) {
      cutter.Cut(span.substr(b * blockLength, blockLength), records,
                 [&](std::string_view record) { out = writer.Put(record, out); });
    }
    files.CommitOutput(kOutputFile, static_cast<std::size_t>(out - room));
    const std::int64_t before = count;
    count += lines;
    ReportProgress(before, count, progress);
    if (whole < blocks) RaiseFatal(kInputPastEndOfFile);
  }
  return count;
}

}  // namespace debloker
