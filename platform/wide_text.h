// SPDX-License-Identifier: Apache-2.0
// Text that is not one byte a character: UTF-16 big-endian (COBOL's national text), decoded here,
// and EBCDIC double-byte text, alone or mixed with single-byte text between the shift bytes SO
// (0x0E) and SI (0x0F), converted through the C library's iconv in a page that knows both. Unlike
// the single-byte table of platform/code_page.h these are converted value by value, so each
// converter belongs to one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace debloker {

// The shift bytes of EBCDIC mixed text: SO starts double-byte characters, SI ends them.
constexpr char kShiftOut = '\x0E';
constexpr char kShiftIn = '\x0F';

// The room PutUtf16Big needs at `out` for `size` bytes: 3 bytes of UTF-8 at most for each pair
// (a surrogate pair, 4 bytes, gives 4).
constexpr std::size_t Utf16Room(std::size_t size) { return 3 * (size / 2) + 1; }

// Writes the UTF-8 form of `bytes`, UTF-16 big-endian, at `out` and returns its end; nullptr when
// their number is odd or a surrogate is not paired (a high one not followed by a low one, or a
// low one alone).
char* PutUtf16Big(std::string_view bytes, char* out);

// Whether `name` (an iconv name, as CodePageName gives) is a page of EBCDIC double-byte
// characters that iconv knows: SO, the double-byte blank 0x4040 and SI become U+3000. On failure
// sets `why` to one line for the user: "Code page NAME is not known." or "Code page NAME has no
// double-byte characters."
bool IsDoubleBytePage(const std::string& name, std::string& why);

// One iconv conversion from an EBCDIC page of single- and double-byte characters to UTF-8.
class ShiftedText {
 public:
  // Opens the conversion from `name`; if iconv does not know it, opened() is false and every
  // Put fails.
  explicit ShiftedText(const std::string& name);
  ~ShiftedText();
  ShiftedText(const ShiftedText&) = delete;
  ShiftedText& operator=(const ShiftedText&) = delete;

  bool opened() const;

  // Converts `bytes` from the page's initial state (single-byte characters, SO ... SI around
  // double-byte ones) into UTF-8 at `out`, writing at most `room` bytes; `doubleByte` converts
  // them as double-byte characters alone, SO before them and SI after. Returns the end of what
  // was written; nullptr when a byte or pair is no character of the page, the bytes end inside a
  // character, or the text does not fit the room.
  char* Put(std::string_view bytes, bool doubleByte, char* out, std::size_t room);

 private:
  void* cd_;
  std::string shifted_;  // SO, the bytes, SI: a double-byte value as iconv reads it
};

}  // namespace debloker
