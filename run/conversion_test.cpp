#include "run/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "records/descriptor_words_test.h"
#include "platform/file_system.h"
#include "platform/file_table.h"
#include "platform/temp_directory_test.h"
#include "records/fixed_records_test.h"
#include "platform/code_page.h"
#include "records/copybook.h"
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

// The result of converting a whole input with the engine: the output file's bytes, the count it
// returned, the progress it reported and the fatal error it raised (0 for none).
struct Converted {
  std::string output;
  std::int64_t count = -1;
  std::vector<std::int64_t> progress;
  int error = 0;
};

Converted ConvertFile(const ConversionPlan& plan, const std::string& input) {
  testing::TempDir dir;
  dir.Write("in.dat", input);
  Converted result;
  {
    FileTable files(HostFileSystem());
    files.OpenInput(kInputFile, dir / "in.dat");
    files.OpenOutput(kOutputFile, dir / "out.txt");
    try {
      result.count =
          Convert(plan, files, [&](std::int64_t n) { result.progress.push_back(n); }).records;
      files.CloseAll();
    } catch (const FatalError& error) {
      result.error = error.number;
      files.CloseAllQuietly();
    }
  }
  result.output = dir.Read("out.txt");
  return result;
}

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
TEST(Convert, AMarkInRunsOfRecordsEndsTheDataAtItsBlock) {
  struct Layout {
    const char* name;
    int lrecl;
    int blksize;
    bool vb;
  };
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
    const int prefix = layout.vb ? 4 : 0;
    const int data = layout.lrecl - prefix;
    const int blocks = 3'200'000 / layout.blksize;
    // Record i: its number, letters, then i % 7 blanks; prefixes hold bytes 26, which are lengths.
    std::string input;
    std::vector<std::string> blockLines;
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

}  // namespace
}  // namespace debloker

namespace debloker {
namespace {

using testing::DescriptorWord;
using testing::WithBdw;
using testing::WithRdw;

ConversionPlan DescriptorPlan(DescriptorLayout layout, const std::string& file) {
  ConversionPlan plan;
  plan.fileSize = static_cast<std::int64_t>(file.size());
  plan.descriptors = layout;
  plan.endsAtMark = false;
  return plan;
}

TEST(ConvertDescriptors, RecordsBecomeLines) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    DescriptorLayout layout;
    std::string file;
    std::string output;
  } cases[] = {
      {"records alone, an empty one, blanks trimmed, a 0x1A is data", DescriptorLayout::kRecords,
       WithRdw("abc") + WithRdw("") + WithRdw("de  ") + WithRdw("x\x1Ay"), "abc\r\n\r\nde\r\nx\x1Ay\r\n"},
      {"blocks of records", DescriptorLayout::kBlocks,
       WithBdw(WithRdw("one") + WithRdw("two  ")) + WithBdw(WithRdw("three")), "one\r\ntwo\r\nthree\r\n"},
      {"a spanned record over two blocks, blanks across the join kept",
       DescriptorLayout::kSpanned,
       WithBdw(WithRdw("a") + WithRdw("bc  ", 1)) + WithBdw(WithRdw("  d ", 2) + WithRdw("e")),
       "a\r\nbc    d\r\ne\r\n"},
      {"a spanned record whose last parts are blanks", DescriptorLayout::kSpanned,
       WithBdw(WithRdw("x ", 1) + WithRdw("   ", 3)) + WithBdw(WithRdw("  ", 2)), "x\r\n"},
  };
  for (const auto& c : cases) {
    const Converted result = ConvertFile(DescriptorPlan(c.layout, c.file), c.file);
    EXPECT_EQ(result.error, 0) << c.name;
    EXPECT_EQ(result.output, c.output) << c.name;
  }
}

TEST(ConvertDescriptors, AFaultKeepsEveryWholeLineBeforeIt) {
  const testing::NumberedBlocks numbered = testing::NumberedBlockFile(4, 3);
  std::string file = numbered.file;
  const std::string& lines = numbered.lines;
  const std::size_t fifth = file.size();
  file += WithBdw(WithRdw("ok") + DescriptorWord(3) + "zz");  // a record length below 4 in the fifth block
  const Converted result = ConvertFile(DescriptorPlan(DescriptorLayout::kBlocks, file), file);
  EXPECT_EQ(result.error, kBadDescriptor);
  // The fifth block's good record before the bad one is a whole line too.
  EXPECT_EQ(result.output, lines + "ok\r\n");
  EXPECT_EQ(fifth, 4u * (4 + 3 * 8));
}

