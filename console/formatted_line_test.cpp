// SPDX-License-Identifier: Apache-2.0
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/formatted_line.h"
#include "platform/failure.h"

namespace debloker {
namespace {

struct Case {
  std::string pattern;
  // A text value is held as a view, so its characters must outlive the row; string literals do.
  std::vector<FormatValue> values;
  std::string expected;
};

void ExpectLines(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLine(c.pattern, c.values), c.expected) << c.pattern;
  }
}

constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
// Has no positive counterpart in 64 signed bits, so it shows whether the magnitude is taken as
// unsigned.
constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();

// A number up to four positions too wide keeps its digits behind a "%"; beyond that it is rounded
// to one digit fewer than the field's width. 1234567890 in "#####" is five too wide, so
// 1234|567890 rounds to 1235 and six digits are dropped: "% 1235E+06". With 9999500000 the carry
// runs through every digit, giving 1000 and a power of 7.
TEST(FormatLineTest, NumberFields) {
  ExpectLines({
      {"###,###,###", {1234567}, "  1,234,567"},
      {"###,###,###", {999999999}, "999,999,999"},
      {"###,###,###", {0}, "          0"},
      {"####", {32767}, "%32767"},
      {"####", {9999}, "9999"},
      {"####", {10000}, "%10000"},
      {"#####", {123456789}, "%123456789"},
      {"#####", {1234567890}, "% 1235E+06"},
      {"#####", {1000000000}, "% 1000E+06"},
      // Eight digits are only three wider than the field: no rounding yet.
      {"#####", {99999999}, "%99999999"},
      {"#####", {std::int64_t{9999999999}}, "% 1000E+07"},
      {"#####", {std::int64_t{9999499999}}, "% 9999E+06"},
      {"#####", {std::int64_t{9999500000}}, "% 1000E+07"},
      {"#", {7}, "7"},
      {"#", {95}, "%95"},
      {"#", {123456}, "% 1E+05"},
      {"#", {950000}, "% 1E+06"},
      {"###,###", {1234567890}, "% 123457E+04"},
      {"##", {kMost}, "% 9E+18"},
      {"####################", {kMost}, " 9223372036854775807"},
  });
}

// The minus sign takes a position of the field: -123 fills "####", while -1234 needs five and gets
// the "%".
TEST(FormatLineTest, NegativeNumbers) {
  ExpectLines({
      {"####", {-7}, "  -7"},
      {"####", {-123}, "-123"},
      {"####", {-1234}, "%-1234"},
      {"###,###", {-1234}, " -1,234"},
      {"###,###", {-123456}, "%-123,456"},
      {"#####", {-1234567890}, "%-1235E+06"},
      {"#####", {kLeast}, "%-9223E+15"},
  });
}

// In "#,,#" both commas count towards the width of 4, yet the value gets one per group: "1,234" is
// five wide, hence the "%".
TEST(FormatLineTest, CommaBelongsToTheFieldOnlyBetweenHashes) {
  ExpectLines({
      {"##,", {5}, " 5,"},
      {",##", {5}, ", 5"},
      {"#,,#", {1234}, "%1,234"},
      {"##, ##", {1, 2}, " 1,  2"},
  });
}

// Both backslashes count towards the width, so two with six blanks between them make a field of
// eight. A backslash followed by something other than blanks and a second backslash is plain text.
TEST(FormatLineTest, TextFields) {
  ExpectLines({
      {"&", {"hello"}, "hello"},
      {"&", {""}, ""},
      {"!", {"abc"}, "a"},
      {"!", {""}, " "},
      {"\\      \\", {"12:34:56"}, "12:34:56"},
      {"\\      \\", {"abc"}, "abc     "},
      {"\\      \\", {"0123456789"}, "01234567"},
      {"\\\\", {"xyz"}, "xy"},
      {"a\\b &", {"x"}, "a\\b x"},
  });
}

// In the last row the grouped value is 13 wide in a field of 11, so it is still shown in full
// behind a "%".
TEST(FormatLineTest, TheProgramsTemplates) {
  ExpectLines({
      {"Reading from:          &", {"IN.DAT"}, "Reading from:          IN.DAT"},
      {"  File size:           ###,###,###", {8000}, "  File size:                 8,000"},
      {"Creating LRECL:               ####     VB? !  VL? !",
       {80, "N", "Y"},
       "Creating LRECL:                 80     VB? N  VL? Y"},
      {"BLKSIZE #####   Records per block ####   Full blocks ###,###",
       {800, 10, 10},
       "BLKSIZE   800   Records per block   10   Full blocks      10"},
      {"\\      \\: Record ###,###,### ", {"09:15:02", 1000}, "09:15:02: Record       1,000 "},
      {"\\      \\  Processing time (in mins):    ####",
       {"09:15:02", 0},
       "09:15:02  Processing time (in mins):       0"},
      {"Records processed:     ###,###,###", {100}, "Records processed:             100"},
      {"Expected record count: ###,###,###",
       {std::int64_t{3000000000}},
       "Expected record count: %3,000,000,000"},
  });
}

// Values left over restart the template. When the values run out, plain text is copied up to the
// next unfilled field and no further, so "& and &" with one value ends after "and ".
TEST(FormatLineTest, ValuesAndFieldsOutOfStep) {
  ExpectLines({
      {"[##]", {1, 2, 3}, "[ 1][ 2][ 3]"},
      {"x & y", {"a", "b"}, "x a yx b y"},
      {"& and &", {"a"}, "a and "},
      {"ab & cd", {}, "ab "},
  });
}

TEST(FormatLineTest, FatalErrors) {
  struct ErrorCase {
    std::string pattern;
    std::vector<FormatValue> values;
    int number;
  };
  // A template without fields fails even when there are no values. In the last row the mismatch
  // comes after the restart, where 3 meets "&".
  const ErrorCase cases[] = {
      {"no fields here", {1}, kIllegalFunctionCall},
      {"", {}, kIllegalFunctionCall},
      {"a \\ b", {"x"}, kIllegalFunctionCall},
      {"####", {"text"}, kTypeMismatch},
      {"&", {5}, kTypeMismatch},
      {"!", {5}, kTypeMismatch},
      {"\\  \\", {5}, kTypeMismatch},
      {"# &", {1, "a", 2, 3}, kTypeMismatch},
  };
  for (const ErrorCase& c : cases) {
    try {
      static_cast<void>(FormatLine(c.pattern, c.values));
      // Reached when FormatLine returns normally, which would otherwise let the row pass
      // unnoticed.
      ADD_FAILURE() << c.pattern;
    } catch (const FatalError& error) {
      EXPECT_EQ(error.number, c.number) << c.pattern;
    }
  }
}

TEST(NumberItemTest, Forms) {
  struct Case {
    std::int64_t n;
    std::string expected;
  };
  const Case cases[] = {
      {7, " 7 "},
      {-7, "-7 "},
      {0, " 0 "},
      {std::numeric_limits<std::int64_t>::max(), " 9223372036854775807 "},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808 "},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberItem(c.n), c.expected);
}

}  // namespace
}  // namespace debloker
