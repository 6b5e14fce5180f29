// SPDX-License-Identifier: Apache-2.0
#include "records/fixed_cutter.h"

#include <cstring>

namespace debloker {

// Finds the first 0x1A that counts as data: FirstMark hops between candidates with memchr, and
// InDroppedPrefix judges each by its offset within its block.
bool FixedCutter::InDroppedPrefix(std::size_t offsetInBlock, std::int64_t records) const {
  if (layout_.dropBlockPrefix) {
    if (offsetInBlock < kPrefixLength) return true;
    offsetInBlock -= kPrefixLength;
  }
  if (!layout_.dropRecordPrefix) return false;
  const auto lrecl = static_cast<std::size_t>(layout_.lrecl);
  // Bytes past the last record are data: with LRECL 10, one record and both prefixes dropped,
  // offset 14 rebases to 10, quotient 1 is not below 1, so a mark there counts.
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
    // An empty span never enters the loop, so CutBlock may pass a length of 0 without dividing by
    // it.
    if (!InDroppedPrefix(offset % length, records)) return offset;
    at = static_cast<const char*>(found) + 1;
  }
  return std::string_view::npos;
}

}  // namespace debloker
