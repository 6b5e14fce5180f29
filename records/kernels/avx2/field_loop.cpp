// SPDX-License-Identifier: Apache-2.0
// The field loop of the AVX2 level (records/kernels/field_loop.h), for processors with AVX2 but
// no byte permutes over 64 bytes: the numbers decoded in sixteen digit lanes of one 128-bit
// register (records/kernels/generic/number_lanes.h), binary values side by side split into
// digits four at a time. Text cells of 8 to 96 bytes are trimmed and translated in 32-byte
// vectors by the code page's row tables (platform/kernels/avx2/row_lookup.h); a cell with a byte
// those do not translate goes the portable way. A value it does not take goes the portable way
// too, so the lines are the same whichever loop writes them.
#include "records/kernels/field_loop.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/code_page.h"
#include "records/field_cells.h"
#include "records/field_steps.h"
#include "records/field_values.h"

#include "platform/kernels/avx2/begin.h"
#include "platform/kernels/avx2/row_lookup.h"
#include "records/kernels/generic/number_lanes.h"
#include "records/kernels/generic/ten_digits.h"

namespace debloker::kernels::avx2 {
namespace {

using detail::FastKind;

// A zoned field's bytes without a masked load: the 16 bytes that end with the field or, for a
// field that starts its record, those from its start raised into place (step.load says which
// the plan found inside the record).
// The operations ten_digits.h splits digits with, on 256 bits.
struct Vec256 {
  using Vec = __m256i;
  static Vec Set64(long long value) { return _mm256_set1_epi64x(value); }
  static Vec Set16(short value) { return _mm256_set1_epi16(value); }
  static Vec Multiply32(Vec a, Vec b) { return _mm256_mul_epu32(a, b); }
  static Vec Sub64(Vec a, Vec b) { return _mm256_sub_epi64(a, b); }
  static Vec Sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec MulHigh16(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
  static Vec MulLow16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
  template <int kBits>
  static Vec ShiftRight64(Vec a) { return _mm256_srli_epi64(a, kBits); }
  template <int kBits>
  static Vec ShiftLeft64(Vec a) { return _mm256_slli_epi64(a, kBits); }
  template <int kBits>
  static Vec ShiftRight16(Vec a) { return _mm256_srli_epi16(a, kBits); }
  template <int kBits>
  static Vec ShiftLeft16(Vec a) { return _mm256_slli_epi16(a, kBits); }
};

struct InRecordLoad {
  static __m128i Zoned(const char* bytes, const detail::FastStep& step) {
    const auto length = static_cast<int>(step.length);
    return step.load == 0 ? Load16(bytes + length - 16)
                          : _mm_shuffle_epi8(Load16(bytes), Load16(kRaise + length));
  }
};

// The digit pairs of one value in each 128-bit lane, its hundreds and rest interleaved, as its ten
// digit characters: bytes 2 to 11 of the lane, raised to 6 to 15 as detail::PutSixteen has them.
inline __m256i DigitChars(__m256i pairs) {
  return _mm256_or_si256(_mm256_slli_si256(DigitBytes<Vec256>(pairs), 4), _mm256_set1_epi8('0'));
}

// Up to four binary values of 1 to 4 bytes side by side, their magnitudes split into ten digits
// at once in the four 64-bit lanes of one register (as the AVX-512 loop does in sixteen-byte
// lanes), then each written by PutDigitLanes after its comma (the first's is written).
inline char* PutBinaryLanesRun(const detail::FastStep* steps, std::size_t count, const char* data,
                               char* out) {
  std::uint64_t magnitudes[4] = {};
  std::uint64_t signs[4] = {};
  // Four times whatever the count, so that the values stay in registers: a vector loaded from
  // where they were just stored one by one waits for the stores.
  for (std::size_t k = 0; k < 4; ++k) {
    if (k >= count) break;
    const detail::FastStep& step = steps[k];
    magnitudes[k] = detail::BinaryMagnitude(detail::LoadBig(data + step.offset, step.length, step.wide),
                                            step.length, step.isSigned, signs[k]);
  }
  const DigitPairs<Vec256> split = SplitTenDigits<Vec256>(
      _mm256_set_epi64x(static_cast<long long>(magnitudes[3]), static_cast<long long>(magnitudes[2]),
                        static_cast<long long>(magnitudes[1]), static_cast<long long>(magnitudes[0])));
  // Values 0 and 2 from the low words of each 128-bit lane, 1 and 3 from the high ones.
  const __m256i chars[2] = {DigitChars(_mm256_unpacklo_epi16(split.hundreds, split.rest)),
                            DigitChars(_mm256_unpackhi_epi16(split.hundreds, split.rest))};
  const int scale = steps[0].scale;
  for (std::size_t k = 0; k < count; ++k) {
    // The first value's comma is written.
    *out = ',';
    out += k > 0 ? steps[k].literalLength : 0;
    const __m256i both = chars[k & 1];
    const __m128i one = k < 2 ? _mm256_castsi256_si128(both) : _mm256_extracti128_si256(both, 1);
    out = PutDigitLanes(signs[k] != 0, one, scale, out);
  }
  return out;
}

inline __m256i Load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// A text cell's bytes by position (bit i for byte i): those that are no blank, those whose form
// is not their translation, and those whose form a CSV cell quotes (a comma or a double quote; CR
// and LF are no one-byte characters, so among the others).
struct CellBits {
  std::uint64_t nonBlank;
  std::uint64_t other;
  std::uint64_t quoted;
};

struct CellVector {
  __m256i forms;
  CellBits bits;
};

inline CellVector LookUpCell(const RowShuffles& tables, __m256i x, __m256i blanks) {
  const FastForms found = LookUpFast(tables, x);
  const __m256i quotes = _mm256_or_si256(_mm256_cmpeq_epi8(found.forms, _mm256_set1_epi8(',')),
                                         _mm256_cmpeq_epi8(found.forms, _mm256_set1_epi8('"')));
  const auto nonBlank =
      ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, blanks)));
  return {found.forms,
          {nonBlank, found.other, static_cast<std::uint32_t>(_mm256_movemask_epi8(quotes))}};
}

