// SPDX-License-Identifier: Apache-2.0
#include "records/field_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/hex_bytes_test.h"

namespace debloker {
namespace {

using testing::Hex;

// Checks the numeric decoders by running each on a field's bytes and comparing the text it writes
// with an expected one. The table tests turn a row's hex into bytes, size the buffer as the header
// prescribes and go through Decoded, which maps a nullptr return to this string, so a refused
// field and a written value are compared in the same way. No expected number contains '<', so the
// two cannot be confused. A last binary test uses generated values in place of a table.
constexpr const char* kInvalid = "<invalid>";

// The text a decoder writes, or kInvalid. The room is filled with a marker first so that a
// decoder writing past what it returns, or past the room it promises, shows.
template <class Decode>
std::string Decoded(std::size_t room, Decode decode) {
  // The 16 extra bytes lie past the promised room. Inside the room a decoder may leave stray
  // characters after its text, as the whole-word stores do, so only these extra bytes must keep
  // the marker.
  std::vector<char> out(room + 16, '#');
  const char* end = decode(out.data());
  // This comes before the nullptr return, so a decoder that refuses its input is held to the room
  // as well.
  for (std::size_t i = room; i < out.size(); ++i) EXPECT_EQ(out[i], '#') << "written past the room";
  if (end == nullptr) return kInvalid;
  EXPECT_LE(static_cast<std::size_t>(end - out.data()), room);
  // The iterator-pair constructor needs both ends to have one type, and `end` is a pointer to
  // const.
  return std::string(static_cast<const char*>(out.data()), end);
}

// One packed field and its value. The digit count is not stored, as it follows from the bytes: n
// bytes hold 2 * n - 1 digits beside the sign nibble.
struct PackedCase {
  const char* hex;
  int scale;
  bool isSigned;
  const char* text;
};

// In PutPackedWord, "12 34 56 7D" at scale 2 has the sign nibble D, negative, and sixteen digit
// characters 0000000001234567. PutSixteen finds the first nonzero one at index 9 and puts the
// point before index 14, so it writes five digits, the point and "67": -12345.67. At scale 4, "00
// 1D" has its first nonzero digit after the point, so writing starts one place before the point
// and gives -0.0001.
TEST(FieldValues, Packed) {
  const PackedCase cases[] = {
      {"12 34 56 7D", 2, true, "-12345.67"},
      {"12 34 56 7C", 2, true, "12345.67"},
      {"12 34 56 7F", 2, true, "12345.67"},
      {"12 34 56 7A", 2, true, "12345.67"},
      {"12 34 56 7E", 2, true, "12345.67"},
      {"12 34 56 7B", 2, true, "-12345.67"},
      {"01 23 4F", 0, false, "1234"},       // even digit count: a pad digit in front
      {"91 23 4F", 0, false, "91234"},      // ... which is part of the value when it is not 0
      {"01 23 4C", 0, false, "1234"},       // unsigned accepts C
      {"01 23 4D", 0, false, kInvalid},     // ... but no negative sign
      {"01 23 4A", 0, false, kInvalid},
      {"12 3D", 0, true, "-123"},
      {"0C", 0, true, "0"},
      {"0D", 0, true, "0"},                 // negative zero is zero
      {"00 0D", 2, true, "0.00"},
      {"00 1D", 2, true, "-0.01"},
      {"00 1D", 4, true, "-0.0001"},        // scale beyond the digits
      {"12 3C", 6, true, "0.000123"},
      {"1C", 4, false, "0.0001"},
      {"1F", 4, false, "0.0001"},
      {"12 3C", -2, true, "12300"},         // P positions left of the point
      {"00 0C", -2, true, "0"},
      {"12 3C", 0, true, "123"},
      {"1A 3C", 0, true, kInvalid},         // digit nibble above 9
      {"12 F3 4C", 0, true, kInvalid},
      {"12 34", 0, true, kInvalid},         // sign nibble 4
      {"12 39", 0, true, kInvalid},
      {"", 0, true, kInvalid},
      // 31 digits, the most written by whole words, and 33, written digit by digit.
      {"12 34 56 78 90 12 34 56 78 90 12 34 56 78 90 1D", 30, true,
       "-1.234567890123456789012345678901"},
      {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0D", 30, true,
       "0.000000000000000000000000000000"},
      {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 1D", 31, true,
       "-0.0000000000000000000000000000001"},
      {"1A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 1D", 0, true, kInvalid},
      {"99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 9D", 0, true,
       "-9999999999999999999999999999999999999"},
  };
  // A mismatch does not end the loop, so one run reports every row that fails; the hex and scale
  // in the message tell which.
  for (const PackedCase& c : cases) {
    const std::string bytes = Hex(c.hex);
    const std::string expected = c.text;
    // Seven digits at scale 2 get 7 + 2 + 3 + 32 = 44 bytes. The empty field counts as -1 digits,
    // which still gives 34 bytes at scale 0.
    EXPECT_EQ(Decoded(NumberRoom(static_cast<std::int64_t>(bytes.size()) * 2 - 1, c.scale),
                  [&](char* out) { return PutPacked(bytes, c.scale, c.isSigned, out); }),
              expected)
        << c.hex << " scale " << c.scale;
  }
}

// The form belongs to the row because the same bytes change meaning with it: "F1 F2 D3" is -123
// with a trailing sign, and invalid when unsigned or with a leading sign.
struct ZonedCase {
  const char* hex;
  int scale;
  ZonedForm form;
  const char* text;
};

// The values are positional, in the order isSigned, signLeading, signSeparate, ascii. All four are
// bool, so reordering the fields of ZonedForm would change these constants without a compile
// error.
constexpr ZonedForm kEbcdicUnsigned{false, false, false, false};
constexpr ZonedForm kEbcdicTrailing{true, false, false, false};
constexpr ZonedForm kEbcdicLeading{true, true, false, false};
// A separate sign takes a byte but no digit position: "60 F1 F2 F3" has three digits and reads
// -12.3 at scale 1.
constexpr ZonedForm kEbcdicSeparateLeading{true, true, true, false};
constexpr ZonedForm kEbcdicSeparateTrailing{true, false, true, false};
// The same five layouts in ASCII. A negative sign byte has zone 7 where EBCDIC has D, so "31 32
// 73" is -123, and a separate minus is 2D where EBCDIC has 60.
constexpr ZonedForm kAsciiUnsigned{false, false, false, true};
constexpr ZonedForm kAsciiTrailing{true, false, false, true};
constexpr ZonedForm kAsciiLeading{true, true, false, true};
constexpr ZonedForm kAsciiSeparateLeading{true, true, true, true};
constexpr ZonedForm kAsciiSeparateTrailing{true, false, true, true};

// Rows that differ in one byte or only in the form pin down which sign zones each form takes and
// where. "31 32 70" at scale -1 has a last byte that is both the digit 0 and the minus sign, so
// the digits are 120 and the P position appends one zero: -1200.
TEST(FieldValues, Zoned) {
  const ZonedCase cases[] = {
      {"F0 F0 F1 F2 F3", 2, kEbcdicUnsigned, "1.23"},
      {"F1 F2 C3", 0, kEbcdicUnsigned, "123"},  // C accepted without a sign
      {"F1 F2 D3", 0, kEbcdicUnsigned, kInvalid},
      {"F1 F2 C3", 0, kEbcdicTrailing, "123"},
      {"F1 F2 F3", 0, kEbcdicTrailing, "123"},
      {"F1 F2 A3", 0, kEbcdicTrailing, "123"},
      {"F1 F2 E3", 0, kEbcdicTrailing, "123"},
      {"F1 F2 D3", 0, kEbcdicTrailing, "-123"},
      {"F1 F2 B3", 0, kEbcdicTrailing, "-123"},
      {"F0 F0 D0", 1, kEbcdicTrailing, "0.0"},
      {"F1 F2 83", 0, kEbcdicTrailing, kInvalid},
      {"F1 C2 F3", 0, kEbcdicTrailing, kInvalid},  // a sign zone away from the sign byte
      {"D1 F2 F3", 0, kEbcdicLeading, "-123"},
      {"F1 F2 D3", 0, kEbcdicLeading, kInvalid},
      {"60 F1 F2 F3", 1, kEbcdicSeparateLeading, "-12.3"},
      {"4E F1 F2 F3", 1, kEbcdicSeparateLeading, "12.3"},
      {"F1 F2 F3 60", 0, kEbcdicSeparateTrailing, "-123"},
      {"F1 F2 D3 60", 0, kEbcdicSeparateTrailing, kInvalid},  // digits plain beside the sign
      {"F1 F2 F3 2D", 0, kEbcdicSeparateTrailing, kInvalid},  // the ASCII minus
      {"60", 0, kEbcdicSeparateTrailing, kInvalid},
      {"40 40 40", 0, kEbcdicUnsigned, kInvalid},  // blanks
      {"FA F1", 0, kEbcdicUnsigned, kInvalid},
      // A sign byte whose digit nibble is above 9, short and long.
      {"F1 FA", 0, kEbcdicUnsigned, kInvalid},
      {"F1 DF", 0, kEbcdicTrailing, kInvalid},
      {"CB F1", 0, kEbcdicLeading, kInvalid},
      {"F1 F2 F3 F4 F5 F6 F7 F8 F9 F0 F1 F2 F3 F4 F5 F6 F7 CC", 0, kEbcdicTrailing, kInvalid},
      {"", 0, kEbcdicUnsigned, kInvalid},
      // ASCII as GnuCOBOL writes it.
      {"31 32 33", 0, kAsciiTrailing, "123"},
      {"31 32 73", 0, kAsciiTrailing, "-123"},
      {"30 30 70", 2, kAsciiTrailing, "0.00"},
      {"31 32 70", -1, kAsciiTrailing, "-1200"},
      {"71 32 33", 0, kAsciiLeading, "-123"},
      {"31 32 73", 0, kAsciiLeading, kInvalid},
      {"31 32 73", 0, kAsciiUnsigned, kInvalid},
      {"30 31 32", 4, kAsciiUnsigned, "0.0012"},
      {"2D 31 32 33", 0, kAsciiSeparateLeading, "-123"},
      {"2B 31 32 33", 0, kAsciiSeparateLeading, "123"},
      {"31 32 33 2D", 0, kAsciiSeparateTrailing, "-123"},
      {"31 32 33 60", 0, kAsciiSeparateTrailing, kInvalid},
      {"31 3A 33", 0, kAsciiTrailing, kInvalid},
      {"20 20 20", 0, kAsciiTrailing, kInvalid},
      {"F1 F2 F3", 0, kAsciiTrailing, kInvalid},
      {"F1", 0, kEbcdicTrailing, "1"},
      {"D1", 0, kEbcdicLeading, "-1"},
      {"D0", 0, kEbcdicLeading, "0"},
      // Longer than the whole-word copies take.
      {"F1 F2 F3 F4 F5 F6 F7 F8 F9 F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 "
       "F0 F1 F2 D3",
       3, kEbcdicTrailing, "-123456789012345678901234567890.123"},
      {"F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 F0 "
       "F0 F0 F0 F0 F0 D0",
       40, kEbcdicTrailing, "0.0000000000000000000000000000000000000000"},
      {"F1 F2 F3 F4 F5 F6 F7 F8 F9 F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 "
       "F0 F1 C2 D3",
       0, kEbcdicTrailing, kInvalid},
  };
  for (const ZonedCase& c : cases) {
    const std::string bytes = Hex(c.hex);
    // The room counts every byte as a digit, so a separate sign just leaves one position unused.
    EXPECT_EQ(Decoded(NumberRoom(static_cast<std::int64_t>(bytes.size()), c.scale),
                  [&](char* out) { return PutZoned(bytes, c.scale, c.form, out); }),
              c.text)
        << c.hex << " scale " << c.scale;
  }
}

// Byte order is set per row: "01 00 00 00" is 1 in little-endian order and 16777216 in big-endian.
struct BinaryCase {
  const char* hex;
  int scale;
  bool isSigned;
  bool littleEndian;
  const char* text;
};

// For "FF FE" signed, BinaryMagnitude extends the value to 64 bits, takes an all-ones sign, and
// (extended ^ sign) - sign gives 1 + 1 = 2, written -2. The rows around 10^8 sit where the upper
// eight digits become nonzero, and those around 10^16 where PutBinaryWord hands over to
// PutLongMagnitude. The most negative 8-byte value has the magnitude 2^63, which fits only because
// the magnitude is unsigned.
TEST(FieldValues, Binary) {
  const BinaryCase cases[] = {
      {"FF FE", 0, true, false, "-2"},
      {"FF FE", 0, false, false, "65534"},
      {"FE FF", 0, true, true, "-2"},
      {"00 7B", 1, true, false, "12.3"},
      {"80 00", 0, true, false, "-32768"},
      {"7F FF", 0, true, false, "32767"},
      {"FF FF FF FF", 2, true, false, "-0.01"},
      {"FF FF FF FF", 2, false, false, "42949672.95"},
      {"80 00 00 00", 0, true, false, "-2147483648"},
      {"00 00 00 00", 2, true, false, "0.00"},
      {"00 00 00 05", 3, true, false, "0.005"},
      {"00 00 00 05", -3, true, false, "5000"},
      {"00 00 00 00", -3, true, false, "0"},
      {"80 00 00 00 00 00 00 00", 0, true, false, "-9223372036854775808"},
      {"7F FF FF FF FF FF FF FF", 0, true, false, "9223372036854775807"},
      {"FF FF FF FF FF FF FF FF", 0, false, false, "18446744073709551615"},
      {"FF FF FF FF FF FF FF FF", 0, true, false, "-1"},
      {"00 00 00 00 00 00 00 80", 0, true, true, "-9223372036854775808"},
      {"FF FF FF FF FF FF FF 7F", 0, true, true, "9223372036854775807"},
      {"FF FF FF FF FF FF FF FF", 20, false, true, "0.18446744073709551615"},
      {"FF FF FF FF FF FF FF FF", 22, false, true, "0.0018446744073709551615"},
      {"05 F5 E0 FF", 0, false, false, "99999999"},
      {"05 F5 E1 00", 0, false, false, "100000000"},
      {"00 23 86 F2 6F C0 FF FF", 0, false, false, "9999999999999999"},
      {"00 23 86 F2 6F C1 00 00", 0, false, false, "10000000000000000"},
      {"00 23 86 F2 6F C1 00 00", 30, false, false, "0.000000000000010000000000000000"},
      {"01 00 00 00", 0, false, true, "1"},
      {"01 00 00 00", 0, false, false, "16777216"},
      {"FF", 0, true, false, "-1"},
      {"", 0, true, false, kInvalid},
      {"00 00 00 00 00 00 00 00 00", 0, true, false, kInvalid},
  };
  for (const BinaryCase& c : cases) {
    const std::string bytes = Hex(c.hex);
    // The room does not depend on the field's size: even one byte gets the 20 positions of the
    // widest value.
    EXPECT_EQ(Decoded(NumberRoom(kBinaryDigits, c.scale),
                  [&](char* out) {
                    return PutBinary(bytes, c.scale, c.isSigned, c.littleEndian, out);
                  }),
              c.text)
        << c.hex << " scale " << c.scale;
  }
}

// Every digit of the word-wide conversion, against the library's.
TEST(FieldValues, BinaryAgreesWithToChars) {
  // The seed is fixed, so a failure comes back with the same values on the next run.
  std::uint64_t value = 1;
  for (int step = 0; step < 20000; ++step) {
    // Unsigned arithmetic wraps modulo 2^64, which is what the generator relies on.
    value = value * 6364136223846793005u + 1442695040888963407u;
    // Unshifted values would nearly all have 19 or 20 digits. Shifting by 0 to 63 bits brings in
    // every length, down to a single bit at step 63, so short values and their leading zeros are
    // covered too.
    const std::uint64_t sample = value >> (step % 64);
    std::string bytes;
    // The highest byte goes first, to match the big-endian order asked for below, and there are
    // eight bytes however small the sample is.
    for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>(sample >> shift);
    EXPECT_EQ(Decoded(NumberRoom(kBinaryDigits, 0),
                      [&](char* out) { return PutBinary(bytes, 0, false, false, out); }),
              std::to_string(sample));
    // The same bytes read as signed. The top bit can be set only where the shift is 0, so negative
    // values come up only at steps that are multiples of 64.
    EXPECT_EQ(Decoded(NumberRoom(kBinaryDigits, 0),
                      [&](char* out) { return PutBinary(bytes, 0, true, false, out); }),
              std::to_string(static_cast<std::int64_t>(sample)));
  }
}

// There is no scale or precision here: four bytes mean a single and eight a double, and the text
// is the shortest that reads back to that value.
struct FloatCase {
  const char* hex;
  const char* text;
};

// "C1 28 00 00" has the sign bit set, the exponent 0x41 - 64 = 1 and the fraction 0x28 / 256 =
// 0.15625, so it is -(0.15625 * 16) = -2.5. "C5 00 00 00" has a zero fraction, which makes it 0
// whatever its sign and exponent. The extreme patterns appear in both sizes because a double holds
// about 7.2e75 and 5.4e-79, while a single holds neither.
TEST(FieldValues, HexFloat) {
  const FloatCase cases[] = {
      {"41 10 00 00", "1"},
      // The single nearest 0.1 in hexadecimal lies two IEEE steps above the IEEE single nearest
      // it (a leading hex digit of 1 leaves 21 bits), so the text that reads back to the same
      // single is longer than "0.1".
      {"40 19 99 9A", "0.100000024"},
      {"C1 28 00 00", "-2.5"},
      {"42 64 00 00", "100"},
      {"41 01 00 00", "0.0625"},  // not normalised
      {"00 00 00 00", "0"},
      {"80 00 00 00", "0"},
      {"C5 00 00 00", "0"},
      {"7F FF FF FF", kInvalid},  // beyond the largest single
      {"00 10 00 00", kInvalid},  // below the smallest
      {"51 56 BC 76", "1e+20"},
      {"41 10 00 00 00 00 00 00", "1"},
      {"40 19 99 99 99 99 99 9A", "0.1"},
      {"C1 28 00 00 00 00 00 00", "-2.5"},
      {"80 00 00 00 00 00 00 00", "0"},
      {"7F FF FF FF FF FF FF FF", "7.237005577332262e+75"},
      {"00 10 00 00 00 00 00 00", "5.397605346934028e-79"},
      {"41 10 00", kInvalid},
      {"", kInvalid},
  };
  for (const FloatCase& c : cases) {
    const std::string bytes = Hex(c.hex);
    EXPECT_EQ(Decoded(kHexFloatRoom, [&](char* out) { return PutHexFloat(bytes, out); }), c.text)
        << c.hex;
  }
}

// The bytes run from the least significant: "00 00 20 C0" is 0xC0200000, with the sign set, a
// power of 2^1 and a significand of 1.25, so -2.5. An exponent field of all ones is an infinity or
// a NaN, and both are refused.
TEST(FieldValues, IeeeFloat) {
  const FloatCase cases[] = {
      {"00 00 80 3F", "1"},
      {"CD CC CC 3D", "0.1"},
      {"00 00 20 C0", "-2.5"},
      {"00 00 00 80", "0"},            // negative zero
      {"01 00 00 00", "1e-45"},        // the least subnormal
      {"FF FF 7F 7F", "3.4028235e+38"},  // the largest single
      {"00 00 80 7F", kInvalid},       // infinity
      {"00 00 80 FF", kInvalid},
      {"00 00 C0 7F", kInvalid},       // NaN
      {"00 00 00 00 00 00 F0 3F", "1"},
      {"9A 99 99 99 99 99 B9 3F", "0.1"},
      {"00 00 00 00 00 00 04 C0", "-2.5"},
      {"00 00 00 00 00 00 00 80", "0"},
      {"FF FF FF FF FF FF EF 7F", "1.7976931348623157e+308"},
      {"01 00 00 00 00 00 00 00", "5e-324"},
      {"00 00 00 00 00 00 F0 7F", kInvalid},
      {"01 00 00 00 00 00 F8 7F", kInvalid},
      {"00 00 80", kInvalid},
      {"", kInvalid},
  };
  for (const FloatCase& c : cases) {
    const std::string bytes = Hex(c.hex);
    // The longest shortest-form text of a double has 24 characters, such as
    // -2.2250738585072014e-308, so one fixed room serves both sizes.
    EXPECT_EQ(Decoded(kHexFloatRoom, [&](char* out) { return PutIeeeFloat(bytes, out); }), c.text)
        << c.hex;
  }
}

}  // namespace
}  // namespace debloker
