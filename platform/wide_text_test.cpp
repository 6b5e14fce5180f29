// SPDX-License-Identifier: Apache-2.0
#include "platform/wide_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace debloker {
namespace {

using namespace std::string_literals;

struct Utf16Case {
  std::string bytes;
  const char* expected;  // nullptr: not valid UTF-16
};

TEST(WideTextTest, Utf16BigEndianBecomesUtf8) {
  const Utf16Case cases[] = {
      {""s, ""},
      {"\x00\x41\x00\x20"s, "A "},
      {"\x00\xE9"s, "\xC3\xA9"},
      {"\x07\xFF"s, "\xDF\xBF"},
      {"\x08\x00"s, "\xE0\xA0\x80"},
      {"\x4E\x00\x30\x42"s, "\xE4\xB8\x80\xE3\x81\x82"},
      {"\xFF\xFD"s, "\xEF\xBF\xBD"},
      {"\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
      {"\xDB\xFF\xDF\xFF"s, "\xF4\x8F\xBF\xBF"},
      {"\xD7\xFF"s, "\xED\x9F\xBF"},
      {"\xE0\x00"s, "\xEE\x80\x80"},
      // A high surrogate at the end, or before anything but a low one; a low one alone.
      {"\xD8\x3D"s, nullptr},
      {"\x00\x41\xD8\x3D\x00\x41"s, nullptr},
      {"\xD8\x3D\xD8\x3D"s, nullptr},
      {"\xDE\x00"s, nullptr},
      {"\xDF\xFF\x00\x41"s, nullptr},
      // An odd number of bytes.
      {"\x00\x41\x00"s, nullptr},
  };
  for (const Utf16Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    std::string out(Utf16Room(c.bytes.size()) + 4, '\0');
    const char* end = PutUtf16Big(c.bytes, out.data());
    if (c.expected == nullptr) {
      EXPECT_EQ(end, nullptr);
      continue;
    }
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(std::string(out.data(), static_cast<std::size_t>(end - out.data())), c.expected);
  }
}

// Whether the C library's iconv has the page; the rows that need it are skipped without it.
bool Known(const char* name) {
  const iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

struct ShiftedCase {
  std::string bytes;
  bool doubleByte;
  const char* expected;  // nullptr: does not convert
};

TEST(WideTextTest, Ibm939TextConvertsWithItsShiftBytes) {
  if (!Known("IBM939")) GTEST_SKIP() << "this iconv has no IBM939";
  const ShiftedCase cases[] = {
      {"\x45\x41\x45\x42\x40\x40"s, true, "\xE4\xB8\x80\xE4\xBA\x8C\xE3\x80\x80"},
      {""s, true, ""},
      {"\xC1\x0E\x45\x41\x45\x42\x0F\xC2\x81"s, false, "A\xE4\xB8\x80\xE4\xBA\x8C" "Ba"},
      // Double-byte text that ends without its SI is taken as it stands.
      {"\xC1\x0E\x45\x41"s, false, "A\xE4\xB8\x80"},
      // No character of the page, half a character.
      {"\x45\x41\xFF\xFF"s, true, nullptr},
      {"\x45\x41\x45"s, true, nullptr},
      {"\xC1\x0E\x45\x0F"s, false, nullptr},
  };
  ShiftedText text("IBM939");
  ASSERT_TRUE(text.opened());
  for (const ShiftedCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string out(3 * c.bytes.size() + 8, '\0');
    const char* end = text.Put(c.bytes, c.doubleByte, out.data(), out.size());
    if (c.expected == nullptr) {
      EXPECT_EQ(end, nullptr);
      continue;
    }
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(std::string(out.data(), static_cast<std::size_t>(end - out.data())), c.expected);
  }
  // Text that does not fit the room given does not convert.
  char small[4];
  EXPECT_EQ(text.Put("\x45\x41\x45\x42"s, true, small, sizeof small), nullptr);
}

TEST(WideTextTest, DoubleBytePagesAreThoseWithTheDoubleByteBlank) {
  std::string why;
  EXPECT_FALSE(IsDoubleBytePage("XYZ", why));
  EXPECT_EQ(why, "Code page XYZ is not known.");
  EXPECT_FALSE(IsDoubleBytePage("", why));
  EXPECT_EQ(why, "Code page  is not known.");
  if (Known("IBM037")) {
    EXPECT_FALSE(IsDoubleBytePage("IBM037", why));
    EXPECT_EQ(why, "Code page IBM037 has no double-byte characters.");
  }
  for (const char* name : {"IBM930", "IBM939", "IBM1390", "IBM1399"}) {
    if (Known(name)) {
      EXPECT_TRUE(IsDoubleBytePage(name, why)) << name;
    }
  }
}

}  // namespace
}  // namespace debloker