// The bits of a vector whose low 128-bit lane holds a cell's first `half` bytes (lanes past them
// unused) and whose high lane its last `half`, as the bits of the cell's `length` bytes.
inline std::uint64_t ByPosition(std::uint64_t bits, std::size_t half, std::size_t length) {
  const std::uint64_t lanes = (std::uint64_t{1} << half) - 1;
  return (bits & lanes) | ((bits >> 16) & lanes) << (length - half);
}

// The bytes kept of a cell whose bits are `low` (bytes 0 to 63) and `tail` (bytes `tailAt` on),
// their trailing blanks trimmed when `trim`.
inline std::size_t KeptBytes(bool trim, std::size_t length, std::uint64_t low, std::uint32_t tail,
                             std::size_t tailAt) {
  if (!trim) return length;
  const std::size_t lowKept = static_cast<std::size_t>(64 - _lzcnt_u64(low));
  const std::size_t tailKept = tailAt + static_cast<std::size_t>(32 - _lzcnt_u32(tail));
  return tail != 0 ? tailKept : lowKept;
}

// A CSV text cell of 8 to 96 bytes at `bytes` translated by the row tables, as PutTextCell writes
// it; nullptr, writing only bytes that what follows overwrites, where a kept byte is one the
// forms do not translate.
inline char* PutTextVectors(const RowShuffles& tables, const char* bytes, std::size_t length,
                            bool trim, __m256i blanks, char* out) {
  std::size_t kept = 0;
  std::uint64_t other = 0;
  std::uint64_t quoted = 0;
  if (length >= 32) {
    const std::size_t lastAt = length - 32;
    const CellVector a = LookUpCell(tables, Load32(bytes), blanks);
    const CellVector c = LookUpCell(tables, Load32(bytes + lastAt), blanks);
    CellBits low = a.bits;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a.forms);
    if (length > 64) {
      const CellVector b = LookUpCell(tables, Load32(bytes + 32), blanks);
      low = {low.nonBlank | b.bits.nonBlank << 32, low.other | b.bits.other << 32,
             low.quoted | b.bits.quoted << 32};
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b.forms);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + lastAt), c.forms);
    kept = KeptBytes(trim, length, low.nonBlank, static_cast<std::uint32_t>(c.bits.nonBlank),
                     lastAt);
    const auto tailKept = static_cast<unsigned>(kept > lastAt ? kept - lastAt : 0);
    other = _bzhi_u64(low.other, static_cast<unsigned>(kept)) | _bzhi_u64(c.bits.other, tailKept);
    quoted =
        _bzhi_u64(low.quoted, static_cast<unsigned>(kept)) | _bzhi_u64(c.bits.quoted, tailKept);
  } else {
    // Two halves of 16 or 8 bytes, the first and the last of the cell, overlapping.
    const std::size_t half = length >= 16 ? 16 : 8;
    const __m128i first = half == 16 ? Load16(bytes) : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
    const __m128i last = half == 16 ? Load16(bytes + length - 16)
                                    : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + length - 8));
    const CellVector x = LookUpCell(tables, _mm256_set_m128i(last, first), blanks);
    const __m128i low = _mm256_castsi256_si128(x.forms);
    const __m128i high = _mm256_extracti128_si256(x.forms, 1);
    if (half == 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + length - 16), high);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + length - 8), high);
    }
    kept = KeptBytes(trim, length, ByPosition(x.bits.nonBlank, half, length), 0, 0);
    other = _bzhi_u64(ByPosition(x.bits.other, half, length), static_cast<unsigned>(kept));
    quoted = _bzhi_u64(ByPosition(x.bits.quoted, half, length), static_cast<unsigned>(kept));
  }
  if (other != 0) return nullptr;
  if (quoted != 0) return detail::QuoteCsv(out, out + kept);
  return out + kept;
}

