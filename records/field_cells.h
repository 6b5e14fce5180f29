// SPDX-License-Identifier: Apache-2.0
// The portable writing of one cell of CSV or JSON, which the field writer
// (records/field_writer.h) and its vector loops (records/kernels/) share: the literal text
// between the values, the test for bytes that need quoting or escaping and the rewriting of the
// few cells that hold one, a text cell translated from its code page, a number by its usage.
// All on the hot path and inline but the rewriting, which is rare.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/code_page.h"
#include "records/field_steps.h"
#include "records/field_values.h"
#include "records/kernels/portable/line_bytes.h"

namespace debloker::detail {

// Literals are copied 16 bytes at a time whatever their length, which is almost always less, so
// the pool ends in that many readable bytes and a line may be written over by that many past its
// end.
constexpr std::size_t kLiteralPad = 16;

inline char* PutLiteral(const char* text, std::size_t length, char* out) {
  std::memcpy(out, text, kLiteralPad);
  if (length > kLiteralPad) std::memcpy(out + kLiteralPad, text + kLiteralPad, length - kLiteralPad);
  return out + length;
}

// A CSV cell is quoted when it holds a comma, a double quote, CR or LF.
inline bool NeedsQuotes(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }
// A JSON string escapes the double quote, the backslash and the control characters below 0x20.
inline bool NeedsEscape(char c) {
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// Whether any byte of [first, end) needs quoting (CSV) or escaping (JSON). Text cells are mostly
// clean, so this test runs over every one of them and the rewriting only over the few that fail.
template <bool json>
bool HasSpecial(const char* first, const char* end) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(json ? '\\' : ',');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i control = _mm_set1_epi8(0x1F);
  for (; end - first >= 16; first += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, quote));
    if constexpr (json) {
      // Unsigned bytes up to 0x1F are those whose minimum with 0x1F is themselves.
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes));
    } else {
      hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    }
    if (_mm_movemask_epi8(hits) != 0) return true;
  }
#endif
  for (; first < end; ++first) {
    if (json ? NeedsEscape(*first) : NeedsQuotes(*first)) return true;
  }
  return false;
}

// Quotes the cell [first, end) where it lies, doubling its quotes; the room past `end` must hold
// the growth. Returns the new end.
char* QuoteCsv(char* first, char* end);

// Escapes the JSON string [first, end) where it lies (the room past `end` must hold the
// growth, up to 6 bytes a byte); returns the new end.
char* EscapeJson(char* first, char* end);

// Whether the `size` bytes at `bytes` are all `byte`.
inline bool AllBytesAre(const char* bytes, std::size_t size, unsigned char byte) {
  for (std::size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(bytes[i]) != byte) return false;
  }
  return true;
}

// Whether a field's bytes are an empty value, what a record holds where nothing was moved to the
// field: all LOW-VALUE (0x00), or for a number all the code page's blank (`blank`, -1 for none).
// A binary number is never empty: every pattern of its bytes is a value, and zeros are the 0 a
// program writes for one (VALUE ZERO, INITIALIZE), so its bytes stay the number they are.
inline bool IsEmptyValue(const FieldDecode& decode, const char* bytes, int blank) {
  const auto size = static_cast<std::size_t>(decode.length);
  switch (decode.kind) {
    case FieldKind::kText:
      return size > 0 && AllBytesAre(bytes, size, 0);
    case FieldKind::kBinary:
    case FieldKind::kLittleBinary:
    case FieldKind::kNever:
      return false;
    default:
      break;
  }
  return size > 0 && (AllBytesAre(bytes, size, 0) ||
                      (blank >= 0 && AllBytesAre(bytes, size, static_cast<unsigned char>(blank))));
}

// A text cell: trimmed of the code page's blank when `trim`, translated into UTF-8 at `out`,
// quoted (CSV) or put in quotes and escaped (JSON) where it needs it; its bytes that are no text
// counted into `notText`. Returns the end of what was written; nullptr, writing nothing, when
// the bytes are all 0x00 (an empty value, IsEmptyValue).
template <bool json>
char* PutTextCell(const CodePage& page, bool trim, std::string_view bytes, std::int64_t& notText,
                  char* out) {
  // Text seldom starts with 0x00, so the whole field is looked at only when it does.
  if (!bytes.empty() && bytes[0] == '\0' && AllBytesAre(bytes.data(), bytes.size(), 0)) {
    return nullptr;
  }
  if (trim && page.blank >= 0) bytes = TrimTrailing(bytes, static_cast<char>(page.blank));
  if constexpr (!json) {
    char* end = Translate(page, bytes, out, notText);
    if (HasSpecial<false>(out, end)) end = QuoteCsv(out, end);
    return end;
  } else {
    *out = '"';
    char* const first = out + 1;
    char* end = Translate(page, bytes, first, notText);
    if (HasSpecial<true>(first, end)) end = EscapeJson(first, end);
    *end = '"';
    return end + 1;
  }
}

