// SPDX-License-Identifier: Apache-2.0
#include "records/descriptor_checks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "records/descriptor_cutter.h"

namespace debloker {
namespace {

using enum DescriptorProblem;
using Bytes = std::array<std::uint8_t, 4>;

// ---- The rule at its boundaries, proved by the compiler: each line is a word, where it stands,
// and the verdict written out.

constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();
constexpr detail::DescriptorBounds kNoLimits = {32760, kNoBound, 32760, kNoBound};
constexpr detail::DescriptorBounds kLimits600 = {600, 600, 600, 600};

template <RecordWord kWord>
constexpr WordVerdict Record(Bytes word, std::int64_t longest, std::int64_t room) {
  return CheckRecordWord<kWord>(word.data(), longest, room, kPastEndOfFile);
}
constexpr WordVerdict Block(Bytes word, const detail::DescriptorBounds& bounds,
                            std::int64_t room) {
  return CheckBlockWord(word.data(), bounds, room);
}
constexpr WordVerdict Segment(Bytes word, std::int64_t joinedLimit, bool open,
                              std::int64_t joinedData, std::int64_t blockLeft) {
  return CheckSegmentWord(word.data(), joinedLimit, open, joinedData, blockLeft);
}

constexpr auto kRdw = RecordWord::kRdw;
constexpr auto kLe = RecordWord::kRdwLittleEndian;
constexpr auto kData = RecordWord::kDataLength;
constexpr auto kBe4 = RecordWord::kBigEndian4;
constexpr auto kLe4 = RecordWord::kLittleEndian4;
constexpr auto kBe2 = RecordWord::kBigEndian2;
constexpr auto kDataLe = RecordWord::kDataLittleEndian;

// RDW: the word alone is the shortest record; 32,760 and LRECL bound it, then the room.
static_assert(Record<kRdw>({0, 4, 0, 0}, 32760, 100) == WordVerdict{kNone, 4, 0});
static_assert(Record<kRdw>({0, 3, 0, 0}, 32760, 100) == WordVerdict{kTooShort, 3, 4});
static_assert(Record<kRdw>({0x7F, 0xF8, 0, 0}, 32760, 40000) == WordVerdict{kNone, 32760, 0});
static_assert(Record<kRdw>({0x7F, 0xF9, 0, 0}, 32760, 40000) ==
              WordVerdict{kTooLong, 32761, 32760});
static_assert(Record<kRdw>({0, 100, 0, 0}, 32760, 100) == WordVerdict{kNone, 100, 0});
static_assert(Record<kRdw>({0, 101, 0, 0}, 32760, 100) ==
              WordVerdict{kPastEndOfFile, 101, 100});
static_assert(Record<kRdw>({0, 101, 0, 0}, 100, 50) == WordVerdict{kTooLong, 101, 100});
// Byte 2 a segment code with byte 3 zero is a segment; any other byte there is no RDW's.
static_assert(Record<kRdw>({0, 8, 1, 0}, 32760, 100).problem == kSpannedWithoutVbs);
static_assert(Record<kRdw>({0, 8, 3, 0}, 32760, 100).problem == kSpannedWithoutVbs);
static_assert(Record<kRdw>({0, 8, 4, 0}, 32760, 100).problem == kNotZero);
static_assert(Record<kRdw>({0, 8, 1, 1}, 32760, 100).problem == kNotZero);
static_assert(Record<kRdw>({0, 8, 0, 1}, 32760, 100).problem == kNotZero);
// The zero bytes come before the length: a bad word of length 2 is named for them.
static_assert(Record<kRdw>({0, 2, 0, 1}, 32760, 100).problem == kNotZero);
// A segment code is a mainframe RDW's alone.
static_assert(Record<kLe>({8, 0, 1, 0}, 32760, 100).problem == kNotZero);
static_assert(Record<kData>({0, 8, 1, 0}, 32760, 100).problem == kNotZero);
// The little-endian RDW: low byte first.
static_assert(Record<kLe>({4, 0, 0, 0}, 32760, 100) == WordVerdict{kNone, 4, 0});
static_assert(Record<kLe>({3, 0, 0, 0}, 32760, 100) == WordVerdict{kTooShort, 3, 4});
static_assert(Record<kLe>({0xF8, 0x7F, 0, 0}, 32760, 40000) == WordVerdict{kNone, 32760, 0});
// The forms that count the data alone: an empty record is the shortest, the word counts in the
// bounds.
static_assert(Record<kData>({0, 0, 0, 0}, 32760, 100) == WordVerdict{kNone, 4, 0});
static_assert(Record<kData>({0x7F, 0xF4, 0, 0}, 32760, 40000) == WordVerdict{kNone, 32760, 0});
static_assert(Record<kData>({0x7F, 0xF5, 0, 0}, 32760, 40000) ==
              WordVerdict{kTooLong, 32761, 32760});
static_assert(Record<kBe4>({0, 0, 0, 0}, 32760, 100) == WordVerdict{kNone, 4, 0});
static_assert(Record<kBe4>({0, 1, 0, 0}, 32760, 100000) == WordVerdict{kTooLong, 65540, 32760});
static_assert(Record<kBe4>({0, 0, 0, 96}, 32760, 100) == WordVerdict{kNone, 100, 0});
static_assert(Record<kBe4>({0, 0, 0, 97}, 32760, 100) == WordVerdict{kPastEndOfFile, 101, 100});
static_assert(Record<kLe4>({96, 0, 0, 0}, 32760, 100) == WordVerdict{kNone, 100, 0});
static_assert(Record<kLe4>({0, 0, 0, 1}, 32760, 100).problem == kTooLong);
static_assert(Record<kBe2>({0, 98, 0xFF, 0xFF}, 32760, 100) == WordVerdict{kNone, 100, 0});
static_assert(Record<kBe2>({0x7F, 0xF6, 0xFF, 0xFF}, 32760, 40000) ==
              WordVerdict{kNone, 32760, 0});
static_assert(Record<kBe2>({0x7F, 0xF7, 0xFF, 0xFF}, 32760, 40000) ==
              WordVerdict{kTooLong, 32761, 32760});
static_assert(Record<kDataLe>({0, 0, 96, 0}, 32760, 100) == WordVerdict{kNone, 100, 0});
static_assert(Record<kDataLe>({0, 1, 96, 0}, 32760, 100).problem == kNotZero);
static_assert(Record<kDataLe>({1, 0, 96, 0}, 32760, 100).problem == kNotZero);
// In a block the room is the block's.
static_assert(CheckRecordWord<kRdw>(Bytes{0, 20, 0, 0}.data(), 32760, 16, kPastBlock) ==
              WordVerdict{kPastBlock, 20, 16});

// BDW: at least 8; the short form at most 32,760 and BLKSIZE, the extended one BLKSIZE alone.
static_assert(Block({0, 8, 0, 0}, kNoLimits, 100) == WordVerdict{kNone, 8, 0});
static_assert(Block({0, 7, 0, 0}, kNoLimits, 100) == WordVerdict{kTooShort, 7, 8});
static_assert(Block({0, 8, 0, 1}, kNoLimits, 100).problem == kNotZero);
static_assert(Block({0, 8, 1, 0}, kNoLimits, 100).problem == kNotZero);
static_assert(Block({0x7F, 0xF8, 0, 0}, kNoLimits, 40000) == WordVerdict{kNone, 32760, 0});
static_assert(Block({0x7F, 0xF9, 0, 0}, kNoLimits, 40000) ==
              WordVerdict{kTooLong, 32761, 32760});
static_assert(Block({0, 100, 0, 0}, kNoLimits, 99) == WordVerdict{kPastEndOfFile, 100, 99});
static_assert(Block({0x02, 0x58, 0, 0}, kLimits600, 1000) == WordVerdict{kNone, 600, 0});
static_assert(Block({0x02, 0x59, 0, 0}, kLimits600, 1000) == WordVerdict{kTooLong, 601, 600});
static_assert(Block({0x80, 0, 0, 8}, kNoLimits, 100) == WordVerdict{kNone, 8, 0});
static_assert(Block({0x80, 0, 0, 7}, kNoLimits, 100) == WordVerdict{kTooShort, 7, 8});
static_assert(Block({0x80, 1, 0, 0}, kNoLimits, 70000) == WordVerdict{kNone, 65536, 0});
static_assert(Block({0x80, 0, 0x02, 0x59}, kLimits600, 1000) ==
              WordVerdict{kTooLong, 601, 600});

// Segments: outside a spanned record a whole record or a first segment, inside one a middle or
// the last; the joined record is bounded by LRECL, the segment by 32,760 and its block.
static_assert(Segment({0, 8, 0, 0}, kNoBound, false, 0, 100) == WordVerdict{kNone, 8, 0});
static_assert(Segment({0, 8, 1, 0}, kNoBound, false, 0, 100) == WordVerdict{kNone, 8, 0});
static_assert(Segment({0, 8, 2, 0}, kNoBound, false, 0, 100) ==
              WordVerdict{kSegmentOrder, 8, 0});
static_assert(Segment({0, 8, 3, 0}, kNoBound, false, 0, 100).problem == kSegmentOrder);
static_assert(Segment({0, 8, 0, 0}, kNoBound, true, 0, 100).problem == kSegmentOrder);
static_assert(Segment({0, 8, 1, 0}, kNoBound, true, 0, 100).problem == kSegmentOrder);
static_assert(Segment({0, 8, 2, 0}, kNoBound, true, 10, 100) == WordVerdict{kNone, 8, 0});
static_assert(Segment({0, 8, 3, 0}, kNoBound, true, 10, 100) == WordVerdict{kNone, 8, 0});
static_assert(Segment({0, 8, 4, 0}, kNoBound, false, 0, 100).problem == kSegmentOrder);
static_assert(Segment({0, 8, 0xFF, 0}, kNoBound, true, 0, 100).problem == kSegmentOrder);
static_assert(Segment({0, 8, 0, 1}, kNoBound, false, 0, 100) == WordVerdict{kNotZero, 8, 0});
static_assert(Segment({0, 3, 1, 0}, kNoBound, false, 0, 100) == WordVerdict{kTooShort, 3, 4});
static_assert(Segment({0, 8, 2, 0}, 18, true, 10, 100) == WordVerdict{kNone, 8, 0});
static_assert(Segment({0, 8, 2, 0}, 17, true, 10, 100) == WordVerdict{kTooLong, 18, 17});
static_assert(Segment({0x7F, 0xF8, 1, 0}, kNoBound, false, 0, 40000) ==
              WordVerdict{kNone, 32760, 0});
static_assert(Segment({0x7F, 0xF9, 1, 0}, kNoBound, false, 0, 40000) ==
              WordVerdict{kTooLong, 32761, 32760});
static_assert(Segment({0, 20, 1, 0}, kNoBound, false, 0, 19) ==
              WordVerdict{kPastBlock, 20, 19});
static_assert(LeavesRecordOpen(kFirstSegment) && LeavesRecordOpen(kMiddleSegment) &&
              !LeavesRecordOpen(kWholeRecord) && !LeavesRecordOpen(kLastSegment));

// ---- The cutting loops equal the rule: every value of a word's two length bytes, with the
// classes of its other two bytes, is put where a loop reads a descriptor, and what the loop
// does there (gives out the unit, or stops at a fault and reports it) must be what the rule
// says of the word.

constexpr std::int64_t kFileSize = 1000;
// The bytes after the word: a descriptor of none of the forms.
constexpr char kFiller = '\xFF';

// The units a cut gave out, by the length of their data.
struct Sizes {
  std::vector<std::size_t> data;
  void Record(std::string_view d) { data.push_back(d.size()); }
  void Part(std::string_view d) { data.push_back(d.size()); }
  void LastPart(std::string_view d) { data.push_back(d.size()); }
};

// Where a loop reads the word under test: the file before it, the place of its length bytes
// (the two that take every value) and of its other two bytes (which take the classes).
struct Place {
  std::string before;
  std::array<int, 2> lengthBytes;
  std::array<int, 2> otherBytes;  // -1: the word has no other bytes
  std::vector<std::array<std::uint8_t, 2>> classes;
};

// Runs the cutter over every word the place takes and compares it with `rule` (the verdict for
// the word's bytes); `given` is how many units the file before the word gives out. Returns the
// first disagreement, or "" when there is none.
template <typename Rule>
std::string Compare(DescriptorLayout layout, RecordWord form, DescriptorLimits limits,
                    const Place& place, std::size_t given, std::int64_t header, bool isBlock,
                    bool isSegment, Rule rule) {
  std::string file = place.before + std::string(kFileSize - place.before.size(), kFiller);
  auto* bytes = reinterpret_cast<std::uint8_t*>(file.data());
  const auto offset = static_cast<std::int64_t>(place.before.size());
  std::vector<std::array<std::uint8_t, 2>> classes = place.classes;
  if (classes.empty()) classes.push_back({0xFF, 0xFF});
  for (const auto& other : classes) {
    if (place.otherBytes[0] >= 0) {
      bytes[offset + place.otherBytes[0]] = other[0];
      bytes[offset + place.otherBytes[1]] = other[1];
    }
    for (int value = 0; value < 0x10000; ++value) {
      bytes[offset + place.lengthBytes[0]] = static_cast<std::uint8_t>(value >> 8);
      bytes[offset + place.lengthBytes[1]] = static_cast<std::uint8_t>(value & 0xFF);
      const WordVerdict verdict = rule(bytes + offset);
      DescriptorCutter cutter(layout, limits, kFileSize, form);
      Sizes sizes;
      const bool ok = cutter.Cut(file, sizes);
      const auto word = [&] {
        return HexBytes(std::string_view(file).substr(static_cast<std::size_t>(offset),
                                                      static_cast<std::size_t>(header)));
      };
      if (verdict.good()) {
        // The loop went past the word: it gave out its unit (a block, its first record) or met
        // a fault after it.
        const bool past = isBlock ? cutter.blocks() == 1 && (ok || cutter.fault().offset > offset)
                                  : sizes.data.size() > given &&
                                        static_cast<std::int64_t>(sizes.data[given]) ==
                                            verdict.length - header;
        if (!past) return word() + ": the rule takes it, the loop does not";
        continue;
      }
      if (ok || sizes.data.size() != given) return word() + ": the rule refuses it, the loop not";
      const DescriptorFault& fault = cutter.fault();
      if (fault.offset != offset || fault.problem != verdict.problem ||
          fault.length != verdict.length || fault.limit != verdict.limit ||
          fault.isBlock != isBlock || fault.isSegment != isSegment) {
        return word() + ": the loop reports " + FaultMessage(fault) + ", the rule another fault";
      }
    }
  }
  return "";
}

const std::vector<std::array<std::uint8_t, 2>> kFlagClasses = {
    {0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {0x80, 0}, {0xFF, 0xFF}};
const std::vector<std::array<std::uint8_t, 2>> kHighLengthClasses = {
    {0, 0}, {0, 1}, {1, 0}, {0xFF, 0xFF}};
// No limits, then LRECL or BLKSIZE 600, below the file's size: each bound is met before the room.
const DescriptorLimits kRecordLimits[] = {{}, {600, 0}};
const DescriptorLimits kBlockLimits[] = {{}, {0, 600}};

TEST(DescriptorChecks, TheRecordsLoopOfEveryFormEqualsTheRule) {
  for (const RecordWord form : kRecordWords) {
    SCOPED_TRACE(std::string("form ") + std::string(RecordWordName(form)));
    Place place;
    switch (form) {
      case RecordWord::kBigEndian4:
        place = {"", {2, 3}, {0, 1}, kHighLengthClasses};
        break;
      case RecordWord::kLittleEndian4:
        place = {"", {1, 0}, {3, 2}, kHighLengthClasses};
        break;
      case RecordWord::kDataLittleEndian:
        place = {"", {3, 2}, {0, 1}, kFlagClasses};
        break;
      case RecordWord::kBigEndian2:
        place = {"", {0, 1}, {-1, -1}, {}};
        break;
      case RecordWord::kRdwLittleEndian:
        place = {"", {1, 0}, {2, 3}, kFlagClasses};
        break;
      default:
        place = {"", {0, 1}, {2, 3}, kFlagClasses};
        break;
    }
    for (const DescriptorLimits& limits : kRecordLimits) {
      const detail::DescriptorBounds bounds = detail::BoundsOf(limits);
      EXPECT_EQ(Compare(DescriptorLayout::kRecords, form, limits, place, 0, HeaderLength(form),
                        false, false,
                        [&](const std::uint8_t* at) {
                          return CheckRecordWord(form, at, bounds.record, kFileSize,
                                                 kPastEndOfFile);
                        }),
                "")
          << "LRECL " << limits.longestRecord;
    }
  }
}

TEST(DescriptorChecks, TheBlockLoopsEqualTheRule) {
  const Place shortForm = {"", {0, 1}, {2, 3}, kFlagClasses};
  const Place extended = {"", {2, 3}, {0, 1}, {{0x80, 0}, {0x80, 1}, {0x81, 0}, {0xFF, 0xFF}}};
  for (const DescriptorLayout layout : {DescriptorLayout::kBlocks, DescriptorLayout::kSpanned}) {
    for (const DescriptorLimits& limits : kBlockLimits) {
      SCOPED_TRACE("BLKSIZE " + std::to_string(limits.longestBlock));
      const detail::DescriptorBounds bounds = detail::BoundsOf(limits);
      const auto rule = [&](const std::uint8_t* at) {
        return CheckBlockWord(at, bounds, kFileSize);
      };
      for (const Place& place : {shortForm, extended}) {
        EXPECT_EQ(Compare(layout, RecordWord::kRdw, limits, place, 0, 4, true, false, rule), "");
      }
    }
  }
}

TEST(DescriptorChecks, TheRecordInABlockEqualsTheRule) {
  // A block as long as the file; the word is its first record's.
  const Place place = {std::string("\x03\xE8\0\0", 4), {0, 1}, {2, 3}, kFlagClasses};
  for (const DescriptorLimits& limits : kRecordLimits) {
    SCOPED_TRACE("LRECL " + std::to_string(limits.longestRecord));
    const detail::DescriptorBounds bounds = detail::BoundsOf(limits);
    EXPECT_EQ(Compare(DescriptorLayout::kBlocks, RecordWord::kRdw, limits, place, 0, 4, false,
                      false,
                      [&](const std::uint8_t* at) {
                        return CheckRecordWord<RecordWord::kRdw>(at, bounds.record,
                                                                 kFileSize - 4, kPastBlock);
                      }),
              "");
  }
}

TEST(DescriptorChecks, TheSegmentLoopEqualsTheRule) {
  const std::vector<std::array<std::uint8_t, 2>> classes = {
      {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, 1}, {0xFF, 0xFF}};
  // The word first in a block as long as the file, outside a spanned record; then after the
  // first segment "ab" of one, inside it.
  const Place outside = {std::string("\x03\xE8\0\0", 4), {0, 1}, {2, 3}, classes};
  const Place inside = {std::string("\x03\xE8\0\0\0\x06\x01\0ab", 10), {0, 1}, {2, 3}, classes};
  for (const DescriptorLimits& limits : kRecordLimits) {
    SCOPED_TRACE("LRECL " + std::to_string(limits.longestRecord));
    const detail::DescriptorBounds bounds = detail::BoundsOf(limits);
    EXPECT_EQ(Compare(DescriptorLayout::kSpanned, RecordWord::kRdw, limits, outside, 0, 4,
                      false, true,
                      [&](const std::uint8_t* at) {
                        return CheckSegmentWord(at, bounds.joinedRecord, false, 0,
                                                kFileSize - 4);
                      }),
              "");
    EXPECT_EQ(Compare(DescriptorLayout::kSpanned, RecordWord::kRdw, limits, inside, 1, 4, false,
                      true,
                      [&](const std::uint8_t* at) {
                        return CheckSegmentWord(at, bounds.joinedRecord, true, 2,
                                                kFileSize - 10);
                      }),
              "");
  }
}

}  // namespace
}  // namespace debloker
