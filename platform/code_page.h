// SPDX-License-Identifier: Apache-2.0
// The translation of a single-byte code page (EBCDIC above all) into UTF-8. The table is built
// once at the start of a run through the C library's iconv, which knows the code pages; the
// conversion itself then only looks bytes up in it, one table entry per byte, with no call into
// iconv and no per-record state.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/simd_level.h"

namespace debloker {

// The iconv name for a code page as given on the command line: a name of digits alone is an IBM
// code page number, padded with leading zeros to at least three digits ("37" and "037" give
// "IBM037", "1047" gives "IBM1047"); any other name is returned as it is.
std::string CodePageName(std::string_view word);

struct CodePage;
// The translation loop, chosen for the processor when the table is built (Translate calls it).
using TranslateLoop = char* (*)(const CodePage& page, std::string_view bytes, char* out,
                                std::int64_t& notText);
// The loop that every processor runs: eight one-byte characters at a time, the rest byte by byte.
char* TranslatePortably(const CodePage& page, std::string_view bytes, char* out,
                        std::int64_t& notText);

// A translation loop the program may choose, and whether this processor has its instructions.
struct TranslateLoopChoice {
  const char* name;
  TranslateLoop loop;
  bool runs;
};
// Every loop of the kernel table (platform/kernel_table.h) on the processors the program is
// built for, the portable one first and each level after the one below it. Only loops that run
// may be called.
std::vector<TranslateLoopChoice> TranslateLoops();
// The loop of the highest level at or below `level` that this processor has; BuildCodePage
// takes the one of ChosenSimdLevel() (platform/simd_level.h).
TranslateLoop TranslateLoopAt(SimdLevel level);

// The translation of each of the 256 bytes of a single-byte code page.
struct CodePage {
  std::string name;  // as handed to iconv, e.g. "IBM037"
  // Each byte's UTF-8 form: up to 3 bytes packed little-end-first (the first byte of the form in
  // the low 8 bits) in a 32-bit word, and its length in bytes.
  std::array<std::uint32_t, 256> utf8{};
  std::array<std::uint8_t, 256> length{};
  int blank = -1;  // the lowest byte that becomes U+0020 (0x40 in EBCDIC), or -1
  // The byte becomes a control character (U+0000..U+001F, U+007F..U+009F) or is undefined in the
  // code page; an undefined byte becomes U+FFFD.
  std::array<bool, 256> notText{};
  bool identityAscii = false;  // bytes 0x00-0x7F map to themselves (ASCII-based pages)
  // SO (0x0E) and SI (0x0F) shift to double-byte characters and back (an EBCDIC page of mixed
  // text, IBM930 say): the table holds its single-byte characters and the shift bytes as
  // nothing, and a text field in it is converted through iconv, value by value
  // (platform/wide_text.h), which the table cannot do.
  bool mixed = false;
  // The byte's translation when it is one byte of text (printable ASCII), else 0: the fast path
  // of Translate, eight bytes at a time.
  std::array<std::uint8_t, 256> single{};
  // `single` by row (the byte's high nibble) and column (its low nibble), for loops that look up
  // sixteen entries at a time; BuildCodePage fills them from `single`. Added to a byte of the
  // row, rowOffset gives the form that most of the row's one-byte characters share; the four
  // exactRows, where it gets most of them wrong (punctuation, in EBCDIC), are looked up whole.
  std::array<std::uint8_t, 16> rowOffset{};
  std::array<std::uint8_t, 4> exactRows{};
  std::array<std::uint8_t, 64> exactSingle{};  // their `single` entries, row after row
  // Bit (row % 8) of entry column (rows 0-7) or 16 + column (rows 8-F): set where `single` is not
  // 0 (singleBits), and where the offset or the exact row gives it (rightBits).
  std::array<std::uint8_t, 32> singleBits{};
  std::array<std::uint8_t, 32> rightBits{};
  TranslateLoop loop = &TranslatePortably;
};

// Builds the table for `name` (an iconv name, as CodePageName gives) by converting each byte on
// its own. On failure returns false, leaves `page` as it was and sets `why` to one line for the
// user: "Code page NAME is not known." when iconv does not know the name; "Code page NAME is not a
// single-byte code page." when a byte is not one character on its own (a multi-byte or stateful
// code page other than a mixed EBCDIC one, whose SO and SI alone are no character); "Code page
// NAME has characters this program cannot write." when a character takes
// more than 3 bytes in UTF-8. A byte iconv rejects in a page whose other bytes are all single
// characters is undefined there: it becomes U+FFFD and is notText.
bool BuildCodePage(std::string_view name, CodePage& page, std::string& why);

// The room Translate needs at `out` for `size` input bytes: 3 per byte, the largest UTF-8 form a
// table entry has, and 1 more because the last byte's whole 32-bit word is stored.
constexpr std::size_t TranslateRoom(std::size_t size) { return 3 * size + 1; }

// Writes the UTF-8 form of `bytes` at `out`, which must have room for TranslateRoom(bytes.size())
// bytes, and returns the end of what it wrote; bytes past the end up to that room may be
// overwritten. Adds the number of notText bytes among `bytes` to `notText`.
// One byte the slow way: its whole UTF-8 word stored, the output advanced by its length.
inline char* TranslateByte(const CodePage& page, unsigned char byte, char* out,
                           std::int64_t& counted) {
  std::uint32_t word = page.utf8[byte];
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  // Storing the whole word whatever the length keeps the loop free of a branch per byte; the
  // bytes past the length are overwritten by the next byte or lie in the extra room.
  std::memcpy(out, &word, sizeof word);
  counted += page.notText[byte];
  return out + page.length[byte];
}

inline char* Translate(const CodePage& page, std::string_view bytes, char* out,
                       std::int64_t& notText) {
  return page.loop(page, bytes, out, notText);
}

}  // namespace debloker
