// The program's one rule for letter case: upper-casing turns a to z into A to Z and leaves every
// other byte as it is (no locale, no character set).
#pragma once

#include <string>
#include <string_view>

namespace debloker {

constexpr char UpperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperCase(c);
  return upper;
}

}  // namespace debloker
