// SPDX-License-Identifier: Apache-2.0
// The character set of a file's data, judged from how many of its bytes are of each value:
// EBCDIC text, ASCII text or neither; and the byte classes that the judgement and the LRECL guess
// share.
#pragma once

#include <array>
#include <cstdint>

namespace debloker {

// How many bytes of each value a file (or its data alone) holds.
using Histogram = std::array<std::uint64_t, 256>;

enum class CharacterSet {
  kUnknown,  // neither EBCDIC nor ASCII text stands out (binary data, or no data)
  kAscii,    // ASCII or one of its supersets
  kEbcdic,   // EBCDIC (converted with /CP=037)
};

inline constexpr unsigned char kAsciiBlank = 0x20;
inline constexpr unsigned char kEbcdicBlank = 0x40;

// An ASCII blank, digit or letter.
bool IsAsciiText(unsigned byte);
// An EBCDIC letter without accents: A-I, J-R and S-Z in both cases, at the same bytes in every
// EBCDIC code page.
constexpr bool IsEbcdicLetter(unsigned byte) {
  const unsigned low = byte & 0x0F;
  switch (byte >> 4) {
    case 0x8:
    case 0x9:
    case 0xC:
    case 0xD:
      return low >= 1 && low <= 9;
    case 0xA:
    case 0xE:
      return low >= 2 && low <= 9;
    default:
      return false;
  }
}
// An EBCDIC digit or letter (without accents).
bool IsEbcdicLetterOrDigit(unsigned byte);
// An EBCDIC blank, digit or letter.
bool IsEbcdicText(unsigned byte);
// A byte no EBCDIC text holds: a control character other than the tab and the line ends, the
// byte 0xFF, or a packed decimal's sign byte whose character text hardly ever uses.
bool LooksPackedOrBinary(unsigned byte);

// A control character of the set, which no text line holds and packed and binary fields are
// full of. The tab, the form feed and the line ends are text's own; 0x1A is left to the probe's
// count of it, as a stray DOS end-of-file mark is likelier than a field. EBCDIC's 0xFF (all bits
// set, the high value of unset fields) counts too.
bool IsEbcdicControl(unsigned byte);
bool IsAsciiControl(unsigned byte);

struct CharacterSetFound {
  CharacterSet set = CharacterSet::kUnknown;
  int notTextPerMille = 0;  // EBCDIC: the share of bytes that look packed or binary
  bool pureText = false;     // EBCDIC: not one byte looks packed or binary
  // EBCDIC or ASCII: the control characters of the set among the bytes.
  std::uint64_t controls = 0;
  std::uint64_t bytes = 0;
};

// Whether control characters stand out among data bytes, as packed or binary fields make them:
// one byte in 1,000 or more; a stray one in text does not count.
constexpr bool ControlsStandOut(std::uint64_t controls, std::uint64_t bytes) {
  return controls > 0 && controls * 1000 >= bytes;
}

// The set whose text stands out among the data bytes counted in `data`; kUnknown when neither
// does or there are none.
CharacterSetFound JudgeCharacterSet(const Histogram& data);

}  // namespace debloker
