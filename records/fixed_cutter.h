// SPDX-License-Identifier: Apache-2.0
// The fixed-offset record cutter: the records of a block at offsets of LRECL bytes, after the
// 4-byte block prefix when the layout drops one, each without its record prefix when the layout
// drops those (FB, /VB, /VL). Bytes in, records out; the blocks come from the engine's reads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/failure.h"
#include "records/line_writer.h"
#include "format/record_format.h"

namespace debloker {

// Where the records of a fixed-offset block lie.
struct BlockLayout {
  std::int64_t lrecl = 0;
  bool dropBlockPrefix = false;   // VB or VL: the first 4 bytes of every block
  bool dropRecordPrefix = false;  // VB with more than one record per block: 4 bytes per record
};

// What a last block shorter than a full one holds when its last record may be short (/PARTIAL):
// how many records, and how many bytes of data the last of them has (its prefixes dropped).
struct ShortBlock {
  std::int64_t records = 0;
  std::int64_t lastBytes = 0;
  bool lastWhole = false;  // the last record has all of its LRECL bytes
};

// The records of a last block of `length` bytes: after the block prefix that the layout drops,
// pieces of LRECL bytes, the last one as long as the bytes left. A last piece that is no more than
// the record prefix the layout drops holds no data, so it is no record.
inline ShortBlock ShortBlockOf(const BlockLayout& layout, std::int64_t length) {
  const std::int64_t blockPrefix = layout.dropBlockPrefix ? kPrefixLength : 0;
  const std::int64_t recordPrefix = layout.dropRecordPrefix ? kPrefixLength : 0;
  const std::int64_t data = length - blockPrefix;
  if (data <= 0 || layout.lrecl <= 0) return {};
  ShortBlock block;
  block.records = (data + layout.lrecl - 1) / layout.lrecl;
  std::int64_t last = data - (block.records - 1) * layout.lrecl;
  if (last <= recordPrefix) {
    --block.records;
    last = layout.lrecl;
  }
  block.lastBytes = block.records > 0 ? last - recordPrefix : 0;
  block.lastWhole = last == layout.lrecl;
  return block;
}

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

  // Hands the first `records` records of each full block in `blocks` (each `length` bytes) to
  // put(first, length, stride, count) as runs of records at a fixed stride, prefixes dropped: all
  // of the blocks in one run where their records follow one another with no prefix between
  // blocks, else a run per block. Returns false, handing on nothing, where the records do not all
  // lie whole in a block (VL: the block prefix pushes the last one past its end); Cut cuts those.
  template <typename PutRun>
  bool CutRuns(std::string_view blocks, std::size_t length, std::int64_t records,
               PutRun&& put) const {
    const auto lrecl = static_cast<std::size_t>(layout_.lrecl);
    const std::size_t blockPrefix = layout_.dropBlockPrefix ? kPrefixLength : 0;
    if (records < 0 || lrecl == 0 || length == 0 ||
        blockPrefix + static_cast<std::size_t>(records) * lrecl > length) {
      return false;
    }
    const std::size_t recordPrefix =
        layout_.dropRecordPrefix ? std::min<std::size_t>(lrecl, kPrefixLength) : 0;
    const std::size_t data = lrecl - recordPrefix;
    const std::size_t count = blocks.size() / length;
    const auto perBlock = static_cast<std::size_t>(records);
    if (blockPrefix == 0 && perBlock * lrecl == length) {
      put(blocks.data() + recordPrefix, data, lrecl, count * perBlock);
      return true;
    }
    for (std::size_t b = 0; b < count; ++b) {
      put(blocks.data() + b * length + blockPrefix + recordPrefix, data, lrecl, perBlock);
    }
    return true;
  }

  // Whether the records of a full block of `length` bytes holding `records` records cover every
  // byte of it that FirstMark looks at: then a mark is found as well among the records' bytes.
  bool RecordsFill(std::size_t length, std::int64_t records) const {
    const std::size_t blockPrefix = layout_.dropBlockPrefix ? kPrefixLength : 0;
    return records >= 0 && layout_.lrecl > 0 &&
           blockPrefix + static_cast<std::size_t>(records) * static_cast<std::size_t>(layout_.lrecl) ==
               length;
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

}  // namespace debloker
