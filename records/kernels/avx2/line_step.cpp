// SPDX-License-Identifier: Apache-2.0
// The line writer's record steps at the AVX2 level (records/kernels/line_step.h).
#include "records/kernels/line_step.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "format/record_format.h"
#include "platform/code_page.h"
#include "records/kernels/portable/line_bytes.h"

#include "platform/kernels/avx2/begin.h"
#include "platform/kernels/avx2/row_lookup.h"

namespace debloker::kernels::avx2 {
namespace {

// The steps below take a record whose length is the same for a whole run, so every test of that
// length is predicted after the first records; what varies from record to record (where its
// trailing blanks begin) is found by counting bits, not by a loop that stops at it.

// How many bits up to the highest one set, 0 for none: the same as std::bit_width, but by the
// one instruction that is defined for 0, where the library's version may test for 0 with a
// branch, which a mask of bytes that is sometimes empty would mispredict.
inline std::size_t Width(std::uint64_t bits) {
  return static_cast<std::size_t>(64 - _lzcnt_u64(bits));
}

// Bit i stands for byte i of the 32 being no blank.
inline std::uint32_t NonBlank(__m256i bytes, __m256i blanks) {
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, blanks)));
}
inline std::uint32_t NonBlank(__m128i bytes, __m128i blanks) {
  return ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blanks)));
}
inline __m256i Load32(const char* from) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}
inline void Store32(char* to, __m256i bytes) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
}

// The bytes a record of a run keeps without its trailing blanks, from its first, middle (when it
// has three vectors) and last vector, the last one at lastAt. The last vector holds the last kept
// byte unless it is all blanks; then the vectors before it do, and their bits from lastAt on are
// those of blanks, so they need no mask. A select, not a branch: which of the two holds the last
// byte varies from record to record.
template <bool kThree>
inline std::size_t KeptOfRun(__m256i first, __m256i middle, __m256i last, __m256i blanks,
                             std::size_t lastAt) {
  std::uint64_t before = NonBlank(first, blanks);
  if constexpr (kThree) before |= static_cast<std::uint64_t>(NonBlank(middle, blanks)) << 32;
  const std::uint32_t tail = NonBlank(last, blanks);
  const std::size_t beforeKept = Width(before);
  const std::size_t tailKept = lastAt + Width(tail);
  const std::size_t mask = static_cast<std::size_t>(0) - static_cast<std::size_t>(tail != 0);
  return beforeKept ^ ((beforeKept ^ tailKept) & mask);
}

// How many of the `count` bytes (32 to 96) at `from` are left once the trailing blanks are
// trimmed: two or three vectors, the last of them ending with the bytes, their masks joined into
// bit sets in which the highest bit set is the last byte that is no blank.
inline std::size_t KeptOf96(const char* from, std::size_t count, __m256i blanks) {
  const std::uint64_t first = NonBlank(Load32(from), blanks);
  const std::uint64_t last = NonBlank(Load32(from + count - 32), blanks);
  if (count <= 64) {
    // The last vector overlaps the first where count < 64; the shift lines its bits up.
    return Width(first | last << (count - 32));
  }
  const std::uint64_t low = first | static_cast<std::uint64_t>(NonBlank(Load32(from + 32), blanks))
                                        << 32;
  // Bytes 64 on of the last vector, as bits 0 on.
  const std::uint64_t high = last >> (96 - count);
  const std::size_t lowKept = Width(low);
  const std::size_t highKept = 64 + Width(high);
  // A select, not a branch: which of the two holds the last byte varies from record to record.
  const std::size_t mask = static_cast<std::size_t>(0) - static_cast<std::size_t>(high != 0);
  return lowKept ^ ((lowKept ^ highKept) & mask);
}

// How many of the `count` bytes (1 to 31) at `from` are left once the trailing blanks are trimmed;
// also copies them all to `to`. Two overlapping loads of the widest size that fits.
inline std::size_t CopyShort(const char* from, std::size_t count, char* to,
                                           __m128i blanks) {
  std::uint32_t bits = 0;
  if (count >= 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count - 16));
    bits = (NonBlank(first, blanks) & 0xFFFFu) | (NonBlank(last, blanks) & 0xFFFFu) << (count - 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 16), last);
  } else if (count >= 8) {
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
    const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + count - 8));
    bits = (NonBlank(first, blanks) & 0xFFu) | (NonBlank(last, blanks) & 0xFFu) << (count - 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + count - 8), last);
  } else if (count >= 4) {
    std::int32_t first, last;
    std::memcpy(&first, from, 4);
    std::memcpy(&last, from + count - 4, 4);
    bits = (NonBlank(_mm_cvtsi32_si128(first), blanks) & 0xFu) |
           (NonBlank(_mm_cvtsi32_si128(last), blanks) & 0xFu) << (count - 4);
    std::memcpy(to, &first, 4);
    std::memcpy(to + count - 4, &last, 4);
  } else {
    const char blank = static_cast<char>(_mm_cvtsi128_si32(blanks));
    for (std::size_t i = 0; i < count; ++i) {
      bits |= static_cast<std::uint32_t>(from[i] != blank) << i;
      to[i] = from[i];
    }
  }
  return Width(bits);
}

