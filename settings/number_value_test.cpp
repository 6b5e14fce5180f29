// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/failure.h"
#include "settings/number_value.h"

namespace debloker {
namespace {

struct ValueCase {
  std::string text;
  // Compared without a tolerance, so 0.4 has to come out as the very double the compiler makes of
  // the literal.
  double expected;
};

// Within a decimal number blanks and tabs are passed over, even between digits: "80\t0" is 800. A
// CR is passed over only once the number has begun, so "\r12" gives 0 but "-\r12" gives -12. Hex
// values wrap as signed numbers, at 16 bits up to &HFFFF (-1) and at 32 bits from &H10000 (65536)
// to &HFFFFFFFF (-1).
TEST(NumberValueTest, ValueOfTheLeadingNumber) {
  const ValueCase cases[] = {
      {"12AB", 12},
      {"12.DAT", 12},
      {"1,000", 1},
      {"8E1", 80},
      {"8e1", 80},
      {"ABC", 0},
      {"E5", 0},
      {"D:\\DATA", 0},
      {"", 0},
      {"0", 0},
      {"00", 0},
      {"0.0", 0},
      {"0.4", 0.4},
      {"0.5", 0.5},
      {".5", 0.5},
      {"110.5", 110.5},
      {"111.5", 111.5},
      {"32767", 32767},
      {"32768", 32768},
      {"99999", 99999},
      {"3000000000", 3000000000.0},
      {"-12", -12},
      {"+12", 12},
      {"- 12", -12},
      {"--12", 0},
      {"80\t0", 800},
      {" \t\n12", 12},
      {"\r12", 0},
      {"-\r12", -12},
      {"1 2 3", 123},
      {"1\r2", 12},
      {"1E", 1},
      {"1E-", 1},
      {"1D2", 100},
      {"1E+2", 100},
      {"25E-1", 2.5},
      {"1E 2", 100},
      {"1.5.5", 1.5},
      {"1E2E3", 100},
      {"1E-400", 0},
      {"1.7976931348623157E308", 1.7976931348623157e308},
      {"&H50", 80},
      {"&h50", 80},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&H80000000", -2147483648.0},
      {"&H000000000050", 80},
      {"&HFG", 15},
      {"&H", 0},
      {"&O17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&8", 0},
      {"&", 0},
      {"& 17", 0},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(NumberValue(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(NumberValueTest, MinusZeroIsZero) {
  const double value = NumberValue("-0");
  EXPECT_EQ(value, 0);
  // -0 and 0 compare equal, so only the sign bit tells them apart.
  EXPECT_TRUE(std::signbit(value));
}

// A mark right after the number sets the range it must fit: % 16 bits, & 32 bits, @ 64 bits. As
// doubles, 9223372036854775807 and 9223372036854775808 are both 2^63, yet with @ the first passes
// and the second is refused, so the limit cannot be judged on the double alone.
TEST(NumberValueTest, TypeMarksThatFit) {
  const ValueCase cases[] = {
      {"12%", 12},
      {"-32768%", -32768},
      {"32767%X", 32767},
      {"&HFFFF%", -1},
      {"2147483647&", 2147483647.0},
      {"-2147483648&", -2147483648.0},
      {"&H10000&", 65536},
      {"1.5!", 1.5},
      {"1E300#", 1e300},
      {"12.5#", 12.5},
      {"9223372036854775807@", 9223372036854775807.0},
      {"-9223372036854775808@", -9223372036854775808.0},
      {"%", 0},
      {"12 %", 12},  // a blank stands between: no type mark
      {"12A%", 12},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(NumberValue(c.text), c.expected) << '"' << c.text << '"';
  }
}

struct FailureCase {
  std::string text;
  int number;
};

// The marks %, & and @ refuse a point or an exponent for its form, even where the value is whole,
// as in 12.0%. Hex and octal overflow past 32 bits: &O40000000000 is 2^32.
TEST(NumberValueTest, FatalErrors) {
  const FailureCase cases[] = {
      {"32768%", kTypeMismatch},
      {"-32769%", kTypeMismatch},
      {"12.0%", kTypeMismatch},
      {"12.%", kTypeMismatch},
      {"1E1%", kTypeMismatch},
      {"1E%", kTypeMismatch},
      {"&H10000%", kTypeMismatch},
      {"2147483648&", kTypeMismatch},
      {"1.5&", kTypeMismatch},
      {"9223372036854775808@", kTypeMismatch},
      {"1.5@", kTypeMismatch},
      {"1E309", kOverflow},
      {"-1E309", kOverflow},
      {"1E309!", kOverflow},
      {"1.7976931348623159E308", kOverflow},
      {"0.001E99999999999999999999", kOverflow},
      {"&H100000000", kOverflow},
      {"&O40000000000", kOverflow},
  };
  for (const FailureCase& c : cases) {
    try {
      NumberValue(c.text);
      // Reached only when nothing was raised; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << '"' << c.text << "\" raised nothing";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.number, c.number) << '"' << c.text << '"';
    }
  }
}

TEST(StoreNumberTest, RoundsHalvesToEven) {
  const struct {
    double value;
    std::int16_t expected;
  } cases[] = {
      {0.4, 0}, {0.5, 0}, {1.5, 2}, {2.5, 2}, {110.5, 110}, {111.5, 112}, {-0.5, 0},
      {-1.5, -2}, {32767, 32767}, {32767.4, 32767}, {-32768.5, -32768}, {-32768, -32768},
  };
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a store that leaves the field alone is noticed.
    std::int16_t field = 99;
    StoreNumber(c.value, field);
    EXPECT_EQ(field, c.expected) << c.value;
  }
}

TEST(StoreNumberTest, OutsideTheFieldIsOverflow) {
  const double tooBigFor16[] = {32768, 32767.5, 99999, -32769, -32768.6};
  for (double value : tooBigFor16) {
    std::int16_t field = 0;
    try {
      StoreNumber(value, field);
      ADD_FAILURE() << value << " raised nothing";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.number, kOverflow) << value;
    }
  }
  const double tooBigFor32[] = {3000000000.0, 2147483647.5, -2147483649.0};
  for (double value : tooBigFor32) {
    std::int32_t field = 0;
    try {
      StoreNumber(value, field);
      ADD_FAILURE() << value << " raised nothing";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.number, kOverflow) << value;
    }
  }
  std::int32_t field = 0;
  StoreNumber(2147483646.5, field);
  EXPECT_EQ(field, 2147483646);
  StoreNumber(-2147483648.0, field);
  EXPECT_EQ(field, -2147483648);
}

}  // namespace
}  // namespace debloker
