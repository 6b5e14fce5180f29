// SPDX-License-Identifier: Apache-2.0
// DescriptorCutter over random files: the layout, the record word's form and /SKIP, LRECL,
// BLKSIZE and four read sizes come from the input's first 15 bytes, the file is the rest. The file is fed the way the conversion feeds
// it (what Cut left of a window, plus the next read), each window a heap copy of exactly its
// bytes so that a read past it is caught, and the outcome is checked against a plain cutter that
// walks the whole file at once. With /SKIP the cut goes on past each fault through Resume, and
// every place it goes on from must be one where the plain cutter, started there, holds for as long
// as a sure place needs.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "records/descriptor_cutter.h"

namespace {

using debloker::DescriptorCutter;
using debloker::DescriptorFault;
using debloker::DescriptorLayout;
using debloker::DescriptorLimits;
using debloker::DescriptorProblem;
using debloker::RecordWord;
using debloker::fuzz::InputReader;
using debloker::fuzz::Require;

// One call made on a sink. The data is a copy, because the window it came from is freed before the
// lists are compared.
struct Event {
  char kind;  // 'R' a record, 'P' a part, 'L' a last part
  std::string data;
  bool operator==(const Event&) const = default;
};

// Events given before a fault stay in the list, so a failing file is compared up to the point of
// failure.
struct Outcome {
  std::vector<Event> events;
  std::optional<DescriptorFault> fault;
  bool open = false;  // a spanned record left open
  std::int64_t blocks = 0;
};

// The rules written out plainly, over the whole file.
class Reference {
 public:
  Reference(DescriptorLayout layout, DescriptorLimits limits, std::string_view file,
            RecordWord word = RecordWord::kRdw)
      : layout_(layout), limits_(limits), file_(file),
        size_(static_cast<std::int64_t>(file.size())), word_(word) {}

  Outcome Cut() {
    if (layout_ == DescriptorLayout::kRecords && word_ != RecordWord::kRdw) {
      while (at_ < size_ && FormRecord()) {
      }
    } else if (layout_ == DescriptorLayout::kRecords) {
      while (at_ < size_ && Record(size_)) {
      }
    } else {
      while (at_ < size_ && Block()) {
      }
      if (!out_.fault && open_) {
        Fail(lastOffset_, lastBytes_, DescriptorProblem::kPastEndOfFile, 4 + joined_, 0, false,
             true);
      }
    }
    out_.open = open_;
    return out_;
  }