// Records of up to this many bytes are copied whole, their trailing blanks included, as a few
// stores cost less than finding how many of them to make; the next line overwrites the excess.
constexpr std::size_t kCopiedWhole = 256;

// One record as one line: copied (whole where it is short), the line end put after its last kept
// byte, the end of the line returned. Writes no byte past out + count + the line end.
template <bool kTrim, bool kCrlf>
char* StepAvx2(const char* from, std::size_t count, char* out, char blank) {
  std::size_t kept = count;
  if (count < 32) {
    const std::size_t shortKept = CopyShort(from, count, out, _mm_set1_epi8(blank));
    if constexpr (kTrim) kept = shortKept;
  } else {
    const __m256i blanks = _mm256_set1_epi8(blank);
    if constexpr (kTrim) {
      const std::size_t tail = std::min<std::size_t>(count, 96);
      kept = count - tail + KeptOf96(from + count - tail, tail, blanks);
      // Long runs of blanks before the last 96 bytes are rare enough for a loop.
      if (count > tail && kept == count - tail) [[unlikely]] {
        kept = TrimTrailing(std::string_view(from, count - tail), blank).size();
      }
    }
    if (count <= kCopiedWhole) {
      for (std::size_t at = 0; at + 32 < count; at += 32) Store32(out + at, Load32(from + at));
      Store32(out + count - 32, Load32(from + count - 32));
    } else {
      std::memcpy(out, from, kept);
    }
  }
  out += kept;
  if constexpr (kCrlf) {
    std::memcpy(out, "\r\n", 2);
    return out + 2;
  } else {
    *out = '\n';
    return out + 1;
  }
}

// Records of 32 to 96 bytes, the most common lengths, each in the two or three vectors that cover
// it (kThree: more than 64 bytes), with nothing that varies from record to record but where
// the line ends. All the record's bytes are stored and the line end written after its last kept
// byte; the next line starts there and overwrites the excess. The same vectors are tested for
// the end-of-file mark.
template <bool kTrim, bool kCrlf, bool kThree>
char* RunOf96(const char* from, std::size_t length, std::size_t stride,
                            std::size_t count, char* out, char blank, bool* marked) {
  const __m256i blanks = _mm256_set1_epi8(blank);
  const __m256i marks = _mm256_set1_epi8(kEndOfFileMark);
  __m256i seen = _mm256_setzero_si256();
  const std::size_t lastAt = length - 32;
  for (std::size_t i = 0; i < count; ++i, from += stride) {
    const __m256i first = Load32(from);
    const __m256i last = Load32(from + lastAt);
    __m256i middle = first;
    if constexpr (kThree) middle = Load32(from + 32);
    Store32(out, first);
    if constexpr (kThree) Store32(out + 32, middle);
    Store32(out + lastAt, last);
    seen = _mm256_or_si256(seen, _mm256_or_si256(_mm256_cmpeq_epi8(first, marks),
                                                 _mm256_cmpeq_epi8(last, marks)));
    if constexpr (kThree) seen = _mm256_or_si256(seen, _mm256_cmpeq_epi8(middle, marks));
    std::size_t kept = length;
    if constexpr (kTrim) kept = KeptOfRun<kThree>(first, middle, last, blanks, lastAt);
    out += kept;
    if constexpr (kCrlf) {
      std::memcpy(out, "\r\n", 2);
      out += 2;
    } else {
      *out++ = '\n';
    }
  }
  if (marked != nullptr && !_mm256_testz_si256(seen, seen)) *marked = true;
  return out;
}

// Records of any length, each by the record step inlined, the end-of-file mark found by the
// library's scan: once over all of them where they follow one another without a gap.
template <bool kTrim, bool kCrlf>
char* RunAvx2(const char* from, std::size_t length, std::size_t stride,
                            std::size_t count, char* out, char blank, bool* marked) {
  if (length >= 32 && length <= 96) {
    return length > 64 ? RunOf96<kTrim, kCrlf, true>(from, length, stride, count, out, blank, marked)
                       : RunOf96<kTrim, kCrlf, false>(from, length, stride, count, out, blank, marked);
  }
  if (marked != nullptr && count > 0) {
    if (stride == length) {
      if (std::memchr(from, kEndOfFileMark, length * count) != nullptr) *marked = true;
    } else {
      for (std::size_t i = 0; i < count && !*marked; ++i) {
        if (std::memchr(from + i * stride, kEndOfFileMark, length) != nullptr) *marked = true;
      }
    }
  }
  for (std::size_t i = 0; i < count; ++i, from += stride) {
    out = StepAvx2<kTrim, kCrlf>(from, length, out, blank);
  }
  return out;
}

