// SPDX-License-Identifier: Apache-2.0
#include "probe/descriptor_chains.h"

#include "format/record_format.h"
#include "probe/probe.h"
#include "records/fixed_cutter.h"

namespace debloker {

ChainStatus StatusOf(const Chain& chain, const Histogram& counts, std::int64_t fileSize) {
  // A loose form counts only when it holds to the end over enough records, most of them with
  // data: over zeros and small binary numbers its 2 or 4 bytes chain as empty records.
  if (chain.looseForm() && (!chain.live || chain.records < kFewestRecordsBeforeBreak ||
                            2 * chain.empty >= chain.records)) {
    return ChainStatus::kFails;
  }
  if (chain.live && (chain.cutter.finished() || chain.reachedCut)) {
    // The chain holds to the end; it counts when its data are more than zeros, and when it is
    // more than one descriptor in a tiny file.
    std::uint64_t nonZeroData = 0;
    for (std::size_t b = 1; b < 256; ++b) {
      nonZeroData += counts[b] - chain.descriptorBytes[b];
    }
    if (nonZeroData == 0) return ChainStatus::kFails;
    if (chain.descriptorCount() < 2 && fileSize < kSmallestLoneRecordFile) {
      return ChainStatus::kFails;
    }
    return ChainStatus::kHolds;
  }
  const std::int64_t dataBytes =
      chain.end - chain.segments * chain.header - chain.cutter.blocks() * kPrefixLength;
  // Fewer records before the break count as well when the chain holds again after it: chance
  // rarely makes a chain that long.
  if (!chain.live && (chain.records >= kFewestRecordsBeforeBreak || chain.holdsAgain) &&
      dataBytes > 0) {
    return ChainStatus::kBreaks;
  }
  return ChainStatus::kFails;
}

namespace {

// The narrowest chain that holds: blocks (spanned ones only when a record is spanned, else
// they are the same blocks), then records. Every blocked file also reads as records, each block
// one of them; so when the records hold only because each is a block whose own chain breaks, the
// blocks and their break are the truth. Without a chain that holds, the one that got farthest
// before its break.
const Chain* ChooseByRdws(const std::array<Chain, kChains>& chains, const Histogram& counts,
                          std::int64_t fileSize) {
  const Chain& records = chains[0];
  const Chain& blocks = chains[1];
  const Chain& spanned = chains[2];
  const ChainStatus recordsStatus = StatusOf(records, counts, fileSize);
  const ChainStatus blocksStatus = StatusOf(blocks, counts, fileSize);
  const ChainStatus spannedStatus = StatusOf(spanned, counts, fileSize);
  if (spannedStatus == ChainStatus::kHolds && spanned.spanned > 0) return &spanned;
  if (blocksStatus == ChainStatus::kHolds) return &blocks;
  const Chain* broken = nullptr;
  if (spannedStatus == ChainStatus::kBreaks && spanned.spanned > 0 &&
      (blocksStatus != ChainStatus::kBreaks || spanned.end > blocks.end)) {
    broken = &spanned;
  } else if (blocksStatus == ChainStatus::kBreaks) {
    broken = &blocks;
  }
  if (recordsStatus == ChainStatus::kHolds) {
    if (broken != nullptr && records.nested == records.records) return broken;
    return &records;
  }
  if (recordsStatus == ChainStatus::kBreaks && (broken == nullptr || records.end > broken->end)) {
    broken = &records;
  }
  return broken;
}

}  // namespace

// The RDW chains first: a file they read keeps its reading. Without one that holds, the first
// other form that holds, in the order of kOtherForms: a BE4 file reads as BE2 too, each record
// an empty one and then its data. Without any that holds, the RDW chain's break, else the form
// that got farthest before its break.
const Chain* Choose(const std::array<Chain, kChains>& chains, const Histogram& counts,
                    std::int64_t fileSize) {
  const Chain* found = ChooseByRdws(chains, counts, fileSize);
  if (found != nullptr && found->live) return found;
  for (std::size_t i = kRdwChains; i < kChains; ++i) {
    if (StatusOf(chains[i], counts, fileSize) == ChainStatus::kHolds) return &chains[i];
  }
  if (found != nullptr) return found;
  for (std::size_t i = kRdwChains; i < kChains; ++i) {
    if (StatusOf(chains[i], counts, fileSize) == ChainStatus::kBreaks &&
        (found == nullptr || chains[i].end > found->end)) {
      found = &chains[i];
    }
  }
  return found;
}

namespace {

// The chain's counts and lengths, its break, its layout and the 0x1A in its data.
void TakeChain(const Chain& chain, const Histogram& counts, ProbeResult& result) {
  result.blocks = chain.cutter.blocks();
  result.records = chain.records;
  result.recordsFitting = chain.fitting;
  result.spannedRecords = chain.spanned;
  result.shortestRecord = chain.records > 0 ? chain.shortest : 0;
  result.longestRecord = chain.longest;
  result.largestBlock = chain.largestBlock;
  if (!chain.live) {
    result.fault = chain.cutter.fault();
    result.holdsAgain = chain.holdsAgain;
  }
  result.lreclNeeded = chain.longest;
  switch (chain.layout) {
    case DescriptorLayout::kRecords:
      result.layout = ProbeLayout::kRecords;
      result.recordWord = chain.word;
      break;
    case DescriptorLayout::kBlocks:
      result.layout = ProbeLayout::kBlocks;
      result.blksizeNeeded = chain.largestBlock;
      break;
    case DescriptorLayout::kSpanned:
      result.layout = ProbeLayout::kSpanned;
      result.blksizeNeeded = chain.largestBlock;
      break;
  }
  // The records' data (descriptor words left out) hold a 0x1A: the fixed-offset modes end there.
  const std::uint64_t marks = counts[kEndOfFileMark];
  result.marks = static_cast<std::int64_t>(marks - chain.descriptorBytes[kEndOfFileMark]);
}

// The block size the fixed reads take for a chain of records of one length, or 0 when its blocks
// are not of one size that they can read.
std::int64_t DescribedBlockSize(const Chain& chain, bool cut) {
  const std::int64_t length = chain.longest;
  if (chain.layout == DescriptorLayout::kRecords) return length;
  if (chain.evenBlocks && chain.perBlock >= 2 &&
      chain.perBlock * length + kPrefixLength <= kLargestBlock &&
      (!cut || chain.lastBlockRecords == chain.perBlock)) {
    return chain.perBlock * length + kPrefixLength;
  }
  return 0;
}

// The chain read at fixed offsets, as /VL or /VB, and with /PARTIAL what the cut leaves.
void TakeDescribed(const Chain& chain, std::int64_t blksize, bool cut, ProbeResult& result) {
  const std::int64_t length = chain.longest;
  const bool records = chain.layout == DescriptorLayout::kRecords;
  result.layout = records ? ProbeLayout::kDescribedVl : ProbeLayout::kDescribedVb;
  result.lrecl = length;
  if (!records) {
    result.recordsPerBlock = chain.perBlock;
    result.blksize = blksize;
    result.blksizeNeeded = blksize;
  }
  // A 0x1A in their data would end text input: /BINARY makes it data, as EBCDIC's code page does.
  result.markKeepsDescriptors = result.marks > 0;
  result.binary = result.marks > 0 && result.characterSet != CharacterSet::kEbcdic;
  if (cut) {
    const BlockLayout layout{length, true, !records};
    const ShortBlock rest = ShortBlockOf(layout, result.fileSize - chain.cutter.fault().offset);
    result.partial = true;
    result.restRecords = rest.records;
    result.lastRecordBytes = rest.lastBytes;
    result.lastRecordWhole = rest.lastWhole || rest.records == 0;
  }
}

}  // namespace

void Describe(const Chain& chain, const Histogram& counts, ProbeResult& result) {
  const bool holds = chain.live;
  TakeChain(chain, counts, result);
  // The other forms are read by their word alone, whatever the lengths of their records.
  if (chain.otherForm()) return;
  // Spanned records are no records at fixed offsets: /VB would cut each segment as a record of
  // its own, and a block's segment count says nothing of how many records it holds.
  if (chain.layout == DescriptorLayout::kSpanned) return;

  // Records of one length are what /VL and /VB cut at fixed offsets; with one record a block /VB
  // would keep each RDW in its line, and the fixed reads take blocks of at most 32,767 bytes.
  // A chain whose last block or record the end of the file cut is read so too, with /PARTIAL:
  // the records of the cut block, and what there is of the cut record, become lines, which the
  // descriptor modes would drop with the block.
  const DescriptorFault& fault = chain.cutter.fault();
  const bool cut =
      !holds && fault.problem == DescriptorProblem::kPastEndOfFile && !fault.isSegment;
  const bool oneLength = (holds || cut) && chain.records > 0 &&
                         chain.shortest == chain.longest && chain.longest <= kLargestBlock;
  if (!oneLength) return;
  const std::int64_t blksize = DescribedBlockSize(chain, cut);
  // Cut, the blocks before the cut must lie at multiples of the block size.
  if (blksize == 0 || (cut && fault.offset % blksize != 0)) return;
  TakeDescribed(chain, blksize, cut, result);
}

}  // namespace debloker
