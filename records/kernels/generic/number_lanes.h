// SPDX-License-Identifier: Apache-2.0
// The field loops' numbers in sixteen digit lanes of one 128-bit register, written once for
// every vector level: a packed value's nibbles or a binary value's digits spread into the lanes,
// checked by compares and their byte masks, and each value stored with one shuffle that cuts its
// leading zeros and puts its point in place. Included by a level's field loop inside its target
// region (platform/kernels/<level>/begin.h), after <immintrin.h> and records/field_steps.h, and
// compiled into the level's own namespace; the only part a level gives is how a zoned field's
// bytes are loaded.
//
// Not guarded: each level's file includes it once.

namespace debloker::kernels::DEBLOKER_KERNEL_LEVEL {

// Lane L of the sixteen holds the digit nibble L - 1 of the word's sixteen (counted from its top,
// the last being the sign), lane 0 a zero: the odd lanes take the high nibble of their byte, the
// even ones the low.
inline __m128i PackedDigitLanes(std::uint64_t word) {
  const __m128i spread = _mm_setr_epi8(-128, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0);
  const __m128i odd = _mm_setr_epi8(0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15);
  const __m128i even = _mm_setr_epi8(0, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0);
  const __m128i bytes = _mm_shuffle_epi8(_mm_cvtsi64_si128(static_cast<long long>(word)), spread);
  return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(bytes, 4), odd), _mm_and_si128(bytes, even));
}

// The digit characters of a binary magnitude below 10^16 of a value of `size` bytes.
inline __m128i BinaryDigitChars(std::uint64_t magnitude, std::size_t size) {
  return _mm_set_epi64x(
      static_cast<long long>(detail::EightDigits(static_cast<std::uint32_t>(magnitude % 100000000))),
      static_cast<long long>(detail::HighDigits(magnitude, size)));
}

// Loaded at offset n, a shuffle mask that moves lane n + i to lane i (and zeros past 15).
alignas(64) constexpr std::uint8_t kShifts[32] = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// The shuffle that writes sixteen digit lanes from lane `from` on with `scale` digits after a
// point (a zero lane where the point goes, lanes past the value unused), for every scale of 0
// to 15 and every `from` below 16 - scale; and the point alone in its lane, or nothing (16).
struct PointMasks {
  alignas(16) std::uint8_t mask[16][16][16];
  alignas(16) std::uint8_t point[17][16];
};

constexpr PointMasks MakePointMasks() {
  PointMasks masks{};
  for (int scale = 0; scale < 16; ++scale) {
    const int whole = 16 - scale;
    for (int from = 0; from < 16; ++from) {
      const int at = whole - from;  // the point's lane
      for (int lane = 0; lane < 16; ++lane) {
        int source = from + lane;
        if (scale > 0 && lane == at) source = 0x80;
        if (scale > 0 && lane > at) source = from + lane - 1;
        masks.mask[scale][from][lane] = static_cast<std::uint8_t>(source > 15 ? 0x80 : source);
      }
    }
  }
  for (int at = 0; at < 16; ++at) masks.point[at][at] = '.';
  return masks;
}

constexpr PointMasks kPointMasks = MakePointMasks();

// Loaded at offset 16 - n, the lanes from n on set (a field of 16 - n bytes right-aligned).
alignas(16) constexpr std::uint8_t kHighLanes[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Loaded at offset 16 - n, a shuffle mask that moves lane i to lane i + n.
alignas(16) constexpr std::uint8_t kRaise[32] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15};

inline __m128i Load16(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }

// detail::PutSixteen for a scale of 0 to 15, the characters in a register: the same text.
inline char* PutDigitLanes(bool negative, __m128i chars, int scale, char* out) {
  const unsigned nonZero =
      ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, _mm_set1_epi8('0')))) &
      0xFFFFu;
  // Zero is written from its last digit, without a sign.
  const int first = std::countr_zero(nonZero | 0x8000u);
  char* at = out;
  *at = '-';
  at += negative && nonZero != 0;
  const int whole = 16 - scale;
  const int from = std::min(first, whole - 1);
  if (scale > 0 && from == 0) {
    // Sixteen digits and a point are more than one register holds.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), chars);
    at += whole;
    *at++ = '.';
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                     _mm_shuffle_epi8(chars, Load16(kShifts + whole)));
    return at + scale;
  }
  const __m128i text = _mm_or_si128(
      _mm_shuffle_epi8(chars, Load16(kPointMasks.mask[scale][from])),
      Load16(kPointMasks.point[scale > 0 ? whole - from : 16]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), text);
  return at + 16 - from + (scale > 0);
}

// detail::PutPackedWord for a scale of 0 to 15.
inline char* PutPackedLanes(std::uint64_t word, int scale, bool isSigned, char* out) {
  const std::uint8_t sign = detail::kPackedSigns[word & 0x0F];
  if ((sign & (isSigned ? detail::kSigned : detail::kUnsigned)) == 0) return nullptr;
  const __m128i digits = PackedDigitLanes(word);
  if (_mm_movemask_epi8(_mm_cmpgt_epi8(digits, _mm_set1_epi8(9))) != 0) return nullptr;
  return PutDigitLanes((sign & detail::kNegative) != 0, _mm_or_si128(digits, _mm_set1_epi8('0')),
                       scale, out);
}

// detail::PutBinaryWord for a scale of 0 to 15.
inline char* PutBinaryLanes(std::uint64_t value, std::size_t size, int scale, bool isSigned,
                            char* out) {
  std::uint64_t sign = 0;
  const std::uint64_t magnitude = detail::BinaryMagnitude(value, size, isSigned, sign);
  if (magnitude >= 10000000000000000ull) {
    return detail::PutLongMagnitude(sign != 0, magnitude, scale, out);
  }
  return PutDigitLanes(sign != 0, BinaryDigitChars(magnitude, size), scale, out);
}

// PutZoned for EBCDIC digits with the sign in a digit's zone (or none), at most 16 bytes and a
// scale of 0 to 15: the field's bytes right-aligned in sixteen lanes, as the level's
// Load::Zoned(bytes, step) loads them (what lies in the lanes before the field is masked off),
// each zone but the sign's F, each digit 0 to 9.
template <class Load>
inline char* PutZonedLanes(const char* bytes, const detail::FastStep& step, char* out) {
  const std::uint8_t sign =
      detail::kPackedSigns[static_cast<unsigned char>(bytes[step.signAt]) >> 4];
  if ((sign & (step.isSigned ? detail::kSigned : detail::kUnsigned)) == 0) return nullptr;
  const auto length = static_cast<int>(step.length);
  const __m128i x = Load::Zoned(bytes, step);
  const __m128i lanes = Load16(kHighLanes + length);
  const __m128i digits = _mm_and_si128(_mm_and_si128(x, _mm_set1_epi8(0x0F)), lanes);
  const auto zoneLanes = static_cast<unsigned>(step.lanes0) & ~(1u << (16 - length + step.signAt));
  const auto zonesF = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(-16)), _mm_set1_epi8(-16))));
  const auto over9 =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(digits, _mm_set1_epi8(9))));
  if (((zoneLanes & ~zonesF) | over9) != 0) return nullptr;
  return PutDigitLanes((sign & detail::kNegative) != 0, _mm_or_si128(digits, _mm_set1_epi8('0')),
                       step.scale, out);
}

}  // namespace debloker::kernels::DEBLOKER_KERNEL_LEVEL
