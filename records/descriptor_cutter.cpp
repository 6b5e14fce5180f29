// SPDX-License-Identifier: Apache-2.0
#include "records/descriptor_cutter.h"

#include <algorithm>
#include <limits>

#include "platform/text.h"

namespace debloker {

namespace {

using Word = std::array<std::uint8_t, 4>;

constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();

// The bytes of a descriptor that exist, zeros after them.
Word WordAt(const std::uint8_t* at, std::int64_t count) {
  Word word{};
  for (std::int64_t i = 0; i < count && i < 4; ++i) word[static_cast<std::size_t>(i)] = at[i];
  return word;
}

// A fault found in a descriptor of which only `existing` bytes lie in the file (fewer than 4
// when its end cut the word) keeps that count, for the message to show those alone.
std::optional<DescriptorFault> WithExisting(std::optional<DescriptorFault> fault,
                                            std::int64_t existing) {
  if (fault) fault->existing = std::clamp<std::int64_t>(existing, 0, 4);
  return fault;
}

DescriptorFault Fault(std::int64_t offset, const Word& bytes, DescriptorProblem problem,
                      std::int64_t length, std::int64_t limit) {
  DescriptorFault fault;
  fault.offset = offset;
  fault.bytes = bytes;
  fault.problem = problem;
  fault.length = length;
  fault.limit = limit;
  return fault;
}

// The fault a check found in the word `bytes` at `offset`, or nullopt when it found none.
std::optional<DescriptorFault> FaultOf(std::int64_t offset, const Word& bytes,
                                       const WordVerdict& verdict) {
  if (verdict.good()) return std::nullopt;
  return Fault(offset, bytes, verdict.problem, verdict.length, verdict.limit);
}

std::optional<DescriptorFault> BlockFault(std::int64_t offset, const Word& bytes,
                                          const detail::DescriptorBounds& bounds,
                                          std::int64_t fileRest) {
  std::optional<DescriptorFault> fault =
      FaultOf(offset, bytes, CheckBlockWord(bytes.data(), bounds, fileRest));
  if (fault) fault->isBlock = true;
  return fault;
}

// A record word of the form; `room` is the bytes left in its block, or in the file when there
// are no blocks.
std::optional<DescriptorFault> RecordFault(std::int64_t offset, const Word& bytes,
                                           const detail::DescriptorBounds& bounds,
                                           std::int64_t room, bool inBlock,
                                           RecordWord word = RecordWord::kRdw) {
  const DescriptorProblem pastRoom =
      inBlock ? DescriptorProblem::kPastBlock : DescriptorProblem::kPastEndOfFile;
  std::optional<DescriptorFault> fault = FaultOf(
      offset, bytes, CheckRecordWord(word, bytes.data(), bounds.record, room, pastRoom));
  if (fault) fault->word = word;
  return fault;
}

std::optional<DescriptorFault> SegmentFault(std::int64_t offset, const Word& bytes,
                                            const detail::DescriptorBounds& bounds, bool open,
                                            std::int64_t joinedData, std::int64_t blockLeft) {
  std::optional<DescriptorFault> fault = FaultOf(
      offset, bytes,
      CheckSegmentWord(bytes.data(), bounds.joinedRecord, open, joinedData, blockLeft));
  if (fault) fault->isSegment = true;
  return fault;
}

std::string Problem(const DescriptorFault& fault) {
  const char* const unit = fault.isBlock ? "block" : fault.isSegment ? "segment" : "record";
  switch (fault.problem) {
    case DescriptorProblem::kTooShort:
      return "length " + GroupedNumber(fault.length) + " is below " + GroupedNumber(fault.limit);
    case DescriptorProblem::kTooLong: {
      // A limit of 32,760 is the descriptor's own unless the BDW is extended, which only
      // BLKSIZE bounds; a segment's length differs from the one it gave when the joined record
      // broke LRECL.
      const std::string length = "length " + GroupedNumber(fault.length) + " is above ";
      if (fault.isBlock) {
        const bool extended = (fault.bytes[0] & 0x80) != 0;
        if (!extended && fault.limit == kLongestShortDescriptor) return length + "32,760";
        return length + "BLKSIZE " + GroupedNumber(fault.limit);
      }
      if (fault.isSegment && fault.length != ShortLength(fault.bytes.data())) {
        return "record " + length + "LRECL " + GroupedNumber(fault.limit);
      }
      if (!fault.isSegment && CountsDataAlone(fault.word)) {
        // The word gave the data's length; the bound counts the word too.
        const std::string record =
            "record length " + GroupedNumber(fault.length) + " (header included) is above ";
        if (fault.limit == kLongestShortDescriptor) return record + "32,760";
        return record + "LRECL " + GroupedNumber(fault.limit);
      }
      if (fault.limit == kLongestShortDescriptor) return length + "32,760";
      return length + "LRECL " + GroupedNumber(fault.limit);
    }
    case DescriptorProblem::kPastBlock:
      if (fault.length == 0) {
        return "only " + std::to_string(fault.limit) + (fault.limit == 1 ? " byte" : " bytes") +
               " left in its block";
      }
      return std::string(unit) + " runs past its block";
    case DescriptorProblem::kPastEndOfFile:
      return std::string(fault.isSegment ? "record" : unit) + " runs past end of file";
    case DescriptorProblem::kNotZero:
      if (fault.isSegment) return "byte 3 must be zero";
      if (!fault.isBlock && fault.word == RecordWord::kDataLittleEndian) {
        return "bytes 0 and 1 must be zero";
      }
      return "bytes 2 and 3 must be zero";
    case DescriptorProblem::kSegmentOrder:
      if (fault.bytes[2] > kMiddleSegment) {
        return "bad segment code " + std::to_string(fault.bytes[2]);
      }
      return "segment code " + std::to_string(fault.bytes[2]) + " out of order";
    case DescriptorProblem::kSpannedWithoutVbs:
      return "spanned segment, use /VBS";
    case DescriptorProblem::kNone:
      break;
  }
  return "unknown fault";
}

}  // namespace

namespace detail {

DescriptorBounds BoundsOf(const DescriptorLimits& limits) {
  DescriptorBounds bounds;
  const bool lrecl = limits.longestRecord > 0;
  const bool blksize = limits.longestBlock > 0;
  bounds.record = lrecl && limits.longestRecord < kLongestShortDescriptor
                      ? limits.longestRecord
                      : kLongestShortDescriptor;
  bounds.joinedRecord = lrecl ? limits.longestRecord : kNoBound;
  bounds.shortBlock = blksize && limits.longestBlock < kLongestShortDescriptor
                          ? limits.longestBlock
                          : kLongestShortDescriptor;
  bounds.extendedBlock = blksize ? limits.longestBlock : kNoBound;
  return bounds;
}

}  // namespace detail

std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!hex.empty()) hex += ' ';
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

