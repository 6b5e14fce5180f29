// SPDX-License-Identifier: Apache-2.0
// The classes of characters the parts of the copybook reader share: what separates words, what
// is a digit or a letter. ASCII only, whatever the locale.
#pragma once

#include <algorithm>
#include <string_view>

namespace debloker::detail::copybook {

// A blank, a line end, a tab, a form feed or a vertical tab.
constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\t';
}
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether the text holds nothing but IsSpace characters (the empty text does).
inline bool IsBlankText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsSpace);
}

// Whether the word is one or more digits and nothing else.
inline bool IsUnsignedInteger(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), IsDigit);
}

}  // namespace debloker::detail::copybook
