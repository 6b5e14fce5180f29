// SPDX-License-Identifier: Apache-2.0
#include "records/field_cells.h"

#include <algorithm>

namespace debloker::detail {

namespace {

// The escape of a byte that needs one, written backwards ending at `to`; returns its start.
char* PutEscapeBackwards(unsigned char c, char* to) {
  static constexpr char kHex[] = "0123456789abcdef";
  char letter = 0;
  switch (c) {
    case '"': letter = '"'; break;
    case '\\': letter = '\\'; break;
    case '\b': letter = 'b'; break;
    case '\f': letter = 'f'; break;
    case '\n': letter = 'n'; break;
    case '\r': letter = 'r'; break;
    case '\t': letter = 't'; break;
    default: break;
  }
  if (letter != 0) {
    *--to = letter;
    *--to = '\\';
    return to;
  }
  *--to = kHex[c & 0xF];
  *--to = kHex[c >> 4];
  to -= 4;
  std::memcpy(to, "\\u00", 4);
  return to;
}

// The bytes an escaped byte takes.
std::size_t EscapedLength(unsigned char c) {
  if (!NeedsEscape(static_cast<char>(c))) return 1;
  // These are the bytes that have a letter in PutEscapeBackwards. The two lists must agree, or the
  // rewritten text would not begin exactly at `first`.
  return c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t'
             ? 2
             : 6;
}

}  // namespace

char* QuoteCsv(char* first, char* end) {
  const auto quotes = std::count(first, end, '"');
  // Room for one more byte per quote and the two around the cell: a"b grows from 3 bytes to 6.
  char* to = end + quotes + 2;
  char* const newEnd = to;
  *--to = '"';
  // Going from the back keeps the writing ahead of the bytes still to be read, so no second buffer
  // is needed.
  for (char* from = end; from > first;) {
    const char c = *--from;
    *--to = c;
    if (c == '"') *--to = '"';
  }
  *--to = '"';
  return newEnd;
}

char* EscapeJson(char* first, char* end) {
  std::size_t length = 0;
  // The new length must be known first, because the rewriting starts from the new end.
  for (const char* at = first; at < end; ++at) length += EscapedLength(static_cast<unsigned char>(*at));
  char* const newEnd = first + length;
  char* to = newEnd;
  for (char* from = end; from > first;) {
    const auto c = static_cast<unsigned char>(*--from);
    if (NeedsEscape(static_cast<char>(c))) {
      to = PutEscapeBackwards(c, to);
    } else {
      *--to = static_cast<char>(c);
    }
  }
  return newEnd;
}

}  // namespace debloker::detail
