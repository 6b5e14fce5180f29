#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace debloker {
namespace {

using namespace std::string_view_literals;

// A byte's UTF-8 form in the table, in hexadecimal as the reference files write it ("C2A2").
std::string FormHex(const CodePage& page, int byte) {
  std::string hex;
  for (int i = 0; i < page.length[byte]; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", (page.utf8[byte] >> (8 * i)) & 0xFF);
    hex += digits;
  }
  return hex;
}

CodePage Build(std::string_view name) {
  CodePage page;
  std::string why;
  EXPECT_TRUE(BuildCodePage(name, page, why)) << why;
  return page;
}

struct ReferenceLine {
  unsigned codePoint = 0;
  std::string utf8;  // hexadecimal
};

// Reads a table written by testdata/make-references.sh: a comment line, then "BYTE U+POINT UTF8"
// for each byte in order.
std::vector<ReferenceLine> ReadReference(const std::string& file) {
  std::ifstream in(std::string(DEBLOKER_CODE_PAGE_TESTDATA) + "/" + file);
  EXPECT_TRUE(in) << file;
  std::vector<ReferenceLine> table;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string byte, point;
    ReferenceLine entry;
    fields >> byte >> point >> entry.utf8;
    EXPECT_EQ(std::stoi(byte, nullptr, 16), static_cast<int>(table.size())) << file << ": " << line;
    EXPECT_EQ(point.substr(0, 2), "U+") << file << ": " << line;
    entry.codePoint = static_cast<unsigned>(std::stoul(point.substr(2), nullptr, 16));
    table.push_back(entry);
  }
  EXPECT_EQ(table.size(), 256u) << file;
  return table;
}

