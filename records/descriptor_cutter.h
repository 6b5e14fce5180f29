// Cutting truly variable-length files into records by their descriptor words: four bytes before
// every record (and, in blocked files, before every block) that give its length. Bytes in,
// records out, no I/O: the conversion hands over windows of the file as it reads them, and a bad
// descriptor comes back as a value for the fatal-error report, never as an exception.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/record_format.h"
#include "records/descriptor_checks.h"

namespace debloker {

enum class DescriptorLayout {
  kRecords,  // a sequence of records, each led by its RDW
  kBlocks,   // blocks, each led by its BDW, holding RDW-led records that fill it exactly
  kSpanned,  // as kBlocks, but the record descriptors are segment descriptors (spanned records)
};

// The form's name after "/RDW=" ("DATA", "BE4", ...); empty for plain /RDW.
constexpr std::string_view RecordWordName(RecordWord word) {
  switch (word) {
    case RecordWord::kRdw: return "";
    case RecordWord::kRdwLittleEndian: return "LE";
    case RecordWord::kDataLength: return "DATA";
    case RecordWord::kBigEndian4: return "BE4";
    case RecordWord::kLittleEndian4: return "LE4";
    case RecordWord::kBigEndian2: return "BE2";
    case RecordWord::kDataLittleEndian: return "DATALE";
  }
  return "";
}

// The layout of records of the form as the screen names it: its switch and what leads them.
constexpr std::string_view RecordsLayoutName(RecordWord word) {
  switch (word) {
    case RecordWord::kRdw: return "/RDW, records led by RDWs";
    case RecordWord::kRdwLittleEndian: return "/RDW=LE, records led by RDWs, little-endian";
    case RecordWord::kDataLength: return "/RDW=DATA, records led by data length, BE, 2 zero bytes";
    case RecordWord::kBigEndian4: return "/RDW=BE4, records led by data length, 4 bytes BE";
    case RecordWord::kLittleEndian4: return "/RDW=LE4, records led by data length, 4 bytes LE";
    case RecordWord::kBigEndian2: return "/RDW=BE2, records led by data length, 2 bytes BE";
    case RecordWord::kDataLittleEndian:
      return "/RDW=DATALE, records led by 2 zero bytes, data length LE";
  }
  return "";
}

// The user's bounds; 0 means none given.
struct DescriptorLimits {
  std::int64_t longestRecord = 0;  // LRECL, RDW included; for kSpanned the joined record's
  std::int64_t longestBlock = 0;   // BLKSIZE, BDW included (also for extended BDWs)
};

struct DescriptorFault {
  std::int64_t offset = 0;              // the descriptor's offset from the start of the file
  // Its bytes (those that exist; zeros after the end, and after a 2-byte record word).
  std::array<std::uint8_t, 4> bytes{};
  // How many of them the file has: fewer than the word's own only when the end of the file cut
  // it, so that the message shows no zeros that are no bytes of the file.
  std::int64_t existing = 4;
  bool isBlock = false;                 // a BDW
  bool isSegment = false;               // a segment descriptor of a spanned file (else an RDW)
  DescriptorProblem problem{};
  // The length it gave (the joined length for a spanned record; the record's, its word included,
  // for a form that counts the data alone); 0 for bytes left over at the end of a block.
  std::int64_t length = 0;
  // The bound it broke: 4 or 8 for kTooShort; LRECL, BLKSIZE or 32,760 for kTooLong; the bytes
  // left in the block or the file for kPastBlock and kPastEndOfFile; 0 for the others and for a
  // spanned record left open at the end of the file.
  std::int64_t limit = 0;
  RecordWord word = RecordWord::kRdw;  // the record word's form, for a record of kRecords

  friend bool operator==(const DescriptorFault&, const DescriptorFault&) = default;
};

// A place where a run with /SKIP went on past a bad descriptor.
struct DescriptorSkip {
  std::int64_t offset = 0;  // where the bytes skipped begin: the bad descriptor
  std::int64_t length = 0;  // how many were skipped, up to where the descriptors hold again
  DescriptorFault fault;    // what was found there

