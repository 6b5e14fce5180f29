#include "run/conversion.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/process.h"
#include "settings/copybook_settings.h"
#include "settings/descriptor_settings.h"

namespace debloker {

BlockLayout LayoutOf(const RunSettings& settings) {
  const bool vb = IsSet(settings.vb);
  const bool vl = IsSet(settings.vl);
  return BlockLayout{settings.lrecl, vb || vl, vb && settings.recsPerBlock != 1};
}

ConversionPlan PlanOf(const RunSettings& settings) {
  ConversionPlan plan;
  plan.fileSize = settings.fileSize;
  plan.stream = settings.stream;
  plan.blksize = settings.blksize;
  plan.recsPerBlock = settings.recsPerBlock;
  plan.layout = LayoutOf(settings);
  plan.lines.trim = !IsSet(settings.keep);
  plan.lines.crlf = !IsSet(settings.lf);
  if (!settings.codePageName.empty()) {
    // The code page's text is binary to the program: its blank is trimmed before translation,
    // and a byte 0x1A is a character like any other.
    plan.lines.codePage = &settings.codePage;
    if (settings.codePage.blank >= 0) {
      plan.lines.blank = static_cast<char>(settings.codePage.blank);
    } else {
      plan.lines.trim = false;
    }
    plan.endsAtMark = false;
  }
  if (ReadsDescriptors(settings)) {
    plan.descriptors = DescriptorLayoutOf(settings);
    plan.limits = DescriptorLimitsOf(settings);
    plan.word = RecordWordOf(settings);
    plan.skip = IsSet(settings.skip);
    plan.endsAtMark = false;
  }
  if (IsSet(settings.binary)) plan.endsAtMark = false;
  if (DecodesFields(settings)) {
    plan.copybook = &settings.copybook;
    plan.fields.format = IsSet(settings.json) ? FieldFormat::kJson : FieldFormat::kCsv;
    plan.fields.trim = plan.lines.trim;
    plan.fields.crlf = plan.lines.crlf;
    plan.fields.codePage = &settings.codePage;
  }
  return plan;
}

namespace {

// Reports the progress for every thousand that `count` passed since `before`.
void ReportProgress(std::int64_t before, std::int64_t count, const ProgressReport& progress) {
  for (std::int64_t shown = (before / kProgressEvery + 1) * kProgressEvery; shown <= count;
       shown += kProgressEvery) {
    progress(shown);
  }
}

// Room in the output buffer that is renewed as it runs out, so that a record never needs more
// than the buffer holds.
class OutputCursor {
 public:
  explicit OutputCursor(FileTable& files) : files_(files) {}

  // At least `count` bytes of room at out().
  void Ensure(std::size_t count) {
    if (static_cast<std::size_t>(end_ - out_) >= count) return;
    Commit();
    std::size_t available = 0;
    room_ = out_ = files_.OutputRoom(kOutputFile, count, available);
    end_ = room_ + available;
  }
  char*& out() { return out_; }
  // Bytes in the output file once what was put at out() is committed.
  std::int64_t OutputSize() const { return files_.OutputSize(kOutputFile) + (out_ - room_); }
  // Hands what was written to the output file.
  void Commit() {
    if (room_ != nullptr) files_.CommitOutput(kOutputFile, static_cast<std::size_t>(out_ - room_));
    room_ = out_ = end_ = nullptr;
  }

 private:
  FileTable& files_;
  char* room_ = nullptr;
  char* out_ = nullptr;
  char* end_ = nullptr;
};

// The copybook's writer as the engine drives it: each record's number and its place in the input
// come from the reads around it.
class FieldLines {
 public:
  FieldLines(const Copybook& book, const FieldRule& rule) : writer_(book, rule) {}

