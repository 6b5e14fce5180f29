// SPDX-License-Identifier: Apache-2.0
// The decoders of numeric field values: packed decimal, zoned decimal, binary, IBM hexadecimal
// and IEEE floating point, each turning a field's bytes into the value's text. The decimal forms are
// written digit for digit, never through floating point, so every value keeps all its digits.
//
// The text of a decimal value: a minus sign when it is negative (never for zero), no plus sign,
// no leading zeros but the one before the point, exactly `scale` digits after the point when
// scale > 0 and no point otherwise; a negative scale (P positions left of the point) appends
// -scale zeros to a value that is not zero.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace debloker {

// The decoders copy a value's digits in whole 16-byte words, which may reach this far past the
// value's end.
constexpr std::size_t kWordSlack = 32;

// The room a decimal value of `digits` digit positions written with `scale` needs at `out`: its
// longest text and the slack of the word copies.
constexpr std::size_t NumberRoom(std::int64_t digits, int scale) {
  const std::int64_t shift = scale < 0 ? -static_cast<std::int64_t>(scale) : scale;
  return static_cast<std::size_t>(digits + shift + 3) + kWordSlack;
}

// The digits a binary value of at most 8 bytes can have (UINT64_MAX has 20).
constexpr std::int64_t kBinaryDigits = 20;
// The most bytes PutHexFloat and PutIeeeFloat write.
constexpr std::size_t kHexFloatRoom = 32;

// How a zoned decimal field holds its sign, and in which character set its digits are.
struct ZonedForm {
  bool isSigned = false;      // else only the positive forms are accepted
  bool signLeading = false;   // the sign with the first byte, else with the last
  bool signSeparate = false;  // the sign is a byte of its own ('+' or '-')
  bool ascii = false;         // ASCII digits as GnuCOBOL writes them, else EBCDIC
};

// Packed decimal (COMP-3): two digits a byte, the last nibble the sign (C, A, E, F positive; D, B
// negative; unsigned: C and F only). Writes the value at `out` (NumberRoom(2 * size - 1, scale)
// bytes of room) and returns its end; nullptr when a digit nibble is above 9, the sign is not one
// of those, or there are no bytes.
char* PutPacked(std::string_view bytes, int scale, bool isSigned, char* out);

// Zoned decimal (DISPLAY numeric). EBCDIC: digits F0-F9, the sign byte zoned C, A, E, F or D, B
// (unsigned: F or C). ASCII: digits 30-39, a negative sign byte 70-79. A separate sign is '+' or
// '-' of the character set. Room: NumberRoom(size, scale). nullptr on any other byte, or when
// there is no digit.
char* PutZoned(std::string_view bytes, int scale, ZonedForm form, char* out);

// Binary (COMP, COMP-4, BINARY, COMP-5): 1 to 8 bytes, big-endian unless `littleEndian`, two's
// complement when signed. Room: NumberRoom(kBinaryDigits, scale). nullptr for another size.
char* PutBinary(std::string_view bytes, int scale, bool isSigned, bool littleEndian, char* out);

// IBM hexadecimal floating point: 4 bytes (COMP-1) give the nearest IEEE single, 8 bytes
// (COMP-2) the nearest double, written as the shortest text that reads back to it (std::to_chars);
// zero of any sign and exponent is "0". Room: kHexFloatRoom. nullptr for another size, or when
// the value overflows the IEEE type or is too small for it to hold anything but zero.
char* PutHexFloat(std::string_view bytes, char* out);

// IEEE floating point in little-endian order, as GnuCOBOL writes COMP-1 (4 bytes, a single) and
// COMP-2 (8 bytes, a double) on an ASCII machine: written as the shortest text that reads back
// to the same value (std::to_chars); zero of either sign is "0". Room: kHexFloatRoom. nullptr for
// another size, a NaN or an infinity.
char* PutIeeeFloat(std::string_view bytes, char* out);

// The fast paths of packed and binary values, inline so that the field writer's loop carries
// no call for the usual short fields.
namespace detail {

// Sixteen characters held in one integer, the first in its lowest byte: the digits of most
// values fit, and laying them out, finding the first that is not zero and cutting them at the
// point are then a few operations on registers, with no store and reload between them.
using Chars16 = unsigned __int128;
constexpr std::uint64_t kZeros8 = 0x3030303030303030ull;
constexpr Chars16 kZeros16 = static_cast<Chars16>(kZeros8) << 64 | kZeros8;

inline void StoreChars(char* to, Chars16 chars) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, &chars, sizeof chars);
  } else {
    for (int i = 0; i < 16; ++i) to[i] = static_cast<char>(chars >> (8 * i));
  }
}

// Writes the value of sixteen digit characters (leading zeros standing for nothing) with `scale`
// digits after the point; room as NumberRoom(16, scale). Each part is stored as one 16-byte
// word, which the room's slack takes.
inline char* PutSixteen(bool negative, Chars16 chars, int scale, char* out) {
  const Chars16 nonZero = chars ^ kZeros16;
  const auto low = static_cast<std::uint64_t>(nonZero);
  const auto high = static_cast<std::uint64_t>(nonZero >> 64);
  // Zero is written from its last digit, without a sign and without the zeros of P positions.
  int first = 15;
  if (low != 0) {
    first = std::countr_zero(low) / 8;
  } else if (high != 0) {
    first = 8 + std::countr_zero(high) / 8;
  } else if (scale < 0) {
    scale = 0;
  }
  char* at = out;
  *at = '-';
  at += negative && nonZero != 0;
  if (scale <= 0) {
    StoreChars(at, chars >> (8 * first));
    at += 16 - first;
    if (scale < 0) {
      std::memset(at, '0', static_cast<std::size_t>(-static_cast<std::int64_t>(scale)));
      at += -static_cast<std::int64_t>(scale);
    }
    return at;
  }
  if (scale < 16) {
    const int whole = 16 - scale;
    const int from = std::min(first, whole - 1);
    StoreChars(at, chars >> (8 * from));
    at += whole - from;
    *at++ = '.';
    StoreChars(at, chars >> (8 * whole));
    return at + scale;
  }
  // A scale beyond the digits (V9(4) with two digits, or VPP99) puts zeros after the point.
  at[0] = '0';
  at[1] = '.';
  at += 2;
  std::memset(at, '0', static_cast<std::size_t>(scale - 16));
  at += scale - 16;
  StoreChars(at, chars);
  return at + 16;
}