  friend bool operator==(const DescriptorSkip&, const DescriptorSkip&) = default;
};

// The fault in one line for the fatal-error report, for instance
// "Bad RDW at byte 1,234 (00 02 00 00): length 2 is below 4" (a 2-byte record word shows two).
std::string FaultMessage(const DescriptorFault& fault);

// The fault's descriptor bytes as FaultMessage shows them: "00 02 00 00", two of a 2-byte word,
// and only those the file has of a word the end of the file cut ("00 02").
std::string FaultBytes(const DescriptorFault& fault);

// Bytes as two upper-case hexadecimal digits each, one blank between: "00 02 00 00".
std::string HexBytes(std::string_view bytes);

namespace detail {

// The bounds the checks apply for the user's limits.
DescriptorBounds BoundsOf(const DescriptorLimits& limits);

}  // namespace detail

class DescriptorCutter {
 public:
  // The most bytes Cut may need in its window to make progress: a descriptor, plus a BDW before
  // it, plus its record of at most 32,760 bytes.
  static constexpr std::size_t kLongestUnit = kLongestShortDescriptor + kPrefixLength;
  // The size of a file that is read to its end without a size known before (a stream); EndsAt
  // tells the size once the end has come.
  static constexpr std::int64_t kSizeUnknown = std::numeric_limits<std::int64_t>::max();

  // Going on after a fault is sure of a place when this many records (kRecords) or whole blocks
  // follow it unbroken, when the chain reaches the end of the file, or when it holds for
  // kResyncReach bytes, whichever comes first.
  static constexpr std::int64_t kSureRecords = 8;
  static constexpr std::int64_t kSureBlocks = 2;
  static constexpr std::int64_t kResyncReach = kLongestShortDescriptor;
  // The first places skipped that skips() keeps in full.
  static constexpr std::size_t kSkipsKept = 3;

  DescriptorCutter(DescriptorLayout layout, DescriptorLimits limits, std::int64_t fileSize,
                   RecordWord word = RecordWord::kRdw);

  // The file turned out to end at `size` bytes (at least consumed()): a stream has ended, or a
  // file was cut while it was read. The cuts after it check against that size.
  void EndsAt(std::int64_t size) { fileSize_ = size; }
  // The cutting starts at `offset`, where a record (kRecords) or a block starts outside any
  // spanned record, with `records` counted before it, as if the bytes before it had been cut:
  // for a piece of the file converted on its own, or the rest after such pieces. Only before the
  // first Cut.
  void StartAt(std::int64_t offset, std::int64_t records = 0) {
    consumed_ = offset;
    records_ = records;
  }

  // Cuts one range of the file (/RANGE=): from `start` (as StartAt, its records counted from 0)
  // up to the first place at or past `stop` where a record (kRecords), a block (kBlocks) or a
  // block outside any spanned record (kSpanned) starts, or the file's end. The windows then
  // begin at `start`; offsets stay those of the whole file. Only before the first Cut.
  void CutRange(std::int64_t start, std::int64_t stop) {
    StartAt(start);
    stop_ = stop;
  }

  // Cuts what it can of `window`, the file's bytes from offset consumed() on (bytes past the end
  // of the file are ignored). Gives out each record's data, descriptor words dropped, in file
  // order, as views into the window:
  //   sink.Record(std::string_view data)    a whole record (kSpanned: a segment with code 0);
  //   sink.Part(std::string_view data)      a first or middle segment of a spanned record;
  //   sink.LastPart(std::string_view data)  the last segment of a spanned record.
  // (The sink has all three whatever the layout, as the layout is chosen at run time.)
  // Stops when the window holds no further whole unit (a window of at least kLongestUnit bytes,
  // or all the rest of the file, always makes progress), at a fault, or at the end of the file.
  // A block of at most kLongestUnit bytes is started only once the window holds all of it, so
  // that a file that ends early (EndsAt) gives out no record of a block it does not hold whole.
  // Returns false at a fault: fault() tells it, and nothing of the faulty record was given out
  // (a spanned record already partly given out stays open, see inSpannedRecord). A window that
  // holds all the rest of the file is cut to the end or to a fault. Not to be called after a
  // fault.
  template <typename Sink>
  bool Cut(std::string_view window, Sink& sink);

