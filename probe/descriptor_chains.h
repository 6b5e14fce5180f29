// SPDX-License-Identifier: Apache-2.0
// The descriptor chains of the probe: each way of reading a file by its descriptor words (records
// by RDWs, blocks by BDWs, spanned segments, and records by the other record word forms that
// /RDW= reads), followed by its own cutter over the same bytes, with
// what its records show; whether a chain holds, breaks or fails; which chain is the file's layout;
// and what the chosen one says of the file.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "probe/character_set.h"
#include "records/descriptor_cutter.h"

namespace debloker {

struct ProbeResult;

// A chain that breaks counts only after this many records: fewer may be chance.
inline constexpr std::int64_t kFewestRecordsBeforeBreak = 8;
// A chain of a single descriptor is chance in a tiny file: it counts from this size on.
inline constexpr std::int64_t kSmallestLoneRecordFile = 32;

// One way of reading the file by its descriptor words, with what its records show. It is the
// cutter's sink: every record or segment comes as a view into the window, so its offset in the
// file, and the descriptor words before it, follow from where the window lies.
struct Chain {
  Chain(DescriptorLayout l, std::int64_t fileSize, RecordWord w = RecordWord::kRdw)
      : layout(l),
        word(w),
        header(l == DescriptorLayout::kRecords ? HeaderLength(w) : kPrefixLength),
        cutter(l, {}, fileSize, w) {}

  void Record(std::string_view data) {
    Segment(data);
    Whole(static_cast<std::int64_t>(data.size()) + header);
    empty += data.empty();
    if (layout == DescriptorLayout::kRecords && word == RecordWord::kRdw &&
        LooksLikeDescriptor(data)) {
      ++nested;
    }
  }
  void Part(std::string_view data) {
    Segment(data);
    joined += static_cast<std::int64_t>(data.size());
  }
  void LastPart(std::string_view data) {
    Segment(data);
    Whole(joined + static_cast<std::int64_t>(data.size()) + kPrefixLength);
    joined = 0;
    ++spanned;
  }

  // The segment's descriptor (and the BDW before it, when a block starts there) go into the
  // histogram of descriptor bytes; a BDW shows as a gap of 4 bytes after the last segment.
  void Segment(std::string_view data) {
    const auto* at = reinterpret_cast<const std::uint8_t*>(data.data()) - header;
    const std::int64_t offset = baseOffset + (data.data() - base);
    if (offset - header != end) {
      CloseBlock(end);
      blockStart = end;
      CountWord(at - kPrefixLength, kPrefixLength);
    }
    CountWord(at, header);
    ++segments;
    ++blockRecords;
    end = offset + static_cast<std::int64_t>(data.size());
  }

  void Whole(std::int64_t length) {
    ++records;
    fitting += length >= fitShortest && length <= fitLongest;
    shortest = std::min(shortest, length);
    longest = std::max(longest, length);
  }

  void CountWord(const std::uint8_t* at, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) ++descriptorBytes[at[i]];
  }

  // A block ends where the next begins or the chain ends: its length, and whether its record
  // count is the one of the full blocks before it.
  void CloseBlock(std::int64_t blockEnd) {
    if (blockStart < 0) return;
    largestBlock = std::max(largestBlock, blockEnd - blockStart);
    if (++closedBlocks == 1) {
      perBlock = blockRecords;
    } else if (blockRecords != perBlock) {
      evenBlocks = false;
    }
    blockRecords = 0;
  }

  // The chain's last block, which may hold fewer records than the full ones.
  void CloseLastBlock() {
    if (blockStart < 0 || end == blockStart) return;
    largestBlock = std::max(largestBlock, end - blockStart);
    if (closedBlocks == 0) {
      perBlock = blockRecords;
    } else if (blockRecords > perBlock) {
      evenBlocks = false;
    }
    lastBlockRecords = blockRecords;
  }

  // Data that begin as a segment descriptor of any code would (the rule's own checks of one, in
  // or outside a spanned record), of a length within them.
  static bool LooksLikeDescriptor(std::string_view data) {
    if (data.size() < static_cast<std::size_t>(kPrefixLength)) return false;
    const auto* at = reinterpret_cast<const std::uint8_t*>(data.data());
    const bool word = SegmentWordForm(at, false) == DescriptorProblem::kNone ||
                      SegmentWordForm(at, true) == DescriptorProblem::kNone;
    return word && ShortLength(at) <= static_cast<std::int64_t>(data.size());
  }