// Eight digit characters of a value below 10^8, leading zeros included, the first in the lowest
// byte, computed in the lanes of one 64-bit word: the two halves of four digits, then the pairs,
// then the single digits, each split by a multiplication that divides exactly in its range (by
// 100 for values below 10^4, by 10 below 100).
inline std::uint64_t EightDigits(std::uint32_t value) {
  const std::uint64_t halves = value / 10000 | std::uint64_t{value % 10000} << 32;
  const std::uint64_t hundreds = (halves * 10486) >> 20 & 0x0000007F0000007Full;
  const std::uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
  const std::uint64_t tens = (pairs * 103) >> 10 & 0x000F000F000F000Full;
  return (tens | (pairs - tens * 10) << 8) | kZeros8;
}

// The first eight of the sixteen digit characters of a magnitude below 10^16 (its digits above
// the last eight), the first in the lowest byte. Below 2^32 (`size` up to 4) those are at most two
// (42 at most), split by a multiplication rather than laid out as eight.
inline std::uint64_t HighDigits(std::uint64_t magnitude, std::size_t size) {
  const auto high = static_cast<std::uint32_t>(magnitude / 100000000);
  if (size > 4) return EightDigits(high);
  const std::uint32_t tens = (high * 103) >> 10;
  return kZeros8 | std::uint64_t{tens} << 48 | std::uint64_t{high - tens * 10} << 56;
}

// The eight nibbles of `value` as one byte each, the most significant in the lowest byte.
inline std::uint64_t SpreadNibbles(std::uint32_t value) {
  std::uint64_t word = value;
  word = (word | word << 16) & 0x0000FFFF0000FFFFull;
  word = (word | word << 8) & 0x00FF00FF00FF00FFull;
  word = (word | word << 4) & 0x0F0F0F0F0F0F0F0Full;
  return __builtin_bswap64(word);
}

// The packed sign nibbles: valid with a sign, valid without one, negative.
constexpr std::uint8_t kSigned = 1;
constexpr std::uint8_t kUnsigned = 2;
constexpr std::uint8_t kNegative = 4;
constexpr std::array<std::uint8_t, 16> kPackedSigns = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    kSigned,              // A
    kSigned | kNegative,  // B
    kSigned | kUnsigned,  // C
    kSigned | kNegative,  // D
    kSigned,              // E
    kSigned | kUnsigned,  // F
};

// PutPacked for at most 8 bytes, given as one word, the first byte in its highest (leading zero
// bytes are zero digits). Room: NumberRoom(16, scale).
inline char* PutPackedWord(std::uint64_t word, int scale, bool isSigned, char* out) {
  // Signs are looked up rather than tested: a file's values are as often negative as not, and
  // a branch on the sign would be mistaken about as often.
  const std::uint8_t sign = kPackedSigns[word & 0x0F];
  if ((sign & (isSigned ? kSigned : kUnsigned)) == 0) return nullptr;
  const std::uint64_t digits = word >> 4;
  // A nibble above 9 has its bit 3 set and bit 2 or bit 1 as well.
  if ((digits & (digits << 1 | digits << 2) & 0x8888888888888888ull) != 0) return nullptr;
  const Chars16 chars =
      static_cast<Chars16>(SpreadNibbles(static_cast<std::uint32_t>(digits)) | kZeros8) << 64 |
      (SpreadNibbles(static_cast<std::uint32_t>(digits >> 32)) | kZeros8);
  return PutSixteen((sign & kNegative) != 0, chars, scale, out);
}

// A magnitude of 10^16 or more (up to 20 digits).
char* PutLongMagnitude(bool negative, std::uint64_t value, int scale, char* out);

// The magnitude of the value of `size` bytes (given as an unsigned integer), two's complement
// when signed, and its sign (all ones when negative, else 0). It is worked out without a branch on
// the sign, unsigned, so that the most negative value of each size (INT64_MIN above all) has one.
inline std::uint64_t BinaryMagnitude(std::uint64_t value, std::size_t size, bool isSigned,
                                     std::uint64_t& sign) {
  const auto shift = static_cast<unsigned>(64 - 8 * size);
  const std::uint64_t extended =
      isSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(value << shift) >> shift)
               : value;
  sign = isSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(extended) >> 63) : 0;
  return (extended ^ sign) - sign;
}

// PutBinary given the value of its `size` bytes as an unsigned integer.
inline char* PutBinaryWord(std::uint64_t value, std::size_t size, int scale, bool isSigned,
                           char* out) {
  std::uint64_t sign = 0;
  const std::uint64_t magnitude = BinaryMagnitude(value, size, isSigned, sign);
  if (magnitude >= 10000000000000000ull) return PutLongMagnitude(sign != 0, magnitude, scale, out);
  const Chars16 chars =
      static_cast<Chars16>(EightDigits(static_cast<std::uint32_t>(magnitude % 100000000))) << 64 |
      EightDigits(static_cast<std::uint32_t>(magnitude / 100000000));
  return PutSixteen(sign != 0, chars, scale, out);
}

}  // namespace detail

}  // namespace debloker
