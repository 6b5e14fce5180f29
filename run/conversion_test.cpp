#include "run/conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/run_settings.h"

namespace debloker {
namespace {

using namespace std::string_literals;

RunSettings Settings(int lrecl, int blksize, const char* vb, const char* vl) {
  RunSettings s;
  s.lrecl = static_cast<std::int16_t>(lrecl);
  s.blksize = blksize;
  s.vb = vb;
  s.vl = vl;
  s.recsPerBlock = static_cast<std::int16_t>(blksize / lrecl);
  return s;
}

// Converts a whole input the way the run does: blocks of blksize, a short last block.
std::vector<std::string> Convert(const RunSettings& s, const std::string& input) {
  std::vector<std::string> lines;
  const BlockLayout layout = LayoutOf(s);
  std::int64_t remaining = static_cast<std::int64_t>(input.size());
  std::size_t at = 0;
  while (remaining > 0) {
    std::int64_t length = s.blksize;
    std::int64_t records = s.recsPerBlock;
    if (s.blksize > remaining) {
      length = remaining;
      records = remaining / s.lrecl;
    }
    CutBlock(std::string_view(input).substr(at, length), records, layout,
             [&](std::string_view line) { lines.emplace_back(line); });
    at += length;
    remaining -= length;
  }
  return lines;
}

using Lines = std::vector<std::string>;

TEST(CutBlock, Layouts) {
  struct Case {
    const char* name;
    RunSettings settings;
    std::string input;
    Lines lines;
  };
  const Case cases[] = {
      {"fixed, one record a block", Settings(4, 4, "N", "N"), "ab  cd  ", {"ab", "cd"}},
      {"fixed, blocked, short last block with leftover bytes", Settings(3, 6, "N", "N"),
       "aaabbbcccdd", {"aaa", "bbb", "ccc"}},
      {"blank records give empty lines, leading and inner blanks stay", Settings(4, 8, "N", "N"),
       "     a b  x  ", {"", " a b", "  x"}},
      {"only blanks are trimmed: tab and NUL stay", Settings(4, 8, "N", "N"),
       "a\t  b\0  "s, {"a\t", "b\0"s}},
      {"CR and LF inside a record pass through", Settings(4, 4, "N", "N"), "a\rb\nc\n\r ",
       {"a\rb\n", "c\n\r"}},
      {"VL with BLKSIZE = LRECL drops 4 bytes of every block", Settings(8, 8, "N", "Y"),
       "BDW1abc BDW2de  ", {"abc", "de"}},
      {"VL with BLKSIZE = 2 x LRECL drops the block prefix once", Settings(6, 12, "N", "Y"),
       "BDWxaaaaaabb", {"aaaaaa", "bb"}},
      {"VB with one record a block keeps the record's first 4 bytes", Settings(6, 10, "Y", "N"),
       "BDW1RDWabcBDW2RDWd  ", {"RDWabc", "RDWd"}},
      {"VB with several records drops block and record prefixes", Settings(7, 18, "Y", "N"),
       "BDW1RDW1aaaRDW2bb BDW2RDW3cccRDW4ddd", {"aaa", "bb", "ccc", "ddd"}},
      {"VB short last block of 4 + m x LRECL", Settings(7, 18, "Y", "N"),
       "BDW1RDW1aaaRDW2bbbBDW2RDW3ccc", {"aaa", "bbb", "ccc"}},
      {"VB and VL together cut like VB", Settings(7, 18, "Y", "Y"),
       "BDW1RDW1aaaRDW2bbb", {"aaa", "bbb"}},
      {"empty input", Settings(80, 800, "N", "N"), "", {}},
      {"input shorter than one record", Settings(80, 800, "N", "N"), "abc", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.settings, c.input), c.lines) << c.name;
  }
}

TEST(CutBlock, EndOfFileMarkInDataStopsBeforeAnyRecordOfTheBlock) {
  const RunSettings s = Settings(4, 8, "N", "N");
  std::vector<std::string> lines;
  auto collect = [&](std::string_view line) { lines.emplace_back(line); };
  EXPECT_THROW(CutBlock("abcdef\x1Ah", 2, LayoutOf(s), collect), FatalError);
  EXPECT_TRUE(lines.empty());
  try {
    CutBlock("ab\x1A" "defgh", 2, LayoutOf(s), collect);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, kInputPastEndOfFile);
  }
  // Leftover bytes of a short block are data too.
  EXPECT_THROW(CutBlock("abcd\x1A", 1, LayoutOf(s), collect), FatalError);
}

TEST(CutBlock, EndOfFileMarkInsideDroppedPrefixesIsNoEnd) {
  // Descriptor words hold binary lengths: 282 is 0x011A, a byte 26 in the low half.
  const std::string block = "\x01\x1A\0\0" "\x00\x1A\0\0" "abc" "\x00\x1A\0\0" "de "s;
  const RunSettings vb = Settings(7, 18, "Y", "N");
  std::vector<std::string> lines;
  CutBlock(block, 2, LayoutOf(vb), [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (Lines{"abc", "de"}));

  // A record prefix is kept (and so is data) when VB has one record per block.
  const RunSettings single = Settings(7, 11, "Y", "N");
  EXPECT_THROW(CutBlock("\x01\x1A\0\0" "\x00\x1A\0\0abc"s, 1, LayoutOf(single),
                        [](std::string_view) {}),
               FatalError);
}

TEST(CutBlock, EndOfFileMarkAfterTheLastRecordOfAShortVbBlockEndsTheInput) {
  // LRECL 10, BLKSIZE 24: the short last blocks of 17 and of 5 bytes hold 1 and 0 records; the
  // bytes after them are no prefix that the conversion drops.
  const RunSettings vb = Settings(10, 24, "Y", "N");
  const struct {
    const char* name;
    std::string block;
    std::int64_t records;
  } cases[] = {
      {"three bytes after one record", "\0\x11\0\0" "\0\x0A\0\0abcdef" "\x1A\0\0"s, 1},
      {"one byte after the block prefix", "\0\x05\0\0\x1A"s, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    EXPECT_THROW(CutBlock(c.block, c.records, LayoutOf(vb),
                          [&](std::string_view line) { lines.emplace_back(line); }),
                 FatalError)
        << c.name;
    EXPECT_TRUE(lines.empty()) << c.name;
  }
}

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
