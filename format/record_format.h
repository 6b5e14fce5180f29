// SPDX-License-Identifier: Apache-2.0
// The record vocabulary: the numbers every layout is built from (the 4-byte prefix of variable
// formats, the end-of-file mark of text input, the largest block a fixed-offset read takes, the
// shortest and longest lengths a descriptor word may give), the two forms of a descriptor word's
// length, and the record lengths that divide a file's size. It has no dependencies and lies in
// the lowest layer, below platform/ and records/ both, so that every layer, the file table
// included, names these numbers from this one place.
#pragma once

#include <cstdint>
#include <vector>

namespace debloker {

// Variable-format blocks and records begin with a prefix (a descriptor word) of this many bytes.
inline constexpr std::int64_t kPrefixLength = 4;
// The byte that ends the data of a file read as text, and where an appended file is written from.
inline constexpr char kEndOfFileMark = 0x1A;
// The largest block a fixed-offset read takes: its byte count is a signed 16-bit number.
inline constexpr std::int64_t kLargestBlock = 32767;
// The shortest record a record descriptor may give (the word alone: an empty record), and the
// shortest block a block descriptor may give (its word and one record descriptor).
inline constexpr std::int64_t kShortestRecord = kPrefixLength;
inline constexpr std::int64_t kShortestBlock = 2 * kPrefixLength;
// The longest length the short form of a descriptor word may give.
inline constexpr std::int64_t kLongestShortDescriptor = 32760;

// The length a short descriptor word gives: its first two bytes, big-endian.
constexpr std::int64_t ShortLength(const std::uint8_t* word) {
  return (std::int64_t{word[0]} << 8) | word[1];
}
// The length an extended block descriptor gives (its first bit set): the other 31 bits.
constexpr std::int64_t ExtendedLength(const std::uint8_t* word) {
  return (std::int64_t{word[0] & 0x7F} << 24) | (std::int64_t{word[1]} << 16) |
         (std::int64_t{word[2]} << 8) | word[3];
}

// The numbers 1..through that divide `size` (a negative one as its magnitude), ascending: the
// record lengths that fit a file or a remainder of that size. Empty for a size of 0, which
// every length would divide.
inline std::vector<std::int64_t> Divisors(std::int64_t size, std::int64_t through) {
  std::vector<std::int64_t> divisors;
  if (size == 0) return divisors;
  for (std::int64_t i = 1; i <= through; ++i) {
    if (size % i == 0) divisors.push_back(i);
  }
  return divisors;
}

}  // namespace debloker
