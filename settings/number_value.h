// SPDX-License-Identifier: Apache-2.0
// The numbers of the command line: reading the value of a word, and storing it into a field of
// the run settings with the field's rounding and range.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace debloker {

// The value of the longest leading part of text that forms a number; 0 when it begins with none.
// Ends the run with kOverflow or kTypeMismatch as the number's form demands.
double NumberValue(std::string_view text);

// Stores a command-line number into a field: rounded to the nearest whole number, halves to the
// even neighbour (0.5 gives 0, 1.5 gives 2); kOverflow when the result lies outside the field's
// range.
void StoreNumber(double value, std::int16_t& field,
                 std::source_location where = std::source_location::current());
void StoreNumber(double value, std::int32_t& field,
                 std::source_location where = std::source_location::current());

}  // namespace debloker
