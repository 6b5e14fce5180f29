#include "records/line_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace debloker {
namespace {

using namespace std::string_literals;

TEST(TrimTrailingBlanks, RemovesOnlyTrailingBlanks) {
  EXPECT_EQ(TrimTrailingBlanks(""), "");
  EXPECT_EQ(TrimTrailingBlanks("    "), "");
  EXPECT_EQ(TrimTrailingBlanks("  a  b  "), "  a  b");
  EXPECT_EQ(TrimTrailingBlanks("a\t"), "a\t");
}

TEST(TrimTrailingBlanks, AcrossEightByteWords) {
  struct Case {
    std::string record;
    std::string trimmed;
  };
  const Case cases[] = {
      {"abcdefgh", "abcdefgh"},
      {"abcdefg ", "abcdefg"},
      {"a               ", "a"},
      {"       b        ", "       b"},
      {"        c       ", "        c"},
      {"12345678        x", "12345678        x"},
      {"x" + std::string(40, ' '), "x"},
      {std::string(1, '\0') + std::string(15, ' '), "\0"s},
      {std::string(9, ' ') + "\xA0" + std::string(7, ' '), std::string(9, ' ') + "\xA0"},
      {std::string(17, ' '), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimTrailingBlanks(c.record), c.trimmed) << "[" << c.record << "]";
  }
}

}  // namespace
}  // namespace debloker