 private:
  // Bytes at or past `end` read as zero. If only 00 05 is left of a file of plain records, the
  // word is 00 05 00 00, and its length of 5 then fails as past the end with a limit of 2.
  std::array<std::uint8_t, 4> WordAt(std::int64_t at, std::int64_t end) const {
    std::array<std::uint8_t, 4> word{};
    for (std::int64_t i = 0; i < 4 && at + i < end; ++i) {
      word[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(file_[at + i]);
    }
    return word;
  }
  // High byte first: 01 04 is 260.
  static std::int64_t Length(const std::array<std::uint8_t, 4>& w) { return w[0] * 256 + w[1]; }

  bool Fail(std::int64_t offset, const std::array<std::uint8_t, 4>& bytes,
            DescriptorProblem problem, std::int64_t length, std::int64_t limit, bool isBlock,
            bool isSegment) {
    DescriptorFault fault;
    fault.offset = offset;
    fault.bytes = bytes;
    fault.problem = problem;
    fault.length = length;
    fault.limit = limit;
    fault.isBlock = isBlock;
    fault.isSegment = isSegment;
    // Only the bytes the file has of a descriptor its end cut are the fault's.
    fault.existing = std::min<std::int64_t>(4, size_ - offset);
    out_.fault = fault;
    return false;
  }

  // `length` includes the 4 descriptor bytes, so 4 gives empty data. Must be called before at_
  // moves on.
  void Give(char kind, std::int64_t length) {
    out_.events.push_back({kind, std::string(file_.substr(at_ + 4, length - 4))});
  }

  // An RDW of an unspanned file at at_, with `end` the end of its block or of the file.
  bool Record(std::int64_t end) {
    const auto w = WordAt(at_, end);
    const std::int64_t length = Length(w);
    std::int64_t longest = 32760;
    // Zero means no limit was set. A set limit can only lower 32760, not raise it.
    if (limits_.longestRecord > 0 && limits_.longestRecord < longest) {
      longest = limits_.longestRecord;
    }
    const bool inBlock = layout_ != DescriptorLayout::kRecords;
    // Tested before the general zero check, so that segment codes get their own problem: 00 0A 02
    // 00 is kSpannedWithoutVbs, 00 0A 04 00 is kNotZero. The order of all these checks decides
    // which fault a word with several is given.
    if (w[2] >= 1 && w[2] <= 3 && w[3] == 0) {
      return Fail(at_, w, DescriptorProblem::kSpannedWithoutVbs, length, 0, false, false);
    }
    if (w[2] != 0 || w[3] != 0) {
      return Fail(at_, w, DescriptorProblem::kNotZero, length, 0, false, false);
    }
    if (length < 4) return Fail(at_, w, DescriptorProblem::kTooShort, length, 4, false, false);
    if (length > longest) {
      return Fail(at_, w, DescriptorProblem::kTooLong, length, longest, false, false);
    }
    if (at_ + length > end) {
      return Fail(at_, w,
                  inBlock ? DescriptorProblem::kPastBlock : DescriptorProblem::kPastEndOfFile,
                  length, end - at_, false, false);
    }
    Give('R', length);
    at_ += length;
    return true;
  }

  // A record of another system's prefix, its rules written out one form at a time.
  bool FormRecord() {
    const std::int64_t header = word_ == RecordWord::kBigEndian2 ? 2 : 4;
    auto w = WordAt(at_, size_);
    if (header == 2) w[2] = w[3] = 0;
    std::int64_t length = 0;
    bool zeroBytes = false;  // bytes 2 and 3 must be zero
    bool zeroFirst = false;  // bytes 0 and 1 must be zero
    bool countsItself = false;
    switch (word_) {
      case RecordWord::kRdwLittleEndian:
        length = w[1] * 256 + w[0];
        zeroBytes = countsItself = true;
        break;
      case RecordWord::kDataLength:
        length = w[0] * 256 + w[1] + 4;
        zeroBytes = true;
        break;
      case RecordWord::kBigEndian4:
        length = ((std::int64_t{w[0]} * 256 + w[1]) * 256 + w[2]) * 256 + w[3] + 4;
        break;
      case RecordWord::kLittleEndian4:
        length = ((std::int64_t{w[3]} * 256 + w[2]) * 256 + w[1]) * 256 + w[0] + 4;
        break;
      case RecordWord::kDataLittleEndian:
        length = w[3] * 256 + w[2] + 4;
        zeroFirst = true;
        break;
      default:
        length = w[0] * 256 + w[1] + 2;
        break;
    }
    std::int64_t longest = 32760;
    if (limits_.longestRecord > 0 && limits_.longestRecord < longest) {
      longest = limits_.longestRecord;
    }
    bool ok = false;
    if ((zeroBytes && (w[2] != 0 || w[3] != 0)) || (zeroFirst && (w[0] != 0 || w[1] != 0))) {
      Fail(at_, w, DescriptorProblem::kNotZero, length, 0, false, false);
    } else if (countsItself && length < 4) {
      Fail(at_, w, DescriptorProblem::kTooShort, length, 4, false, false);
    } else if (length > longest) {
      Fail(at_, w, DescriptorProblem::kTooLong, length, longest, false, false);
    } else if (at_ + length > size_) {
      Fail(at_, w, DescriptorProblem::kPastEndOfFile, length, size_ - at_, false, false);
    } else {
      ok = true;
    }
    if (!ok) {
      out_.fault->word = word_;
      out_.fault->existing = std::min(out_.fault->existing, header);
      return false;
    }
    out_.events.push_back({'R', std::string(file_.substr(at_ + header, length - header))});
    at_ += length;
    return true;
  }

  // Handles one segment by its code: 0 is a whole record, 1 the first part, 3 a middle part and 2
  // the last. Codes 0 and 1 are legal only with no record open, 2 and 3 only with one open.
  bool Segment(std::int64_t end) {
    const auto w = WordAt(at_, end);
    const std::int64_t length = Length(w);
    const int code = w[2];
    if (w[3] != 0) return Fail(at_, w, DescriptorProblem::kNotZero, length, 0, false, true);
    bool inOrder = false;
    if (!open_) inOrder = code == 0 || code == 1;
    if (open_) inOrder = code == 2 || code == 3;
    if (!inOrder) return Fail(at_, w, DescriptorProblem::kSegmentOrder, length, 0, false, true);
    if (length < 4) return Fail(at_, w, DescriptorProblem::kTooShort, length, 4, false, true);
    // The record's length as if it had a single descriptor: the data so far plus this segment with
    // its 4 bytes. After a first segment of 10, one of 9 gives 6 + 9 = 15, which passes a limit of
    // 15 and fails one of 14.
    const std::int64_t joined = (open_ ? joined_ : 0) + length;
    if (limits_.longestRecord > 0 && joined > limits_.longestRecord) {
      return Fail(at_, w, DescriptorProblem::kTooLong, joined, limits_.longestRecord, false,
                  true);
    }
    // Applies to the single segment; the joined record may be longer. It comes after the record
    // limit, so a segment that breaks both is reported with the joined length.
    if (length > 32760) {
      return Fail(at_, w, DescriptorProblem::kTooLong, length, 32760, false, true);
    }
    if (at_ + length > end) {
      return Fail(at_, w, DescriptorProblem::kPastBlock, length, end - at_, false, true);
    }
    if (code == 0) {
      Give('R', length);
    } else if (code == 2) {
      Give('L', length);
      open_ = false;
      joined_ = 0;
    } else {
      Give('P', length);
      // Takes the descriptor off again, leaving data bytes only, because the next segment's length
      // brings its own 4.
      joined_ = joined - 4;
      open_ = true;
      lastOffset_ = at_;
      lastBytes_ = w;
    }
    at_ += length;
    return true;
  }

  bool Block() {
    const auto w = WordAt(at_, size_);
    std::int64_t length = 0;
    std::int64_t longest = 0;
    // With the top bit set, the other 31 bits are the length: 80 01 00 00 is 65536. Otherwise the
    // first two bytes are the length and the last two must be zero.
    if (w[0] >= 0x80) {
      length = (std::int64_t{w[0]} - 0x80) * 16777216 + w[1] * 65536 + w[2] * 256 + w[3];
      longest = limits_.longestBlock > 0 ? limits_.longestBlock : INT64_MAX;
    } else {
      length = Length(w);
      longest = 32760;
      if (limits_.longestBlock > 0 && limits_.longestBlock < longest) {
        longest = limits_.longestBlock;
      }
      if (w[2] != 0 || w[3] != 0) {
        return Fail(at_, w, DescriptorProblem::kNotZero, length, 0, true, false);
      }
    }
    // 8 is the block's own descriptor plus that of one record, so a block without records is a
    // fault.
    if (length < 8) return Fail(at_, w, DescriptorProblem::kTooShort, length, 8, true, false);
    if (length > longest) {
      return Fail(at_, w, DescriptorProblem::kTooLong, length, longest, true, false);
    }
    if (at_ + length > size_) {
      return Fail(at_, w, DescriptorProblem::kPastEndOfFile, length, size_ - at_, true, false);
    }
    // Counted before its records are walked, so a block whose record fails is included.
    ++out_.blocks;
    const std::int64_t end = at_ + length;
    at_ += 4;
    const bool spanned = layout_ == DescriptorLayout::kSpanned;
    while (at_ < end) {
      // Too few bytes for another descriptor. Length is reported as 0 and the limit as what is
      // left, 1 to 3 bytes.
      if (end - at_ < 4) {
        return Fail(at_, WordAt(at_, end), DescriptorProblem::kPastBlock, 0, end - at_, false,
                    spanned);
      }
      if (!(spanned ? Segment(end) : Record(end))) return false;
    }
    return true;
  }

  DescriptorLayout layout_;
  DescriptorLimits limits_;
  std::string_view file_;
  std::int64_t size_;
  RecordWord word_;
  std::int64_t at_ = 0;
  // Kept from block to block, since a spanned record may go on in the next one.
  bool open_ = false;
  std::int64_t joined_ = 0;  // data bytes of the open spanned record
  std::int64_t lastOffset_ = 0;
  std::array<std::uint8_t, 4> lastBytes_{};
  Outcome out_;
};

struct Sink {
  const char* begin = nullptr;
  const char* end = nullptr;
  std::vector<Event>* events = nullptr;

