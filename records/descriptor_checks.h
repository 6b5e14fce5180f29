// SPDX-License-Identifier: Apache-2.0
// The descriptor-word rule, written once: for each kind of word (a block descriptor, a record
// word of each form, a segment descriptor of a spanned record) the length it gives and the first
// check it fails, in the order the checks are made. The cutting loops inline these to tell a good
// word from a bad one; the fault reports, the check of a file's start, the search for where a
// chain holds again after a fault and the test of whether records are really blocks all take
// their answer from the same functions, so no two of them can disagree on a word.
#pragma once

#include <cstdint>
#include <type_traits>

#include "format/record_format.h"

namespace debloker {

// How a record of the kRecords layout is led: the mainframe's RDW, or one of the record prefixes
// other systems write. Blocks and spanned records always have RDWs and BDWs.
enum class RecordWord {
  kRdw,             // /RDW: 4 bytes, the length with the word, big-endian, then two zero bytes
  kRdwLittleEndian, // /RDW=LE: as kRdw, the length's low byte first
  kDataLength,      // /RDW=DATA: 4 bytes, the data's length alone, big-endian, two zero bytes
  kBigEndian4,      // /RDW=BE4: 4 bytes, the data's length, big-endian
  kLittleEndian4,   // /RDW=LE4: 4 bytes, the data's length, little-endian
  kBigEndian2,      // /RDW=BE2: 2 bytes, the data's length, big-endian
  kDataLittleEndian,  // /RDW=DATALE: 4 bytes, two zero bytes, then the data's length,
                      // little-endian (the DATA word with its four bytes in the other order)
};

// The bytes a record word of the form takes before its record's data.
constexpr std::int64_t HeaderLength(RecordWord word) {
  return word == RecordWord::kBigEndian2 ? 2 : kPrefixLength;
}

// Every form, in the order of the enum.
inline constexpr RecordWord kRecordWords[] = {
    RecordWord::kRdw,         RecordWord::kRdwLittleEndian, RecordWord::kDataLength,
    RecordWord::kBigEndian4,  RecordWord::kLittleEndian4,   RecordWord::kBigEndian2,
    RecordWord::kDataLittleEndian};

// Whether the form's length counts the data alone (else it counts the word too).
constexpr bool CountsDataAlone(RecordWord word) {
  return word != RecordWord::kRdw && word != RecordWord::kRdwLittleEndian;
}

// Calls `visit` with the form as a compile-time constant (std::integral_constant<RecordWord, ..>)
// and returns what it returns: the one switch from a form chosen at run time to code written for
// each form.
template <typename Visit>
constexpr decltype(auto) WithForm(RecordWord word, Visit&& visit) {
  using enum RecordWord;
  switch (word) {
    case kRdw: return visit(std::integral_constant<RecordWord, kRdw>{});
    case kRdwLittleEndian: return visit(std::integral_constant<RecordWord, kRdwLittleEndian>{});
    case kDataLength: return visit(std::integral_constant<RecordWord, kDataLength>{});
    case kBigEndian4: return visit(std::integral_constant<RecordWord, kBigEndian4>{});
    case kLittleEndian4: return visit(std::integral_constant<RecordWord, kLittleEndian4>{});
    case kBigEndian2: return visit(std::integral_constant<RecordWord, kBigEndian2>{});
    case kDataLittleEndian: break;
  }
  return visit(std::integral_constant<RecordWord, kDataLittleEndian>{});
}

enum class DescriptorProblem {
  kTooShort,           // a length below 4 (records, segments) or 8 (blocks)
  kTooLong,            // a length above LRECL, BLKSIZE or 32,760
  kPastBlock,          // a record that does not end inside its block, or 1 to 3 bytes left over
  kPastEndOfFile,      // a block or record past the file's end, or a spanned record left open
  kNotZero,            // bytes 2 and 3 of an RDW or short BDW (0 and 1 of a DATALE word), byte 3
                       // of a segment descriptor
  kSegmentOrder,       // a segment code above 3, or one that cannot follow the one before
  kSpannedWithoutVbs,  // a segment descriptor in a file not read as spanned
  kNone,               // (a check's answer only) the word breaks no rule
};

namespace detail {

// The limits as the checks apply them, worked out once per file.
struct DescriptorBounds {
  std::int64_t record = 0;         // the longest RDW length: LRECL, but at most 32,760
  std::int64_t joinedRecord = 0;   // the longest joined spanned record (LRECL or no bound)
  std::int64_t shortBlock = 0;     // the longest short-form BDW length: BLKSIZE, at most 32,760
  std::int64_t extendedBlock = 0;  // the longest extended BDW length (BLKSIZE or no bound)
};

}  // namespace detail

// What a check makes of one descriptor word.
struct WordVerdict {
  DescriptorProblem problem = DescriptorProblem::kNone;  // the first rule it breaks
  // The length it gives: the unit's, its word included. A fault's is the one its report tells:
  // for a spanned record that breaks LRECL, the joined record's.
  std::int64_t length = 0;
  // The bound a fault broke: 4 or 8 for kTooShort, the limit for kTooLong, the room for kPastBlock
  // and kPastEndOfFile, 0 for the others.
  std::int64_t limit = 0;

