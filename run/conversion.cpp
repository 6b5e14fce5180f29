#include "run/conversion.h"

#include <algorithm>
#include <cstring>

#include "platform/process.h"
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
    plan.endsAtMark = false;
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

ConversionCounts CutDescriptors(const ConversionPlan& plan, FileTable& files,
                                const ProgressReport& progress, LineWriter& writer,
                                LineSink& sink) {
  std::int64_t size = plan.stream ? DescriptorCutter::kSizeUnknown : plan.fileSize;
  DescriptorCutter cutter(*plan.descriptors, plan.limits, size);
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
    const bool whole = cutter.Cut(window, sink);
    files.Take(kInputFile, static_cast<std::size_t>(cutter.consumed() - consumed));
    if (!whole) {
      sink.DropOpenRecord();
      ReportProgress(before, cutter.records(), progress);
      if (ended && cutter.fault().problem == DescriptorProblem::kPastEndOfFile) {
        CheckEnd(files, shortened);
      }
      RaiseFatalText(kBadDescriptor, FaultMessage(cutter.fault()));
    }
    sink.Commit();
    ReportProgress(before, cutter.records(), progress);
    if (ended) CheckEnd(files, shortened);
  }
  return {cutter.records(), writer.notText()};
}

ConversionCounts ConvertDescriptors(const ConversionPlan& plan, FileTable& files,
                                    const ProgressReport& progress) {
  LineWriter writer(plan.lines);
  LineSink sink(files, writer);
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

}  // namespace

ConversionCounts Convert(const ConversionPlan& plan, FileTable& files,
                         const ProgressReport& progress) {
  if (plan.descriptors) return ConvertDescriptors(plan, files, progress);
  const FixedCutter cutter(plan.layout);
  LineWriter writer(plan.lines);
  std::int64_t count = 0;
  // A stream counts as longer than anything until fewer bytes than a block are left; its size
  // is known then, and tested.
  std::int64_t remaining = plan.stream ? DescriptorCutter::kSizeUnknown : plan.fileSize;
  bool streamEnded = !plan.stream;
  bool refused = false;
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
    char* const room =
        files.OutputRoom(kOutputFile, writer.Room(whole * blockLength, lines));
    char* out = room;
    for (std::size_t b = 0; b < whole; ++b) {
      cutter.Cut(span.substr(b * blockLength, blockLength), records,
                 [&](std::string_view record) { out = writer.Put(record, out); });
    }
    files.CommitOutput(kOutputFile, static_cast<std::size_t>(out - room));
    const std::int64_t before = count;
    count += lines;
    ReportProgress(before, count, progress);
    if (whole < blocks) RaiseFatal(kInputPastEndOfFile);
  }
  if (plan.stream) {
    files.CheckInputEnd(kInputFile);
    if (refused) RaiseFatal(kInputPastEndOfFile);
  }
  return {count, writer.notText()};
}

}  // namespace debloker
