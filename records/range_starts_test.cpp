/*
 * Checks the walk that finds where parts of a file may start, and the splitting of a file at such
 * places. Files are built in memory from descriptor words, and a helper runs the walk over them
 * through a counting reader, gathering the starts, the fault and the bytes read. The splitting
 * tests need no file contents: they offer made-up places in ascending order or use fixed block
 * sizes, then compare the ranges.
 */
#include "records/range_starts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "records/descriptor_words_test.h"

namespace debloker {
namespace {

using testing::WithBdw;
using testing::WithRdw;

struct Walked {
  std::vector<std::int64_t> starts;
  std::optional<DescriptorFault> fault;
  // Counts bytes read again too: on a bad block word the walk goes back to the last start and cuts
  // from there.
  std::int64_t bytesRead = 0;
};

Walked Walk(const std::string& file, DescriptorLayout layout) {
  Walked walked;
  const auto read = [&](std::int64_t offset, char* to, std::size_t count) {
    const auto at = static_cast<std::size_t>(offset);
    // A count below the one asked for appears only at the end of the file, because the walk takes
    // a short read as that end.
    const std::size_t got = at < file.size() ? std::min(count, file.size() - at) : 0;
    std::memcpy(to, file.data() + at, got);
    walked.bytesRead += static_cast<std::int64_t>(got);
    return got;
  };
  walked.fault = WalkRangeStarts(layout, {}, RecordWord::kRdw,
                                 static_cast<std::int64_t>(file.size()), read,
                                 [&](std::int64_t place) { walked.starts.push_back(place); });
  return walked;
}

// A block of spanned segments: each (data, code).
std::string SpannedBlock(const std::vector<std::pair<std::string, std::uint8_t>>& segments) {
  std::string block;
  for (const auto& [data, code] : segments) block += WithRdw(data, code);
  return WithBdw(block);
}

TEST(RangeStarts, EachLayoutGivesThePlacesWhereARecordStarts) {
  // Each word adds 4 bytes, so the records take 7, 11 and 4 bytes and start at 0, 7 and 18; one
  // without data still counts as a start.
  const std::string records = WithRdw("abc") + WithRdw("defghij") + WithRdw("");
  // The first block is 4 + 5 + 6 = 15 bytes, so the second starts at 15; the record inside it at 9
  // is no start.
  const std::string blocks = WithBdw(WithRdw("a") + WithRdw("bc")) + WithBdw(WithRdw("def"));
  // A record over the first two blocks, a whole one, then one over the last two.
  const std::string spanned = SpannedBlock({{"ab", 1}}) + SpannedBlock({{"cd", 2}, {"e", 0}}) +
                              SpannedBlock({{"fg", 1}}) + SpannedBlock({{"h", 2}});
  // The spanned blocks start at 0, 10, 25 and 35. The one at 10 opens with a code 2 segment, which
  // continues a record, so it is left out although a whole record follows in it. An empty file
  // gives no start, not even 0.
  const struct {
    const char* label;
    std::string file;
    DescriptorLayout layout;
    std::vector<std::int64_t> starts;
  } cases[] = {
      {"records", records, DescriptorLayout::kRecords, {0, 7, 18}},
      {"blocks", blocks, DescriptorLayout::kBlocks, {0, 15}},
      {"spanned", spanned, DescriptorLayout::kSpanned, {0, 25}},
      {"empty", "", DescriptorLayout::kBlocks, {}},
  };
  for (const auto& c : cases) {
    const Walked walked = Walk(c.file, c.layout);
    EXPECT_EQ(walked.starts, c.starts) << c.label;
    EXPECT_FALSE(walked.fault) << c.label;
  }
}

TEST(RangeStarts, BlocksAreHoppedReadingOnlyTheirWords) {
  std::string file;
  for (int b = 0; b < 100; ++b) file += WithBdw(WithRdw(std::string(996, 'x')));
  const Walked walked = Walk(file, DescriptorLayout::kBlocks);
  EXPECT_EQ(walked.starts.size(), 100u);
  // Each block is 1004 bytes, but only its block word and the first segment word, 8 bytes, are
  // read.
  EXPECT_EQ(walked.bytesRead, 100 * 8);
}

TEST(RangeStarts, ABrokenChainGivesTheCuttersFault) {
  const std::string good = WithBdw(WithRdw("a") + WithRdw("bc"));
  // The good block is 15 bytes, so both block faults lie at 15. The second case keeps 9 of a
  // block's 11 bytes; the third keeps 6 of a record's 8, after a first record of 7.
  const struct {
    const char* label;
    std::string file;
    DescriptorLayout layout;
    std::int64_t offset;
    bool isBlock;
    DescriptorProblem problem;
  } cases[] = {
      {"BDW too short", good + std::string("\0\2\0\0", 4) + "zz", DescriptorLayout::kBlocks,
       static_cast<std::int64_t>(good.size()), true, DescriptorProblem::kTooShort},
      {"BDW past the end", good + WithBdw(WithRdw("abc")).substr(0, 9), DescriptorLayout::kBlocks,
       static_cast<std::int64_t>(good.size()), true, DescriptorProblem::kPastEndOfFile},
      {"RDW past the end", WithRdw("abc") + WithRdw("defg").substr(0, 6),
       DescriptorLayout::kRecords, 7, false, DescriptorProblem::kPastEndOfFile},
  };
  for (const auto& c : cases) {
    const Walked walked = Walk(c.file, c.layout);
    // Stops the test here when there is no fault, as the lines below dereference it.
    ASSERT_TRUE(walked.fault) << c.label;
    EXPECT_EQ(walked.fault->offset, c.offset) << c.label;
    EXPECT_EQ(walked.fault->isBlock, c.isBlock) << c.label;
    EXPECT_EQ(walked.fault->problem, c.problem) << c.label;
  }
}

// Every split covers the file with ranges that follow one another, each starting at a place
// offered, as many as asked for or fewer, none empty.
TEST(RangeStarts, SplitsCoverTheFileAtPlacesOffered) {
  std::vector<std::int64_t> places;
  // Steps run from 37 to 47 bytes, so a place lies less than 48 past any target; the places
  // ascend, as both the splitter and the binary search need.
  for (std::int64_t p = 0; p < 10000; p += 37 + p % 11) places.push_back(p);
  for (int count = 1; count <= 40; ++count) {
    RangeSplitter splitter(10000, count);
    for (const std::int64_t p : places) splitter.Offer(p);
    const std::vector<FileRange> ranges = splitter.Ranges();
    ASSERT_FALSE(ranges.empty());
    EXPECT_LE(ranges.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(ranges.front().start, 0);
    std::int64_t at = 0;
    for (const FileRange& range : ranges) {
      EXPECT_EQ(range.start, at) << count;
      EXPECT_GT(range.length, 0) << count;
      EXPECT_TRUE(std::binary_search(places.begin(), places.end(), range.start)) << count;
      // Nearly equal: none longer than its share and the gap between two places.
      EXPECT_LE(range.length, 10000 / count + 2 * 48) << count;
      at += range.length;
    }
    EXPECT_EQ(at, 10000);
  }
}

// For 8000 bytes in 4 parts the targets 2000, 4000 and 6000 round up to blocks at 2400, 4000 and
// 6400. Targets that round to the same block give one range, and one that rounds to the file's end
// or past it gives none, so 1600 bytes in 5 parts yield two.
TEST(RangeStarts, FixedSplitsAreWholeBlocks) {
  const struct {
    std::int64_t size, blksize;
    int count;
    std::vector<FileRange> ranges;
  } cases[] = {
      {8000, 800, 4, {{0, 2400}, {2400, 1600}, {4000, 2400}, {6400, 1600}}},
      {8000, 800, 10, {{0, 800}, {800, 800}, {1600, 800}, {2400, 800}, {3200, 800},
                       {4000, 800}, {4800, 800}, {5600, 800}, {6400, 800}, {7200, 800}}},
      {1600, 800, 5, {{0, 800}, {800, 800}}},
      {1000, 800, 2, {{0, 800}, {800, 200}}},
      {500, 800, 3, {{0, 500}}},
      {0, 800, 3, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixedSplits(c.size, c.blksize, c.count), c.ranges) << c.size << "/" << c.count;
  }
}

}  // namespace
}  // namespace debloker