  constexpr bool good() const { return problem == DescriptorProblem::kNone; }
  friend constexpr bool operator==(const WordVerdict&, const WordVerdict&) = default;
};

// ---- Block descriptors.

// A BDW (4 bytes at `at`) with `room` bytes left in the file from it: bytes 2 and 3 zero unless
// it is extended (its first bit set), then its length at least 8, at most the form's bound
// (BLKSIZE, and 32,760 for the short form), and at most the room.
constexpr WordVerdict CheckBlockWord(const std::uint8_t* at,
                                     const detail::DescriptorBounds& bounds, std::int64_t room) {
  using enum DescriptorProblem;
  const bool extended = (at[0] & 0x80) != 0;
  const std::int64_t length = extended ? ExtendedLength(at) : ShortLength(at);
  if (!extended && (at[2] | at[3]) != 0) return {kNotZero, length, 0};
  if (length < kShortestBlock) return {kTooShort, length, kShortestBlock};
  const std::int64_t limit = extended ? bounds.extendedBlock : bounds.shortBlock;
  if (length > limit) return {kTooLong, length, limit};
  if (length > room) return {kPastEndOfFile, length, room};
  return {kNone, length, 0};
}

// ---- Record words.

// The record's length, its word included, as a word of the form at `at` gives it.
template <RecordWord kWord>
constexpr std::int64_t RecordLength(const std::uint8_t* at) {
  using enum RecordWord;
  if constexpr (kWord == kRdw) {
    return ShortLength(at);
  } else if constexpr (kWord == kRdwLittleEndian) {
    return (std::int64_t{at[1]} << 8) | at[0];
  } else if constexpr (kWord == kDataLength) {
    return ShortLength(at) + kPrefixLength;
  } else if constexpr (kWord == kBigEndian4) {
    return ((std::int64_t{at[0]} << 24) | (std::int64_t{at[1]} << 16) |
            (std::int64_t{at[2]} << 8) | at[3]) + kPrefixLength;
  } else if constexpr (kWord == kLittleEndian4) {
    return ((std::int64_t{at[3]} << 24) | (std::int64_t{at[2]} << 16) |
            (std::int64_t{at[1]} << 8) | at[0]) + kPrefixLength;
  } else if constexpr (kWord == kDataLittleEndian) {
    return ((std::int64_t{at[3]} << 8) | at[2]) + kPrefixLength;
  } else {
    return ShortLength(at) + 2;
  }
}

// The length a word of the form chosen at run time gives.
constexpr std::int64_t RecordLengthOf(RecordWord word, const std::uint8_t* at) {
  return WithForm(word, [at](auto form) { return RecordLength<decltype(form)::value>(at); });
}

// A record word of the form (HeaderLength bytes at `at`) whose record has `room` bytes left, in
// its block (`pastRoom` kPastBlock) or in the file (kPastEndOfFile). First the word's own rules:
// the bytes that must be zero (2 and 3, or 0 and 1 for DATALE; in a mainframe RDW a segment code
// there is a spanned record's), and a length below the word itself, which the forms that count
// the data alone cannot give. Then its length at most `longest`, and at most the room.
template <RecordWord kWord>
constexpr WordVerdict CheckRecordWord(const std::uint8_t* at, std::int64_t longest,
                                      std::int64_t room, DescriptorProblem pastRoom) {
  using enum DescriptorProblem;
  using enum RecordWord;
  const std::int64_t length = RecordLength<kWord>(at);
  if constexpr (kWord == kRdw || kWord == kRdwLittleEndian || kWord == kDataLength) {
    if ((at[2] | at[3]) != 0) {
      // Byte 3 zero, byte 2 a segment code (1 to 3): a segment descriptor.
      const bool segment = kWord == kRdw && at[3] == 0 && at[2] <= 3;
      return {segment ? kSpannedWithoutVbs : kNotZero, length, 0};
    }
  } else if constexpr (kWord == kDataLittleEndian) {
    if ((at[0] | at[1]) != 0) return {kNotZero, length, 0};
  }
  if constexpr (!CountsDataAlone(kWord)) {
    if (length < kShortestRecord) return {kTooShort, length, kShortestRecord};
  }
  if (length > longest) return {kTooLong, length, longest};
  if (length > room) return {pastRoom, length, room};
  return {kNone, length, 0};
}

// The same for a form chosen at run time.
constexpr WordVerdict CheckRecordWord(RecordWord word, const std::uint8_t* at,
                                      std::int64_t longest, std::int64_t room,
                                      DescriptorProblem pastRoom) {
  return WithForm(word, [&](auto form) {
    return CheckRecordWord<decltype(form)::value>(at, longest, room, pastRoom);
  });
}

// ---- Segment descriptors of spanned records.

// Segment codes (byte 2): a whole record, the first, the last and a middle segment of a spanned
// one.
inline constexpr unsigned kWholeRecord = 0;
inline constexpr unsigned kFirstSegment = 1;
inline constexpr unsigned kLastSegment = 2;
inline constexpr unsigned kMiddleSegment = 3;

// Whether a segment of the code leaves its record open: another segment of it is to come.
constexpr bool LeavesRecordOpen(unsigned code) {
  return code == kFirstSegment || code == kMiddleSegment;
}

// A segment descriptor's own rules (4 bytes at `at`), `open` when a spanned record awaits its
// next segment: byte 3 zero; a code of 0 to 3 that may come there (outside a spanned record a
// whole record or a first segment, inside one a middle or the last); a length of at least 4.
constexpr DescriptorProblem SegmentWordForm(const std::uint8_t* at, bool open) {
  using enum DescriptorProblem;
  if (at[3] != 0) return kNotZero;
  const unsigned code = at[2];
  // One bit per code allowed.
  const unsigned allowed = open ? 0b1100u : 0b0011u;
  if (code > kMiddleSegment || ((allowed >> code) & 1u) == 0) return kSegmentOrder;
  if (ShortLength(at) < kShortestRecord) return kTooShort;
  return kNone;
}

// A segment descriptor with `blockLeft` bytes left in its block, after `joinedData` data bytes of
// the open spanned record (when `open`): its own rules (SegmentWordForm), then the joined
// record (the data so far and this segment with its word) at most `joinedLimit`, its own length
// at most 32,760, and at most the room in the block.
constexpr WordVerdict CheckSegmentWord(const std::uint8_t* at, std::int64_t joinedLimit,
                                       bool open, std::int64_t joinedData,
                                       std::int64_t blockLeft) {
  using enum DescriptorProblem;
  const std::int64_t length = ShortLength(at);
  const DescriptorProblem form = SegmentWordForm(at, open);
  if (form != kNone) return {form, length, form == kTooShort ? kShortestRecord : 0};
  const std::int64_t joined = open ? joinedData + length : length;
  if (joined > joinedLimit) return {kTooLong, joined, joinedLimit};
  if (length > kLongestShortDescriptor) return {kTooLong, length, kLongestShortDescriptor};
  if (length > blockLeft) return {kPastBlock, length, blockLeft};
  return {kNone, length, 0};
}

}  // namespace debloker