// A field's value as one integer: its bytes in big-endian order (the first byte highest) or
// in little-endian order. A wide field is read as one 8-byte word.
inline std::uint64_t LoadBig(const char* bytes, std::size_t size, bool wide) {
  if (wide) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word >> (64 - 8 * size);
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < size; ++i) word = word << 8 | static_cast<unsigned char>(bytes[i]);
  return word;
}

inline std::uint64_t LoadLittle(const char* bytes, std::size_t size, bool wide) {
  if (wide) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return size == 8 ? word : word & ((std::uint64_t{1} << (8 * size)) - 1);
  }
  std::uint64_t word = 0;
  for (std::size_t i = size; i-- > 0;) word = word << 8 | static_cast<unsigned char>(bytes[i]);
  return word;
}

// A number's value by its usage, all its bytes at `bytes`; nullptr when they hold none, or when
// a float's bytes are an empty value (IsEmptyValue, by the code page's `blank`; the other forms
// hold no number in those bytes).
[[gnu::always_inline]] inline char* PutNumber(const FieldDecode& decode, const char* bytes,
                                              bool wide, int blank, char* out) {
  const auto size = static_cast<std::size_t>(decode.length);
  switch (decode.kind) {
    case FieldKind::kPackedWord:
      return detail::PutPackedWord(LoadBig(bytes, size, wide), decode.scale, decode.isSigned, out);
    case FieldKind::kBinary:
      return detail::PutBinaryWord(LoadBig(bytes, size, wide), size, decode.scale,
                                   decode.isSigned, out);
    case FieldKind::kLittleBinary:
      return detail::PutBinaryWord(LoadLittle(bytes, size, wide), size, decode.scale,
                                   decode.isSigned, out);
    case FieldKind::kPacked:
      return PutPacked({bytes, size}, decode.scale, decode.isSigned, out);
    case FieldKind::kZoned:
      return PutZoned({bytes, size}, decode.scale, decode.zoned, out);
    case FieldKind::kHexFloat:
      return IsEmptyValue(decode, bytes, blank) ? nullptr : PutHexFloat({bytes, size}, out);
    case FieldKind::kIeeeFloat:
      return IsEmptyValue(decode, bytes, blank) ? nullptr : PutIeeeFloat({bytes, size}, out);
    case FieldKind::kText:
    case FieldKind::kHex:
    case FieldKind::kNever:
    case FieldKind::kNational:
    case FieldKind::kDbcs:
    case FieldKind::kMixedText:
      break;
  }
  return nullptr;
}

// The most bytes a hexadecimal cell of `size` bytes takes: two digits a byte, and the quotes of
// a JSON string.
constexpr std::size_t HexCellRoom(std::size_t size) { return 2 * size + 2; }

// An address: its bytes as hexadecimal digits, upper case, the first byte first; a JSON
// string in quotes. Returns the end of what was written.
template <bool json>
char* PutHexCell(const char* bytes, std::size_t size, char* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if constexpr (json) *out++ = '"';
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    *out++ = kDigits[byte >> 4];
    *out++ = kDigits[byte & 0x0F];
  }
  if constexpr (json) *out++ = '"';
  return out;
}

// A value whose bytes all lie at `bytes`, text or number; nullptr when a number's bytes hold
// none.
template <bool json>
[[gnu::always_inline]] inline char* PutPresent(const FieldDecode& decode, const CodePage& page,
                                               bool trim, const char* bytes, bool wide,
                                               std::int64_t& notText, char* out) {
  if (decode.kind == FieldKind::kText) {
    return PutTextCell<json>(page, trim, {bytes, static_cast<std::size_t>(decode.length)}, notText,
                             out);
  }
  if (decode.kind == FieldKind::kHex) {
    return PutHexCell<json>(bytes, static_cast<std::size_t>(decode.length), out);
  }
  return PutNumber(decode, bytes, wide, page.blank, out);
}

}  // namespace debloker::detail
