#include "records/field_values.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace debloker {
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
  const unsigned sign = data[bytes.size() - 1] & 0x0F;
  bool negative = false;
  if (sign == 0xD || sign == 0xB) {
    if (!isSigned) return nullptr;
    negative = true;
  } else if (sign == 0xA || sign == 0xE) {
    if (!isSigned) return nullptr;
  } else if (sign != 0xC && sign != 0xF) {
    return nullptr;
  }
  const auto count = static_cast<std::int64_t>(bytes.size()) * 2 - 1;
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
  bool negative = false;
  if (isSigned && (value >> (size * 8 - 1) & 1) != 0) {
    // The magnitude of a two's complement value, computed unsigned so that the most negative
    // value of each size (INT64_MIN above all) has one.
    negative = true;
    const std::uint64_t high = size == 8 ? 0 : ~std::uint64_t{0} << (size * 8);
    value = ~(value | high) + 1;
  }
  char digits[kBinaryDigits];
  char* first = digits + kBinaryDigits;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return PutDigits(
      negative, digits + kBinaryDigits - first, scale,
      [first](std::int64_t i) -> unsigned { return static_cast<unsigned>(first[i] - '0'); }, out);
}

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

}  // namespace debloker