TEST(ConvertDescriptors, AnUnfinishedSpannedRecordLeavesNothingOfItself) {
  // Long enough that its parts reach the file before the fault: they are cut off again.
  std::string file = WithBdw(WithRdw("before"));
  for (int i = 0; i < 20; ++i) {
    file += WithBdw(WithRdw(std::string(30000, static_cast<char>('a' + i % 26)), i == 0 ? 1 : 3));
  }
  file += WithBdw(WithRdw("oops", 1));  // a first segment where a middle or last one must come
  const Converted result = ConvertFile(DescriptorPlan(DescriptorLayout::kSpanned, file), file);
  EXPECT_EQ(result.error, kBadDescriptor);
  EXPECT_EQ(result.output, "before\r\n");
}

TEST(ConvertDescriptors, LongRunsOfBlanksInsideASpannedRecord) {
  // Far more blanks than the output buffer holds: written in pieces once the y follows them, and
  // dropped when they end the record.
  const std::string blanks(30000, ' ');
  std::string file = WithBdw(WithRdw("x", 1));
  for (int i = 0; i < 10; ++i) file += WithBdw(WithRdw(blanks, 3));
  file += WithBdw(WithRdw("y" + blanks, 2));
  const Converted result = ConvertFile(DescriptorPlan(DescriptorLayout::kSpanned, file), file);
  EXPECT_EQ(result.error, 0);
  EXPECT_TRUE(result.output == "x" + std::string(300000, ' ') + "y\r\n")
      << result.output.size() << " bytes";
}

// With skip, a spanned record that damage breaks is dropped whole, the trailing blanks its
// parts held back included: the next spanned record's line starts with its own first byte.
TEST(ConvertDescriptors, ASkippedSpannedRecordTakesItsHeldBlanksAlong) {
  using namespace std::string_literals;
  const std::string after = WithBdw(WithRdw("def", 1)) + WithBdw(WithRdw("ghi", 2)) +
                            WithBdw(WithRdw("two"));
  std::string longBlanks = WithBdw(WithRdw("one")) + WithBdw(WithRdw("x", 1));
  for (int i = 0; i < 10; ++i) longBlanks += WithBdw(WithRdw(std::string(30000, ' '), 3));
  const struct {
    const char* name;
    std::string file;
    bool keep;
    std::string output;
  } cases[] = {
      {"a bad BDW after a first segment that ends in blanks",
       WithBdw(WithRdw("one")) + WithBdw(WithRdw("abc  ", 1)) + "\xFF\xFF\xFF\xFF"s + after,
       false, "one\r\ndefghi\r\ntwo\r\n"},
      {"a middle segment of blanks, then a segment out of order in its block",
       WithBdw(WithRdw("one")) + WithBdw(WithRdw("abc ", 1) + WithRdw("   ", 3) + WithRdw("z", 1)) +
           after,
       false, "one\r\ndefghi\r\ntwo\r\n"},
      {"more blanks held than a piece of them", longBlanks + "\xEE\xEE\xEE\xEE"s + after, false,
       "one\r\ndefghi\r\ntwo\r\n"},
      {"kept blanks are taken back with the record",
       WithBdw(WithRdw("one")) + WithBdw(WithRdw("abc  ", 1)) + "\xFF\xFF\xFF\xFF"s + after, true,
       "one\r\ndefghi\r\ntwo\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConversionPlan plan = DescriptorPlan(DescriptorLayout::kSpanned, c.file);
    plan.skip = true;
    plan.lines.trim = !c.keep;
    const Converted result = ConvertFile(plan, c.file);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.count, 3);
    EXPECT_TRUE(result.output == c.output) << result.output.size() << " bytes: "
                                           << result.output.substr(0, 40);
  }
}

TEST(ConvertDescriptors, ManyRecordsAcrossWindowsWithProgress) {
  std::string file;
  std::string lines;
  for (int i = 1; i <= 2500; ++i) {
    std::string data(1, 'R');
    data += std::to_string(i);
    lines += data + "\r\n";
    data.append(static_cast<std::size_t>(i % 300), ' ');
    file += WithRdw(data);
  }
  const Converted result = ConvertFile(DescriptorPlan(DescriptorLayout::kRecords, file), file);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.output, lines);
  EXPECT_EQ(result.count, 2500);
  EXPECT_EQ(result.progress, (std::vector<std::int64_t>{1000, 2000}));

  // The input shrank after its size was looked up: the whole records before the end stay.
  ConversionPlan longer = DescriptorPlan(DescriptorLayout::kRecords, file);
  longer.fileSize += 100;
  const Converted shrunk = ConvertFile(longer, file);
  EXPECT_EQ(shrunk.error, kInputPastEndOfFile);
  EXPECT_EQ(shrunk.output, lines);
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