  // Bytes of the file used so far (whole units only).
  std::int64_t consumed() const { return consumed_; }
  // consumed() == the file's size and no spanned record open.
  // With a range (CutRange): consumed() has reached the place where the range ends.
  bool finished() const {
    return (consumed_ == fileSize_ || (consumed_ >= stop_ && blockLeft_ == 0)) && !open_;
  }
  // Some segments of a spanned record have been given out, not yet its last.
  bool inSpannedRecord() const { return open_; }
  // The fault Cut met; meaningful once Cut has returned false.
  const DescriptorFault& fault() const { return fault_; }
  // Blocks started (BDWs accepted).
  std::int64_t blocks() const { return blocks_; }
  // Records given out: Record and LastPart calls.
  std::int64_t records() const { return records_; }

  // After Cut returned false: looks for the next place after the fault from which the chain of
  // descriptors holds again (see kSureRecords), in `window`, the file's bytes from consumed() on.
  // kResumed: consumed() is that place and Cut may go on; the bytes from the fault to it count
  // as one skip. kNeedMore: the bytes up to consumed() hold no such place; call again with a
  // window from there (one of at least kLongestUnit bytes, or the rest of the file, always gets
  // farther). kNowhere: no place in the rest of the file; fault() stays the fault. A spanned
  // record left open by the fault is dropped: its last segment will not come.
  enum class Resumption { kResumed, kNeedMore, kNowhere };
  Resumption Resume(std::string_view window);
  // The places skipped by Resume, the bytes skipped in all, and the first kSkipsKept places.
  std::int64_t skips() const { return skips_; }
  std::int64_t skippedBytes() const { return skippedBytes_; }
  const std::vector<DescriptorSkip>& firstSkips() const { return firstSkips_; }

 private:
  // Where a walk over blocks stands before its next descriptor: the descriptor word is in the
  // window, the window ends first, the file has ended, or a fault was met.
  enum class Step { kReady, kNeedMore, kEnd, kFault };

  template <RecordWord kWord, typename Sink>
  bool CutRecords(const std::uint8_t* at, std::int64_t left, Sink& sink);
  template <typename Sink>
  bool CutBlocks(const std::uint8_t* at, std::int64_t left, Sink& sink);
  template <typename Sink>
  bool CutSpanned(const std::uint8_t* at, std::int64_t left, Sink& sink);
  Step StartBlock(const std::uint8_t*& at, std::int64_t& left);
  Step NextInBlock(const std::uint8_t*& at, std::int64_t& left);

  // Each works out which rule the descriptor at consumed() breaks, in the order the checks are
  // made, records it as the fault and returns false. `count` is how many of its bytes exist.
  bool FailBlock(const std::uint8_t* at, std::int64_t count);
  bool FailRecord(const std::uint8_t* at, std::int64_t count, std::int64_t room);
  bool FailSegment(const std::uint8_t* at);
  bool FailLeftover(const std::uint8_t* at);
  bool FailOpenAtEnd();
  bool Fail(const std::optional<DescriptorFault>& fault);
  // Whether the chain holds from offset `from`, whose bytes begin at `at` (at least
  // kResyncReach + 4 of them, or all the rest of the file).
  bool HoldsFrom(const std::uint8_t* at, std::int64_t from) const;

