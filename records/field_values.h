// The decoders of numeric field values: packed decimal, zoned decimal, binary and IBM hexadecimal
// floating point, each turning a field's bytes into the value's text. The decimal forms are
// written digit for digit, never through floating point, so every value keeps all its digits.
//
// The text of a decimal value: a minus sign when it is negative (never for zero), no plus sign,
// no leading zeros but the one before the point, exactly `scale` digits after the point when
// scale > 0 and no point otherwise; a negative scale (P positions left of the point) appends
// -scale zeros to a value that is not zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace debloker {

// The most bytes a decimal value of `digits` digit positions written with `scale` takes.
constexpr std::size_t NumberRoom(std::int64_t digits, int scale) {
  const std::int64_t shift = scale < 0 ? -static_cast<std::int64_t>(scale) : scale;
  return static_cast<std::size_t>(digits + shift + 3);
}

// The digits a binary value of at most 8 bytes can have (UINT64_MAX has 20).
constexpr std::int64_t kBinaryDigits = 20;
// The most bytes PutHexFloat writes.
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

}  // namespace debloker
