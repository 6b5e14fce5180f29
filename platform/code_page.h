// The translation of a single-byte code page (EBCDIC above all) into UTF-8. The table is built
// once at the start of a run through the C library's iconv, which knows the code pages; the
// conversion itself then only looks bytes up in it, one table entry per byte, with no call into
// iconv and no per-record state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace debloker {

// The iconv name for a code page as given on the command line: a name of digits alone is an IBM
// code page number, padded with leading zeros to at least three digits ("37" and "037" give
// "IBM037", "1047" gives "IBM1047"); any other name is returned as it is.
std::string CodePageName(std::string_view word);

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
};

// Builds the table for `name` (an iconv name, as CodePageName gives) by converting each byte on
// its own. On failure returns false, leaves `page` as it was and sets `why` to one line for the
// user: "Code page NAME is not known." when iconv does not know the name; "Code page NAME is not a
// single-byte code page." when a byte is not one character on its own (a multi-byte or stateful
// code page); "Code page NAME has characters this program cannot write." when a character takes
// more than 3 bytes in UTF-8. A byte iconv rejects in a page whose other bytes are all single
// characters is undefined there: it becomes U+FFFD and is notText.
bool BuildCodePage(std::string_view name, CodePage& page, std::string& why);

// The room Translate needs at `out` for `size` input bytes: 3 per byte, the largest UTF-8 form a
// table entry has, and 1 more because the last byte's whole 32-bit word is stored.
constexpr std::size_t TranslateRoom(std::size_t size) { return 3 * size + 1; }

// Writes the UTF-8 form of `bytes` at `out`, which must have room for TranslateRoom(bytes.size())
// bytes, and returns the end of what it wrote; bytes past the end up to that room may be
// overwritten. Adds the number of notText bytes among `bytes` to `notText`.
char* Translate(const CodePage& page, std::string_view bytes, char* out, std::int64_t& notText);

}  // namespace debloker
