#include "records/descriptor_cutter.h"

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
// (the bytes left in the block, or in the file when there are no blocks).
std::optional<DescriptorFault> CheckRecordWord(std::int64_t offset, const Word& bytes,
                                               const detail::DescriptorBounds& bounds,
                                               std::int64_t room, bool inBlock) {
  const std::int64_t length = ShortLength(bytes.data());
  if (bytes[3] == 0 && bytes[2] >= kFirstSegment && bytes[2] <= kMiddleSegment) {
    return Fault(offset, bytes, DescriptorProblem::kSpannedWithoutVbs, length, 0);
  }
  if ((bytes[2] | bytes[3]) != 0) {
    return Fault(offset, bytes, DescriptorProblem::kNotZero, length, 0);
  }
  if (length < kShortestRecord) {
    return Fault(offset, bytes, DescriptorProblem::kTooShort, length, kShortestRecord);
  }
  if (length > bounds.record) {
    return Fault(offset, bytes, DescriptorProblem::kTooLong, length, bounds.record);
  }
  if (length > room) {
    return Fault(offset, bytes,
                 inBlock ? DescriptorProblem::kPastBlock : DescriptorProblem::kPastEndOfFile,
                 length, room);
  }
  return std::nullopt;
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
      return fault.isSegment ? "byte 3 must be zero" : "bytes 2 and 3 must be zero";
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

std::string FaultMessage(const DescriptorFault& fault) {
  const char* const name = fault.isBlock ? "BDW" : fault.isSegment ? "segment" : "RDW";
  const std::string_view bytes(reinterpret_cast<const char*>(fault.bytes.data()),
                               fault.bytes.size());
  return std::string("Bad ") + name + " at byte " + GroupedNumber(fault.offset) + " (" +
         HexBytes(bytes) + "): " + Problem(fault);
}

DescriptorCutter::DescriptorCutter(DescriptorLayout layout, DescriptorLimits limits,
                                   std::int64_t fileSize)
    : layout_(layout), bounds_(detail::BoundsOf(limits)), fileSize_(fileSize < 0 ? 0 : fileSize) {}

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
  return Fail(CheckBlockWord(consumed_, WordAt(at, count), bounds_, fileSize_ - consumed_));
}

bool DescriptorCutter::FailRecord(const std::uint8_t* at, std::int64_t count, std::int64_t room) {
  return Fail(CheckRecordWord(consumed_, WordAt(at, count), bounds_, room,
                              layout_ != DescriptorLayout::kRecords));
}

bool DescriptorCutter::FailSegment(const std::uint8_t* at) {
  return Fail(CheckSegmentWord(consumed_, WordAt(at, kPrefixLength), bounds_, open_,
                               joinedData_, blockLeft_));
}

bool DescriptorCutter::FailLeftover(const std::uint8_t* at) {
  DescriptorFault fault =
      Fault(consumed_, WordAt(at, blockLeft_), DescriptorProblem::kPastBlock, 0, blockLeft_);
  fault.isSegment = layout_ == DescriptorLayout::kSpanned;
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
                                          DescriptorLimits limits, std::int64_t fileSize) {
  if (fileSize <= 0) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(head.data());
  const auto size = static_cast<std::int64_t>(head.size());
  const detail::DescriptorBounds bounds = detail::BoundsOf(limits);
  const Word first = WordAt(bytes, size);
  if (layout == DescriptorLayout::kRecords) {
    return CheckRecordWord(0, first, bounds, fileSize, false);
  }
  if (auto fault = CheckBlockWord(0, first, bounds, fileSize)) return fault;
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

}  // namespace debloker
