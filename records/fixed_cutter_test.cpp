// SPDX-License-Identifier: Apache-2.0
#include "records/fixed_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace debloker {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

TEST(CutBlock, EndOfFileMarkInDataStopsBeforeAnyRecordOfTheBlock) {
  const BlockLayout fb{4, false, false};
  std::vector<std::string> lines;
  auto collect = [&](std::string_view line) { lines.emplace_back(line); };
  EXPECT_THROW(CutBlock("abcdef\x1Ah", 2, fb, collect), FatalError);
  EXPECT_TRUE(lines.empty());
  try {
    CutBlock("ab\x1A" "defgh", 2, fb, collect);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, kInputPastEndOfFile);
  }
  // Leftover bytes of a short block are data too.
  EXPECT_THROW(CutBlock("abcd\x1A", 1, fb, collect), FatalError);
}

TEST(CutBlock, EndOfFileMarkInsideDroppedPrefixesIsNoEnd) {
  // Descriptor words hold binary lengths: 282 is 0x011A, a byte 26 in the low half.
  const std::string block = "\x01\x1A\0\0" "\x00\x1A\0\0" "abc" "\x00\x1A\0\0" "de "s;
  const BlockLayout vb{7, true, true};
  std::vector<std::string> lines;
  CutBlock(block, 2, vb, [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (Lines{"abc", "de"}));

  // A record prefix is kept (and so is data) when VB has one record per block.
  const BlockLayout single{7, true, false};
  EXPECT_THROW(CutBlock("\x01\x1A\0\0" "\x00\x1A\0\0abc"s, 1, single,
                        [](std::string_view) {}),
               FatalError);
}

TEST(CutBlock, EndOfFileMarkInTheDataOfAVbBlockEndsTheInput) {
  // LRECL 10, BLKSIZE 24: a full block holds 2 records; the short last blocks of 17 and of 5
  // bytes hold 1 and 0 records, and the bytes after them are no prefix that the cutting drops.
  // The first byte after a record prefix is data.
  const BlockLayout vb{10, true, true};
  const struct {
    const char* name;
    std::string block;
    std::int64_t records;
  } cases[] = {
      {"three bytes after one record", "\0\x11\0\0" "\0\x0A\0\0abcdef" "\x1A\0\0"s, 1},
      {"one byte after the block prefix", "\0\x05\0\0\x1A"s, 0},
      {"the first data byte of a record", "\0\x18\0\0" "\0\x0A\0\0\x1A" "bcdef" "\0\x0A\0\0ghijkl"s, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    EXPECT_THROW(CutBlock(c.block, c.records, vb,
                          [&](std::string_view line) { lines.emplace_back(line); }),
                 FatalError)
        << c.name;
    EXPECT_TRUE(lines.empty()) << c.name;
  }
}

// The runs of records of full blocks: one over all of them where nothing lies between their
// records, one a block where prefixes or leftover bytes do, none where records overrun a block.
TEST(FixedCutter, FullBlocksAsRunsOfRecords) {
  struct Run {
    std::size_t offset, length, stride, count;
    bool operator==(const Run&) const = default;
  };
  struct Case {
    const char* name;
    BlockLayout layout;
    std::size_t blksize;
    std::int64_t records;
    bool cut;
    std::vector<Run> runs;
    bool fill;  // the records cover every byte FirstMark looks at
  };
  const Case cases[] = {
      {"FB, one record a block", {4, false, false}, 4, 1, true, {{0, 4, 4, 3}}, true},
      {"FB, three a block", {4, false, false}, 12, 3, true, {{0, 4, 4, 9}}, true},
      {"FB, bytes left over in each block", {4, false, false}, 14, 3, true,
       {{0, 4, 4, 3}, {14, 4, 4, 3}, {28, 4, 4, 3}}, false},
      {"VB, block and record prefixes dropped", {7, true, true}, 18, 2, true,
       {{8, 3, 7, 2}, {26, 3, 7, 2}, {44, 3, 7, 2}}, true},
      {"VB, one record a block keeps its record prefix", {6, true, false}, 10, 1, true,
       {{4, 6, 6, 1}, {14, 6, 6, 1}, {24, 6, 6, 1}}, true},
      {"VB, records shorter than their prefix hold no data", {3, true, true}, 10, 2, true,
       {{7, 0, 3, 2}, {17, 0, 3, 2}, {27, 0, 3, 2}}, true},
      {"VL, the block prefix pushes the record past the block", {8, true, false}, 8, 1, false, {},
       false},
      {"VL, two records a block", {6, true, false}, 12, 2, false, {}, false},
  };
  for (const Case& c : cases) {
    const FixedCutter cutter(c.layout);
    const std::string blocks(3 * c.blksize, 'x');
    std::vector<Run> runs;
    const bool cut = cutter.CutRuns(blocks, c.blksize, c.records,
                                    [&](const char* first, std::size_t length, std::size_t stride,
                                        std::size_t count) {
                                      runs.push_back({static_cast<std::size_t>(first - blocks.data()),
                                                      length, stride, count});
                                    });
    EXPECT_EQ(cut, c.cut) << c.name;
    EXPECT_TRUE(runs == c.runs) << c.name;
    EXPECT_EQ(cutter.RecordsFill(c.blksize, c.records), c.fill) << c.name;
  }
}

}  // namespace
}  // namespace debloker
