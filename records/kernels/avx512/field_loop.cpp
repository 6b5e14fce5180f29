// SPDX-License-Identifier: Apache-2.0
// The field loop of the AVX-512 level (records/kernels/field_loop.h). It decodes the usual kinds
// inline: text of up to 128 bytes trimmed, translated by byte permutes, tested for what needs
// quoting and stored in whole registers, with masks in place of the loops over the bytes (whose
// ends, as long as the text is, a processor mispredicts); packed and binary numbers side by side
// written up to four at once (the runs that records/field_fast_plan.cpp lays out); other packed,
// binary and short zoned numbers in sixteen digit lanes (records/kernels/generic/). A value it
// does not take (a text cell that needs quotes or holds a byte of more than one UTF-8 byte, a
// number of another form) goes the portable way, so the lines are the same whichever loop
// writes them.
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

#include "platform/kernels/avx512/begin.h"
#include "records/kernels/generic/number_lanes.h"
#include "records/kernels/generic/ten_digits.h"

namespace debloker::kernels::avx512 {
namespace {

using detail::FastKind;

// The code page's one-byte forms (page.single) in four registers.
struct PermuteTable {
  __m512i t0, t1, t2, t3;
  __m512i blank;
};

inline __m512i Forms(const PermuteTable& table, __m512i x) {
  const __m512i low = _mm512_permutex2var_epi8(table.t0, x, table.t1);
  const __m512i high = _mm512_permutex2var_epi8(table.t2, x, table.t3);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

// The lanes of `forms` that stop the fast way: no one-byte form, or a comma or a quote.
inline __mmask64 Stops(__m512i forms) {
  return _mm512_testn_epi8_mask(forms, forms) |
         _mm512_cmpeq_epi8_mask(forms, _mm512_set1_epi8(',')) |
         _mm512_cmpeq_epi8_mask(forms, _mm512_set1_epi8('"'));
}

inline __mmask64 FirstLanes(std::size_t count) {
  return count >= 64 ? ~__mmask64{0} : _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count));
}

// A text cell of up to 128 bytes, trimmed when `trim`; nullptr when it does not go this way.
inline char* PutTextFast(const PermuteTable& table, const char* bytes,
                         const detail::FastStep& step, bool trim, char* out) {
  const __m512i x0 = _mm512_maskz_loadu_epi8(step.lanes0, bytes);
  const bool two = step.lanes1 != 0;
  const __m512i x1 = two ? _mm512_maskz_loadu_epi8(step.lanes1, bytes + 64) : _mm512_setzero_si512();
  std::size_t count = step.length;
  if (trim) {
    const std::uint64_t kept0 = _mm512_mask_cmpneq_epi8_mask(step.lanes0, x0, table.blank);
    const std::uint64_t kept1 = _mm512_mask_cmpneq_epi8_mask(step.lanes1, x1, table.blank);
    count = kept1 != 0 ? 128 - static_cast<std::size_t>(std::countl_zero(kept1))
                       : 64 - static_cast<std::size_t>(std::countl_zero(kept0));
  }
  const __mmask64 keep0 = FirstLanes(count);
  const __m512i forms0 = Forms(table, x0);
  if (!two) {
    if ((Stops(forms0) & keep0) != 0) return nullptr;
    _mm512_mask_storeu_epi8(out, keep0, forms0);
    return out + count;
  }
  const __mmask64 keep1 = count > 64 ? FirstLanes(count - 64) : 0;
  const __m512i forms1 = Forms(table, x1);
  if (((Stops(forms0) & keep0) | (Stops(forms1) & keep1)) != 0) return nullptr;
  _mm512_mask_storeu_epi8(out, keep0, forms0);
  _mm512_mask_storeu_epi8(out + 64, keep1, forms1);
  return out + count;
}

inline __m512i Load64(const std::uint8_t* table) { return _mm512_load_si512(table); }

// Every lane: the unmasked forms of these instructions leave g++ 12 warning of the undefined
// value its headers pass them.
constexpr __mmask8 kAll8 = 0xFF;
constexpr __mmask16 kAll16 = 0xFFFF;

// The operations ten_digits.h splits digits with, on 512 bits.
struct Vec512 {
  using Vec = __m512i;
  static Vec Set64(long long value) { return _mm512_set1_epi64(value); }
  static Vec Set16(short value) { return _mm512_set1_epi16(value); }
  static Vec Multiply32(Vec a, Vec b) { return _mm512_maskz_mul_epu32(kAll8, a, b); }
  static Vec Sub64(Vec a, Vec b) { return _mm512_sub_epi64(a, b); }
  static Vec Sub16(Vec a, Vec b) { return _mm512_sub_epi16(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm512_or_si512(a, b); }
  static Vec MulHigh16(Vec a, Vec b) { return _mm512_mulhi_epu16(a, b); }
  static Vec MulLow16(Vec a, Vec b) { return _mm512_mullo_epi16(a, b); }
  template <int kBits>
  static Vec ShiftRight64(Vec a) { return _mm512_maskz_srli_epi64(kAll8, a, kBits); }
  template <int kBits>
  static Vec ShiftLeft64(Vec a) { return _mm512_maskz_slli_epi64(kAll8, a, kBits); }
  template <int kBits>
  static Vec ShiftRight16(Vec a) { return _mm512_srli_epi16(a, kBits); }
  template <int kBits>
  static Vec ShiftLeft16(Vec a) { return _mm512_slli_epi16(a, kBits); }
};

// The cells of a run laid out in its lanes, `chars` holding their text: each value's digits
// before the point from its first that is not zero (at least the last), its sign where it is
// negative, the lanes always written; the lanes not written squeezed out. The 64 bytes stored
// are within the room, which has the slack of every number's cell.
inline char* PutRun(const detail::FastRun& run, __m512i chars, std::uint64_t nonZero,
                    std::uint64_t negative, char* out) {
  // Taking each value's first lane from its digits borrows up to the lowest one set, and no
  // further: the last lane is always among them.
  const std::uint64_t shown = (nonZero & run.whole) | run.wholeLast;
  const std::uint64_t leading = (shown - run.wholeFirst) & ~shown;
  const std::uint64_t keep = run.kept | (run.whole & ~leading) | negative;
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, chars));
  return out + _mm_popcnt_u64(keep);
}