  // The records handed on next lie in the input's bytes from `base` on, which start at byte `at`
  // of the input.
  void Locate(const char* base, std::int64_t at) {
    base_ = base;
    at_ = at;
  }
  std::size_t LineRoom() const { return writer_.LineRoom(); }
  // Its room is made record by record (LineRoom), so it sets no bound on the blocks of a pass.
  std::size_t Room(std::size_t, std::int64_t) const { return 1; }
  std::string Header() const { return writer_.Header(); }
  // The place in the input of bytes that lie in those located.
  std::int64_t OffsetOf(std::string_view bytes) const { return at_ + (bytes.data() - base_); }
  char* Put(std::string_view record, char* out) { return PutAt(record, OffsetOf(record), out); }
  // A record that is not a view of the bytes located (a spanned record joined), from byte `at`.
  char* PutAt(std::string_view record, std::int64_t at, char* out) {
    return writer_.Put(record, ++number_, at, out);
  }
  ConversionCounts Counts(std::int64_t records) const {
    ConversionCounts counts;
    counts.records = records;
    counts.invalidValues = writer_.invalidValues();
    counts.firstInvalid = writer_.firstInvalid();
    counts.longerRecords = writer_.longerRecords();
    return counts;
  }

 private:
  FieldWriter writer_;
  const char* base_ = nullptr;
  std::int64_t at_ = 0;
  std::int64_t number_ = 0;
};

// The records of the descriptor cutter decoded by their copybook. A spanned record is joined
// first (up to one byte more than the layout's longest record: the rest only makes it a longer
// record), so nothing of a record is written before its last segment.
class FieldSink {
 public:
  FieldSink(FileTable& files, FieldLines& lines, const Copybook& book)
      : cursor_(files), lines_(lines),
        joinedMost_(static_cast<std::size_t>(book.longestLength) + 1) {}

  void Record(std::string_view data) {
    cursor_.Ensure(lines_.LineRoom());
    cursor_.out() = lines_.Put(data, cursor_.out());
  }
  void Part(std::string_view data) {
    if (!open_) {
      open_ = true;
      joined_.clear();
      joinedAt_ = lines_.OffsetOf(data);
    }
    const std::size_t room = joinedMost_ - std::min(joinedMost_, joined_.size());
    joined_.append(data.substr(0, room));
  }
  void LastPart(std::string_view data) {
    Part(data);
    cursor_.Ensure(lines_.LineRoom());
    cursor_.out() = lines_.PutAt(joined_, joinedAt_, cursor_.out());
    open_ = false;
  }
  void Commit() { cursor_.Commit(); }
  // A spanned record left open is dropped: nothing of it was written.
  void DropOpenRecord() {
    Commit();
    open_ = false;
  }

 private:
  OutputCursor cursor_;
  FieldLines& lines_;
  std::size_t joinedMost_;
  std::string joined_;
  std::int64_t joinedAt_ = 0;
  bool open_ = false;
};

// The records of the descriptor cutter, written as lines straight into the output buffer. The
// room is renewed as it runs out, so a record never needs more than the buffer holds; a spanned
// record streams in parts, only its pending trailing blanks held back as a count.
class LineSink {
 public:
  LineSink(FileTable& files, LineWriter& writer) : files_(files), writer_(writer) {}

  void Record(std::string_view data) {
    Ensure(writer_.Room(data.size(), 1));
    out_ = writer_.Put(data, out_);
  }
  void Part(std::string_view data) {
    if (!open_) {
      open_ = true;
      recordStart_ = files_.OutputSize(kOutputFile) + (out_ - room_);
    }
    Stream(data);
  }
  void LastPart(std::string_view data) {
    Part(data);
    Ensure(writer_.EndLength());
    out_ = writer_.EndLine(out_);
    pending_ = 0;
    open_ = false;
  }

  // Hands what was written to the output file.
  void Commit() {
    if (room_ != nullptr) files_.CommitOutput(kOutputFile, static_cast<std::size_t>(out_ - room_));
    room_ = out_ = end_ = nullptr;
  }
  // Takes back the parts of the spanned record that is open, written or not.
  void DropOpenRecord() {
    Commit();
    if (open_) files_.DropOutputAfter(kOutputFile, recordStart_);
    open_ = false;
  }

 private:
  // Blanks held back are written in pieces of at most this many bytes.
  static constexpr std::size_t kPiece = FileTable::kOutputBufferSize / 4;

