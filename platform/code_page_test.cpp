// SPDX-License-Identifier: Apache-2.0
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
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

TEST(CodePageTest, MixedEbcdicPagesHoldTheirSingleByteCharacters) {
  for (const char* name : {"IBM930", "IBM939"}) {
    SCOPED_TRACE(name);
    CodePage page;
    std::string why;
    if (!BuildCodePage(name, page, why) && why == std::string("Code page ") + name + " is not known.") {
      GTEST_SKIP() << "this iconv has no " << name;
    }
    EXPECT_EQ(why, "");
    EXPECT_TRUE(page.mixed);
    EXPECT_EQ(page.blank, 0x40);
    EXPECT_EQ(page.utf8[0xC1], std::uint32_t{'A'});
    // SO and SI give nothing on their own.
    EXPECT_EQ(page.length[0x0E], 0);
    EXPECT_EQ(page.length[0x0F], 0);
    EXPECT_TRUE(page.notText[0x0E]);
  }
  CodePage single;
  std::string why;
  ASSERT_TRUE(BuildCodePage("IBM037", single, why));
  EXPECT_FALSE(single.mixed);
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

// The code pages the loops are held against the portable one on: EBCDIC pages whose rows share
// their offsets differently, and ASCII-based pages with two- and three-byte forms.
constexpr const char* kLoopPages[] = {"IBM037",  "IBM273", "IBM500", "IBM1047",
                                      "IBM1140", "CP1252", "IBM437"};

// Every one-byte character of the page in turn, from `first` on: letters, digits, blanks and the
// punctuation whose form its row's offset gets wrong.
std::string OneByteCharacters(const CodePage& page, std::size_t length, int first = 0) {
  std::string text;
  for (int byte = first; text.size() < length; byte = (byte + 1) % 256) {
    if (page.single[byte] != 0) text += static_cast<char>(byte);
  }
  return text;
}

// Translates `input` with `loop` and with the portable loop and tells where they differ.
::testing::AssertionResult SameAsPortable(const CodePage& page, TranslateLoop loop,
                                          std::string_view input) {
  std::vector<char> expected(TranslateRoom(input.size()));
  std::vector<char> got(TranslateRoom(input.size()));
  std::int64_t expectedNotText = 0;
  std::int64_t gotNotText = 0;
  const char* expectedEnd = TranslatePortably(page, input, expected.data(), expectedNotText);
  const char* gotEnd = loop(page, input, got.data(), gotNotText);
  const std::string_view want(expected.data(), expectedEnd - expected.data());
  const std::string_view have(got.data(), gotEnd - got.data());
  if (have == want && gotNotText == expectedNotText) return ::testing::AssertionSuccess();
  std::string hex;
  for (const char c : input) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
    hex += digits;
  }
  return ::testing::AssertionFailure() << "length " << input.size() << " input " << hex
                                       << " notText " << gotNotText << " for " << expectedNotText;
}

// The kernel table lists a loop for each level, the portable one first, each marked as running
// exactly where the processor has its level, and a built page takes the chosen level's: a level
// dropped from the table would leave the tests above comparing the portable loop with itself.
TEST(CodePageTest, LoopsAreTheKernelTablesByLevel) {
  const std::vector<TranslateLoopChoice> loops = TranslateLoops();
#if defined(__x86_64__)
  ASSERT_EQ(loops.size(), 3u);
  EXPECT_STREQ(loops[1].name, "AVX2 shuffles");
  EXPECT_EQ(loops[1].runs, ProcessorHasLevel(SimdLevel::kAvx2));
  EXPECT_STREQ(loops[2].name, "AVX-512 VBMI permutes");
  EXPECT_EQ(loops[2].runs, ProcessorHasLevel(SimdLevel::kAvx512));
  EXPECT_EQ(TranslateLoopAt(SimdLevel::kAvx2),
            ProcessorHasLevel(SimdLevel::kAvx2) ? loops[1].loop : loops[0].loop);
#endif
  ASSERT_FALSE(loops.empty());
  EXPECT_STREQ(loops[0].name, "portable");
  EXPECT_TRUE(loops[0].runs);
  EXPECT_EQ(loops[0].loop, &TranslatePortably);
  EXPECT_EQ(TranslateLoopAt(SimdLevel::kPortable), &TranslatePortably);
  EXPECT_EQ(Build("IBM037").loop, TranslateLoopAt(ChosenSimdLevel()));
}

// Each loop that runs here against the portable one, on every byte at every place of the groups
// the loops take (8, 32 and 64 bytes) and of the short last group, in text of letters and of
// every one-byte character, on every length up to past four 64-byte groups, and on random mixes
// of one-byte characters and others; a loop the processor lacks is passed over.
TEST(CodePageTest, EveryLoopTranslatesAsThePortableOne) {
  for (const char* name : kLoopPages) {
    SCOPED_TRACE(name);
    const CodePage page = Build(name);
    std::vector<std::string> texts = {OneByteCharacters(page, 320)};
    std::string letters;
    for (const char c : std::string_view("Hello World 1234 ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
      letters += static_cast<char>(std::find(page.single.begin(), page.single.end(), c) -
                                   page.single.begin());
    }
    while (letters.size() < 320) letters += letters;
    texts.push_back(letters);
    std::vector<std::string> inputs;
    for (const std::string& text : texts) {
      for (std::size_t length = 0; length <= 300; ++length) inputs.push_back(text.substr(0, length));
      for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t at = 0; at < 64; ++at) {
          for (const std::size_t length : {at + 1, std::size_t{64}, std::size_t{95}}) {
            std::string input = text.substr(0, length);
            input[at] = static_cast<char>(byte);
            inputs.push_back(input);
          }
        }
      }
    }
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
      std::string input = OneByteCharacters(page, random() % 301, static_cast<int>(random() % 256));
      const unsigned others = random() % 8;
      for (unsigned k = 0; k < others && !input.empty(); ++k) {
        input[random() % input.size()] = static_cast<char>(random() % 256);
      }
      inputs.push_back(input);
    }
    for (const TranslateLoopChoice& choice : TranslateLoops()) {
      if (!choice.runs) {
        std::printf("[ skipped  ] %s: this processor lacks its instructions\n", choice.name);
        continue;
      }
      for (const std::string& input : inputs) {
        ASSERT_TRUE(SameAsPortable(page, choice.loop, input)) << choice.name;
      }
    }
  }
}

