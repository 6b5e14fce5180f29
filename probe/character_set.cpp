// SPDX-License-Identifier: Apache-2.0
#include "probe/character_set.h"

namespace debloker {

// Sorts byte values into text, control and packed or binary classes and judges a file's character
// set from its histogram. JudgeCharacterSet adds the count of each byte value to the sums of the
// classes it falls in, then compares the EBCDIC and ASCII text sums, which share no byte value.
// The other sums only describe the set once it is chosen.
bool IsAsciiText(unsigned byte) {
  return byte == kAsciiBlank || (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z');
}

bool IsEbcdicLetterOrDigit(unsigned byte) {
  return IsEbcdicLetter(byte) || (byte >= 0xF0 && byte <= 0xF9);
}

bool IsEbcdicText(unsigned byte) { return byte == kEbcdicBlank || IsEbcdicLetterOrDigit(byte); }

bool LooksPackedOrBinary(unsigned byte) {
  if (byte < 0x40) return byte != 0x05 && byte != 0x0D && byte != 0x15 && byte != 0x25;
  if (byte == 0xFF) return true;
  const unsigned low = byte & 0x0F;
  // A packed field's last byte holds a digit and then the sign, so 0x9C ends a positive number in
  // 9.
  return (byte >> 4 == 0x8 || byte >> 4 == 0x9) && (low == 0xC || low == 0xD || low == 0xF);
}

bool IsEbcdicControl(unsigned byte) {
  if (byte == 0xFF) return true;
  // Unlike LooksPackedOrBinary, this leaves out 0x0C and 0x1A.
  return byte < 0x40 && byte != 0x05 && byte != 0x0C && byte != 0x0D && byte != 0x15 &&
         byte != 0x25 && byte != 0x1A;
}

bool IsAsciiControl(unsigned byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\f' && byte != 0x1A) || byte == 0x7F;
}

CharacterSetFound JudgeCharacterSet(const Histogram& data) {
  std::uint64_t all = 0;
  std::uint64_t ebcdic = 0;
  std::uint64_t ascii = 0;
  std::uint64_t notText = 0;
  std::uint64_t ebcdicControls = 0;
  std::uint64_t asciiControls = 0;
  for (unsigned b = 0; b < 256; ++b) {
    const std::uint64_t count = data[b];
    all += count;
    if (IsEbcdicText(b)) ebcdic += count;
    if (IsAsciiText(b)) ascii += count;
    if (LooksPackedOrBinary(b)) notText += count;
    if (IsEbcdicControl(b)) ebcdicControls += count;
    if (IsAsciiControl(b)) asciiControls += count;
  }
  CharacterSetFound found;
  found.bytes = all;
  // Without this, zero counts would pass the EBCDIC test below and divide by zero.
  if (all == 0) return found;
  // One set stands out when its letters, digits and blanks are a quarter of the bytes at least
  // and twice the other's: random bytes hold about as many of both.
  if (ebcdic * 4 >= all && ebcdic >= 2 * ascii) {
    found.set = CharacterSet::kEbcdic;
    // Rounded to the nearest: 1 byte in 3,000 gives 0, and only pureText tells that from none.
    found.notTextPerMille = static_cast<int>((notText * 1000 + all / 2) / all);
    found.pureText = notText == 0;
    found.controls = ebcdicControls;
  } else if (ascii * 4 >= all && ascii >= 2 * ebcdic) {
    found.set = CharacterSet::kAscii;
    found.controls = asciiControls;
  }
  return found;
}

}  // namespace debloker