// The line end after a line's last kept byte at `out`; returns the end of the line.
template <bool kCrlf>
inline char* EndLine(char* out) {
  if constexpr (kCrlf) {
    std::memcpy(out, "\r\n", 2);
    return out + 2;
  } else {
    *out = '\n';
    return out + 1;
  }
}

// One translated record as one line, as the writer's inline path makes it: trimmed, translated
// by the code page's loop.
template <bool kTrim, bool kCrlf>
inline char* PageStep(const CodePage& page, const char* from, std::size_t length, char* out,
                      char blank, std::int64_t& notText) {
  std::string_view record(from, length);
  if constexpr (kTrim) record = TrimTrailing(record, blank);
  return EndLine<kCrlf>(Translate(page, record, out, notText));
}

// Records of 32 to 96 bytes from a code page, in the two or three vectors that cover each (as
// RunOf96): trimmed on the vectors, then each vector's bytes looked up in the row tables and all
// of the forms stored, the line end after the last kept byte. A record whose kept bytes are not
// all one-byte characters that the forms get right goes through the code page's loop instead; the
// bytes past the last kept one do not matter, as the line end and the next line overwrite them.
template <bool kTrim, bool kCrlf, bool kThree>
char* PageRunOf96(const CodePage& page, const char* from, std::size_t length, std::size_t stride,
                  std::size_t count, char* out, char blank, bool* marked, std::int64_t& notText) {
  const RowShuffles tables = LoadRowShuffles(page);
  const __m256i blanks = _mm256_set1_epi8(blank);
  const __m256i marks = _mm256_set1_epi8(kEndOfFileMark);
  __m256i seen = _mm256_setzero_si256();
  const std::size_t lastAt = length - 32;
  for (std::size_t i = 0; i < count; ++i, from += stride) {
    const __m256i first = Load32(from);
    const __m256i last = Load32(from + lastAt);
    __m256i middle = first;
    if constexpr (kThree) middle = Load32(from + 32);
    seen = _mm256_or_si256(seen, _mm256_or_si256(_mm256_cmpeq_epi8(first, marks),
                                                 _mm256_cmpeq_epi8(last, marks)));
    if constexpr (kThree) seen = _mm256_or_si256(seen, _mm256_cmpeq_epi8(middle, marks));
    std::size_t kept = length;
    if constexpr (kTrim) kept = KeptOfRun<kThree>(first, middle, last, blanks, lastAt);
    const FastForms a = LookUpFast(tables, first);
    const FastForms c = LookUpFast(tables, last);
    FastForms b = a;
    if constexpr (kThree) b = LookUpFast(tables, middle);
    std::uint64_t other = a.other;
    if constexpr (kThree) other |= static_cast<std::uint64_t>(b.other) << 32;
    const std::size_t tailKept = kept > lastAt ? kept - lastAt : 0;
    if ((_bzhi_u64(other, static_cast<unsigned>(kept)) |
         _bzhi_u32(c.other, static_cast<unsigned>(tailKept))) != 0) [[unlikely]] {
      out = PageStep<kTrim, kCrlf>(page, from, length, out, blank, notText);
      continue;
    }
    Store32(out, a.forms);
    if constexpr (kThree) Store32(out + 32, b.forms);
    Store32(out + lastAt, c.forms);
    out = EndLine<kCrlf>(out + kept);
  }
  if (marked != nullptr && !_mm256_testz_si256(seen, seen)) *marked = true;
  return out;
}

// Records of any length from a code page: those of 32 to 96 bytes by PageRunOf96, others record
// by record, the end-of-file mark found by the library's scan.
template <bool kTrim, bool kCrlf>
char* PageRunAvx2(const CodePage& page, const char* from, std::size_t length, std::size_t stride,
                  std::size_t count, char* out, char blank, bool* marked, std::int64_t& notText) {
  if (length >= 32 && length <= 96) {
    return length > 64 ? PageRunOf96<kTrim, kCrlf, true>(page, from, length, stride, count, out,
                                                         blank, marked, notText)
                       : PageRunOf96<kTrim, kCrlf, false>(page, from, length, stride, count, out,
                                                          blank, marked, notText);
  }
  for (std::size_t i = 0; i < count; ++i, from += stride) {
    if (marked != nullptr && std::memchr(from, kEndOfFileMark, length) != nullptr) *marked = true;
    out = PageStep<kTrim, kCrlf>(page, from, length, out, blank, notText);
  }
  return out;
}

}  // namespace

const LineKernels kLineKernels = {
    {{&StepAvx2<false, false>, &StepAvx2<false, true>},
     {&StepAvx2<true, false>, &StepAvx2<true, true>}},
    {{&RunAvx2<false, false>, &RunAvx2<false, true>},
     {&RunAvx2<true, false>, &RunAvx2<true, true>}},
    {{&PageRunAvx2<false, false>, &PageRunAvx2<false, true>},
     {&PageRunAvx2<true, false>, &PageRunAvx2<true, true>}},
};

}  // namespace debloker::kernels::avx2

#include "platform/kernels/avx2/end.h"
#endif
