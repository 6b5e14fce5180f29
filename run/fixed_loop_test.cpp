// SPDX-License-Identifier: Apache-2.0
#include "run/fixed_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "records/fixed_records_test.h"
#include "run/conversion.h"
#include "run/convert_file_test.h"
#include "settings/run_settings.h"

namespace debloker {
namespace {

using namespace std::string_literals;
using testing::Converted;
using testing::ConvertFile;
using testing::Settings;

ConversionPlan PlanFor(const RunSettings& s, std::int64_t size) {
  RunSettings sized = s;
  sized.fileSize = size;
  return PlanOf(sized);
}

// The lines of a whole input, converted by the engine.
std::vector<std::string> Convert(const RunSettings& s, const std::string& input) {
  const Converted converted = ConvertFile(PlanFor(s, static_cast<std::int64_t>(input.size())), input);
  EXPECT_EQ(converted.error, 0);
  std::vector<std::string> lines;
  std::string_view rest = converted.output;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "output does not end with CR LF";
      break;
    }
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  EXPECT_EQ(converted.count, static_cast<std::int64_t>(lines.size()));
  return lines;
}

using Lines = std::vector<std::string>;

TEST(Convert, Layouts) {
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

using testing::FixedRecords;
using testing::RecordLines;

// Many blocks go through one pass of the engine; what a pass converts must be exactly what block
// after block would: the lines before a 0x1A, the progress of each thousand, the failing block.
TEST(Convert, ManyBlocksAPassEndExactlyWhereBlockByBlockWould) {
  struct Case {
    const char* name;
    int lrecl;
    int blksize;
    int records;
    int markInRecord;  // 0 for none; the mark is the record's last byte
    std::int64_t sizeGiven;  // 0: the input's size
    int error;
    int lines;
    std::vector<std::int64_t> progress;
  };
  const Case cases[] = {
      {"one record a block", 10, 10, 2500, 0, 0, 0, 2500, {1000, 2000}},
      {"a mark in record 1,501 keeps 1,500", 10, 10, 2500, 1501, 0, kInputPastEndOfFile, 1500,
       {1000}},
      {"a mark keeps the whole blocks before it", 10, 100, 2500, 1505, 0, kInputPastEndOfFile,
       1500, {1000}},
      {"more blocks than one output buffer holds", 80, 80, 200000, 0, 0, 0, 200000, {}},
      {"an input shorter than its size keeps its whole blocks", 10, 100, 255, 0, 3000,
       kInputPastEndOfFile, 250, {}},
  };
  for (const Case& c : cases) {
    std::string input = FixedRecords(c.records, c.lrecl);
    if (c.markInRecord > 0) input[static_cast<std::size_t>(c.markInRecord * c.lrecl - 1)] = 0x1A;
    const RunSettings s = Settings(c.lrecl, c.blksize, "N", "N");
    const Converted result =
        ConvertFile(PlanFor(s, c.sizeGiven > 0 ? c.sizeGiven : std::int64_t(input.size())), input);
    EXPECT_EQ(result.error, c.error) << c.name;
    EXPECT_EQ(result.output, RecordLines(1, c.lines)) << c.name;
    if (c.name == std::string("more blocks than one output buffer holds")) {
      EXPECT_EQ(result.progress.size(), 200u) << c.name;
    } else {
      EXPECT_EQ(result.progress, c.progress) << c.name;
    }
  }
}

// Full blocks are converted a run of records at a time, the 0x1A test folded in where the output
// buffer has the room for a pass's lines free, and made before the pass where it has not. Lines
// as long as their records fill the buffer within a few passes, so marks all over the input meet
// both: each ends the run at its block, with the lines and the progress of the blocks before it.
struct MarkLayout {
  const char* name;
  int lrecl;
  int blksize;
  bool vb;
};

// An input of 3,200,000 bytes or a little less in the layout, and the lines of each block.
// Record i: its number, letters, then i % 7 blanks; prefixes hold bytes 26, which are lengths.
std::string BlocksOfNumberedRecords(const MarkLayout& layout, std::vector<std::string>& blockLines) {
  const int perBlock = layout.vb ? (layout.blksize - 4) / layout.lrecl : layout.blksize / layout.lrecl;
  const int prefix = layout.vb ? 4 : 0;
  const int data = layout.lrecl - prefix;
  const int blocks = 3'200'000 / layout.blksize;
  std::string input;
  for (int b = 0, i = 0; b < blocks; ++b) {
    if (layout.vb) input += "\0\x1A\0\0"s;
    std::string lines;
    for (int r = 0; r < perBlock; ++r, ++i) {
      if (layout.vb) input += "\0\x1A\0\0"s;
      std::string record = std::to_string(i) + "-";
      record.resize(static_cast<std::size_t>(std::max(data - i % 7, 0)), 'q');
      record.resize(static_cast<std::size_t>(data), ' ');
      input += record;
      lines += record.substr(0, record.find_last_not_of(' ') + 1) + "\r\n";
    }
    blockLines.push_back(lines);
  }
  return input;
}

TEST(Convert, AMarkInRunsOfRecordsEndsTheDataAtItsBlock) {
  using Layout = MarkLayout;
  const Layout layouts[] = {
      {"FB 80, one record a block", 80, 80, false},
      {"FB 80 in blocks of 27,920", 80, 27920, false},
      {"VB 84 in blocks of 27,976", 84, 27976, true},
      {"FB 36 (two vectors)", 36, 360, false},
      {"FB 20 (shorter than a vector)", 20, 20, false},
      {"VB 120 (longer than three vectors)", 120, 364, true},
  };
  for (const Layout& layout : layouts) {
    const int perBlock = layout.vb ? (layout.blksize - 4) / layout.lrecl : layout.blksize / layout.lrecl;
    const int blocks = 3'200'000 / layout.blksize;
    std::vector<std::string> blockLines;
    const std::string input = BlocksOfNumberedRecords(layout, blockLines);
    const RunSettings s = Settings(layout.lrecl, layout.blksize, layout.vb ? "Y" : "N", "N");
    for (std::size_t at = 5; at < input.size(); at += 77'777) {
      for (const std::size_t place : {at, at / static_cast<std::size_t>(layout.blksize) *
                                              static_cast<std::size_t>(layout.blksize)}) {
        std::string marked = input;
        marked[place] = 0x1A;
        const std::string what = std::string(layout.name) + ", 0x1A at " + std::to_string(place);
        const auto block = static_cast<int>(place / static_cast<std::size_t>(layout.blksize));
        // A byte of a prefix is a length; the mark there is no end.
        const bool inPrefix = layout.vb && (place % static_cast<std::size_t>(layout.blksize) < 4 ||
                                            (place % static_cast<std::size_t>(layout.blksize) - 4) %
                                                    static_cast<std::size_t>(layout.lrecl) < 4);
        const int kept = inPrefix ? blocks : block;
        std::string lines;
        for (int b = 0; b < kept; ++b) lines += blockLines[static_cast<std::size_t>(b)];
        std::vector<std::int64_t> progress;
        for (std::int64_t n = 1000; n <= std::int64_t{kept} * perBlock; n += 1000) progress.push_back(n);
        const Converted result = ConvertFile(PlanFor(s, std::int64_t(marked.size())), marked);
        EXPECT_EQ(result.error, inPrefix ? 0 : kInputPastEndOfFile) << what;
        EXPECT_TRUE(result.output == lines) << what;
        EXPECT_EQ(result.progress, progress) << what;
      }
    }
  }
}

TEST(Convert, RecordsOfOneByteTripleInTheOutput) {
  // Each byte becomes a line of three bytes: the passes must leave room for that.
  const std::string input(600000, 'a');
  std::string expected;
  for (int i = 0; i < 600000; ++i) expected += "a\r\n";
  const Converted result = ConvertFile(PlanFor(Settings(1, 1, "N", "N"), 600000), input);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.output, expected);
}

TEST(Convert, BlockLengthOutsideAReadIsAnIllegalFunctionCall) {
  const std::string input = FixedRecords(401, 100);
  const int blockSizes[] = {-200, 40000};
  for (int blksize : blockSizes) {
    RunSettings s = Settings(100, 100, "N", "N");
    s.blksize = blksize;
    s.recsPerBlock = static_cast<std::int16_t>(blksize / 100);
    const Converted result = ConvertFile(PlanFor(s, std::int64_t(input.size())), input);
    EXPECT_EQ(result.error, kIllegalFunctionCall) << blksize;
    EXPECT_EQ(result.output, "") << blksize;
  }
}

TEST(Convert, LengthBytesOfTwentySixInVbPrefixesAreNoEnd) {
  // LRECL 282 = 0x011A: every record prefix holds a byte 26, and so does every block prefix.
  std::string block = std::string("\x01\x1A\0\0", 4);
  block[0] = 0x02;  // block length 0x021A = 538 = 4 + 2 x 282 - 30: only the bytes matter here
  std::string input;
  for (int b = 0; b < 300; ++b) {
    std::string one = block;
    for (int r = 0; r < 2; ++r) {
      std::string record = std::string("\x01\x1A\0\0", 4) + "B" + std::to_string(b);
      record.resize(282, ' ');
      one += record;
    }
    input += one;
  }
  RunSettings s = Settings(282, 568, "Y", "N");
  const Converted result = ConvertFile(PlanFor(s, std::int64_t(input.size())), input);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.count, 600);
}