std::string FaultBytes(const DescriptorFault& fault) {
  const bool recordWord = !fault.isBlock && !fault.isSegment;
  const std::int64_t own = recordWord ? HeaderLength(fault.word) : kPrefixLength;
  const auto shown = static_cast<std::size_t>(std::clamp<std::int64_t>(fault.existing, 0, own));
  return HexBytes(std::string_view(reinterpret_cast<const char*>(fault.bytes.data()), shown));
}

std::string FaultMessage(const DescriptorFault& fault) {
  const char* const name = fault.isBlock ? "BDW" : fault.isSegment ? "segment" : "RDW";
  return std::string("Bad ") + name + " at byte " + GroupedNumber(fault.offset) + " (" +
         FaultBytes(fault) + "): " + Problem(fault);
}

DescriptorCutter::DescriptorCutter(DescriptorLayout layout, DescriptorLimits limits,
                                   std::int64_t fileSize, RecordWord word)
    : layout_(layout),
      // The forms are for records alone; blocks always hold mainframe RDWs.
      word_(layout == DescriptorLayout::kRecords ? word : RecordWord::kRdw),
      bounds_(detail::BoundsOf(limits)),
      fileSize_(fileSize < 0 ? 0 : fileSize) {}

// The cutting loops tell a bad descriptor by the checks of descriptor_checks.h; these make the
// same checks again, off the hot path, over a copy of the word's bytes (zeros after those the
// file has), to record the fault with its place and bytes.

bool DescriptorCutter::Fail(const std::optional<DescriptorFault>& fault) {
  if (fault) fault_ = *fault;
  faulted_ = true;
  return false;
}

bool DescriptorCutter::FailBlock(const std::uint8_t* at, std::int64_t count) {
  return Fail(WithExisting(
      BlockFault(consumed_, WordAt(at, count), bounds_, fileSize_ - consumed_), count));
}

