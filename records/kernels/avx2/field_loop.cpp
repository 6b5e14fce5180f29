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

namespace debloker::kernels::avx2 {
namespace {

using detail::FastKind;

// A zoned field's bytes without a masked load: the 16 bytes that end with the field or, for a
// field that starts its record, those from its start raised into place (step.load says which
// the plan found inside the record).
struct InRecordLoad {
  static __m128i Zoned(const char* bytes, const detail::FastStep& step) {
    const auto length = static_cast<int>(step.length);
    return step.load == 0 ? Load16(bytes + length - 16)
                          : _mm_shuffle_epi8(Load16(bytes), Load16(kRaise + length));
  }
};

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
  const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(magnitudes));
  const __m256i high = _mm256_srli_epi64(_mm256_mul_epu32(value, _mm256_set1_epi64x(1441151881)), 57);
  const __m256i low = _mm256_sub_epi64(value, _mm256_mul_epu32(high, _mm256_set1_epi64x(100000000)));
  const __m256i upper = _mm256_srli_epi64(_mm256_mul_epu32(low, _mm256_set1_epi64x(109951163)), 40);
  const __m256i lower = _mm256_sub_epi64(low, _mm256_mul_epu32(upper, _mm256_set1_epi64x(10000)));
  const __m256i fours = _mm256_or_si256(
      high, _mm256_or_si256(_mm256_slli_epi64(upper, 16), _mm256_slli_epi64(lower, 32)));
  const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(fours, _mm256_set1_epi16(5243)), 3);
  const __m256i rest = _mm256_sub_epi16(fours, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100)));
  // Values 0 and 2 from the low words of each 128-bit lane, 1 and 3 from the high ones.
  __m256i chars[2];
  const __m256i pairs[2] = {_mm256_unpacklo_epi16(hundreds, rest), _mm256_unpackhi_epi16(hundreds, rest)};
  for (int h = 0; h < 2; ++h) {
    const __m256i tens = _mm256_mulhi_epu16(pairs[h], _mm256_set1_epi16(6554));
    const __m256i ones = _mm256_sub_epi16(pairs[h], _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
    // The ten digits in bytes 2 to 11, raised to 6 to 15 as detail::PutSixteen has them.
    chars[h] = _mm256_or_si256(_mm256_slli_si256(_mm256_or_si256(tens, _mm256_slli_epi16(ones, 8)), 4),
                               _mm256_set1_epi8('0'));
  }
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

// One record: each value after its comma (Plan makes sure a literal is a comma or nothing).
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