// Up to four packed values side by side, each nibble gathered into its lane of the text at
// once; nullptr when a digit or a sign is not valid, for the steps to write one by one.
inline char* PutPackedRun(const detail::FastRun& run, const char* bytes, char* out) {
  const __m512i x = _mm512_maskz_loadu_epi8(_bzhi_u64(~std::uint64_t{0}, run.count * run.size), bytes);
  const __m512i picked = _mm512_maskz_permutexvar_epi8(run.sources | run.signs, Load64(run.gather), x);
  const __m512i low = _mm512_set1_epi8(0x0F);
  const __m512i nibbles = _mm512_mask_blend_epi8(
      run.high, _mm512_and_si512(picked, low), _mm512_and_si512(_mm512_srli_epi16(picked, 4), low));
  const __m512i flags = _mm512_shuffle_epi8(
      _mm512_maskz_broadcast_i32x4(kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(detail::kPackedSigns.data()))),
      nibbles);
  const __mmask64 signed_ = _mm512_mask_test_epi8_mask(
      run.signs, flags, _mm512_set1_epi8(run.isSigned ? detail::kSigned : detail::kUnsigned));
  const __mmask64 over9 = _mm512_mask_cmpgt_epu8_mask(run.digits, nibbles, _mm512_set1_epi8(9));
  if (((signed_ ^ run.signs) | over9) != 0) return nullptr;
  const __m512i digits = _mm512_maskz_mov_epi8(run.digits, nibbles);
  // The values that are not zero (each in a 16-byte lane, two words), moved to their signs' lanes.
  const __mmask8 words = _mm512_test_epi64_mask(digits, digits);
  const std::uint64_t valued = _pdep_u64(_pext_u32(words | words >> 1, 0x55), 0x0002000200020002ull);
  const std::uint64_t negative =
      _mm512_mask_test_epi8_mask(run.signs & valued, flags, _mm512_set1_epi8(detail::kNegative));
  return PutRun(run, _mm512_or_si512(digits, Load64(run.chars)), _mm512_test_epi8_mask(digits, digits),
                negative, out);
}