bool DescriptorCutter::FailRecord(const std::uint8_t* at, std::int64_t count, std::int64_t room) {
  const std::int64_t existing = std::min(count, HeaderLength(word_));
  return Fail(WithExisting(RecordFault(consumed_, WordAt(at, existing), bounds_, room,
                                       layout_ != DescriptorLayout::kRecords, word_),
                           existing));
}

bool DescriptorCutter::FailSegment(const std::uint8_t* at) {
  return Fail(SegmentFault(consumed_, WordAt(at, kPrefixLength), bounds_, open_, joinedData_,
                           blockLeft_));
}

bool DescriptorCutter::FailLeftover(const std::uint8_t* at) {
  DescriptorFault fault =
      Fault(consumed_, WordAt(at, blockLeft_), DescriptorProblem::kPastBlock, 0, blockLeft_);
  fault.isSegment = layout_ == DescriptorLayout::kSpanned;
  // Bytes left over in the last block, at the end of the file, are all the file has there.
  fault.existing = std::min<std::int64_t>(kPrefixLength, fileSize_ - consumed_);
  return Fail(fault);
}

bool DescriptorCutter::FailOpenAtEnd() {
  DescriptorFault fault = Fault(lastSegmentOffset_, lastSegmentBytes_,
                                DescriptorProblem::kPastEndOfFile,
                                joinedData_ + kPrefixLength, 0);
  fault.isSegment = true;
  return Fail(fault);
}

std::optional<DescriptorFault> CheckStart(std::string_view head, DescriptorLayout layout,
                                          DescriptorLimits limits, std::int64_t fileSize,
                                          RecordWord word) {
  if (fileSize <= 0) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(head.data());
  const auto size = static_cast<std::int64_t>(head.size());
  const detail::DescriptorBounds bounds = detail::BoundsOf(limits);
  const Word first = WordAt(bytes, size);
  if (layout == DescriptorLayout::kRecords) {
    const std::int64_t existing = std::min(size, HeaderLength(word));
    return WithExisting(RecordFault(0, WordAt(bytes, existing), bounds, fileSize, false, word),
                        existing);
  }
  if (auto fault = BlockFault(0, first, bounds, fileSize)) return WithExisting(fault, size);
  // The block holds at least 8 bytes, so its first record descriptor lies whole in the file.
  const std::int64_t blockLength = (first[0] & 0x80) != 0 ? ExtendedLength(first.data())
                                                           : ShortLength(first.data());
  const Word record =
      size > kPrefixLength ? WordAt(bytes + kPrefixLength, size - 4) : Word{};
  const std::int64_t blockLeft = blockLength - kPrefixLength;
  if (layout == DescriptorLayout::kBlocks) {
    return RecordFault(kPrefixLength, record, bounds, blockLeft, true);
  }
  return SegmentFault(kPrefixLength, record, bounds, false, 0, blockLeft);
}

// ---- Going on after a fault.

bool DescriptorCutter::HoldsFrom(const std::uint8_t* at, std::int64_t from) const {
  const std::int64_t reach = from + kResyncReach;
  std::int64_t pos = from;
  if (layout_ == DescriptorLayout::kRecords) {
    const std::int64_t header = HeaderLength(word_);
    for (std::int64_t count = 0;; ++count) {
      if (pos == fileSize_ || count == kSureRecords || pos >= reach) return true;
      const std::int64_t room = fileSize_ - pos;
      if (room < header) return false;
      const WordVerdict record = CheckRecordWord(word_, at + (pos - from), bounds_.record, room,
                                                 DescriptorProblem::kPastEndOfFile);
      if (!record.good()) return false;
      pos += record.length;
    }
  }
  // Blocks: every descriptor in turn, each block's records filling it; a spanned chain starts
  // outside a spanned record, as the one the fault broke is dropped.
  std::int64_t blocks = 0;
  std::int64_t blockLeft = 0;
  bool open = false;
  std::int64_t joined = 0;
  for (;;) {
    if (blockLeft == 0) {
      if (pos == fileSize_) return !open;
      if (blocks == kSureBlocks) return true;
    }
    if (pos >= reach) return true;
    const std::int64_t room = fileSize_ - pos;
    const std::uint8_t* here = at + (pos - from);
    if (blockLeft == 0) {
      if (room < kPrefixLength) return false;
      const WordVerdict block = CheckBlockWord(here, bounds_, room);
      if (!block.good()) return false;
      blockLeft = block.length - kPrefixLength;
      pos += kPrefixLength;
      ++blocks;
      continue;
    }
    if (blockLeft < kPrefixLength) return false;
    const WordVerdict unit =
        layout_ == DescriptorLayout::kBlocks
            ? CheckRecordWord<RecordWord::kRdw>(here, bounds_.record, blockLeft,
                                                DescriptorProblem::kPastBlock)
            : CheckSegmentWord(here, bounds_.joinedRecord, open, joined, blockLeft);
    if (!unit.good()) return false;
    if (layout_ == DescriptorLayout::kSpanned) {
      open = LeavesRecordOpen(here[2]);
      joined = open ? joined + unit.length - kPrefixLength : 0;
    }
    pos += unit.length;
    blockLeft -= unit.length;
  }
}

