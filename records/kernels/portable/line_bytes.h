// SPDX-License-Identifier: Apache-2.0
// The portable byte steps of the line writer, which the vector line steps also fall back on:
// trimming a record's trailing blanks and copying a record's bytes, both inline so that a
// cutter's loop carries no call per record. Baseline x86-64 has SSE2, which they use where the
// compiler targets it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace debloker {

// The record without its trailing bytes equal to `blank`.
inline std::string_view TrimTrailing(std::string_view record, char blank) {
  // Records are mostly padded with long runs of blanks: test eight bytes at a time from the end.
  const std::uint64_t blanks8 = 0x0101010101010101u * static_cast<std::uint8_t>(blank);
  std::size_t end = record.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has the instructions for it.
  const __m128i blanks = _mm_set1_epi8(blank);
  while (end >= 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(record.data() + end - 16));
    const auto nonBlank =
        static_cast<std::uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blanks)) & 0xFFFF);
    if (nonBlank != 0) {
      // Bit i stands for byte i; the last non-blank byte is the highest set bit.
      return record.substr(0, end - 16 + static_cast<std::size_t>(32 - std::countl_zero(nonBlank)));
    }
    end -= 16;
  }
#endif
  while (end >= 8) {
    std::uint64_t word;
    std::memcpy(&word, record.data() + end - 8, 8);
    const std::uint64_t differs = word ^ blanks8;
    if (differs != 0) {
      // The last non-blank byte of the word is its highest-addressed non-zero byte of `differs`.
      const int blanksAfter = std::endian::native == std::endian::little
                                  ? std::countl_zero(differs) / 8
                                  : std::countr_zero(differs) / 8;
      return record.substr(0, end - static_cast<std::size_t>(blanksAfter));
    }
    end -= 8;
  }
  while (end > 0 && record[end - 1] == blank) --end;
  return record.substr(0, end);
}

// The record without its trailing blanks (0x20 only).
inline std::string_view TrimTrailingBlanks(std::string_view record) {
  return TrimTrailing(record, ' ');
}

// Copies count bytes from `from` to `to` (which do not overlap). Records are mostly short and
// many: the pieces of a short one are copied inline, the last of them overlapping the one before,
// so no byte outside either range is read or written and no library call is made per record.
inline void CopyBytes(char* to, const char* from, std::size_t count) {
  // A long record pays for the library's call and gains its wider copies.
  if (count >= 256) {
    std::memcpy(to, from, count);
  } else if (count >= 16) {
#if defined(__SSE2__)
    std::size_t at = 0;
    for (; at + 16 <= count; at += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
    }
    if (at < count) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count - 16)));
    }
#else
    std::memcpy(to, from, count);
#endif
  } else if (count >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + count - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + count - 8, &tail, 8);
  } else if (count >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + count - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + count - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
  }
}

}  // namespace debloker