TEST(CodePageTest, TablesMatchIndependentReferences) {
  struct Case {
    const char* name;
    const char* file;
    // Bytes where the reference differs from the C library's iconv, which the program uses and
    // which therefore rules: byte -> UTF-8 in hexadecimal.
    std::map<int, std::string> iconvRules;
  };
  const Case cases[] = {
      {"IBM037", "cp037-python.txt", {}},
      {"IBM500", "cp500-python.txt", {}},
      // Python has 0xBC as U+203E OVERLINE, the C library as U+00AF MACRON. No other byte of
      // these four pages differs between Python's codecs and this C library's iconv.
      {"IBM273", "cp273-python.txt", {{0xBC, "C2AF"}}},
      {"IBM1140", "cp1140-python.txt", {}},
      {"IBM1047", "IBM1047-iconv.txt", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ReferenceLine> reference = ReadReference(c.file);
    ASSERT_EQ(reference.size(), 256u);
    const CodePage page = Build(c.name);
    for (int byte = 0; byte < 256; ++byte) {
      const auto rule = c.iconvRules.find(byte);
      const std::string expected = rule != c.iconvRules.end() ? rule->second : reference[byte].utf8;
      EXPECT_EQ(FormHex(page, byte), expected) << "byte " << byte;
      const unsigned point = reference[byte].codePoint;
      EXPECT_EQ(page.notText[byte], point < 0x20 || (point >= 0x7F && point <= 0x9F))
          << "byte " << byte;
    }
    EXPECT_EQ(page.blank, 0x40);
    EXPECT_FALSE(page.identityAscii);
  }
}

TEST(CodePageTest, BlankAndAsciiIdentity) {
  struct Case {
    const char* name;
    int blank;
    bool identityAscii;
  };
  const Case cases[] = {
      {"IBM037", 0x40, false}, {"IBM1047", 0x40, false}, {"IBM437", 0x20, true},
      {"IBM850", 0x20, true},  {"CP1252", 0x20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CodePage page = Build(c.name);
    EXPECT_EQ(page.blank, c.blank);
    EXPECT_EQ(page.identityAscii, c.identityAscii);
  }
}

TEST(CodePageTest, NotTextAtTheEdgesOfTheControlRanges) {
  struct Case {
    const char* name;
    int byte;
    const char* utf8;
    bool notText;
  };
  const Case cases[] = {
      {"IBM037", 0x00, "00", true},
      {"IBM037", 0x25, "0A", true},    // line feed
      {"IBM037", 0x15, "C285", true},  // U+0085 next line
      {"IBM037", 0x07, "7F", true},    // delete
      {"IBM037", 0xFF, "C29F", true},  // U+009F, the last C1 control
      {"IBM037", 0x41, "C2A0", false},  // U+00A0 no-break space, just past the C1 controls
      {"IBM037", 0x40, "20", false},
      {"IBM437", 0x1F, "1F", true},
      {"IBM437", 0x20, "20", false},
      {"IBM437", 0x7E, "7E", false},
      {"IBM437", 0x7F, "7F", true},
      {"CP1252", 0x80, "E282AC", false},  // euro sign
      // 0x81 is undefined in the C library's CP1252; it becomes the replacement character.
      {"CP1252", 0x81, "EFBFBD", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " byte " + std::to_string(c.byte));
    const CodePage page = Build(c.name);
    EXPECT_EQ(FormHex(page, c.byte), c.utf8);
    EXPECT_EQ(page.notText[c.byte], c.notText);
  }
}

TEST(CodePageTest, NamesOfDigitsAreIbmCodePages) {
  struct Case {
    std::string_view word;
    const char* name;
  };
  const Case cases[] = {
      {"37", "IBM037"},     {"037", "IBM037"},       {"7", "IBM007"},
      {"500", "IBM500"},    {"1047", "IBM1047"},     {"01140", "IBM01140"},
      {"IBM037", "IBM037"}, {"CP037", "CP037"},      {"ibm850", "ibm850"},
      {"37A", "37A"},       {"-37", "-37"},          {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CodePageName(c.word), c.name) << c.word;
}

TEST(CodePageTest, EachFormOfNameBuildsItsPage) {
  struct Case {
    std::string_view word;
    const char* name;
    int byte;  // one that tells the page from its neighbours
    const char* utf8;
  };
  const Case cases[] = {
      {"37", "IBM037", 0x4A, "C2A2"},        {"037", "IBM037", 0x4A, "C2A2"},
      {"IBM037", "IBM037", 0x4A, "C2A2"},    {"CP037", "CP037", 0x4A, "C2A2"},
      {"1047", "IBM1047", 0xAD, "5B"},       {"IBM1047", "IBM1047", 0xAD, "5B"},
      {"500", "IBM500", 0x4A, "5B"},         {"1140", "IBM1140", 0x9F, "E282AC"},
      {"273", "IBM273", 0x4A, "C384"},       {"IBM850", "IBM850", 0xD5, "C4B1"},
      {"IBM437", "IBM437", 0xD5, "E29592"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const CodePage page = Build(CodePageName(c.word));
    EXPECT_EQ(page.name, c.name);
    EXPECT_EQ(FormHex(page, c.byte), c.utf8);
  }
}

TEST(CodePageTest, BuildsPagesWhoseConverterHoldsCharactersBack) {
  // The C library's CP1258 keeps a letter back until it sees whether a combining mark follows;
  // converted alone, the letter still comes out.
  const CodePage page = Build("CP1258");
  EXPECT_EQ(FormHex(page, 0x41), "41");
  EXPECT_EQ(FormHex(page, 0xC3), "C482");  // U+0102
}

TEST(CodePageTest, RefusesUnknownAndMultiByteCodePages) {
  struct Case {
    std::string_view name;
    const char* why;
  };
  // All of these are known to the C library's iconv this was written against.
  const Case cases[] = {
      {"XYZ", "Code page XYZ is not known."},
      {"IBM999", "Code page IBM999 is not known."},
      {"", "Code page  is not known."},  // iconv alone would take it for the locale's
      // A lead byte alone is an incomplete sequence.
      {"UTF-8", "Code page UTF-8 is not a single-byte code page."},
      {"SJIS", "Code page SJIS is not a single-byte code page."},
      {"EUC-JP", "Code page EUC-JP is not a single-byte code page."},
      // EBCDIC with double-byte parts: 0x0E and 0x0F shift in and out and give nothing alone.
      {"IBM930", "Code page IBM930 is not a single-byte code page."},
      {"IBM939", "Code page IBM939 is not a single-byte code page."},
      // Some of its bytes stand for several characters.
      {"TSCII", "Code page TSCII is not a single-byte code page."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodePage page;
    page.name = "untouched";
    std::string why;
    EXPECT_FALSE(BuildCodePage(c.name, page, why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(page.name, "untouched");
  }
}

TEST(CodePageTest, TranslateWritesUtf8AndCountsNotText) {
  struct Case {
    const char* name;
    std::string_view bytes;
    std::string_view utf8;
    std::int64_t notText;
  };
  const Case cases[] = {
      {"IBM037", "\xC8\x85\x93\x93\x96"sv, "Hello"sv, 0},
      {"IBM037", ""sv, ""sv, 0},
      {"IBM037", "\xC1\x4A\x40\x9F"sv, "A\xC2\xA2 \xC2\xA4"sv, 0},  // 2-byte forms
      {"IBM1140", "\x9F\xF1"sv, "\xE2\x82\xAC" "1"sv, 0},           // the euro sign takes 3
      {"IBM437", "\xB0\xB1\xB2"sv, "\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93"sv, 0},
      {"IBM037", "\xC1\x25\x00\x15\x40"sv, "A\n\0\xC2\x85 "sv, 3},
      {"CP1252", "\x80\x81\x41"sv, "\xE2\x82\xAC\xEF\xBF\xBD" "A"sv, 1},
      // DEL (0x07 in EBCDIC) is one byte in UTF-8 but a control character: no fast-way text.
      {"IBM037", "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\x07"sv, "ABCDEFG\x7F"sv, 1},
      // Groups of eight one-byte characters go the fast way; a group with any other byte, and
      // the bytes after it, the slow way.
      {"IBM037", "\xC8\x85\x93\x93\x96\x40\xE6\x96\x99\x93\x84\x40\xF1\xF2\xF3\xF4"sv,
       "Hello World 1234"sv, 0},
      {"IBM037", "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC1\x4A\xC2\x25\xC3\xC4\xC5\xC6\xC7"sv,
       "ABCDEFGHA\xC2\xA2" "B\nCDEFG"sv, 1},
      // Longer than one 64-byte group, with a two-byte form right at its end.
      {"IBM037", std::string_view("\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1"
                                  "\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1"
                                  "\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1"
                                  "\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\x4A"
                                  "\xC2\xC2\x40"),
       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\xC2\xA2" "BB "sv, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::string(c.utf8));
    CodePage page = Build(c.name);
    // Every loop the program can choose, forced, where this processor has its instructions.
    for (const TranslateLoopChoice& choice : TranslateLoops()) {
      if (!choice.runs) continue;
      SCOPED_TRACE(choice.name);
      page.loop = choice.loop;
      // Exactly the room promised, so that a sanitizer build catches a store past it.
      std::vector<char> out(TranslateRoom(c.bytes.size()));
      std::int64_t notText = 5;
      const char* end = Translate(page, c.bytes, out.data(), notText);
      EXPECT_EQ(std::string_view(out.data(), end - out.data()), c.utf8);
      EXPECT_EQ(notText, 5 + c.notText);
    }
  }
}

// Each loop that runs here against the portable one, on every byte of two code pages at every
// place in and around the groups the loops take (8 and 64 bytes), and on every length up to
// past two 64-byte groups; a loop the processor lacks is passed over.
TEST(CodePageTest, EveryLoopTranslatesAsThePortableOne) {
  for (const char* name : {"IBM037", "CP1252"}) {
    const CodePage page = Build(name);
    std::string text;
    for (int i = 0; i < 160; ++i) text += static_cast<char>(0xC1 + i % 9);  // EBCDIC letters
    std::vector<std::string> inputs;
    for (std::size_t length = 0; length <= 140; ++length) inputs.push_back(text.substr(0, length));
    for (int byte = 0; byte < 256; ++byte) {
      for (const std::size_t at : {0u, 7u, 8u, 63u, 64u, 70u}) {
        std::string input = text.substr(0, 80);
        input[at] = static_cast<char>(byte);
        inputs.push_back(input);
      }
    }
    for (const TranslateLoopChoice& choice : TranslateLoops()) {
      if (!choice.runs) {
        std::printf("[ skipped  ] %s: this processor lacks its instructions\n", choice.name);
        continue;
      }
      for (const std::string& input : inputs) {
        std::vector<char> expected(TranslateRoom(input.size()));
        std::vector<char> got(TranslateRoom(input.size()));
        std::int64_t expectedNotText = 0;
        std::int64_t gotNotText = 0;
        const char* expectedEnd = TranslatePortably(page, input, expected.data(), expectedNotText);
        const char* gotEnd = choice.loop(page, input, got.data(), gotNotText);
        ASSERT_EQ(std::string_view(got.data(), gotEnd - got.data()),
                  std::string_view(expected.data(), expectedEnd - expected.data()))
            << name << " " << choice.name << " length " << input.size();
        ASSERT_EQ(gotNotText, expectedNotText) << name << " " << choice.name;
      }
    }
  }
}

}  // namespace
}  // namespace debloker