// Memory whose end is followed by a page that may not be touched, so that a loop reading a byte
// past its input or writing a byte past its room faults, with or without a sanitizer.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t size) {
    const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    size_ = (size + pageSize - 1) / pageSize * pageSize;
    void* mapped = mmap(nullptr, size_ + pageSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(mapped, MAP_FAILED);
    base_ = static_cast<char*>(mapped);
    EXPECT_EQ(mprotect(base_ + size_, pageSize, PROT_NONE), 0);
    guarded_ = size_ + pageSize;
  }
  ~GuardedBuffer() { munmap(base_, guarded_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  // The last `size` bytes before the guard.
  char* EndingAtGuard(std::size_t size) { return base_ + size_ - size; }

 private:
  char* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t guarded_ = 0;
};

// Inputs that end where their memory ends, and output room that ends there too: no loop reads
// past its input or writes past TranslateRoom, whatever the length and wherever the slow bytes.
TEST(CodePageTest, EveryLoopStaysInItsInputAndRoom) {
  for (const char* name : {"IBM037", "CP1252"}) {
    SCOPED_TRACE(name);
    const CodePage page = Build(name);
    GuardedBuffer input(300);
    GuardedBuffer output(TranslateRoom(300));
    for (const TranslateLoopChoice& choice : TranslateLoops()) {
      if (!choice.runs) continue;
      SCOPED_TRACE(choice.name);
      for (std::size_t length = 0; length <= 300; ++length) {
        // All one-byte characters; the same with a three-byte form last; with no one-byte
        // character at all (a control that takes two bytes, or the most room there is).
        for (const int slow : {-1, 0, 1, 2}) {
          std::string bytes = OneByteCharacters(page, length);
          if (slow == 0 && length > 0) bytes.back() = name[0] == 'I' ? '\x15' : '\x80';
          if (slow == 1) bytes.assign(length, '\x15');
          if (slow == 2) bytes.assign(length, name[0] == 'I' ? '\x15' : '\x80');
          char* in = input.EndingAtGuard(length);
          std::memcpy(in, bytes.data(), length);
          std::vector<char> expected(TranslateRoom(length));
          std::int64_t expectedNotText = 0;
          const char* expectedEnd =
              TranslatePortably(page, bytes, expected.data(), expectedNotText);
          char* out = output.EndingAtGuard(TranslateRoom(length));
          std::int64_t notText = 0;
          const char* end = choice.loop(page, std::string_view(in, length), out, notText);
          ASSERT_EQ(std::string_view(out, end - out),
                    std::string_view(expected.data(), expectedEnd - expected.data()))
              << "length " << length;
          ASSERT_EQ(notText, expectedNotText) << "length " << length;
        }
      }
    }
  }
}

// The row tables of an EBCDIC page: the rows of letters and digits each share one offset; the
// four rows of most punctuation are exact; the rest (a brace, a tilde) is one-byte but wrong.
TEST(CodePageTest, RowTablesOfEbcdic) {
  const CodePage page = Build("IBM037");
  EXPECT_EQ(page.exactRows, (std::array<std::uint8_t, 4>{7, 4, 5, 6}));
  struct Case {
    int byte;
    char form;  // 0: no one-byte character
    bool right;
  };
  const Case cases[] = {
      {0xC1, 'A', true},  {0xC9, 'I', true},  {0xD1, 'J', true},  {0xE2, 'S', true},
      {0xE9, 'Z', true},  {0x81, 'a', true},  {0xA9, 'z', true},  {0xF0, '0', true},
      {0xF9, '9', true},  {0x40, ' ', true},  {0x4B, '.', true},  {0x6B, ',', true},
      {0x7F, '"', true},  {0xC0, '{', false}, {0xA1, '~', false}, {0x4A, 0, false},
      {0x15, 0, false},   {0xFF, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    const int row = c.byte / 16;
    const int entry = c.byte % 16 + (row >= 8 ? 16 : 0);
    const bool single = (page.singleBits[entry] >> (row % 8)) & 1;
    const bool right = (page.rightBits[entry] >> (row % 8)) & 1;
    EXPECT_EQ(page.single[c.byte], static_cast<std::uint8_t>(c.form));
    EXPECT_EQ(single, c.form != 0);
    EXPECT_EQ(right, c.right);
    if (row >= 8 && c.right) {
      EXPECT_EQ((c.byte + page.rowOffset[row]) & 0xFF, c.form);
    }
  }
}

}  // namespace
}  // namespace debloker