// Where each block of a file of short-form BDWs starts, and where the file ends.
std::vector<std::size_t> BlockStarts(const std::string& file) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < file.size();) {
    starts.push_back(at);
    at += static_cast<std::uint8_t>(file[at]) * 256u + static_cast<std::uint8_t>(file[at + 1]);
  }
  starts.push_back(file.size());
  return starts;
}

// The lines of the file's first `blocks` blocks, converted as a whole file.
std::string LinesOfBlocks(const std::string& file, std::size_t blocks) {
  const std::string prefix = file.substr(0, BlockStarts(file)[blocks]);
  const Converted whole = ConvertFile(DescriptorPlan(DescriptorLayout::kBlocks, prefix), prefix);
  EXPECT_EQ(whole.error, 0);
  return whole.output;
}

TEST(ConvertDescriptors, AStreamIsReadToItsEnd) {
  const testing::NumberedBlocks numbered = testing::NumberedBlockFile(3000, 3);
  ConversionPlan plan = DescriptorPlan(DescriptorLayout::kBlocks, numbered.file);
  plan.stream = true;
  plan.fileSize = 0;
  const Converted whole = ConvertFile(plan, numbered.file);
  EXPECT_EQ(whole.error, 0);
  EXPECT_EQ(whole.output, numbered.lines);

  // Cut inside a block: the blocks before it convert, then the fault a file of that size has.
  const Converted cut = ConvertFile(plan, numbered.file.substr(0, numbered.file.size() - 5));
  EXPECT_EQ(cut.error, kBadDescriptor);
  EXPECT_EQ(cut.output, LinesOfBlocks(numbered.file, 2999));
}

// A file that ends before the size it had, inside a block: the records of the whole blocks
// before the end, none of the block it holds only part of, then kInputPastEndOfFile.
TEST(ConvertDescriptors, AFileCutInsideABlockKeepsItsWholeBlocks) {
  const testing::NumberedBlocks numbered = testing::NumberedBlockFile(3000, 3);
  const ConversionPlan plan = DescriptorPlan(DescriptorLayout::kBlocks, numbered.file);
  const std::vector<std::size_t> starts = BlockStarts(numbered.file);
  // Cut in the first block, the second and the last but one.
  for (const std::size_t blocks : {std::size_t{0}, std::size_t{1}, std::size_t{2998}}) {
    const std::size_t length = starts[blocks + 1] - starts[blocks];
    for (const std::size_t into : {std::size_t{0}, std::size_t{5}, length - 1}) {
      const Converted cut = ConvertFile(plan, numbered.file.substr(0, starts[blocks] + into));
      EXPECT_EQ(cut.error, kInputPastEndOfFile) << blocks << " " << into;
      EXPECT_EQ(cut.output, LinesOfBlocks(numbered.file, blocks)) << blocks << " " << into;
    }
  }
}

// --- Worker threads ---------------------------------------------------------------------------

// Everything a conversion gives that a run shows or writes: the output's bytes, the counts, the
// progress reported, and the fatal error with the place that raised it.
struct Everything {
  std::string output;
  ConversionCounts counts;
  std::vector<std::int64_t> progress;
  int error = 0;
  std::string errorText;
  int segment = -1;
  int offset = -1;
};

Everything ConvertAll(const ConversionPlan& plan, const std::string& input) {
  testing::TempDir dir;
  dir.Write("in.dat", input);
  Everything result;
  {
    FileTable files(HostFileSystem());
    files.OpenInput(kInputFile, dir / "in.dat");
    files.OpenOutput(kOutputFile, dir / "out.txt");
    try {
      result.counts = Convert(plan, files, [&](std::int64_t n) { result.progress.push_back(n); });
      files.CloseAll();
    } catch (const FatalError& error) {
      result.error = error.number;
      result.errorText = error.text;
      result.segment = error.site.segment;
      result.offset = error.site.offset;
      files.CloseAllQuietly();
    }
  }
  result.output = dir.Read("out.txt");
  return result;
}

