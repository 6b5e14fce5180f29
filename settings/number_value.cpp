// SPDX-License-Identifier: Apache-2.0
#include "settings/number_value.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "platform/failure.h"

namespace debloker {
namespace {

// Exponents beyond this are far outside the double range either way; capping them keeps the
// text handed to the converter short however many exponent digits were typed.
constexpr std::int64_t kExponentCap = 1'000'000;

bool IsLeadingSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// Inside a decimal number a carriage return is skipped as well.
bool IsInnerSpace(char c) { return IsLeadingSpace(c) || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c, int base) {
  int value = -1;
  if (IsDigit(c)) {
    value = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  }
  return value < base ? value : -1;
}

// How the number was written, for the type mark that may follow it.
struct Scanned {
  double value = 0;
  bool whole = true;  // no decimal point and no exponent letter
  // The whole number exactly, when it is whole; false when it does not fit 64 bits.
  bool fits64 = true;
  std::int64_t exact = 0;
};

// A type mark directly after the number. The at sign takes a whole number within the signed 64-bit
// range: the widest whole type there is, so it follows the pattern of % and & one size up.
void CheckTypeMark(std::string_view text, std::size_t at, const Scanned& number) {
  if (at >= text.size()) return;
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
  switch (text[at]) {
    case '%':
      lowest = std::numeric_limits<std::int16_t>::min();
      highest = std::numeric_limits<std::int16_t>::max();
      break;
    case '&':
      lowest = std::numeric_limits<std::int32_t>::min();
      highest = std::numeric_limits<std::int32_t>::max();
      break;
    case '@':
      lowest = std::numeric_limits<std::int64_t>::min();
      highest = std::numeric_limits<std::int64_t>::max();
      break;
    default:
      return;  // ! and # take any value; anything else is no mark
  }
  if (!number.whole || !number.fits64 || number.exact < lowest || number.exact > highest) {
    RaiseFatal(kTypeMismatch);
  }
}

// After "&": "H" hexadecimal, "O" octal, anything else octal starting with that character.
double BasedValue(std::string_view text, std::size_t at) {
  int base = 8;
  if (at < text.size() && (text[at] == 'H' || text[at] == 'h')) {
    base = 16;
    ++at;
  } else if (at < text.size() && (text[at] == 'O' || text[at] == 'o')) {
    ++at;
  }
  std::uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const int digit = DigitValue(text[at], base);
    if (digit < 0) break;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // Once past 32 bits every further digit only makes it larger.
    if (value > 0xFFFF'FFFFu) RaiseFatal(kOverflow);
  }
  // The bit pattern is read as signed at the narrowest width that holds it: &HFFFF is -1.
  Scanned number;
  number.exact = value <= 0xFFFFu ? std::int64_t{static_cast<std::int16_t>(value)}
                                  : std::int64_t{static_cast<std::int32_t>(value)};
  number.value = static_cast<double>(number.exact);
  CheckTypeMark(text, at, number);
  return number.value;
}

// The decimal exponent of the leading significant digit of mantissa times 10^exponent; used only
// to tell an overflow from an underflow when the converter reports the value out of range.
std::int64_t MagnitudeExponent(const std::string& mantissa, std::int64_t exponent) {
  const std::size_t point = mantissa.find('.');
  const std::size_t integerDigits = point == std::string::npos ? mantissa.size() : point;
  const std::size_t first = mantissa.find_first_of("123456789");
  const std::int64_t position = static_cast<std::int64_t>(first);
  const std::int64_t leading = first < integerDigits
                                   ? static_cast<std::int64_t>(integerDigits) - 1 - position
                                   : static_cast<std::int64_t>(integerDigits) - position;
  return leading + exponent;
}

// A decimal number as written: its sign, its digits and point, its exponent.
struct DecimalText {
  bool negative = false;
  std::string mantissa;  // the digits and the point, blanks left out
  bool sawDigit = false;
  bool sawPoint = false;
  bool sawExponent = false;
  std::int64_t exponent = 0;
  // Just after the last character taken into the number, where a type mark must stand; blanks
  // are looked past only to see whether the number goes on.
  std::size_t end = 0;
};

std::size_t NextAfterSpaces(std::string_view text, std::size_t from) {
  while (from < text.size() && IsInnerSpace(text[from])) ++from;
  return from;
}

// The sign, the digits with at most one point, and the exponent letter when one follows a digit.
void ScanMantissa(std::string_view text, std::size_t at, DecimalText& number) {
  std::size_t& end = number.end;
  end = at;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) {
    number.negative = text[end] == '-';
    ++end;
  }
  for (;;) {
    // Blanks are skipped between the characters of a number, not before its first one; the
    // leading ones are gone already, and a carriage return there ends the number.
    const std::size_t next = end == at ? end : NextAfterSpaces(text, end);
    if (next >= text.size()) break;
    const char c = text[next];
    if (IsDigit(c)) {
      number.mantissa += c;
      number.sawDigit = true;
    } else if (c == '.' && !number.sawPoint) {
      number.mantissa += c;
      number.sawPoint = true;
    } else if (number.sawDigit && (c == 'E' || c == 'e' || c == 'D' || c == 'd')) {
      number.sawExponent = true;
      end = next + 1;
      break;
    } else {
      break;
    }
    end = next + 1;
  }
}

// The exponent's sign and digits after its letter; its value is capped, its digits all taken.
void ScanExponent(std::string_view text, DecimalText& number) {
  std::size_t& end = number.end;
  bool exponentNegative = false;
  if (const std::size_t next = NextAfterSpaces(text, end);
      next < text.size() && (text[next] == '+' || text[next] == '-')) {
    exponentNegative = text[next] == '-';
    end = next + 1;
  }
  for (std::size_t next = NextAfterSpaces(text, end); next < text.size() && IsDigit(text[next]);
       next = NextAfterSpaces(text, end)) {
    if (number.exponent < kExponentCap) {
      number.exponent = number.exponent * 10 + (text[next] - '0');
    }
    end = next + 1;
  }
  if (exponentNegative) number.exponent = -number.exponent;
}

// The value of the number as written: kOverflow when it is too large for a double, 0 when it is
// too small to be told from zero.
Scanned ValueOf(const DecimalText& text) {
  Scanned number;
  number.whole = !text.sawPoint && !text.sawExponent;
  if (text.sawDigit) {
    const std::string written = text.mantissa + 'e' + std::to_string(text.exponent);
    const auto [ptr, ec] =
        std::from_chars(written.data(), written.data() + written.size(), number.value);
    if (ec == std::errc::result_out_of_range) {
      if (MagnitudeExponent(text.mantissa, text.exponent) > 0) RaiseFatal(kOverflow);
      number.value = 0;  // too small to be told from zero
    }
    if (number.whole) {
      const std::string signedDigits = (text.negative ? "-" : "") + text.mantissa;
      number.fits64 = std::from_chars(signedDigits.data(),
                                      signedDigits.data() + signedDigits.size(), number.exact)
                          .ec == std::errc{};
    }
  }
  if (text.negative) number.value = -number.value;
  return number;
}

double DecimalValue(std::string_view text, std::size_t at) {
  DecimalText written;
  ScanMantissa(text, at, written);
  if (written.sawExponent) ScanExponent(text, written);
  const Scanned number = ValueOf(written);
  CheckTypeMark(text, written.end, number);
  return number.value;
}

void StoreWithin(double value, std::int64_t lowest, std::int64_t highest, std::int64_t& stored,
                 std::source_location where) {
  // nearbyint rounds in the current rounding mode, which the program never changes from the
  // default: to nearest, halves to the even neighbour.
  const double rounded = std::nearbyint(value);
  if (!(rounded >= static_cast<double>(lowest) && rounded <= static_cast<double>(highest))) {
    RaiseFatal(kOverflow, where);
  }
  stored = static_cast<std::int64_t>(rounded);
}

}  // namespace

double NumberValue(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsLeadingSpace(text[at])) ++at;
  if (at < text.size() && text[at] == '&') return BasedValue(text, at + 1);
  return DecimalValue(text, at);
}

void StoreNumber(double value, std::int16_t& field, std::source_location where) {
  std::int64_t stored = 0;
  StoreWithin(value, std::numeric_limits<std::int16_t>::min(),
              std::numeric_limits<std::int16_t>::max(), stored, where);
  field = static_cast<std::int16_t>(stored);
}

void StoreNumber(double value, std::int32_t& field, std::source_location where) {
  std::int64_t stored = 0;
  StoreWithin(value, std::numeric_limits<std::int32_t>::min(),
              std::numeric_limits<std::int32_t>::max(), stored, where);
  field = static_cast<std::int32_t>(stored);
}

}  // namespace debloker
