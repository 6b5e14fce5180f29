// SPDX-License-Identifier: Apache-2.0
// National, DBCS and mixed text through the field writer: each kind's bytes and the UTF-8 they
// become, trimmed or kept, quoted and escaped, and the values that do not convert.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "platform/code_page.h"
#include "records/copybook_test.h"
#include "records/field_writer.h"
#include "records/hex_bytes_test.h"

namespace debloker {
namespace {

using testing::Hex;
using testing::ReadOk;

bool Known(const char* name) {
  const iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

const CodePage& Page(const char* name) {
  static CodePage ebcdic;
  static CodePage mixed;
  static const bool built = [] {
    std::string why;
    const bool single = BuildCodePage("IBM037", ebcdic, why);
    if (Known("IBM939")) BuildCodePage("IBM939", mixed, why);
    return single;
  }();
  EXPECT_TRUE(built);
  return std::string_view(name) == "IBM037" ? ebcdic : mixed;
}

// The lines the writer makes of the records, each checked to fit LineRoom().
std::string Lines(FieldWriter& writer, const std::vector<std::string>& records) {
  std::string lines;
  std::int64_t number = 1;
  for (const std::string& record : records) {
    std::vector<char> out(writer.LineRoom() + 64, '#');
    char* end = writer.Put(record, number++, 0, out.data());
    EXPECT_LE(static_cast<std::size_t>(end - out.data()), writer.LineRoom());
    lines.append(out.data(), end);
  }
  return lines;
}

FieldRule Rule(FieldFormat format, const char* page, std::string dbcsPage = {}) {
  FieldRule rule;
  rule.format = format;
  rule.codePage = &Page(page);
  rule.dbcsPage = std::move(dbcsPage);
  return rule;
}

struct TextCase {
  std::string record;
  const char* csv;  // the line, CR LF included
};

TEST(FieldWideText, NationalTextIsUtf16BigEndian) {
  const Copybook book = ReadOk("01 R.\n 05 A PIC N(3).\n 05 B PIC X(2).\n");
  FieldWriter writer(book, Rule(FieldFormat::kCsv, "IBM037"));
  const TextCase cases[] = {
      {Hex("0041 00E9 0020 C1C2"), "A\xC3\xA9,AB\r\n"},
      {Hex("0020 0020 0020 4040"), ",\r\n"},
      {Hex("0022 002C 0020 C1C2"), "\"\"\",\",AB\r\n"},
      {Hex("D83D DE00 0041 C1C2"), "\xF0\x9F\x98\x80" "A,AB\r\n"},
      {Hex("3042 0020 0041 C1C2"), "\xE3\x81\x82 A,AB\r\n"},
      // A surrogate alone makes the value invalid.
      {Hex("0041 D83D 0041 C1C2"), ",AB\r\n"},
      {Hex("DE00 0041 0041 C1C2"), ",AB\r\n"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Lines(writer, {c.record}), c.csv);
  EXPECT_EQ(writer.invalidValues(), 2);
  ASSERT_TRUE(writer.firstInvalid().has_value());
  EXPECT_EQ(writer.firstInvalid()->field, "A");
  EXPECT_EQ(writer.firstInvalid()->bytes, Hex("0041 D83D 0041"));
}

TEST(FieldWideText, NationalTextInJsonKeepsItsBlanksWhenAsked) {
  const Copybook book = ReadOk("01 R.\n 05 A PIC N(3) USAGE NATIONAL.\n");
  FieldRule rule = Rule(FieldFormat::kJson, "IBM037");
  rule.trim = false;
  FieldWriter kept(book, rule);
  EXPECT_EQ(Lines(kept, {Hex("0022 000A 0020")}), "{\"A\":\"\\\"\\n \"}\r\n");
  FieldWriter trimmed(book, Rule(FieldFormat::kJson, "IBM037"));
  EXPECT_EQ(Lines(trimmed, {Hex("0022 000A 0020"), Hex("DC00 0020 0020")}),
            "{\"A\":\"\\\"\\n\"}\r\n{\"A\":null}\r\n");
}

TEST(FieldWideText, DbcsTextConvertsInTheDbcsPage) {
  if (!Known("IBM939")) GTEST_SKIP() << "this iconv has no IBM939";
  const Copybook book = ReadOk("01 R.\n 05 A PIC G(3).\n 05 B PIC N(2) DISPLAY-1.\n 05 C PIC X.\n");
  FieldWriter writer(book, Rule(FieldFormat::kCsv, "IBM037", "IBM939"));
  const TextCase cases[] = {
      {Hex("4541 4542 4040 4040 4541 C1"), "\xE4\xB8\x80\xE4\xBA\x8C,\xE3\x80\x80\xE4\xB8\x80,A\r\n"},
      {Hex("4040 4040 4040 4040 4040 C1"), ",,A\r\n"},
      // No character of the page.
      {Hex("4541 FFFF 4040 4541 4040 C1"), ",\xE4\xB8\x80,A\r\n"},
      {Hex("4541 4542 4040 FFFF 4040 C1"), "\xE4\xB8\x80\xE4\xBA\x8C,,A\r\n"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Lines(writer, {c.record}), c.csv);
  EXPECT_EQ(writer.invalidValues(), 2);
  // A copy converts through its own converter, as another thread's writer does.
  FieldWriter copy(writer);
  EXPECT_EQ(Lines(copy, {cases[0].record}), cases[0].csv);
}

TEST(FieldWideText, DbcsTextWithoutAPageIsNeverValid) {
  const Copybook book = ReadOk("01 R.\n 05 A PIC G(1).\n");
  FieldWriter writer(book, Rule(FieldFormat::kJson, "IBM037"));
  EXPECT_EQ(Lines(writer, {Hex("4541")}), "{\"A\":null}\r\n");
  EXPECT_EQ(writer.invalidValues(), 1);
}

TEST(FieldWideText, TextOfAMixedPageShiftsToDoubleBytes) {
  if (!Known("IBM939")) GTEST_SKIP() << "this iconv has no IBM939";
  const Copybook book = ReadOk("01 R.\n 05 A PIC X(10).\n 05 B PIC G(1).\n 05 N PIC 9(2).\n");
  // The mixed page converts the DBCS field too when no other page is named.
  FieldWriter writer(book, Rule(FieldFormat::kCsv, "IBM939"));
  const TextCase cases[] = {
      {Hex("C10E 4541 4542 0FC2 4040 4542 F1F2"),
       "A\xE4\xB8\x80\xE4\xBA\x8C" "B,\xE4\xBA\x8C,12\r\n"},
      // Blanks inside the double-byte part are kept; the trailing single-byte ones are not.
      {Hex("C10E 4541 4040 0F40 4040 4040 F1F2"), "A\xE4\xB8\x80\xE3\x80\x80,,12\r\n"},
      {Hex("8140 6B40 4040 4040 4040 4040 F0F0"), "\"a ,\",,0\r\n"},
      // Half a character before SI.
      {Hex("C10E 450F 4040 4040 4040 4040 F1F2"), ",,12\r\n"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Lines(writer, {c.record}), c.csv);
  EXPECT_EQ(writer.invalidValues(), 1);
  FieldRule rule = Rule(FieldFormat::kJson, "IBM939");
  rule.trim = false;
  FieldWriter kept(book, rule);
  EXPECT_EQ(Lines(kept, {cases[1].record}),
            "{\"A\":\"A\xE4\xB8\x80\xE3\x80\x80   \",\"B\":\"\xE3\x80\x80\",\"N\":12}\r\n");
}

}  // namespace
}  // namespace debloker
