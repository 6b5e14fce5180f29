// The conversion engine: reads the input, cuts it into records and writes every record as one
// line. It is built from two pieces that a new layout or a new line rule extends:
//  - a record cutter, which says where the records of the input lie (FixedCutter: records at
//    fixed offsets of LRECL bytes in blocks of BLKSIZE, the 4-byte prefixes dropped);
//  - a line writer, which turns one record into one line (LineWriter: trailing blanks trimmed,
//    CR LF after it).
// The engine owns the loop around them: the block reads, the room in the output buffer, the
// end-of-file mark of text input, and the progress report after every 1,000th record. This is the
// run's hot path: records are views into the input as read, and lines go straight into the output
// file's buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/failure.h"
#include "platform/file_table.h"
#include "files/descriptor_cutter.h"
#include "run/line_writer.h"
#include "settings/run_settings.h"

namespace debloker {

// Where the records of a fixed-offset block lie.
struct BlockLayout {
  std::int64_t lrecl = 0;
  bool dropBlockPrefix = false;   // VB or VL: the first 4 bytes of every block
  bool dropRecordPrefix = false;  // VB with more than one record per block: 4 bytes per record
};

BlockLayout LayoutOf(const RunSettings& settings);

// Records at fixed offsets: each block is cut into pieces of LRECL bytes, after its block prefix
// when one is dropped, and each piece loses its record prefix when the layout drops one.
class FixedCutter {
 public:
  explicit FixedCutter(const BlockLayout& layout) : layout_(layout) {}

  // The offset in `blocks` (each `length` bytes, holding `records` records) of the first 0x1A
  // that is data, or npos. The prefixes that the cutting drops are binary lengths, skipped unread;
  // every other byte is data, the bytes after the last record of a short block included.
  std::size_t FirstMark(std::string_view blocks, std::size_t length, std::int64_t records) const;

  // Hands each of the first `records` records of a block to emit(record), prefixes dropped.
  template <typename Emit>
  void Cut(std::string_view block, std::int64_t records, Emit&& emit) const {
    if (layout_.dropBlockPrefix) {
      block.remove_prefix(std::min<std::size_t>(block.size(), kPrefixLength));
    }
    const auto lrecl = static_cast<std::size_t>(layout_.lrecl);
    std::size_t at = 0;
    for (std::int64_t i = 0; i < records; ++i, at += lrecl) {
      std::string_view record = block.substr(std::min(at, block.size()), lrecl);
      if (layout_.dropRecordPrefix) {
        record.remove_prefix(std::min<std::size_t>(record.size(), kPrefixLength));
      }
      emit(record);
    }
  }

 private:
  bool InDroppedPrefix(std::size_t offsetInBlock, std::int64_t records) const;

  BlockLayout layout_;
};

// Hands each of the first `records` records of a block to emit(record), trailing blanks removed,
// prefixes dropped as the layout says; a 0x1A in the data raises kInputPastEndOfFile before any
// record of the block is emitted. One block of the engine's loop, for tests and fuzzing.
template <typename Emit>
void CutBlock(std::string_view block, std::int64_t records, const BlockLayout& layout,
              Emit&& emit) {
  const FixedCutter cutter(layout);
  if (cutter.FirstMark(block, block.size(), records) != std::string_view::npos) {
    RaiseFatal(kInputPastEndOfFile);
  }
  cutter.Cut(block, records, [&](std::string_view record) { emit(TrimTrailingBlanks(record)); });
}

// What the engine converts and how.
struct ConversionPlan {
  std::int64_t fileSize = 0;
  std::int64_t blksize = 0;
  std::int64_t recsPerBlock = 0;
  BlockLayout layout;
  LineRule lines;
  bool endsAtMark = true;  // text input: a byte 0x1A ends the data
  // Records found by their descriptor words instead of at fixed offsets (binary input).
  std::optional<DescriptorLayout> descriptors;
  DescriptorLimits limits;
};

ConversionPlan PlanOf(const RunSettings& settings);

// Called with every multiple of 1,000 records converted, once their lines are in the output.
using ProgressReport = std::function<void(std::int64_t count)>;
inline constexpr std::int64_t kProgressEvery = 1000;

// Converts the input (kInputFile, open) into lines of the output (kOutputFile, open); returns the
// number of lines (and, with a code page, how many bytes became control characters). Fixed
// offsets: a block is read whole or not at all, so the lines of every block before a failure are
// in the output, none of the failing block's; kIllegalFunctionCall for a block length outside
// 1..32,767, kInputPastEndOfFile for a 0x1A in the data of text input or an input shorter than
// its size. Descriptor words: every whole record before a bad descriptor is a
// line, nothing of the bad record (nor of a spanned record it leaves unfinished) is;
// kBadRecordNumber with the fault's text (FaultMessage), kInputPastEndOfFile for an input shorter
// than its size. Both: whatever the output raises.
struct ConversionCounts {
  std::int64_t records = 0;  // lines written
  std::int64_t notText = 0;  // with a code page: bytes that became control characters
};
ConversionCounts Convert(const ConversionPlan& plan, FileTable& files,
                         const ProgressReport& progress);

}  // namespace debloker