void ExpectSame(const Everything& one, const Everything& many, const std::string& what) {
  EXPECT_EQ(many.output, one.output) << what;
  EXPECT_EQ(many.progress, one.progress) << what;
  EXPECT_EQ(many.error, one.error) << what;
  EXPECT_EQ(many.errorText, one.errorText) << what;
  EXPECT_EQ(many.segment, one.segment) << what << ": raised from another place";
  EXPECT_EQ(many.offset, one.offset) << what << ": raised from another place";
  EXPECT_EQ(many.counts.records, one.counts.records) << what;
  EXPECT_EQ(many.counts.notText, one.counts.notText) << what;
  EXPECT_EQ(many.counts.invalidValues, one.counts.invalidValues) << what;
  EXPECT_EQ(many.counts.longerRecords, one.counts.longerRecords) << what;
  ASSERT_EQ(many.counts.firstInvalid.has_value(), one.counts.firstInvalid.has_value()) << what;
  if (one.counts.firstInvalid) {
    EXPECT_EQ(many.counts.firstInvalid->record, one.counts.firstInvalid->record) << what;
    EXPECT_EQ(many.counts.firstInvalid->field, one.counts.firstInvalid->field) << what;
    EXPECT_EQ(many.counts.firstInvalid->offset, one.counts.firstInvalid->offset) << what;
    EXPECT_EQ(many.counts.firstInvalid->bytes, one.counts.firstInvalid->bytes) << what;
  }
}

// The plan converted on one thread and on 2 and 8, with passes of a few blocks and jobs of one
// pass and of several, so that a small input spreads over many jobs.
void ExpectSameOnAnyThreads(ConversionPlan plan, const std::string& input, const std::string& what) {
  plan.passBlocks = 3;
  plan.threads = 1;
  const Everything one = ConvertAll(plan, input);
  for (const std::size_t jobBytes : {std::size_t{1}, std::size_t{2000}}) {
    for (const int threads : {2, 8}) {
      plan.threads = threads;
      plan.jobBytes = jobBytes;
      ExpectSame(one, ConvertAll(plan, input),
                 what + ", " + std::to_string(threads) + " threads, jobs of " +
                     std::to_string(jobBytes));
    }
  }
}

ConversionPlan FixedPlan(int lrecl, int blksize, bool vb, std::int64_t size) {
  RunSettings s = Settings(lrecl, blksize, vb ? "Y" : "N", "N");
  s.fileSize = size;
  return PlanOf(s);
}

// The workers a large input takes by itself: as many as pay for the kind of conversion, never
// more than the cores leave (one kept for the writer, except for fields, whose conversion costs
// more than the writing), and none on one core.
TEST(ConvertThreads, ChosenByTheKindOfConversionAndTheCores) {
  ConversionPlan lines = FixedPlan(80, 80, false, 500 << 20);
  CodePage page;
  ConversionPlan codePage = lines;
  codePage.lines.codePage = &page;
  Copybook book;
  ConversionPlan fields = lines;
  fields.copybook = &book;
  struct Case {
    const char* kind;
    const ConversionPlan* plan;
    int cores;
    int threads;
  };
  const Case cases[] = {
      {"lines", &lines, 1, 1},        {"lines", &lines, 2, 1},
      {"lines", &lines, 3, 2},        {"lines", &lines, 4, 3},
      {"lines", &lines, 15, 3},       {"code page", &codePage, 2, 1},
      {"code page", &codePage, 4, 3}, {"code page", &codePage, 5, 4},
      {"code page", &codePage, 64, 4}, {"fields", &fields, 1, 1},
      {"fields", &fields, 2, 2},      {"fields", &fields, 8, 8},
      {"fields", &fields, 15, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChosenThreads(*c.plan, c.cores), c.threads)
        << c.kind << " on " << c.cores << " cores";
  }
}

// A 0x1A at every place that matters (and many that do not), a file shorter than its size, a
// short last block: the same lines, progress, counts and fault on any number of threads.
TEST(ConvertThreads, FaultsAnywhereEndTheSameOnAnyNumberOfThreads) {
  const std::string data = FixedRecords(3000, 10);
  ConversionPlan plan = FixedPlan(10, 100, false, static_cast<std::int64_t>(data.size()));
  ExpectSameOnAnyThreads(plan, data, "no fault");
  for (std::size_t place = 0; place < data.size(); place += 199) {
    for (const std::size_t at : {place, place / 100 * 100, place / 100 * 100 + 99}) {
      std::string marked = data;
      marked[std::min(at, data.size() - 1)] = '\x1A';
      ExpectSameOnAnyThreads(plan, marked, "0x1A at " + std::to_string(at));
    }
  }
  // Cut: the file holds fewer bytes than the size the run was given.
  for (const std::size_t cut : {0u, 1u, 99u, 100u, 2999u, 15000u, 29901u, 29999u}) {
    ExpectSameOnAnyThreads(plan, data.substr(0, cut), "cut to " + std::to_string(cut));
  }
  // A short last block, and 0x1A in it.
  const std::string shorter = data.substr(0, data.size() - 50);
  ConversionPlan tail = FixedPlan(10, 100, false, static_cast<std::int64_t>(shorter.size()));
  ExpectSameOnAnyThreads(tail, shorter, "short last block");
  std::string lastMarked = shorter;
  lastMarked[lastMarked.size() - 3] = '\x1A';
  ExpectSameOnAnyThreads(tail, lastMarked, "0x1A in the short last block");
  // The line rules and /BINARY, where the mark is data.
  std::string marked = data;
  marked[12345] = '\x1A';
  ConversionPlan rules = plan;
  rules.lines.trim = false;
  rules.lines.crlf = false;
  ExpectSameOnAnyThreads(rules, marked, "/KEEP /LF");
  rules.endsAtMark = false;
  ExpectSameOnAnyThreads(rules, marked, "/BINARY");
}

