// SPDX-License-Identifier: Apache-2.0
// The field loop of the AVX2 level (records/kernels/field_loop.h), for processors with AVX2 but
// no byte permutes over 64 bytes: the numbers decoded in sixteen digit lanes of one 128-bit
// register (records/kernels/generic/number_lanes.h), binary values side by side split into
// digits four at a time. Text goes the portable way, whose table lookups a shuffle of sixteen
// entries does not beat. A value it does not take goes the portable way too, so the lines are
// the same whichever loop writes them.
#include "records/kernels/field_loop.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "records/field_cells.h"
#include "records/field_steps.h"
#include "records/field_values.h"

#include "platform/kernels/avx2/begin.h"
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
  for (std::size_t k = 0; k < count; ++k) {
    const detail::FastStep& step = steps[k];
    magnitudes[k] = detail::BinaryMagnitude(detail::LoadBig(data + step.offset, step.length, step.wide),
                                            step.length, step.isSigned, signs[k]);
  }
  const DigitPairs<Vec256> split =
      SplitTenDigits<Vec256>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(magnitudes)));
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

// One record: each value after its comma (the plan makes sure a literal is a comma or nothing).
char* PutRecord(const detail::FieldLoopTables& tables, detail::FieldLoopReport& report,
                std::string_view record, char* out) {
  const char* const data = record.data();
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
