// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/formatted_line.h"
#include "platform/failure.h"
#include "platform/text.h"

namespace debloker {

namespace {

// One piece of a template: plain text printed as it stands, or a field that takes a value.
struct Piece {
  enum Kind { kPlain, kWholeText, kFirstCharacter, kFixedText, kNumber };
  Kind kind = kPlain;
  std::string_view plain;   // kPlain
  std::size_t width = 0;    // kFixedText, kNumber
  bool grouped = false;     // kNumber: digits in groups of three
};

// Beyond this many positions more than the field's width, a number is shown in the exponent form.
constexpr std::size_t kLargestOverflow = 4;

bool IsField(const Piece& piece) { return piece.kind != Piece::kPlain; }

// The length of a number field starting at `start` (a "#"): its "#"s and the separators that
// stand between two "#"s; a separator after the last "#" is plain text.
std::size_t NumberFieldLength(std::string_view pattern, std::size_t start, bool& grouped) {
  std::size_t end = start;
  grouped = false;
  while (end < pattern.size()) {
    if (pattern[end] == '#') {
      ++end;
      continue;
    }
    if (pattern[end] != kGroupSeparator) break;
    std::size_t next = end;
    while (next < pattern.size() && pattern[next] == kGroupSeparator) ++next;
    if (next == pattern.size() || pattern[next] != '#') break;
    grouped = true;
    end = next;
  }
  return end - start;
}

// The length of a fixed text field starting at `start` (a backslash): backslash, blanks,
// backslash; 0 when the backslash does not open one.
std::size_t FixedTextFieldLength(std::string_view pattern, std::size_t start) {
  std::size_t end = start + 1;
  while (end < pattern.size() && pattern[end] == ' ') ++end;
  if (end == pattern.size() || pattern[end] != '\\') return 0;
  return end + 1 - start;
}

std::vector<Piece> ParseTemplate(std::string_view pattern) {
  std::vector<Piece> pieces;
  std::size_t plainStart = 0;
  auto closePlain = [&](std::size_t end) {
    if (end > plainStart) {
      pieces.push_back(Piece{Piece::kPlain, pattern.substr(plainStart, end - plainStart)});
    }
  };
  std::size_t i = 0;
  while (i < pattern.size()) {
    Piece field;
    std::size_t length = 0;
    switch (pattern[i]) {
      case '&':
        field.kind = Piece::kWholeText;
        length = 1;
        break;
      case '!':
        field.kind = Piece::kFirstCharacter;
        length = 1;
        break;
      case '\\':
        length = FixedTextFieldLength(pattern, i);
        field.kind = Piece::kFixedText;
        field.width = length;
        break;
      case '#':
        length = NumberFieldLength(pattern, i, field.grouped);
        field.kind = Piece::kNumber;
        field.width = length;
        break;
      default:
        break;
    }
    if (length == 0) {
      ++i;
      continue;
    }
    closePlain(i);
    pieces.push_back(field);
    i += length;
    plainStart = i;
  }
  closePlain(pattern.size());
  return pieces;
}

// The exponent form: the magnitude rounded to `significant` digits, halves up, written as those
// digits and the power of ten they are to be multiplied by.
std::string ExponentForm(bool negative, const std::string& digits, std::size_t significant) {
  std::string mantissa;
  int exponent = static_cast<int>(digits.size()) - static_cast<int>(significant);
  if (digits.size() <= significant) {
    mantissa = digits + std::string(significant - digits.size(), '0');
  } else {
    mantissa = digits.substr(0, significant);
    if (digits[significant] >= '5') {
      std::size_t i = mantissa.size();
      while (i > 0 && mantissa[i - 1] == '9') mantissa[--i] = '0';
      if (i > 0) {
        ++mantissa[i - 1];
      } else {
        // Every digit carried: 99.. became 100.., one digit too many, so one more power of ten.
        mantissa.insert(mantissa.begin(), '1');
        mantissa.pop_back();
        ++exponent;
      }
    }
  }
  std::string form = "%";
  form += negative ? '-' : ' ';
  form += mantissa;
  form += 'E';
  form += exponent < 0 ? '-' : '+';
  const int size = std::abs(exponent);
  form += static_cast<char>('0' + size / 10);
  form += static_cast<char>('0' + size % 10);
  return form;
}

std::string FormatNumber(std::int64_t value, const Piece& field) {
  const bool negative = value < 0;
  const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                           : static_cast<std::uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  std::string form = negative ? "-" : "";
  form += field.grouped ? GroupDigits(digits, kGroupSeparator) : digits;
  if (form.size() <= field.width) return std::string(field.width - form.size(), ' ') + form;
  if (form.size() - field.width <= kLargestOverflow) return "%" + form;
  return ExponentForm(negative, digits, std::max<std::size_t>(field.width, 2) - 1);
}

void FillField(std::string& line, const Piece& field, const FormatValue& value,
               std::source_location where) {
  if ((field.kind == Piece::kNumber) == value.isText) RaiseFatal(kTypeMismatch, where);
  switch (field.kind) {
    case Piece::kWholeText:
      line += value.text;
      break;
    case Piece::kFirstCharacter:
      line += value.text.empty() ? ' ' : value.text.front();
      break;
    case Piece::kFixedText: {
      const std::string_view shown = value.text.substr(0, field.width);
      line += shown;
      line.append(field.width - shown.size(), ' ');
      break;
    }
    case Piece::kNumber:
      line += FormatNumber(value.number, field);
      break;
    case Piece::kPlain:
      break;
  }
}

}  // namespace

std::string FormatLine(std::string_view pattern, std::span<const FormatValue> values,
                       std::source_location where) {
  const std::vector<Piece> pieces = ParseTemplate(pattern);
  if (std::none_of(pieces.begin(), pieces.end(), IsField)) RaiseFatal(kIllegalFunctionCall, where);

  std::string line;
  std::size_t next = 0;
  // Plain text up to the next field, starting the template again at its end when asked to.
  auto copyPlain = [&](bool restart) {
    while (true) {
      if (next == pieces.size()) {
        if (!restart) return;
        next = 0;
      }
      if (IsField(pieces[next])) return;
      line += pieces[next++].plain;
    }
  };
  for (const FormatValue& value : values) {
    copyPlain(true);
    FillField(line, pieces[next++], value, where);
  }
  copyPlain(false);
  return line;
}

std::string NumberItem(std::int64_t n) {
  // The magnitude is taken as unsigned so that the most negative value has one too.
  const std::uint64_t magnitude =
      n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string item(1, n < 0 ? '-' : ' ');
  item += std::to_string(magnitude);
  item += ' ';
  return item;
}

}  // namespace debloker