// Blocks with prefixes (/VB): a 0x1A in a prefix is a length, not data.
TEST(ConvertThreads, VariableBlocksOnAnyNumberOfThreads) {
  std::string data;
  for (int b = 0; b < 200; ++b) {
    data += "BD\x1A" + std::string(1, static_cast<char>('0' + b % 10));
    for (int r = 0; r < 3; ++r) data += "RD\x1A" + std::string(1, 'a' + r) + "x" + std::to_string(b) + "    ";
    data.resize(static_cast<std::size_t>(b + 1) * 40, ' ');
  }
  ConversionPlan plan = FixedPlan(12, 40, true, static_cast<std::int64_t>(data.size()));
  ExpectSameOnAnyThreads(plan, data, "prefixes holding 0x1A");
  std::string marked = data;
  marked[4321] = '\x1A';
  ExpectSameOnAnyThreads(plan, marked, "0x1A in a record");
}

// Text translated from a code page: the bytes that became control characters counted alike.
TEST(ConvertThreads, CodePageCountsAddUp) {
  CodePage page;
  std::string why;
  ASSERT_TRUE(BuildCodePage("IBM037", page, why)) << why;
  std::string data;
  for (int i = 0; i < 4000; ++i) {
    std::string record(20, '\x40');
    record[0] = static_cast<char>(0xC1 + i % 9);
    if (i % 7 == 0) record[3] = '\x05';  // a control character
    data += record;
  }
  RunSettings s = Settings(20, 200, "N", "N");
  s.fileSize = static_cast<std::int64_t>(data.size());
  s.codePageName = "037";
  s.codePage = page;
  ExpectSameOnAnyThreads(PlanOf(s), data, "/CP=037");
}

// Records decoded by a copybook: the invalid values' count, the first of them (its record number
// and its offset in the file) and the longer records come out as on one thread, faults too.
TEST(ConvertThreads, CopybookFieldsCountTheSameOnAnyNumberOfThreads) {
  Copybook book;
  CopybookError error;
  ASSERT_TRUE(ReadCopybook("       01  REC.\n"
                           "           05  NAME     PIC X(6).\n"
                           "           05  AMOUNT   PIC S9(5) COMP-3.\n"
                           "           05  FILLER   PIC X(1).\n",
                           book, error));
  CodePage page;
  std::string why;
  ASSERT_TRUE(BuildCodePage("IBM037", page, why)) << why;
  std::string data;
  for (int i = 0; i < 3000; ++i) {
    std::string record = "\xC1\xC2\xC3\x40\x40\x40"s + "\x00\x12\x3C"s + "\x40"s;
    record[7] = static_cast<char>(0x10 + i % 9 * 0x10);
    data += record;
  }
  ConversionPlan plan = FixedPlan(10, 100, false, static_cast<std::int64_t>(data.size()));
  plan.copybook = &book;
  plan.fields.codePage = &page;
  plan.endsAtMark = false;
  ExpectSameOnAnyThreads(plan, data, "valid fields");
  for (const std::size_t bad : {8u, 1008u, 15008u, 29998u}) {
    std::string invalid = data;
    invalid[bad] = '\xFF';
    // A second invalid value 100 records on, where the file has one.
    if (bad + 1000 < invalid.size()) invalid[bad + 1000] = '\xAA';
    ExpectSameOnAnyThreads(plan, invalid, "invalid packed at " + std::to_string(bad));
  }
  // A cut file and a 0x1A where marks end the data.
  ExpectSameOnAnyThreads(plan, data.substr(0, 17777), "cut");
  std::string marked = data;
  marked[20001] = '\x1A';
  marked[18] = '\xFF';
  plan.endsAtMark = true;
  ExpectSameOnAnyThreads(plan, marked, "0x1A");
  plan.fields.format = FieldFormat::kJson;
  ExpectSameOnAnyThreads(plan, marked, "JSON");
}

}  // namespace
}  // namespace debloker