// A stream: converted to its end, its size tested there as a file's before the run; a size
// that does not fit keeps every whole record and ends with kInputPastEndOfFile.
TEST(Convert, AStreamIsTestedAtItsEnd) {
  const std::string vbBlock = "\0\x18\0\0" "\0\x0A\0\0R1    " "\0\x0A\0\0R2    "s;
  const struct {
    RunSettings settings;
    std::string input;
    int error;
    std::string output;
  } cases[] = {
      {Settings(80, 800, "N", "N"), testing::FixedRecords(25, 80), 0, testing::RecordLines(1, 25)},
      {Settings(80, 800, "N", "N"), testing::FixedRecords(25, 80) + "R26", kInputPastEndOfFile,
       testing::RecordLines(1, 25)},
      {Settings(10, 24, "Y", "N"), vbBlock + "\0\x0E\0\0" "\0\x0A\0\0R3    "s, 0,
       "R1\r\nR2\r\nR3\r\n"},
      {Settings(10, 24, "Y", "N"), vbBlock + "\0\x0E\0\0" "\0\x0A\0\0R3 "s, kInputPastEndOfFile,
       "R1\r\nR2\r\n"},
      {Settings(10, 24, "Y", "N"), ""s, 0, ""},
  };
  for (const auto& c : cases) {
    RunSettings s = c.settings;
    s.stream = true;
    const Converted result = ConvertFile(PlanOf(s), c.input);
    EXPECT_EQ(result.error, c.error) << c.input.size();
    EXPECT_EQ(result.output, c.output) << c.input.size();
  }
}

}  // namespace
}  // namespace debloker