  DescriptorLayout layout_;
  RecordWord word_;
  detail::DescriptorBounds bounds_;
  std::int64_t fileSize_;
  std::int64_t consumed_ = 0;
  std::int64_t stop_ = kSizeUnknown;  // CutRange's end
  std::int64_t blockLeft_ = 0;  // bytes of the current block after consumed(); 0 between blocks
  bool open_ = false;           // a spanned record awaits its last segment
  std::int64_t joinedData_ = 0;  // data bytes of the open spanned record so far
  std::int64_t lastSegmentOffset_ = 0;
  std::array<std::uint8_t, 4> lastSegmentBytes_{};
  bool faulted_ = false;
  DescriptorFault fault_;
  std::int64_t blocks_ = 0;
  std::int64_t records_ = 0;
  bool skipping_ = false;       // Resume has begun to look past the fault
  std::int64_t skipFrom_ = 0;   // the fault's place
  std::int64_t skips_ = 0;
  std::int64_t skippedBytes_ = 0;
  std::vector<DescriptorSkip> firstSkips_;
};

// The check the settings phase makes before the output is created: the first descriptor of the
// file and, with blocks, the first record descriptor inside the first block, from `head`, the
// file's first min(8, fileSize) bytes. Gives the fault the cutter would meet there, or nullopt
// when they are valid (an empty file is valid).
std::optional<DescriptorFault> CheckStart(std::string_view head, DescriptorLayout layout,
                                          DescriptorLimits limits, std::int64_t fileSize,
                                          RecordWord word = RecordWord::kRdw);

// Whether a file read as records by `word` is really blocks, and which: its first record lies in
// `head` (the file's first bytes, as many as the caller has, all the file's when it is shorter),
// its data is a chain of descriptors that fills it exactly, and `head` read as blocks of that
// layout holds to its end. kBlocks when the chain is of RDWs and the head reads as blocks of RDW
// records; else kSpanned when the chain is of segment descriptors in their order and the head
// reads as spanned blocks (a spanned record left open at the end of a head shorter than the
// file counts, one left open at the end of the file does not); nullopt otherwise. (Records that
// merely hold one record each, with plain ones after them, do not count.)
std::optional<DescriptorLayout> BlockedLayoutOf(std::string_view head, RecordWord word,
                                                std::int64_t fileSize);

// ---- The cutting loops. They live here so that the sink's calls inline into them.

template <typename Sink>
bool DescriptorCutter::Cut(std::string_view window, Sink& sink) {
  if (faulted_) return false;
  const auto rest = static_cast<std::size_t>(fileSize_ - consumed_);
  if (window.size() > rest) window = window.substr(0, rest);
  const auto* at = reinterpret_cast<const std::uint8_t*>(window.data());
  const auto left = static_cast<std::int64_t>(window.size());
  switch (layout_) {
    case DescriptorLayout::kRecords:
      // One loop for each form, so that the form costs nothing per record.
      return WithForm(word_, [&](auto form) {
        return CutRecords<decltype(form)::value>(at, left, sink);
      });
    case DescriptorLayout::kBlocks:
      return CutBlocks(at, left, sink);
    case DescriptorLayout::kSpanned:
      return CutSpanned(at, left, sink);
  }
  return true;
}

inline DescriptorCutter::Step DescriptorCutter::StartBlock(const std::uint8_t*& at,
                                                           std::int64_t& left) {
  const std::int64_t rest = fileSize_ - consumed_;
  // A range ends before the first block that starts at its end or past it outside a record.
  if (consumed_ >= stop_ && !open_) return Step::kEnd;
  if (left < kPrefixLength) {
    if (rest == 0) return Step::kEnd;
    // A BDW cut short by the window: more is to come unless the window is all the file has left.
    if (left < rest) return Step::kNeedMore;
    FailBlock(at, left);
    return Step::kFault;
  }
  const WordVerdict block = CheckBlockWord(at, bounds_, rest);
  if (!block.good()) {
    FailBlock(at, kPrefixLength);
    return Step::kFault;
  }
  const std::int64_t length = block.length;
  if (length > left && length <= static_cast<std::int64_t>(kLongestUnit)) return Step::kNeedMore;
  blockLeft_ = length - kPrefixLength;
  ++blocks_;
  consumed_ += kPrefixLength;
  at += kPrefixLength;
  left -= kPrefixLength;
  return Step::kReady;
}

// Starts a block where the last one ended; then the next descriptor word of the block must be
// in the window, and the block must have room for one.
inline DescriptorCutter::Step DescriptorCutter::NextInBlock(const std::uint8_t*& at,
                                                            std::int64_t& left) {
  if (blockLeft_ == 0) {
    const Step started = StartBlock(at, left);
    if (started != Step::kReady) return started;
  }
  if (blockLeft_ < kPrefixLength) {
    if (left < blockLeft_) return Step::kNeedMore;
    FailLeftover(at);
    return Step::kFault;
  }
  return left < kPrefixLength ? Step::kNeedMore : Step::kReady;
}

template <RecordWord kWord, typename Sink>
bool DescriptorCutter::CutRecords(const std::uint8_t* at, std::int64_t left, Sink& sink) {
  constexpr std::int64_t header = HeaderLength(kWord);
  // The counts live in locals while the loop runs: the sink writes through char pointers, which
  // may alias anything, so members would be stored and loaded again around every record.
  std::int64_t consumed = consumed_;
  std::int64_t records = records_;
  const std::int64_t longest = bounds_.record;
  const std::int64_t size = fileSize_;
  const std::int64_t stop = stop_;
  auto keep = [&] {
    consumed_ = consumed;
    records_ = records;
  };
  for (;;) {
    if (consumed >= stop) {
      keep();
      return true;
    }
    const std::int64_t rest = size - consumed;
    if (left < header) {
      keep();
      if (rest == 0 || left < rest) return true;
      return FailRecord(at, left, rest);
    }
    const WordVerdict record =
        CheckRecordWord<kWord>(at, longest, rest, DescriptorProblem::kPastEndOfFile);
    if (!record.good()) {
      keep();
      return FailRecord(at, header, rest);
    }
    const std::int64_t length = record.length;
    if (length > left) {
      keep();
      return true;
    }
    sink.Record(std::string_view(reinterpret_cast<const char*>(at) + header,
                                 static_cast<std::size_t>(length - header)));
    ++records;
    consumed += length;
    at += length;
    left -= length;
  }
}

template <typename Sink>
bool DescriptorCutter::CutBlocks(const std::uint8_t* at, std::int64_t left, Sink& sink) {
  for (;;) {
    switch (NextInBlock(at, left)) {
      case Step::kReady:
        break;
      case Step::kNeedMore:
      case Step::kEnd:
        return true;
      case Step::kFault:
        return false;
    }
    const WordVerdict record = CheckRecordWord<RecordWord::kRdw>(
        at, bounds_.record, blockLeft_, DescriptorProblem::kPastBlock);
    if (!record.good()) return FailRecord(at, kPrefixLength, blockLeft_);
    const std::int64_t length = record.length;
    if (length > left) return true;
    sink.Record(std::string_view(reinterpret_cast<const char*>(at) + kPrefixLength,
                                 static_cast<std::size_t>(length - kPrefixLength)));
    ++records_;
    consumed_ += length;
    blockLeft_ -= length;
    at += length;
    left -= length;
  }
}

template <typename Sink>
bool DescriptorCutter::CutSpanned(const std::uint8_t* at, std::int64_t left, Sink& sink) {
  for (;;) {
    switch (NextInBlock(at, left)) {
      case Step::kReady:
        break;
      case Step::kNeedMore:
        return true;
      case Step::kEnd:
        return open_ ? FailOpenAtEnd() : true;
      case Step::kFault:
        return false;
    }
    const WordVerdict segment =
        CheckSegmentWord(at, bounds_.joinedRecord, open_, joinedData_, blockLeft_);
    if (!segment.good()) return FailSegment(at);
    const std::int64_t length = segment.length;
    const unsigned code = at[2];
    if (length > left) return true;
    const std::string_view data(reinterpret_cast<const char*>(at) + kPrefixLength,
                                static_cast<std::size_t>(length - kPrefixLength));
    const std::int64_t dataLength = length - kPrefixLength;
    switch (code) {
      case kWholeRecord:
        sink.Record(data);
        ++records_;
        break;
      case kLastSegment:
        sink.LastPart(data);
        ++records_;
        open_ = false;
        joinedData_ = 0;
        break;
      default:  // a first or middle segment (LeavesRecordOpen): the record goes on
        sink.Part(data);
        joinedData_ = open_ ? joinedData_ + dataLength : dataLength;
        open_ = true;
        lastSegmentOffset_ = consumed_;
        lastSegmentBytes_ = {at[0], at[1], at[2], at[3]};
        break;
    }
    consumed_ += length;
    blockLeft_ -= length;
    at += length;
    left -= length;
  }
}

}  // namespace debloker
