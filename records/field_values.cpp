// SPDX-License-Identifier: Apache-2.0
#include "records/field_values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace debloker {

using detail::Chars16;
using detail::kZeros16;
using detail::kZeros8;

namespace {

// The value of a byte that is a plain digit, 16 for any other byte.
constexpr std::array<std::uint8_t, 256> PlainDigits(unsigned zero) {
  std::array<std::uint8_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    table[byte] = byte >= zero && byte <= zero + 9 ? static_cast<std::uint8_t>(byte - zero) : 16;
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kEbcdicDigits = PlainDigits(0xF0);
constexpr std::array<std::uint8_t, 256> kAsciiDigits = PlainDigits(0x30);

// A byte of packed digits as its two digit characters, and whether either nibble is above 9.
struct PackedPairs {
  std::array<std::array<char, 2>, 256> chars{};
  std::array<std::uint8_t, 256> bad{};
};
constexpr PackedPairs MakePackedPairs() {
  PackedPairs pairs;
  for (unsigned byte = 0; byte < 256; ++byte) {
    pairs.chars[byte] = {static_cast<char>('0' + (byte >> 4)), static_cast<char>('0' + (byte & 0xF))};
    pairs.bad[byte] = (byte >> 4) > 9 || (byte & 0xF) > 9;
  }
  return pairs;
}
constexpr PackedPairs kPackedPairs = MakePackedPairs();

// Values of up to this many digits are laid out as digit characters in a buffer of twice the
// size and written from there by whole words; longer ones (rare, and only packed or zoned) digit
// by digit.
constexpr int kWordDigits = 32;
struct DigitBuffer {
  char digits[2 * kWordDigits];
};

inline void StoreWord(char* to, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, &word, sizeof word);
  } else {
    for (int i = 0; i < 8; ++i) to[i] = static_cast<char>(word >> (8 * i));
  }
}

inline void CopyWords(char* to, const char* from) { std::memcpy(to, from, kWordSlack); }

// The index of the first digit that is not '0' among digits[0, count), count when all are.
inline int FirstNonZero(const char* digits, int count) {
#if defined(__SSE2__)
  const __m128i zeros = _mm_set1_epi8('0');
  const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digits)), zeros)));
  const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + 16)), zeros)));
  const std::uint64_t nonZero =
      ~(std::uint64_t{high} << 16 | low) & ((std::uint64_t{1} << count) - 1);
  return nonZero == 0 ? count : std::countr_zero(nonZero);
#else
  int first = 0;
  while (first < count && digits[first] == '0') ++first;
  return first;
#endif
}

// Writes the value of the `count` (at most kWordDigits) digit characters of `buffer` with `scale`
// digits after the point. The parts before and after the point are each copied as one 32-byte
// word, which the room's slack takes.
char* PutDigitText(bool negative, const DigitBuffer& buffer, int count, int scale, char* out) {
  const char* const digits = buffer.digits;
  const int first = FirstNonZero(digits, count);
  char* at = out;
  *at = '-';
  at += negative && first < count;
  if (scale <= 0) {
    if (first == count) {
      *at = '0';
      return at + 1;
    }
    CopyWords(at, digits + first);
    at += count - first;
    if (scale < 0) {
      std::memset(at, '0', static_cast<std::size_t>(-static_cast<std::int64_t>(scale)));
      at += -static_cast<std::int64_t>(scale);
    }
    return at;
  }
  const int whole = count - scale;
  if (whole > 0) {
    const int from = std::min(first, whole - 1);
    CopyWords(at, digits + from);
    at += whole - from;
    *at++ = '.';
    CopyWords(at, digits + whole);
    return at + scale;
  }
  // A scale beyond the digits (V9(4) with two digits, or VPP99) puts zeros after the point.
  at[0] = '0';
  at[1] = '.';
  at += 2;
  std::memset(at, '0', static_cast<std::size_t>(-whole));
  at += -whole;
  CopyWords(at, digits);
  return at + count;
}