// A CSV text cell, as detail::PutTextCell writes it.
inline char* PutText(const RowShuffles& tables, const detail::FieldLoopTables& loop,
                     const char* bytes, std::size_t length, std::int64_t& notText, char* out) {
  const CodePage& page = *loop.page;
  const bool trim = loop.trim && page.blank >= 0;
  if (length >= 8 && length <= 96 && bytes[0] != '\0') {
    const __m256i blanks = _mm256_set1_epi8(static_cast<char>(trim ? page.blank : 0));
    if (char* const end = PutTextVectors(tables, bytes, length, trim, blanks, out)) return end;
  }
  return detail::PutTextCell<false>(page, loop.trim, {bytes, length}, notText, out);
}

// One record: each value after its comma (the plan makes sure a literal is a comma or nothing).
char* PutRecord(const detail::FieldLoopTables& tables, detail::FieldLoopReport& report,
                std::string_view record, char* out) {
  const char* const data = record.data();
  const RowShuffles rows = LoadRowShuffles(*tables.page);
  const detail::FastStep* const last = tables.fastSteps + tables.fastCount;
  for (const detail::FastStep* at = tables.fastSteps; at < last; ++at) {
    const detail::FastStep& step = *at;
    *out = ',';
    out += step.literalLength;
    if (step.run != 0) {
      const std::size_t count = tables.runs[step.run - 1].count;
      out = PutBinaryLanesRun(at, count, data, out);
      at += count - 1;
      continue;
    }
    const char* const bytes = data + step.offset;
    char* end = nullptr;
    switch (step.kind) {
      case FastKind::kPackedWord:
        end = PutPackedLanes(detail::LoadBig(bytes, step.length, step.wide), step.scale,
                             step.isSigned, out);
        break;
      case FastKind::kBinary:
        end = PutBinaryLanes(detail::LoadBig(bytes, step.length, step.wide), step.length,
                             step.scale, step.isSigned, out);
        break;
      case FastKind::kZoned:
        end = PutZonedLanes<InRecordLoad>(bytes, step, out);
        break;
      case FastKind::kText:
        end = PutText(rows, tables, bytes, step.length, report.notText, out);
        break;
      case FastKind::kOther: {
        const detail::FieldStep& full = tables.steps[step.step];
        end = detail::PutPresent<false>(full.decode, *tables.page, tables.trim, bytes, full.wide,
                                        report.notText, out);
        break;
      }
    }
    out = end != nullptr ? end : report.PutInvalid(record, tables.steps[step.step], out);
  }
  return detail::PutLiteral(tables.pool + tables.tail, tables.tailLength, out);
}

}  // namespace

const FieldLoopKernel kFieldLoop = {&PutRecord, /*commasOnly=*/true, /*maskedLoads=*/false,
                                    /*packedRuns=*/false};

}  // namespace debloker::kernels::avx2

#include "platform/kernels/avx2/end.h"
#endif
