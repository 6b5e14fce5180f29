// SPDX-License-Identifier: Apache-2.0
// The program's text rules that every layer shares: letter case (upper-casing turns a to z into
// A to Z, lower-casing the other way, and both leave every other byte as it is: no locale, no
// character set) and the grouping of a number's digits in threes, as the report lines, the probe
// and the descriptor messages show them.
#pragma once

#include <cstdint>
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

// The other way: A to Z into a to z, every other byte as it is.
constexpr char LowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerCase(c);
  return lower;
}

// The separator between groups of three digits.
inline constexpr char kGroupSeparator = ',';

// The digits with `separator` between each group of three, counted from the right.
inline std::string GroupDigits(const std::string& digits, char separator) {
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += separator;
    grouped += digits[i];
  }
  return grouped;
}

// A whole number as a grouped number field shows it, without the field's padding: "-" before a
// negative one, a "," between each group of three digits. 1234567 gives "1,234,567".
inline std::string GroupedNumber(std::int64_t n) {
  // The magnitude is taken as unsigned so that the most negative value has one too.
  const std::uint64_t magnitude =
      n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string text = n < 0 ? "-" : "";
  text += GroupDigits(std::to_string(magnitude), kGroupSeparator);
  return text;
}

}  // namespace debloker
