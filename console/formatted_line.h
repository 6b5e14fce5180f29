// SPDX-License-Identifier: Apache-2.0
// The formatted line: a template of plain text and fields ("#" digits with optional grouping,
// "&" a whole text, "!" a first character, "\  \" a fixed-width text) filled with values, as the
// run's report lines are written. Also the text of a number item, which the console prints with
// its placement rule. Pure: these build text and print nothing.
#pragma once

#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

// GroupedNumber, the grouped form of a whole number, is one of the shared text rules.
#include "platform/text.h"

namespace debloker {

// A value of a formatted line: a whole number or a text.
struct FormatValue {
  FormatValue(std::int64_t n) : isText(false), number(n) {}
  FormatValue(int n) : isText(false), number(n) {}
  FormatValue(std::string_view t) : isText(true), text(t) {}
  FormatValue(const std::string& t) : isText(true), text(t) {}
  FormatValue(const char* t) : isText(true), text(t) {}

  bool isText;
  std::int64_t number = 0;
  std::string_view text;
};

// The bytes of a formatted line without its line end: the template's plain text, each field
// filled with the next value, the template restarted for values left over. A template without a
// field is kIllegalFunctionCall; a text for a number field or a number for a text field is
// kTypeMismatch.
std::string FormatLine(std::string_view pattern, std::span<const FormatValue> values,
                       std::source_location where = std::source_location::current());

// A number item's text: a blank or "-", the digits, a blank. 7 gives " 7 ".
std::string NumberItem(std::int64_t n);

}  // namespace debloker