  void Ensure(std::size_t count) {
    if (static_cast<std::size_t>(end_ - out_) >= count) return;
    Commit();
    std::size_t available = 0;
    room_ = out_ = files_.OutputRoom(kOutputFile, count, available);
    end_ = room_ + available;
  }

  void Stream(std::string_view data) {
    if (pending_ + data.size() > kPiece) {
      // A long run of blanks inside the record: written in pieces once a byte follows it.
      if (writer_.trims() && TrimTrailing(data, writer_.blank()).empty()) {
        pending_ += data.size();
        return;
      }
      while (pending_ > 0) {
        const std::size_t piece = std::min(pending_, kPiece);
        Ensure(piece);
        std::memset(out_, writer_.lineBlank(), piece);
        out_ += piece;
        pending_ -= piece;
      }
    }
    Ensure(writer_.Room(pending_ + data.size(), 0));
    out_ = writer_.PutPart(data, out_, pending_);
  }

  FileTable& files_;
  LineWriter& writer_;
  char* room_ = nullptr;
  char* out_ = nullptr;
  char* end_ = nullptr;
  std::size_t pending_ = 0;
  bool open_ = false;
  std::int64_t recordStart_ = 0;
};

// The input has ended: raises what ended it early (a damaged compressed input), or
// kInputPastEndOfFile when it ended before the size it had when it was opened.
void CheckEnd(FileTable& files, bool shortened) {
  files.CheckInputEnd(kInputFile);
  if (shortened) RaiseFatal(kInputPastEndOfFile);
}

// Takes the input on to the next place after the cutter's fault where the chain of descriptors
// holds again; the fault is fatal when there is none. `size` is the input's, as far as it is
// known (it becomes known when the input ends).
void SkipToChain(DescriptorCutter& cutter, FileTable& files, const ConversionPlan& plan,
                 std::int64_t& size) {
  for (;;) {
    CheckTermination();
    const auto rest = static_cast<std::size_t>(size - cutter.consumed());
    const std::size_t least = std::min(rest, DescriptorCutter::kLongestUnit);
    std::string_view window = files.Peek(kInputFile, least);
    if (window.size() < least) {
      // A file that shrank while it was read ends the run as without /SKIP.
      if (!plan.stream) CheckEnd(files, true);
      size = cutter.consumed() + static_cast<std::int64_t>(window.size());
      cutter.EndsAt(size);
    }
    window = window.substr(0, std::min(window.size(), rest));
    const std::int64_t consumed = cutter.consumed();
    const DescriptorCutter::Resumption found = cutter.Resume(window);
    if (found == DescriptorCutter::Resumption::kNowhere) {
      RaiseFatalText(kBadDescriptor, FaultMessage(cutter.fault()));
    }
    files.Take(kInputFile, static_cast<std::size_t>(cutter.consumed() - consumed));
    if (found == DescriptorCutter::Resumption::kResumed) return;
  }
}

// Where the engine tells a writer where the bytes it hands on lie in the input; lines need not
// know.
void Locate(LineWriter&, const char*, std::int64_t) {}
void Locate(FieldLines& lines, const char* base, std::int64_t at) { lines.Locate(base, at); }

ConversionCounts CountsOf(const LineWriter& writer, std::int64_t records) {
  ConversionCounts counts;
  counts.records = records;
  counts.notText = writer.notText();
  return counts;
}
ConversionCounts CountsOf(const FieldLines& lines, std::int64_t records) {
  return lines.Counts(records);
}

template <class Writer, class Sink>
ConversionCounts CutDescriptors(const ConversionPlan& plan, FileTable& files,
                                const ProgressReport& progress, Writer& writer, Sink& sink) {
  std::int64_t size = plan.stream ? DescriptorCutter::kSizeUnknown : plan.fileSize;
  DescriptorCutter cutter(*plan.descriptors, plan.limits, size, plan.word);
  while (!cutter.finished()) {
    CheckTermination();
    const auto rest = static_cast<std::size_t>(size - cutter.consumed());
    const std::size_t least = std::min(rest, DescriptorCutter::kLongestUnit);
    std::string_view window = files.Peek(kInputFile, least);
    // The input ended first: a stream at its end, or a file cut while it was read. What is
    // left is cut as the end of a file of that size, so the whole records before the end become
    // lines and a block it holds only part of gives none.
    const bool ended = window.size() < least;
    if (ended) {
      size = cutter.consumed() + static_cast<std::int64_t>(window.size());
      cutter.EndsAt(size);
    }
    const bool shortened = ended && !plan.stream;
    window = window.substr(0, std::min(window.size(), rest));
    const std::int64_t consumed = cutter.consumed();
    const std::int64_t before = cutter.records();
    Locate(writer, window.data(), consumed);
    const bool whole = cutter.Cut(window, sink);
    files.Take(kInputFile, static_cast<std::size_t>(cutter.consumed() - consumed));
    if (!whole) {
      sink.DropOpenRecord();
      ReportProgress(before, cutter.records(), progress);
      if (ended && cutter.fault().problem == DescriptorProblem::kPastEndOfFile) {
        CheckEnd(files, shortened);
      }
      if (!plan.skip) RaiseFatalText(kBadDescriptor, FaultMessage(cutter.fault()));
      SkipToChain(cutter, files, plan, size);
      continue;
    }
    sink.Commit();
    ReportProgress(before, cutter.records(), progress);
    if (ended) CheckEnd(files, shortened);
  }
  ConversionCounts counts = CountsOf(writer, cutter.records());
  counts.skips = cutter.skips();
  counts.skippedBytes = cutter.skippedBytes();
  counts.firstSkips = cutter.firstSkips();
  return counts;
}

template <class Writer, class Sink>
ConversionCounts ConvertDescriptors(const ConversionPlan& plan, FileTable& files,
                                    const ProgressReport& progress, Writer& writer, Sink& sink) {
  try {
    return CutDescriptors(plan, files, progress, writer, sink);
  } catch (...) {
    // Whatever ends the run (a signal, a screen that cannot be written, a failure) leaves the
    // output with whole lines only: the parts of a spanned record still open are taken back.
    try {
      sink.DropOpenRecord();
    } catch (...) {
      // The output's own failure is the one the run reports.
    }
    throw;
  }
}

// Whether a file of `size` bytes passes the size test that the settings phase makes before a
// fixed-offset run: whole records, or with VB whole blocks and a last block of whole records.
bool SizeFits(const ConversionPlan& plan, std::int64_t size) {
  const std::int64_t lrecl = plan.layout.lrecl;
  if (lrecl <= 0) return false;
  if (!plan.layout.dropRecordPrefix) return size % lrecl == 0;
  if (plan.blksize <= 0) return false;
  std::int64_t residual = size % plan.blksize;
  if (residual != 0) residual -= kPrefixLength;
  return residual % lrecl == 0;
}

template <class Writer>
ConversionCounts ConvertFixed(const ConversionPlan& plan, FileTable& files,
                              const ProgressReport& progress, Writer& writer) {
  // A record's line may take more than its block's share of the output buffer: the room for
  // decoded fields is made record by record.
  constexpr bool kRoomPerRecord = std::is_same_v<Writer, FieldLines>;
  const FixedCutter cutter(plan.layout);
  std::int64_t count = 0;
  // A stream counts as longer than anything until fewer bytes than a block are left; its size
  // is known then, and tested.
  std::int64_t remaining = plan.stream ? DescriptorCutter::kSizeUnknown : plan.fileSize;
  bool streamEnded = !plan.stream;
  bool refused = false;
  std::int64_t spanAt = 0;  // where the next span read lies in the input
  while (remaining > 0) {
    CheckTermination();
    if (!streamEnded) {
      const auto least = static_cast<std::size_t>(
          std::clamp<std::int64_t>(plan.blksize, 1, FileTable::kLargestRead));
      const std::string_view ahead = files.Peek(kInputFile, least);
      if (ahead.size() < least) {
        streamEnded = true;
        remaining = static_cast<std::int64_t>(ahead.size());
        refused = files.InputFailed(kInputFile) ||
                  !SizeFits(plan, files.BytesRead(kInputFile) + remaining);
        if (remaining == 0) break;
      }
    }
    std::int64_t length = plan.blksize;
    std::int64_t records = plan.recsPerBlock;
    std::int64_t mostBlocks = 1;
    if (plan.blksize > remaining) {
      length = remaining;
      records = remaining / plan.layout.lrecl;
      // Of a stream whose size is refused, only the records the last block holds whole.
      if (refused) {
        const std::int64_t prefix = plan.layout.dropBlockPrefix ? kPrefixLength : 0;
        records = std::max<std::int64_t>(remaining - prefix, 0) / plan.layout.lrecl;
      }
    }
    records = std::max<std::int64_t>(records, 0);
    if (length == plan.blksize && length >= 1 && length <= FileTable::kLargestRead) {
      // Full blocks are alike, so many of them are converted in one pass: as many as the input
      // has left, as the buffer holds, and as the output buffer has room for.
      const std::size_t roomPerBlock = writer.Room(static_cast<std::size_t>(length), records);
      mostBlocks = std::min<std::int64_t>(
          remaining / length,
          static_cast<std::int64_t>(FileTable::kOutputBufferSize / 2 / roomPerBlock));
    }
    const std::string_view span = files.ReadBlocks(kInputFile, length, mostBlocks);
    const auto blockLength = static_cast<std::size_t>(length);
    const std::size_t blocks = span.size() / blockLength;
    remaining -= static_cast<std::int64_t>(span.size());

    // A 0x1A ends the data at the block that holds it: the blocks before it are converted.
    std::size_t whole = blocks;
    if (plan.endsAtMark) {
      const std::size_t mark = cutter.FirstMark(span, blockLength, records);
      if (mark != std::string_view::npos) whole = mark / blockLength;
    }

    const std::int64_t lines = records * static_cast<std::int64_t>(whole);
    if constexpr (kRoomPerRecord) {
      writer.Locate(span.data(), spanAt);
      OutputCursor cursor(files);
      for (std::size_t b = 0; b < whole; ++b) {
        cutter.Cut(span.substr(b * blockLength, blockLength), records,
                   [&](std::string_view record) {
                     cursor.Ensure(writer.LineRoom());
                     cursor.out() = writer.Put(record, cursor.out());
                   });
      }
      cursor.Commit();
    } else {
      char* const room =
          files.OutputRoom(kOutputFile, writer.Room(whole * blockLength, lines));
      char* out = room;
      for (std::size_t b = 0; b < whole; ++b) {
        cutter.Cut(span.substr(b * blockLength, blockLength), records,
                   [&](std::string_view record) { out = writer.Put(record, out); });
      }
      files.CommitOutput(kOutputFile, static_cast<std::size_t>(out - room));
    }
    spanAt += static_cast<std::int64_t>(span.size());
    const std::int64_t before = count;
    count += lines;
    ReportProgress(before, count, progress);
    if (whole < blocks) RaiseFatal(kInputPastEndOfFile);
  }
  if (plan.stream) {
    files.CheckInputEnd(kInputFile);
    if (refused) RaiseFatal(kInputPastEndOfFile);
  }
  return CountsOf(writer, count);
}

}  // namespace

ConversionCounts Convert(const ConversionPlan& plan, FileTable& files,
                         const ProgressReport& progress) {
  if (plan.copybook != nullptr) {
    FieldLines lines(*plan.copybook, plan.fields);
    files.Write(kOutputFile, lines.Header());
    if (!plan.descriptors) return ConvertFixed(plan, files, progress, lines);
    FieldSink sink(files, lines, *plan.copybook);
    return ConvertDescriptors(plan, files, progress, lines, sink);
  }
  LineWriter writer(plan.lines);
  if (!plan.descriptors) return ConvertFixed(plan, files, progress, writer);
  LineSink sink(files, writer);
  return ConvertDescriptors(plan, files, progress, writer, sink);
}

}  // namespace debloker
