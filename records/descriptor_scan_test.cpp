/*
 * Checks the scan against files built by hand and against the cutter itself. The table tests give
 * small files whose offsets can be added up by eye and compare the places, or the stop and
 * position of a single walk. The generated test cuts each file at the places found and expects the
 * same records as one cut of the whole file, with Cut turning the cutter's output into strings
 * that can be compared.
 */
#include "records/descriptor_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "records/descriptor_cutter.h"
#include "records/descriptor_words_test.h"

namespace debloker {
namespace {

using testing::DescriptorWord;
using testing::WithBdw;
using testing::WithRdw;
using Stop = DescriptorScan::Stop;
using namespace std::string_literals;

// The records a cutter gives of `file` from `from` to `to`, each as "R:data", "P:data" or
// "L:data"; "FAULT" when it meets one, "OPEN" when a spanned record is left open at `to`.
std::vector<std::string> Cut(DescriptorLayout layout, const std::string& file, std::int64_t from,
                             std::int64_t to, RecordWord word = RecordWord::kRdw) {
  struct Sink {
    std::vector<std::string>* out;
    void Record(std::string_view d) { out->push_back("R:" + std::string(d)); }
    void Part(std::string_view d) { out->push_back("P:" + std::string(d)); }
    void LastPart(std::string_view d) { out->push_back("L:" + std::string(d)); }
  };
  std::vector<std::string> records;
  Sink sink{&records};
  // The cutter is told the size of the whole file, not of the piece, because StartAt sets it at an
  // offset in that file.
  DescriptorCutter cutter(layout, {}, static_cast<std::int64_t>(file.size()), word);
  cutter.StartAt(from);
  const std::string_view piece =
      std::string_view(file).substr(static_cast<std::size_t>(from),
                                    static_cast<std::size_t>(to - from));
  // The three markers go into the same list as the records, so a piece that ends badly makes the
  // comparison fail and shows how.
  if (!cutter.Cut(piece, sink)) records.push_back("FAULT");
  if (cutter.consumed() != to) records.push_back("SHORT");
  if (cutter.inSpannedRecord()) records.push_back("OPEN");
  return records;
}

struct Case {
  const char* name;
  DescriptorLayout layout;
  std::string file;
  std::int64_t spacing;
  std::vector<std::int64_t> places;
};

TEST(DescriptorScan, SplitPlaces) {
  using enum DescriptorLayout;
  const std::string r10 = WithRdw("ABCDEF");  // 10 bytes
  const std::string block = WithBdw(r10 + r10);  // 24 bytes
  const std::string spanFirst = WithBdw(WithRdw("ABCD", 1));  // 12 bytes, opens a record
  const std::string spanLast = WithBdw(WithRdw("EF", 2));     // 10 bytes, closes it
  const std::string whole = WithBdw(WithRdw("XY"));          // 10 bytes
  // In the 15-byte spacing case the walk looks for 15 and finds 20, then looks for 30 and finds
  // it, then for 45 and meets the end at 40. In the first spanned case the blocks start at 0, 10,
  // 22 and 32; the one at 22 has code 2, so it is passed over. Where the chain breaks, the broken
  // word's own offset is listed if it is at or past the multiple looked for, as 20 is in the
  // record case.
  const Case cases[] = {
      {"every record", kRecords, r10 + r10 + r10 + r10, 10, {0, 10, 20, 30}},
      {"the record at or after each multiple", kRecords, r10 + r10 + r10 + r10, 15, {0, 20, 30}},
      {"one place for several multiples", kRecords, r10 + WithRdw(std::string(40, 'x')) + r10,
       10, {0, 10, 54}},
      {"blocks", kBlocks, block + block + block, 24, {0, 24, 48}},
      {"blocks, records inside not looked at", kBlocks,
       block + WithBdw("\xFF\xFF\xFF\xFF" + std::string(20, 'x')) + block, 1, {0, 24, 52}},
      {"spanned: a block that goes on with a record is no place", kSpanned,
       whole + spanFirst + spanLast + whole, 1, {0, 10, 32}},
      {"spanned: only the first place", kSpanned, spanFirst + spanLast, 1, {0}},
      {"a broken chain ends the places", kRecords, r10 + r10 + "\x00\x02\x00\x00"s + r10, 10,
       {0, 10, 20}},
      {"a broken block chain", kBlocks, block + "\x00\x03\x00\x00"s + block, 10, {0, 24}},
      {"a block too short for its first word", kSpanned, block + "\x00\x04\x00\x00"s, 10, {0}},
      {"an empty file", kRecords, "", 10, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitPlaces(c.file, c.layout, {}, RecordWord::kRdw, c.spacing), c.places) << c.name;
  }
}

// What a walk tells, and where it stands after.
TEST(DescriptorScan, Stops) {
  using enum DescriptorLayout;
  const std::string r10 = WithRdw("ABCDEF");
  const std::string file = r10 + r10;
  struct StopCase {
    const char* name;
    DescriptorLayout layout;
    std::string file;
    std::size_t window;  // how many of its bytes the walk sees
    std::int64_t until;
    Stop stop;
    std::int64_t at;
  };
  // An extended BDW: the top bit is set and the rest is the length, 0x8004 or 32772, which is 4
  // for the BDW, 4 for the RDW and 32764 of data.
  const std::string extended =
      "\x80\x00\x80\x04"s + WithRdw(std::string(32764, 'x'));
  // The two cut words differ only in where the bytes run out: both leave 2 bytes at offset 10, but
  // the first file has 20 bytes and the second ends at 12. The record past the end claims 11 bytes
  // where 10 are left. In the last case 6 bytes are in view at 14, enough for the BDW but not for
  // the segment code after it.
  const StopCase cases[] = {
      {"reaches a record", kRecords, file, 20, 5, Stop::kSplit, 10},
      {"the end", kRecords, file, 20, 99, Stop::kEnd, 20},
      {"a word cut by the window", kRecords, file, 12, 99, Stop::kNeedMore, 10},
      {"a word cut by the end of the file", kRecords, r10 + "\x00\x0A"s, 12, 99, Stop::kBroken,
       10},
      {"a record past the end", kRecords, r10 + "\x00\x0B\x00\x00"s + "ABCDEF", 20, 99,
       Stop::kBroken, 10},
      {"a bad block word", kBlocks, WithBdw(r10) + "\x00\x0E\x01\x00"s + r10, 28, 99,
       Stop::kBroken, 14},
      {"a block longer than a window's unit", kBlocks, WithBdw(r10) + extended, 100, 99,
       Stop::kLongBlock, 14},
      {"the spanned code unseen", kSpanned, WithBdw(r10) + WithBdw(r10), 20, 1, Stop::kNeedMore,
       14},
  };
  for (const StopCase& c : cases) {
    DescriptorScan scan(c.layout, {}, static_cast<std::int64_t>(c.file.size()));
    EXPECT_EQ(scan.Walk(std::string_view(c.file).substr(0, c.window), c.until), c.stop) << c.name;
    EXPECT_EQ(scan.at(), c.at) << c.name;
  }
}

// Generated files of each layout: every place found is one from which the file cuts as a file of
// its own would, and the pieces between the places give the records of the whole file in order.
TEST(DescriptorScan, PiecesCutAsTheWholeFile) {
  // The fixed seed makes a failure come back on the next run.
  std::mt19937 random(7);
  // From 1 to `most` copies of one letter, so the data is never empty.
  const auto data = [&](int most) {
    return std::string(static_cast<std::size_t>(random() % static_cast<unsigned>(most) + 1),
                       static_cast<char>('a' + random() % 26));
  };
  for (int round = 0; round < 20; ++round) {
    std::string records;
    std::string blocks;
    std::string spanned;
    for (int b = 0; b < 40; ++b) {
      std::string block;
      for (int r = 0, n = static_cast<int>(random() % 4) + 1; r < n; ++r) {
        const std::string d = data(60);
        records += WithRdw(d);
        block += WithRdw(d);
      }
      blocks += WithBdw(block);
      // A spanned record over one to three blocks, or a whole one.
      const int parts = static_cast<int>(random() % 3);
      if (parts == 0) {
        spanned += WithBdw(WithRdw(data(30)));
      } else {
        // The codes are 1 for the first segment, 3 for a middle one and 2 for the last: `parts` of
        // 1 gives two blocks (1, 2) and 2 gives three (1, 3, 2).
        spanned += WithBdw(WithRdw(data(30), 1));
        for (int p = 1; p < parts; ++p) spanned += WithBdw(WithRdw(data(30), 3));
        spanned += WithBdw(WithRdw(data(30), 2));
      }
    }
    const std::pair<DescriptorLayout, const std::string*> files[] = {
        {DescriptorLayout::kRecords, &records},
        {DescriptorLayout::kBlocks, &blocks},
        {DescriptorLayout::kSpanned, &spanned}};
    for (const auto& [layout, file] : files) {
      const auto size = static_cast<std::int64_t>(file->size());
      const std::int64_t spacing = static_cast<std::int64_t>(random() % 200) + 1;
      std::vector<std::int64_t> places = SplitPlaces(*file, layout, {}, RecordWord::kRdw, spacing);
      // Has to be an ASSERT, since front() below needs at least one place.
      ASSERT_FALSE(places.empty());
      EXPECT_EQ(places.front(), 0);
      for (std::size_t k = 1; k < places.size(); ++k) {
        EXPECT_GE(places[k], places[k - 1] + 1);
        // Each place is at or past the first multiple of the spacing after the place before it:
        // with spacing 50 and a place at 120, the next is 150 or later.
        EXPECT_GE(places[k], (places[k - 1] / spacing + 1) * spacing);
      }
      std::vector<std::string> pieces;
      // The file's end closes the last piece; it is added only now because SplitPlaces does not
      // list it.
      places.push_back(size);
      for (std::size_t k = 0; k + 1 < places.size(); ++k) {
        const std::vector<std::string> piece = Cut(layout, *file, places[k], places[k + 1]);
        pieces.insert(pieces.end(), piece.begin(), piece.end());
      }
      // A place inside a spanned record would leave the piece before it OPEN, a marker the whole
      // file does not give.
      EXPECT_EQ(pieces, Cut(layout, *file, 0, size)) << static_cast<int>(layout);
    }
  }
}

// The forms of the record word are walked by their own lengths.
TEST(DescriptorScan, RecordWordForms) {
  // Two records of 3 data bytes each, by the form's word.
  const std::string data = "\x00\x03\x00\x00" "ABC" "\x00\x03\x00\x00" "DEF"s;
  // The length leaves out the 4-byte word, so each record takes 4 + 3 = 7 bytes; the second ends
  // at 14, the end of the file.
  EXPECT_EQ(SplitPlaces(data, DescriptorLayout::kRecords, {}, RecordWord::kDataLength, 1),
            (std::vector<std::int64_t>{0, 7}));
  const std::string be2 = "\x00\x03" "ABC" "\x00\x03" "DEF" "\x00\x01" "G"s;
  // The word is 2 bytes here, so the records start at 0, 2 + 3 = 5 and 10, and the last ends at
  // 13.
  EXPECT_EQ(SplitPlaces(be2, DescriptorLayout::kRecords, {}, RecordWord::kBigEndian2, 1),
            (std::vector<std::int64_t>{0, 5, 10}));
  // LRECL bounds the walk as it bounds the cutter.
  const std::string rdw = WithRdw("ABCDEF") + WithRdw("ABCDEFGHIJ");
  EXPECT_EQ(SplitPlaces(rdw, DescriptorLayout::kRecords, {12, 0}, RecordWord::kRdw, 1),
            (std::vector<std::int64_t>{0, 10}));
}

}  // namespace
}  // namespace debloker