// Writes `count` digits, digit(i) giving the i-th from the left (above 9 when the byte or nibble
// is no digit), as the text of a decimal value with `scale` digits after the point. The leading
// zeros are written and then written over rather than searched for first, so each digit is read
// once; the minus sign of a value that turns out to be zero is taken back at the end, which is
// rare enough to pay for a move.
template <class Digit>
char* PutDigits(bool negative, std::int64_t count, int scale, Digit digit, char* out) {
  char* at = out;
  *at = '-';
  at += negative;
  char* const first = at;
  const std::int64_t whole = count - (scale > 0 ? scale : 0);
  bool bad = false;
  unsigned nonZero = 0;
  std::int64_t i = 0;
  for (; i < whole; ++i) {
    const unsigned d = digit(i);
    bad |= d > 9;
    nonZero |= d;
    *at = static_cast<char>('0' + d);
    at += nonZero != 0;
  }
  if (at == first) *at++ = '0';
  if (scale > 0) {
    *at++ = '.';
    // A scale beyond the digits (V9(4) with two digits, or VPP99) puts zeros after the point.
    for (std::int64_t zero = whole; zero < 0; ++zero) *at++ = '0';
    for (; i < count; ++i) {
      const unsigned d = digit(i);
      bad |= d > 9;
      nonZero |= d;
      *at++ = static_cast<char>('0' + d);
    }
  } else if (nonZero != 0 && scale < 0) {
    std::memset(at, '0', static_cast<std::size_t>(-static_cast<std::int64_t>(scale)));
    at += -static_cast<std::int64_t>(scale);
  }
  if (bad) return nullptr;
  if (negative && nonZero == 0) {
    std::memmove(out, out + 1, static_cast<std::size_t>(at - out - 1));
    --at;
  }
  return at;
}

// The sign byte of a zoned field: its digit (above 9 when it has none) and whether it makes the
// value negative.
struct SignedDigit {
  unsigned digit;
  bool negative;
};

SignedDigit ZonedSignByte(std::uint8_t byte, const ZonedForm& form) {
  if (form.ascii) {
    if (byte >= 0x30 && byte <= 0x39) return {static_cast<unsigned>(byte - 0x30), false};
    if (form.isSigned && byte >= 0x70 && byte <= 0x79) {
      return {static_cast<unsigned>(byte - 0x70), true};
    }
    return {16, false};
  }
  const unsigned zone = byte >> 4;
  const unsigned digit = byte & 0x0F;
  // A nibble above 9 is no digit: 16 marks it, as the callers test bit 4 alone.
  if (digit > 9) return {16, false};
  if (zone == 0xF || zone == 0xC) return {digit, false};
  if (form.isSigned) {
    if (zone == 0xA || zone == 0xE) return {digit, false};
    if (zone == 0xD || zone == 0xB) return {digit, true};
  }
  return {16, false};
}

}  // namespace

char* PutPacked(std::string_view bytes, int scale, bool isSigned, char* out) {
  if (bytes.empty()) return nullptr;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t size = bytes.size();
  const std::uint8_t sign = detail::kPackedSigns[data[size - 1] & 0x0F];
  if ((sign & (isSigned ? detail::kSigned : detail::kUnsigned)) == 0) return nullptr;
  const bool negative = (sign & detail::kNegative) != 0;
  const auto count = static_cast<std::int64_t>(size) * 2 - 1;
  if (size <= 8) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < size; ++i) word = word << 8 | data[i];
    return detail::PutPackedWord(word, scale, isSigned, out);
  }
  if (count <= kWordDigits) {
    DigitBuffer buffer;
    unsigned bad = data[size - 1] >> 4 > 9;
    for (std::size_t i = 0; i + 1 < size; ++i) {
      std::memcpy(buffer.digits + 2 * i, kPackedPairs.chars[data[i]].data(), 2);
      bad |= kPackedPairs.bad[data[i]];
    }
    buffer.digits[count - 1] = static_cast<char>('0' + (data[size - 1] >> 4));
    if (bad != 0) return nullptr;
    return PutDigitText(negative, buffer, static_cast<int>(count), scale, out);
  }
  return PutDigits(
      negative, count, scale,
      [data](std::int64_t i) -> unsigned { return (data[i >> 1] >> ((~i & 1) * 4)) & 0x0F; },
      out);
}