// Up to four binary values of 1 to 4 bytes side by side, each gathered to the top of the first
// dword of its 16-byte lane, shifted down with its sign, and split into ten digits in the lanes'
// words and bytes: by 10^8 and 10^4 in the 64-bit lanes, by 100 and by 10 in the 16-bit ones, each
// a multiplication that divides exactly in its range.
inline char* PutBinaryRun(const detail::FastRun& run, const char* bytes, char* out) {
  const __m512i x = _mm512_maskz_loadu_epi8(_bzhi_u64(~std::uint64_t{0}, run.count * run.size), bytes);
  const __m512i tops = _mm512_maskz_permutexvar_epi8(run.loaded, Load64(run.gather), x);
  const __m128i shift = _mm_cvtsi32_si128(32 - 8 * run.size);
  __m512i value;
  std::uint64_t negative = 0;
  if (run.isSigned) {
    value = _mm512_maskz_abs_epi32(kAll16, _mm512_maskz_sra_epi32(kAll16, tops, shift));
    // A value's top byte lies two lanes after its sign's lane.
    negative = (_mm512_movepi8_mask(tops) & (run.signs << 2)) >> 2;
  } else {
    value = _mm512_maskz_srl_epi32(kAll16, tops, shift);
  }
  const DigitPairs<Vec512> split = SplitTenDigits<Vec512>(value);
  // Bytes 2 to 11 of each 16-byte lane: the ten digits, the first highest.
  const __m512i spread = DigitBytes<Vec512>(_mm512_unpacklo_epi16(split.hundreds, split.rest));
  const __m512i digits = _mm512_maskz_permutexvar_epi8(run.sources, Load64(run.place), spread);
  return PutRun(run, _mm512_or_si512(digits, Load64(run.chars)), _mm512_test_epi8_mask(digits, digits),
                negative, out);
}

// A zoned field's bytes under a mask, which keeps the load from touching the bytes before the
// field.
struct MaskedLoad {
  static __m128i Zoned(const char* bytes, const detail::FastStep& step) {
    const auto start = reinterpret_cast<std::uintptr_t>(bytes) + step.length - 16;
    return _mm_maskz_loadu_epi8(static_cast<__mmask16>(step.lanes0),
                                reinterpret_cast<const void*>(start));
  }
};

// One step, as its kind says.
char* PutStep(const detail::FieldLoopTables& tables, detail::FieldLoopReport& report,
              const PermuteTable& table, std::string_view record, const detail::FastStep& step,
              char* out) {
  out = detail::PutLiteral(tables.pool + step.literal, step.literalLength, out);
  const char* const bytes = record.data() + step.offset;
  char* end = nullptr;
  switch (step.kind) {
    case FastKind::kText:
      end = PutTextFast(table, bytes, step, tables.trim, out);
      if (end == nullptr) {
        end = detail::PutTextCell<false>(*tables.page, tables.trim, {bytes, step.length},
                                         report.notText, out);
      }
      break;
    case FastKind::kPackedWord:
      end = PutPackedLanes(detail::LoadBig(bytes, step.length, step.wide), step.scale,
                           step.isSigned, out);
      break;
    case FastKind::kBinary:
      end = PutBinaryLanes(detail::LoadBig(bytes, step.length, step.wide), step.length,
                           step.scale, step.isSigned, out);
      break;
    case FastKind::kZoned:
      end = PutZonedLanes<MaskedLoad>(bytes, step, out);
      break;
    case FastKind::kOther: {
      const detail::FieldStep& full = tables.steps[step.step];
      end = detail::PutPresent<false>(full.decode, *tables.page, tables.trim, bytes, full.wide,
                                      report.notText, out);
      break;
    }
  }
  return end != nullptr ? end : report.PutInvalid(record, tables.steps[step.step], out);
}

// One record: the runs of numbers side by side at once, each other value by its step.
char* PutRecord(const detail::FieldLoopTables& tables, detail::FieldLoopReport& report,
                std::string_view record, char* out) {
  const CodePage& page = *tables.page;
  PermuteTable table;
  table.t0 = _mm512_loadu_si512(page.single.data());
  table.t1 = _mm512_loadu_si512(page.single.data() + 64);
  table.t2 = _mm512_loadu_si512(page.single.data() + 128);
  table.t3 = _mm512_loadu_si512(page.single.data() + 192);
  table.blank = _mm512_set1_epi8(static_cast<char>(tables.trim ? page.blank : 0));
  const char* const data = record.data();
  const detail::FastStep* step = tables.fastSteps;
  const detail::FastStep* const last = step + tables.fastCount;
  while (step < last) {
    if (step->run != 0) {
      const detail::FastRun& run = tables.runs[step->run - 1];
      char* const end = run.kind == detail::RunKind::kPacked
                            ? PutPackedRun(run, data + run.offset, out)
                            : PutBinaryRun(run, data + run.offset, out);
      if (end != nullptr) {
        out = end;
        step += run.count;
        continue;
      }
      // A value that is not valid: the run's steps one by one (only the first starts a run).
    }
    out = PutStep(tables, report, table, record, *step++, out);
  }
  return detail::PutLiteral(tables.pool + tables.tail, tables.tailLength, out);
}

}  // namespace

const FieldLoopKernel kFieldLoop = {&PutRecord, /*commasOnly=*/false, /*maskedLoads=*/true,
                                    /*packedRuns=*/true};

}  // namespace debloker::kernels::avx512

#include "platform/kernels/avx512/end.h"
#endif
