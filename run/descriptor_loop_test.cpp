// SPDX-License-Identifier: Apache-2.0
#include "run/descriptor_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/descriptor_words_test.h"
#include "run/conversion.h"
#include "run/convert_file_test.h"

namespace debloker {
namespace {

using testing::Converted;
using testing::ConvertFile;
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
  std::string expected(300000, ' ');
  expected.insert(0, 1, 'x');
  expected += "y\r\n";
  EXPECT_TRUE(result.output == expected) << result.output.size() << " bytes";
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

}  // namespace
}  // namespace debloker