  void Give(char kind, std::string_view data) {
    // An empty record is exempt from the range check, as it has no bytes that could lie outside.
    Require(data.empty() || (data.data() >= begin && data.data() + data.size() <= end),
            "every record lies inside the window");
    events->push_back({kind, std::string(data)});
  }
  void Record(std::string_view data) { Give('R', data); }
  void Part(std::string_view data) { Give('P', data); }
  void LastPart(std::string_view data) { Give('L', data); }
};

// Whether the plain cutter, started at `from`, holds for as long as a sure place needs: 8 records
// or 2 whole blocks before a fault, to the end of the file, or for 32,760 bytes.
bool HoldsFrom(DescriptorLayout layout, DescriptorLimits limits, std::string_view file,
               RecordWord word, std::size_t from) {
  const Outcome rest = Reference(layout, limits, file.substr(from), word).Cut();
  if (!rest.fault) return true;
  if (rest.fault->offset >= DescriptorCutter::kResyncReach) return true;
  if (layout == DescriptorLayout::kRecords) {
    return static_cast<std::int64_t>(rest.events.size()) >= DescriptorCutter::kSureRecords;
  }
  // A fault in the third block, or at its BDW, comes after two whole blocks.
  return rest.blocks > DescriptorCutter::kSureBlocks ||
         (rest.blocks == DescriptorCutter::kSureBlocks && rest.fault->isBlock);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const std::uint8_t choice = in.Byte();
  const auto layout = static_cast<DescriptorLayout>(choice % 3);
  constexpr unsigned kForms = std::size(debloker::kRecordWords);
  const auto word = static_cast<RecordWord>(choice / 3 % kForms);
  const bool skip = choice / (3 * kForms) % 2 == 1;
  DescriptorLimits limits;
  limits.longestRecord = in.Word();
  limits.longestBlock = in.Word();
  limits.longestBlock |= std::int64_t{in.Word()} << 16;
  std::array<std::size_t, 4> reads{};
  for (std::size_t& read : reads) read = std::size_t{1} + in.Word();
  const std::string_view file = in.Rest();
  const auto fileSize = static_cast<std::int64_t>(file.size());
  // The forms are for records alone; blocks always have mainframe RDWs.
  const RecordWord used = layout == DescriptorLayout::kRecords ? word : RecordWord::kRdw;

  const Outcome expected = Reference(layout, limits, file, used).Cut();

  DescriptorCutter cutter(layout, limits, fileSize, word);
  std::vector<Event> events;
  bool ok = true;
  bool resuming = false;
  bool firstFault = true;
  bool nowhere = false;
  std::optional<DescriptorFault> fault;
  std::vector<Event> beforeFault;
  bool openAtFault = false;
  std::int64_t resumes = 0;
  std::size_t held = 0;
  std::size_t calls = 0;
  // A search that needs more grows its window by one read at least, so each place costs at most
  // as many calls as the file has bytes.
  const std::size_t mostCalls = (3 * file.size() + 10) * (skip ? file.size() + 2 : 1);
  for (;;) {
    Require(++calls <= mostCalls, "cutting ends");
    const std::int64_t before = cutter.consumed();
    const auto at = static_cast<std::size_t>(before);
    const std::size_t rest = file.size() - at;
    const std::size_t windowSize = std::min(rest, held + reads[calls % reads.size()]);
    const auto window = std::make_unique<char[]>(windowSize);
    std::copy_n(file.data() + at, windowSize, window.get());
    const std::string_view view(window.get(), windowSize);
    if (resuming) {
      const auto found = cutter.Resume(view);
      if (found == DescriptorCutter::Resumption::kNowhere) {
        nowhere = true;
        break;
      }
      Require(cutter.consumed() > before || windowSize < DescriptorCutter::kLongestUnit,
              "a window of kLongestUnit bytes takes the search farther");
      if (found == DescriptorCutter::Resumption::kResumed) {
        resuming = false;
        ++resumes;
        Require(HoldsFrom(layout, limits, file, used, static_cast<std::size_t>(cutter.consumed())),
                "the cut goes on only where the chain holds again");
      }
      held = windowSize - static_cast<std::size_t>(cutter.consumed() - before);
      continue;
    }
    Sink sink{window.get(), window.get() + windowSize, &events};
    ok = cutter.Cut(view, sink);
    if (!ok) {
      if (firstFault) {
        fault = cutter.fault();
        beforeFault = events;
        openAtFault = cutter.inSpannedRecord();
        firstFault = false;
      }
      if (!skip) break;
      // The conversion drops the parts of a spanned record the fault left open.
      if (cutter.inSpannedRecord()) {
        while (!events.empty() && events.back().kind == 'P') events.pop_back();
      }
      resuming = true;
      held = 0;
      continue;
    }
    Require(cutter.consumed() >= before, "consumed() never goes back");
    Require(cutter.consumed() - before <= static_cast<std::int64_t>(windowSize),
            "only bytes of the window are consumed");
    if (cutter.finished()) break;
    Require(windowSize < rest, "a window of all the rest of the file is cut to its end");
    Require(windowSize < DescriptorCutter::kLongestUnit || cutter.consumed() > before,
            "a window of kLongestUnit bytes makes progress");
    held = windowSize - static_cast<std::size_t>(cutter.consumed() - before);
  }

  ok = !fault.has_value();
  const std::vector<Event>& cut = ok ? events : beforeFault;
  Require(cut == expected.events, "the records up to the first fault match the plain cutter's");
  Require(ok == !expected.fault.has_value(), "a fault exactly where the plain cutter finds one");
  if (ok || !skip) Require(cutter.blocks() == expected.blocks, "the blocks started match");
  std::int64_t records = 0;
  for (const Event& event : events) records += event.kind != 'P';
  if (!skip) Require(cutter.records() == records, "records() counts Record and LastPart");
  if (ok) {
    Require(cutter.finished() && cutter.consumed() == fileSize, "a good file is cut to its end");
    Require(cutter.skips() == 0, "a good file has nothing to skip");
  } else {
    Require(*fault == *expected.fault, "the fault matches the plain cutter's");
    Require(openAtFault == expected.open, "an open spanned record stays open");
    Require(debloker::FaultMessage(*fault).starts_with("Bad "), "a fault has a message");
  }
  if (skip && !ok) {
    Require(cutter.skips() == resumes, "every resumption counts one skip");
    Require(nowhere || cutter.finished(), "a skipping cut ends at the end or nowhere to go");
    std::int64_t last = -1;
    for (const debloker::DescriptorSkip& place : cutter.firstSkips()) {
      Require(place.offset > last && place.length > 0, "skips are in file order and not empty");
      last = place.offset + place.length;
    }
    Require(cutter.skippedBytes() <= fileSize, "no more bytes skipped than the file has");
  }

  // The settings phase's check sees the fault the cutter meets first, or none there.
  const auto start = debloker::CheckStart(file.substr(0, 8), layout, limits, fileSize, word);
  if (start) {
    Require(!ok && *fault == *start, "CheckStart gives the cutter's first fault");
  } else if (!ok) {
    const std::int64_t checked = layout == DescriptorLayout::kRecords ? 0 : 4;
    const bool leftOpen = fault->problem == DescriptorProblem::kPastEndOfFile && fault->isSegment;
    Require(fault->offset > checked || leftOpen, "CheckStart passes only a good start");
  }
  return 0;
}