DescriptorCutter::Resumption DescriptorCutter::Resume(std::string_view window) {
  if (!faulted_) return Resumption::kResumed;
  // The window begins at consumed(); the first search begins after the bad descriptor, outside
  // any block or spanned record.
  std::int64_t first = consumed_;
  if (!skipping_) {
    skipping_ = true;
    skipFrom_ = consumed_;
    open_ = false;
    joinedData_ = 0;
    blockLeft_ = 0;
    ++first;
  }
  const auto rest = static_cast<std::size_t>(fileSize_ - consumed_);
  if (window.size() > rest) window = window.substr(0, rest);
  const auto* base = reinterpret_cast<const std::uint8_t*>(window.data());
  const std::int64_t start = consumed_;
  const std::int64_t windowEnd = start + static_cast<std::int64_t>(window.size());
  for (std::int64_t at = first; at < fileSize_; ++at) {
    // A place is judged only with all the bytes it may need in the window.
    if (std::min(fileSize_, at + kResyncReach + kPrefixLength) > windowEnd) {
      consumed_ = at;
      return Resumption::kNeedMore;
    }
    if (!HoldsFrom(base + (at - start), at)) continue;
    DescriptorSkip skip;
    skip.offset = skipFrom_;
    skip.length = at - skipFrom_;
    skip.fault = fault_;
    ++skips_;
    skippedBytes_ += skip.length;
    if (firstSkips_.size() < kSkipsKept) firstSkips_.push_back(skip);
    consumed_ = at;
    skipping_ = false;
    faulted_ = false;
    return Resumption::kResumed;
  }
  return Resumption::kNowhere;
}

std::optional<DescriptorLayout> BlockedLayoutOf(std::string_view head, RecordWord word,
                                                std::int64_t fileSize) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(head.data());
  const auto size = static_cast<std::int64_t>(head.size());
  const std::int64_t header = HeaderLength(word);
  if (size < header) return std::nullopt;
  const std::int64_t length = RecordLengthOf(word, bytes);
  if (length <= header || length > size) return std::nullopt;
  // The first record's data, walked as segment descriptors in their order: codes all 0 are RDWs.
  // A spanned record may go on past it, into the next block.
  std::int64_t pos = header;
  bool open = false;
  bool spanned = false;
  while (pos < length) {
    if (length - pos < kPrefixLength) return std::nullopt;
    // The descriptor's own rules alone: the bounds of a file read so are not yet known.
    const std::uint8_t* inner = bytes + pos;
    const std::int64_t innerLength = ShortLength(inner);
    if (SegmentWordForm(inner, open) != DescriptorProblem::kNone || innerLength > length - pos) {
      return std::nullopt;
    }
    spanned = spanned || inner[2] != kWholeRecord;
    open = LeavesRecordOpen(inner[2]);
    pos += innerLength;
  }
  // The head read as such blocks: a cutter that meets no fault in it, its records given to no
  // one. Plain blocks are tried first, as they always were; spanned blocks when they fail.
  struct Nowhere {
    void Record(std::string_view) {}
    void Part(std::string_view) {}
    void LastPart(std::string_view) {}
  } nowhere;
  if (!spanned) {
    DescriptorCutter blocks(DescriptorLayout::kBlocks, {}, fileSize);
    if (blocks.Cut(head, nowhere)) return DescriptorLayout::kBlocks;
  }
  DescriptorCutter segments(DescriptorLayout::kSpanned, {}, fileSize);
  if (segments.Cut(head, nowhere)) return DescriptorLayout::kSpanned;
  return std::nullopt;
}

}  // namespace debloker
