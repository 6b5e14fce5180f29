#include "records/descriptor_cutter.h"

#include <algorithm>
#include <limits>

#include "platform/text.h"

namespace debloker {

namespace {

using Word = std::array<std::uint8_t, 4>;

constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();
// Segment codes (0 is a whole record): the first, the last and a middle segment of a spanned one.
constexpr unsigned kFirstSegment = 1;
constexpr unsigned kLastSegment = 2;
constexpr unsigned kMiddleSegment = 3;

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

// The BDW checks in their order: zero bytes, least length, limit, end of file.
std::optional<DescriptorFault> CheckBlockWord(std::int64_t offset, const Word& bytes,
                                              const detail::DescriptorBounds& bounds,
                                              std::int64_t fileRest) {
  std::optional<DescriptorFault> fault;
  const bool extended = (bytes[0] & 0x80) != 0;
  const std::int64_t length =
      extended ? ExtendedLength(bytes.data()) : ShortLength(bytes.data());
  const std::int64_t limit = extended ? bounds.extendedBlock : bounds.shortBlock;
  if (!extended && (bytes[2] | bytes[3]) != 0) {
    fault = Fault(offset, bytes, DescriptorProblem::kNotZero, length, 0);
  } else if (length < kShortestBlock) {
    fault = Fault(offset, bytes, DescriptorProblem::kTooShort, length, kShortestBlock);
  } else if (length > limit) {
    fault = Fault(offset, bytes, DescriptorProblem::kTooLong, length, limit);
  } else if (length > fileRest) {
    fault = Fault(offset, bytes, DescriptorProblem::kPastEndOfFile, length, fileRest);
  }
  if (fault) fault->isBlock = true;
  return fault;
}

// The RDW checks of an unspanned file in their order: zero bytes, least length, limit, then room
// (the bytes left in the block, or in the file when there are no blocks). Only a mainframe RDW
// can be a segment descriptor, and only the forms with two zero bytes have them to check: bytes
// 2 and 3, or for DATALE bytes 0 and 1.
std::optional<DescriptorFault> CheckRecordWord(std::int64_t offset, const Word& bytes,
                                               const detail::DescriptorBounds& bounds,
                                               std::int64_t room, bool inBlock,
                                               RecordWord word = RecordWord::kRdw) {
  std::optional<DescriptorFault> fault;
  const std::int64_t length = RecordLengthOf(word, bytes.data());
  const bool zeroBytes = word == RecordWord::kRdw || word == RecordWord::kRdwLittleEndian ||
                         word == RecordWord::kDataLength;
  const bool zeroFirst = word == RecordWord::kDataLittleEndian;
  if (word == RecordWord::kRdw && bytes[3] == 0 && bytes[2] >= kFirstSegment &&
      bytes[2] <= kMiddleSegment) {
    fault = Fault(offset, bytes, DescriptorProblem::kSpannedWithoutVbs, length, 0);
  } else if ((zeroBytes && (bytes[2] | bytes[3]) != 0) ||
             (zeroFirst && (bytes[0] | bytes[1]) != 0)) {
    fault = Fault(offset, bytes, DescriptorProblem::kNotZero, length, 0);
  } else if (length < kShortestRecord && !CountsDataAlone(word)) {
    fault = Fault(offset, bytes, DescriptorProblem::kTooShort, length, kShortestRecord);
  } else if (length > bounds.record) {
    fault = Fault(offset, bytes, DescriptorProblem::kTooLong, length, bounds.record);
  } else if (length > room) {
    fault = Fault(offset, bytes,
                  inBlock ? DescriptorProblem::kPastBlock : DescriptorProblem::kPastEndOfFile,
                  length, room);
  }
  if (fault) fault->word = word;
  return fault;
}

// The segment descriptor checks in their order: zero byte, code and its order, least length,
// the joined record's limit, the descriptor's own limit, room in the block.
std::optional<DescriptorFault> CheckSegmentWord(std::int64_t offset, const Word& bytes,
                                                const detail::DescriptorBounds& bounds,
                                                bool open, std::int64_t joinedData,
                                                std::int64_t blockLeft) {
  std::optional<DescriptorFault> fault;
  const std::int64_t length = ShortLength(bytes.data());
  const unsigned code = bytes[2];
  const bool continues = code == kMiddleSegment || code == kLastSegment;
  const std::int64_t joined = open ? joinedData + length : length;
  if (bytes[3] != 0) {
    fault = Fault(offset, bytes, DescriptorProblem::kNotZero, length, 0);
  } else if (code > kMiddleSegment || continues != open) {
    fault = Fault(offset, bytes, DescriptorProblem::kSegmentOrder, length, 0);
  } else if (length < kShortestRecord) {
    fault = Fault(offset, bytes, DescriptorProblem::kTooShort, length, kShortestRecord);
  } else if (joined > bounds.joinedRecord) {
    fault = Fault(offset, bytes, DescriptorProblem::kTooLong, joined, bounds.joinedRecord);
  } else if (length > kLongestShortDescriptor) {
    fault = Fault(offset, bytes, DescriptorProblem::kTooLong, length, kLongestShortDescriptor);
  } else if (length > blockLeft) {
    fault = Fault(offset, bytes, DescriptorProblem::kPastBlock, length, blockLeft);
  }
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

std::int64_t RecordLengthOf(RecordWord word, const std::uint8_t* at) {
  switch (word) {
    case RecordWord::kRdw:
      return detail::RecordLength<RecordWord::kRdw>(at);
    case RecordWord::kRdwLittleEndian:
      return detail::RecordLength<RecordWord::kRdwLittleEndian>(at);
    case RecordWord::kDataLength:
      return detail::RecordLength<RecordWord::kDataLength>(at);
    case RecordWord::kBigEndian4:
      return detail::RecordLength<RecordWord::kBigEndian4>(at);
    case RecordWord::kLittleEndian4:
      return detail::RecordLength<RecordWord::kLittleEndian4>(at);
    case RecordWord::kBigEndian2:
      return detail::RecordLength<RecordWord::kBigEndian2>(at);
    case RecordWord::kDataLittleEndian:
      return detail::RecordLength<RecordWord::kDataLittleEndian>(at);
  }
  return 0;
}

DescriptorCutter::DescriptorCutter(DescriptorLayout layout, DescriptorLimits limits,
                                   std::int64_t fileSize, RecordWord word)
    : layout_(layout),
      // The forms are for records alone; blocks always hold mainframe RDWs.
      word_(layout == DescriptorLayout::kRecords ? word : RecordWord::kRdw),
      bounds_(detail::BoundsOf(limits)),
      fileSize_(fileSize < 0 ? 0 : fileSize) {}

// The fast checks in the cutting loops only tell that a descriptor breaks some rule; these say
// which one, off the hot path. The loops keep each rule folded into one condition for speed;
// both test the same rules, and the Faults table of the tests has a row for every rule in every
// loop, so a check here always finds the fault the loop stopped at.

bool DescriptorCutter::Fail(const std::optional<DescriptorFault>& fault) {
  if (fault) fault_ = *fault;
  faulted_ = true;
  return false;
}

bool DescriptorCutter::FailBlock(const std::uint8_t* at, std::int64_t count) {
  return Fail(WithExisting(
      CheckBlockWord(consumed_, WordAt(at, count), bounds_, fileSize_ - consumed_), count));
}

bool DescriptorCutter::FailRecord(const std::uint8_t* at, std::int64_t count, std::int64_t room) {
  const std::int64_t existing = std::min(count, HeaderLength(word_));
  return Fail(WithExisting(CheckRecordWord(consumed_, WordAt(at, existing), bounds_, room,
                                           layout_ != DescriptorLayout::kRecords, word_),
                           existing));
}

bool DescriptorCutter::FailSegment(const std::uint8_t* at) {
  return Fail(CheckSegmentWord(consumed_, WordAt(at, kPrefixLength), bounds_, open_,
                               joinedData_, blockLeft_));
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
    return WithExisting(
        CheckRecordWord(0, WordAt(bytes, existing), bounds, fileSize, false, word), existing);
  }
  if (auto fault = CheckBlockWord(0, first, bounds, fileSize)) return WithExisting(fault, size);
  // The block holds at least 8 bytes, so its first record descriptor lies whole in the file.
  const std::int64_t blockLength = (first[0] & 0x80) != 0 ? ExtendedLength(first.data())
                                                           : ShortLength(first.data());
  const Word record =
      size > kPrefixLength ? WordAt(bytes + kPrefixLength, size - 4) : Word{};
  const std::int64_t blockLeft = blockLength - kPrefixLength;
  if (layout == DescriptorLayout::kBlocks) {
    return CheckRecordWord(kPrefixLength, record, bounds, blockLeft, true);
  }
  return CheckSegmentWord(kPrefixLength, record, bounds, false, 0, blockLeft);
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
      const std::uint8_t* word = at + (pos - from);
      if (room < header ||
          CheckRecordWord(pos, WordAt(word, header), bounds_, room, false, word_)) {
        return false;
      }
      pos += RecordLengthOf(word_, word);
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
      const Word word = WordAt(here, kPrefixLength);
      if (CheckBlockWord(pos, word, bounds_, room)) return false;
      const std::int64_t length =
          (word[0] & 0x80) != 0 ? ExtendedLength(word.data()) : ShortLength(word.data());
      blockLeft = length - kPrefixLength;
      pos += kPrefixLength;
      ++blocks;
      continue;
    }
    if (blockLeft < kPrefixLength) return false;
    const Word word = WordAt(here, kPrefixLength);
    const std::int64_t length = ShortLength(word.data());
    if (layout_ == DescriptorLayout::kBlocks) {
      if (CheckRecordWord(pos, word, bounds_, blockLeft, true)) return false;
    } else {
      if (CheckSegmentWord(pos, word, bounds_, open, joined, blockLeft)) return false;
      const unsigned code = word[2];
      open = code == kFirstSegment || code == kMiddleSegment;
      joined = open ? joined + length - kPrefixLength : 0;
    }
    pos += length;
    blockLeft -= length;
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
    const std::int64_t inner = ShortLength(bytes + pos);
    const unsigned code = bytes[pos + 2];
    const bool continues = code == kMiddleSegment || code == kLastSegment;
    if (bytes[pos + 3] != 0 || code > kMiddleSegment || continues != open ||
        inner < kShortestRecord || inner > length - pos) {
      return std::nullopt;
    }
    spanned = spanned || code != 0;
    open = code == kFirstSegment || code == kMiddleSegment;
    pos += inner;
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
