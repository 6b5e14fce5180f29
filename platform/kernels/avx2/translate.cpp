// SPDX-License-Identifier: Apache-2.0
// The translation loop of the AVX2 level (platform/kernels/translate.h).
#include "platform/kernels/translate.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/kernels/avx2/begin.h"
#include "platform/kernels/avx2/row_lookup.h"

namespace debloker::kernels::avx2 {

// Processors with AVX2 look up 32 bytes at once in byte shuffles of the row tables: the form is
// the byte plus its row's offset, or for the bytes of the four exact rows the row's own entry, and
// two 256-bit sets say which bytes are one-byte characters (`single` not 0) and which of those
// these forms get right. A run of one-byte characters is stored as it is found and the few bytes
// its forms get wrong are put right one by one; the byte that ends the run goes the slow way. The
// last bytes (32 or fewer) are loaded whole words at a time under a mask and the one to three left
// over from one word that ends with them, so that no byte past the input is read, and stored 32,
// 16, 8 or 4 at a time as far as the room allows.
namespace {

// The first `count` (1 to 32) bytes at `in` and zeros after them, reading none past them.
[[gnu::always_inline]] inline __m256i LoadShort(const unsigned char* in, std::size_t count) {
  const __m256i words = _mm256_set1_epi32(static_cast<int>(count / 4));
  const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i x =
      _mm256_maskload_epi32(reinterpret_cast<const int*>(in), _mm256_cmpgt_epi32(words, index));
  // The one, two or three bytes after the whole words, in the word after them: shifted down from
  // the word that ends the input, or where there is none (fewer than 4 bytes) from three loads
  // that overlap where there are fewer than three.
  const std::size_t rest = count % 4;
  std::uint32_t word;
  if (count >= 4) {
    std::uint32_t last;
    std::memcpy(&last, in + count - 4, sizeof last);
    word = static_cast<std::uint32_t>(std::uint64_t{last} >> (8 * (4 - rest)));
  } else {
    word = std::uint32_t{in[0]} | std::uint32_t{in[count / 2]} << (8 * (count / 2)) |
           std::uint32_t{in[count - 1]} << (8 * (count - 1));
  }
  return _mm256_blendv_epi8(x, _mm256_set1_epi32(static_cast<int>(word)),
                            _mm256_cmpeq_epi32(words, index));
}

// Puts right the bytes of a stored run whose forms are wrong (the bits of `wrong`).
inline void PutRight(const CodePage& page, const unsigned char* in, char* out,
                     std::uint32_t wrong) {
  for (; wrong != 0; wrong &= wrong - 1) {
    const int at = std::countr_zero(wrong);
    out[at] = static_cast<char>(page.single[in[at]]);
  }
}

// The bits below `count` (at most 32).
inline std::uint32_t Below(std::size_t count) {
  return static_cast<std::uint32_t>((std::uint64_t{1} << count) - 1);
}

// Stores the forms of a short group as far as the room from `out` to `end` allows: at least 3
// bytes for each of the `count` bytes left and one more (TranslateRoom), which is never fewer
// than `count`.
[[gnu::always_inline]] inline void StoreShort(char* out, const char* end, __m256i forms) {
  const auto room = static_cast<std::size_t>(end - out);
  if (room >= 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), forms);
    return;
  }
  const __m128i low = _mm256_castsi256_si128(forms);
  if (room >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
  } else if (room >= 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
  } else {
    const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(low));
    std::memcpy(out, &word, sizeof word);
  }
}

// The whole of a translation that the short way below does not finish.
[[gnu::noinline]] char* TranslateGroups(const CodePage& page, const unsigned char* in,
                                        std::size_t left, char* out, char* const end,
                                        std::int64_t& notText) {
  const RowShuffles tables = LoadRowShuffles(page);
  std::int64_t counted = 0;
  while (left >= 64) {
    const GroupForms group =
        LookUp(tables, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), group.forms);
    // A branch, not the run's length, moves on past a whole group: the next group's load then
    // waits for no look-up.
    if (group.slow == 0) {
      PutRight(page, in, out, group.wrong);
      in += 32;
      out += 32;
      left -= 32;
      continue;
    }
    const auto run = static_cast<std::size_t>(std::countr_zero(group.slow));
    PutRight(page, in, out, group.wrong & Below(run));
    in += run;
    out += run;
    left -= run;
    out = TranslateByte(page, *in, out, counted);
    ++in;
    --left;
  }
  while (left > 0) {
    const std::size_t count = std::min<std::size_t>(left, 32);
    const GroupForms group = LookUp(tables, LoadShort(in, count));
    const std::uint32_t slow = group.slow & Below(count);
    const std::size_t run = slow == 0 ? count : static_cast<std::size_t>(std::countr_zero(slow));
    StoreShort(out, end, group.forms);
    PutRight(page, in, out, group.wrong & Below(run));
    in += run;
    out += run;
    left -= run;
    if (run < count) {
      out = TranslateByte(page, *in, out, counted);
      ++in;
      --left;
    }
  }
  notText += counted;
  return out;
}

}  // namespace

// Records are mostly short: one of up to two groups of one-byte characters is translated here,
// with no loop, and the rest of any other goes to the loops above.
char* Translate(const CodePage& page, std::string_view bytes, char* out, std::int64_t& notText) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t count = bytes.size();
  if (count == 0) return out;
  char* const end = out + TranslateRoom(count);
  if (count <= 64) {
    const RowShuffles tables = LoadRowShuffles(page);
    if (count > 32) {
      const GroupForms first =
          LookUp(tables, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
      if (first.slow != 0) return TranslateGroups(page, in, count, out, end, notText);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first.forms);
      PutRight(page, in, out, first.wrong);
      in += 32;
      out += 32;
      count -= 32;
    }
    const GroupForms last = LookUp(tables, LoadShort(in, count));
    if ((last.slow & Below(count)) == 0) {
      StoreShort(out, end, last.forms);
      PutRight(page, in, out, last.wrong & Below(count));
      return out + count;
    }
  }
  return TranslateGroups(page, in, count, out, end, notText);
}

}  // namespace debloker::kernels::avx2

#include "platform/kernels/avx2/end.h"
#endif
