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

}  // namespace
}  // namespace debloker