  std::int64_t descriptorCount() const { return segments + cutter.blocks(); }

  // A record word form other than the RDW: records alone, by the other systems' prefixes.
  bool otherForm() const { return layout == DescriptorLayout::kRecords && word != RecordWord::kRdw; }
  // A form whose word has no bytes that must be zero (BE4, LE4, BE2): it holds by chance on far
  // more data than the others, so it counts only when it holds to the end, over enough records.
  bool looseForm() const {
    return otherForm() && word != RecordWord::kDataLength &&
           word != RecordWord::kRdwLittleEndian && word != RecordWord::kDataLittleEndian;
  }
  // Whether the chain, just broken, looks for where it holds again. The other forms do so only
  // after enough records to count (a loose form never): the search past a break that comes at
  // once would cost a walk over the whole file for each of them.
  bool seeksAfterBreak() const {
    return !otherForm() || (!looseForm() && records >= kFewestRecordsBeforeBreak);
  }

  DescriptorLayout layout;
  RecordWord word;
  std::int64_t header;  // the bytes of a record's word (or a segment's descriptor)
  DescriptorCutter cutter;
  bool live = true;
  // After its break the chain looks for a place where it holds again (as /SKIP would), and
  // whether it found one; its counts stay those up to the break.
  bool seeking = false;
  bool holdsAgain = false;
  // The bytes are the start of a stream that goes on, and the chain held up to where they end:
  // it holds as far as anything is known.
  bool reachedCut = false;
  // Where the window of the current Cut lies.
  const char* base = nullptr;
  std::int64_t baseOffset = 0;

  std::int64_t end = 0;  // the offset after the last segment
  std::int64_t segments = 0;
  std::int64_t records = 0;
  // Records whose length (RDW included) lies in fitShortest..fitLongest: those of a copybook.
  std::int64_t fitShortest = 0;
  std::int64_t fitLongest = -1;
  std::int64_t fitting = 0;
  std::int64_t spanned = 0;
  std::int64_t nested = 0;  // records whose data begin as a descriptor would
  std::int64_t empty = 0;   // records of no data
  std::int64_t joined = 0;
  std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
  std::int64_t longest = 0;
  std::int64_t blockStart = -1;
  std::int64_t blockRecords = 0;
  std::int64_t closedBlocks = 0;
  std::int64_t perBlock = 0;
  std::int64_t lastBlockRecords = 0;
  bool evenBlocks = true;
  std::int64_t largestBlock = 0;
  Histogram descriptorBytes{};
};

enum class ChainStatus { kFails, kHolds, kBreaks };

// Whether the chain holds to the end of a file of `fileSize` bytes whose bytes `counts` counts
// (and is more than zeros, and more than one descriptor in a tiny file), breaks after enough
// records to count, or fails.
ChainStatus StatusOf(const Chain& chain, const Histogram& counts, std::int64_t fileSize);

// The probe's chains: records, blocks and spanned (the order of DescriptorLayout), then records
// by the other record word forms, in the order they are preferred (kOtherForms).
inline constexpr std::array<RecordWord, 6> kOtherForms = {
    RecordWord::kDataLength,    RecordWord::kRdwLittleEndian, RecordWord::kDataLittleEndian,
    RecordWord::kBigEndian4,    RecordWord::kLittleEndian4,   RecordWord::kBigEndian2};
inline constexpr std::size_t kRdwChains = 3;
inline constexpr std::size_t kChains = kRdwChains + kOtherForms.size();

// The chain that is the file's layout, or null when none holds or breaks late enough to count.
const Chain* Choose(const std::array<Chain, kChains>& chains, const Histogram& counts,
                    std::int64_t fileSize);

// The layout and the numbers of the chosen chain into `result`: its counts and lengths, its break,
// the 0x1A in its data, and the described forms (/VL, /VB) when its records are of one length.
void Describe(const Chain& chain, const Histogram& counts, ProbeResult& result);

}  // namespace debloker