char* PutZoned(std::string_view bytes, int scale, ZonedForm form, char* out) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  auto count = static_cast<std::int64_t>(bytes.size());
  const std::uint8_t* digits = data;
  std::int64_t signAt = count - 1;  // the digit that carries the sign, -1 for none
  SignedDigit sign{0, false};
  if (form.isSigned && form.signSeparate) {
    if (count < 2) return nullptr;
    const std::uint8_t byte = form.signLeading ? data[0] : data[count - 1];
    const std::uint8_t plus = form.ascii ? 0x2B : 0x4E;
    const std::uint8_t minus = form.ascii ? 0x2D : 0x60;
    if (byte != plus && byte != minus) return nullptr;
    sign.negative = byte == minus;
    digits += form.signLeading;
    --count;
    signAt = -1;
  } else {
    if (count < 1) return nullptr;
    if (form.isSigned && form.signLeading) signAt = 0;
    sign = ZonedSignByte(data[signAt], form);
  }
  const std::uint8_t* plain = form.ascii ? kAsciiDigits.data() : kEbcdicDigits.data();
  if (count <= 16) {
    Chars16 chars = kZeros16;
    unsigned bad = 0;
    for (std::int64_t i = 0; i < count; ++i) {
      const unsigned digit = i == signAt ? sign.digit : plain[digits[i]];
      bad |= digit;
      chars = chars >> 8 | static_cast<Chars16>('0' + (digit & 0xF)) << 120;
    }
    if ((bad & 16) != 0) return nullptr;
    return detail::PutSixteen(sign.negative, chars, scale, out);
  }
  if (count <= kWordDigits) {
    DigitBuffer buffer;
    // The sign byte (the first or the last, if any) was read on its own; the others are plain.
    std::int64_t from = 0;
    std::int64_t to = count;
    unsigned bad = 0;
    if (signAt >= 0) {
      from = signAt == 0;
      to = count - (signAt != 0);
      bad = sign.digit;
      buffer.digits[signAt] = static_cast<char>('0' + (sign.digit & 0xF));
    }
    for (std::int64_t i = from; i < to; ++i) {
      const unsigned digit = plain[digits[i]];
      bad |= digit;
      buffer.digits[i] = static_cast<char>('0' + digit);
    }
    if ((bad & 16) != 0) return nullptr;
    return PutDigitText(sign.negative, buffer, static_cast<int>(count), scale, out);
  }
  return PutDigits(
      sign.negative, count, scale,
      [digits, plain, signAt, &sign](std::int64_t i) -> unsigned {
        return i == signAt ? sign.digit : plain[digits[i]];
      },
      out);
}

char* PutBinary(std::string_view bytes, int scale, bool isSigned, bool littleEndian, char* out) {
  const std::size_t size = bytes.size();
  if (size < 1 || size > 8) return nullptr;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    value = value << 8 | data[littleEndian ? size - 1 - i : i];
  }
  return detail::PutBinaryWord(value, size, scale, isSigned, out);
}

namespace detail {

char* PutLongMagnitude(bool negative, std::uint64_t value, int scale, char* out) {
  DigitBuffer buffer;
  const std::uint64_t rest = value / 100000000;
  StoreWord(buffer.digits, EightDigits(static_cast<std::uint32_t>(rest / 100000000)));
  StoreWord(buffer.digits + 8, EightDigits(static_cast<std::uint32_t>(rest % 100000000)));
  StoreWord(buffer.digits + 16, EightDigits(static_cast<std::uint32_t>(value % 100000000)));
  return PutDigitText(negative, buffer, 24, scale, out);
}

}  // namespace detail

char* PutHexFloat(std::string_view bytes, char* out) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t size = bytes.size();
  if (size != 4 && size != 8) return nullptr;
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < size; ++i) word = word << 8 | data[i];
  const int fractionBits = size == 4 ? 24 : 56;
  const std::uint64_t fraction = word & ((std::uint64_t{1} << fractionBits) - 1);
  const bool negative = (word >> (size * 8 - 1)) != 0;
  const int exponent = static_cast<int>(word >> fractionBits & 0x7F) - 64;
  if (fraction == 0) {
    *out = '0';
    return out + 1;
  }
  // fraction / 2^bits * 16^exponent. The conversion of the fraction is the only rounding for a
  // double: the scaling by a power of two stays exact, as every hexadecimal float lies inside the
  // range of normal doubles. A single's fraction is exact in a double, so its one rounding is the
  // narrowing to float.
  const double magnitude =
      std::ldexp(static_cast<double>(fraction), 4 * exponent - fractionBits);
  char* const last = out + kHexFloatRoom;
  if (size == 4) {
    const auto single = static_cast<float>(magnitude);
    if (single == 0 || single > std::numeric_limits<float>::max()) return nullptr;
    return std::to_chars(out, last, negative ? -single : single).ptr;
  }
  return std::to_chars(out, last, negative ? -magnitude : magnitude).ptr;
}

char* PutIeeeFloat(std::string_view bytes, char* out) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t size = bytes.size();
  if (size != 4 && size != 8) return nullptr;
  std::uint64_t word = 0;
  for (std::size_t i = size; i-- > 0;) word = word << 8 | data[i];
  char* const last = out + kHexFloatRoom;
  if (size == 4) {
    const auto single = std::bit_cast<float>(static_cast<std::uint32_t>(word));
    if (!std::isfinite(single)) return nullptr;
    if (single == 0) {
      *out = '0';
      return out + 1;
    }
    return std::to_chars(out, last, single).ptr;
  }
  const auto value = std::bit_cast<double>(word);
  if (!std::isfinite(value)) return nullptr;
  if (value == 0) {
    *out = '0';
    return out + 1;
  }
  return std::to_chars(out, last, value).ptr;
}

}  // namespace debloker
