// Cutting blocks into records and records into lines. This is the run's hot path: records are
// views into the block as read, and lines go straight into the output file's buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/failure.h"

namespace debloker {

struct RunSettings;

// Where the records of a block lie.
struct BlockLayout {
  std::int64_t lrecl = 0;
  bool dropBlockPrefix = false;   // VB or VL: the first 4 bytes of every block
  bool dropRecordPrefix = false;  // VB with more than one record per block: 4 bytes per record
};

inline constexpr std::int64_t kPrefixLength = 4;
// The byte that ends the data of a file read as text.
inline constexpr char kEndOfFileMark = 0x1A;

BlockLayout LayoutOf(const RunSettings& settings);

// The most bytes the lines of a block can take: each of its bytes, and CR LF for every record.
inline std::size_t LinesRoom(std::size_t blockLength, std::int64_t records) {
  return blockLength + 2 * static_cast<std::size_t>(records);
}

// The record without its trailing blanks (0x20 only).
std::string_view TrimTrailingBlanks(std::string_view record);

// Hands each of the first `records` records of a block to emit(record), trailing blanks removed,
// prefixes dropped as the layout says. The prefixes are binary lengths and are skipped unread;
// every other byte of the block is data, and a 0x1A among it ends the input: kInputPastEndOfFile
// is raised before any record of the block is emitted.
template <typename Emit>
void CutBlock(std::string_view block, std::int64_t records, const BlockLayout& layout,
              Emit&& emit) {
  if (layout.dropBlockPrefix) {
    block.remove_prefix(std::min<std::size_t>(block.size(), kPrefixLength));
  }
  const std::size_t lrecl = static_cast<std::size_t>(layout.lrecl);
  if (!layout.dropRecordPrefix) {
    if (std::memchr(block.data(), kEndOfFileMark, block.size()) != nullptr) {
      RaiseFatal(kInputPastEndOfFile);
    }
  } else {
    // Only the prefixes of the records that give a line are dropped; the bytes after the last of
    // them (the rest of a short last block) are data like any other.
    const std::size_t cut =
        records > 0 ? std::min(block.size(), static_cast<std::size_t>(records) * lrecl) : 0;
    for (std::size_t at = 0; at < cut; at += lrecl) {
      std::string_view data = block.substr(at, std::min(lrecl, cut - at));
      data.remove_prefix(std::min<std::size_t>(data.size(), kPrefixLength));
      if (std::memchr(data.data(), kEndOfFileMark, data.size()) != nullptr) {
        RaiseFatal(kInputPastEndOfFile);
      }
    }
    if (std::memchr(block.data() + cut, kEndOfFileMark, block.size() - cut) != nullptr) {
      RaiseFatal(kInputPastEndOfFile);
    }
  }
  for (std::int64_t i = 0; i < records; ++i) {
    std::size_t at = static_cast<std::size_t>(i) * lrecl;
    std::string_view record = block.substr(std::min(at, block.size()), lrecl);
    if (layout.dropRecordPrefix) {
      record.remove_prefix(std::min<std::size_t>(record.size(), kPrefixLength));
    }
    emit(TrimTrailingBlanks(record));
  }
}

}  // namespace debloker
