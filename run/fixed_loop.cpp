#include "run/fixed_loop.h"

#include <algorithm>

#include "platform/failure.h"
#include "platform/process.h"
#include "records/descriptor_cutter.h"

namespace debloker {

char* PutBlocks(const FixedCutter& cutter, LineWriter& writer, std::string_view blocks,
                std::size_t length, std::int64_t records, char* out, bool* marked,
                bool atStride) {
  if (atStride && cutter.CutRuns(blocks, length, records,
                                 [&](const char* first, std::size_t bytes, std::size_t stride,
                                     std::size_t count) {
                                   out = writer.PutRecords(first, bytes, stride, count, out, marked);
                                 })) {
    return out;
  }
  CutBlocks(cutter, blocks, length, records, [&](std::string_view record) {
    if (marked != nullptr && record.find(kEndOfFileMark) != std::string_view::npos) {
      *marked = true;
    }
    out = writer.Put(record, out);
  });
  return out;
}

char* LinesRoom(FileTable& files, std::size_t count) {
  return files.OutputRoom(kOutputFile, count);
}
void CommitLines(FileTable& files, std::size_t used) { files.CommitOutput(kOutputFile, used); }

std::int64_t MostPassBlocks(const ConversionPlan& plan, std::int64_t remaining,
                            std::int64_t length, std::size_t roomPerBlock) {
  std::int64_t most = std::min<std::int64_t>(
      remaining / length,
      static_cast<std::int64_t>(FileTable::kOutputBufferSize / 2 / std::max<std::size_t>(
                                                                       roomPerBlock, 1)));
  if (plan.passBlocks > 0) most = std::min(most, plan.passBlocks);
  return most;
}

namespace {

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

template <class Writer>
FixedLoop<Writer>::FixedLoop(const ConversionPlan& plan, FileTable& files, Writer& writer)
    : plan_(plan), files_(files), writer_(writer), cutter_(plan.layout),
      remaining_(plan.stream          ? DescriptorCutter::kSizeUnknown
                 : plan.dropFinalMark ? plan.fileSize - 1 - plan.start
                                      : plan.fileSize - plan.start),
      lookAhead_(plan.partial && plan.stream ? 1 : 0), streamEnded_(!plan.stream),
      spanAt_(plan.start) {}

template <class Writer>
void FixedLoop<Writer>::GoOnAfter(std::int64_t bytes, std::int64_t records,
                                  const PartCounts& counts) {
  remaining_ -= bytes;
  spanAt_ += bytes;
  count_ = records;
  if constexpr (kRoomPerRecord<Writer>) writer_.NumberFrom(records);
  workersCounts_ = counts;
}

template <class Writer>
ConversionCounts FixedLoop<Writer>::Run(const ProgressReport& progress) {
  while (remaining_ > 0) {
    CheckTermination();
    if (!streamEnded_ && !LookAhead()) break;
    ConvertPass(ChoosePass(), progress);
  }
  return Finish();
}

// A stream is looked at a block (and the look-ahead) on before each pass, to see whether it has
// ended; false when it has, with nothing left.
template <class Writer>
bool FixedLoop<Writer>::LookAhead() {
  const auto least = static_cast<std::size_t>(
      std::clamp<std::int64_t>(plan_.blksize + lookAhead_, 1, FileTable::kLargestRead));
  const std::string_view ahead = files_.Peek(kInputFile, least);
  if (ahead.size() < least) {
    JudgeStreamEnd(ahead);
    return remaining_ != 0;
  }
  if (lookAhead_ != 0) {
    mostStreamBlocks_ = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(ahead.size() - 1) / std::max<std::int64_t>(plan_.blksize, 1));
  }
  return true;
}

// The stream has ended with the bytes `ahead`, which are all that is left: its size is known,
// and tested as the settings phase tests a file's.
template <class Writer>
void FixedLoop<Writer>::JudgeStreamEnd(std::string_view ahead) {
  streamEnded_ = true;
  remaining_ = static_cast<std::int64_t>(ahead.size());
  if (plan_.partial) {
    // Any size is taken; a last 0x1A is dropped as the settings phase drops a file's.
    const std::int64_t before = files_.BytesRead(kInputFile) + remaining_ - 1;
    if (remaining_ > 0 && ahead.back() == kEndOfFileMark &&
        (plan_.endsAtMark || SizeFits(plan_, before))) {
      --remaining_;
    }
    refused_ = files_.InputFailed(kInputFile);
  } else {
    refused_ = files_.InputFailed(kInputFile) ||
               !SizeFits(plan_, files_.BytesRead(kInputFile) + remaining_);
  }
}

template <class Writer>
typename FixedLoop<Writer>::Pass FixedLoop<Writer>::ChoosePass() const {
  Pass pass{plan_.blksize, plan_.recsPerBlock, 1};
  if (plan_.blksize > remaining_) {
    pass.length = remaining_;
    pass.records = LastBlockRecords();
  }
  pass.records = std::max<std::int64_t>(pass.records, 0);
  if (pass.length == plan_.blksize && pass.length >= 1 && pass.length <= FileTable::kLargestRead) {
    // Full blocks are alike, so many of them are converted in one pass: as many as the input
    // has left, as the buffer holds, and as the output buffer has room for.
    const std::size_t roomPerBlock =
        AskedRoom(writer_, 1, static_cast<std::size_t>(pass.length), pass.records);
    pass.mostBlocks = MostPassBlocks(plan_, remaining_, pass.length, roomPerBlock);
    if (!streamEnded_ && mostStreamBlocks_ > 0) {
      pass.mostBlocks = std::min(pass.mostBlocks, mostStreamBlocks_);
    }
  }
  return pass;
}

// The records of a last block shorter than a full one, which holds all that is left.
template <class Writer>
std::int64_t FixedLoop<Writer>::LastBlockRecords() const {
  // Of a stream whose size is refused, only the records the last block holds whole.
  if (refused_) {
    const std::int64_t prefix = plan_.layout.dropBlockPrefix ? kPrefixLength : 0;
    return std::max<std::int64_t>(remaining_ - prefix, 0) / plan_.layout.lrecl;
  }
  return plan_.partial ? ShortBlockOf(plan_.layout, remaining_).records
                       : remaining_ / plan_.layout.lrecl;
}

template <class Writer>
void FixedLoop<Writer>::ConvertPass(const Pass& pass, const ProgressReport& progress) {
  const std::string_view span = files_.ReadBlocks(kInputFile, pass.length, pass.mostBlocks);
  const auto blockLength = static_cast<std::size_t>(pass.length);
  const std::size_t blocks = span.size() / blockLength;
  remaining_ -= static_cast<std::int64_t>(span.size());
  std::size_t whole = blocks;
  const bool scanFirst = ScansFirst(pass, blocks);
  if (scanFirst) {
    const std::size_t mark = cutter_.FirstMark(span, blockLength, pass.records);
    if (mark != std::string_view::npos) whole = mark / blockLength;
  }
  whole = PutSpan(span, pass, whole, scanFirst);
  spanAt_ += static_cast<std::int64_t>(span.size());
  const std::int64_t before = count_;
  count_ += pass.records * static_cast<std::int64_t>(whole);
  ReportProgress(before, count_, progress);
  if (whole < blocks) RaiseFatal(kInputPastEndOfFile);
}

// A 0x1A ends the data at the block that holds it: the blocks before it are converted. Full
// blocks of lines whose room the output buffer has free are scanned for it as they are converted,
// their lines taken back when it is there; otherwise the span is scanned first, so that the room
// asked for, and whatever writing it starts, is the same either way.
template <class Writer>
bool FixedLoop<Writer>::ScansFirst(const Pass& pass, std::size_t blocks) const {
  if constexpr (kRoomPerRecord<Writer>) {
    return plan_.endsAtMark;
  } else {
    const auto blockLength = static_cast<std::size_t>(pass.length);
    return plan_.endsAtMark &&
           !(pass.length == plan_.blksize && cutter_.RecordsFill(blockLength, pass.records) &&
             AskedRoom(writer_, blocks, blockLength, pass.records) <=
                 files_.OutputFree(kOutputFile));
  }
}

// Writes the lines of the span's first `whole` blocks, which the span was scanned for a 0x1A
// before when `scanned`; returns how many blocks' lines stay, fewer when a mark among them was
// found on the way.
template <class Writer>
std::size_t FixedLoop<Writer>::PutSpan(std::string_view span, const Pass& pass, std::size_t whole,
                                       bool scanned) {
  const auto blockLength = static_cast<std::size_t>(pass.length);
  if constexpr (kRoomPerRecord<Writer>) {
    writer_.Locate(span.data(), spanAt_);
    OutputCursor cursor(files_);
    PutFieldBlocks(cutter_, writer_, span.substr(0, whole * blockLength), blockLength,
                   pass.records, cursor);
    cursor.Commit();
    writer_.Commit();
  } else {
    char* const room = LinesRoom(files_, AskedRoom(writer_, whole, blockLength, pass.records));
    // Full blocks as runs of records at a fixed stride; a short last block record by record.
    const bool full = pass.length == plan_.blksize;
    bool marked = false;
    char* out = PutBlocks(cutter_, writer_, span.substr(0, whole * blockLength), blockLength,
                          pass.records, room, plan_.endsAtMark && !scanned ? &marked : nullptr,
                          full);
    if (marked) {
      whole = cutter_.FirstMark(span, blockLength, pass.records) / blockLength;
      out = PutBlocks(cutter_, writer_, span.substr(0, whole * blockLength), blockLength,
                      pass.records, room, nullptr, full);
    }
    CommitLines(files_, static_cast<std::size_t>(out - room));
  }
  return whole;
}

template <class Writer>
ConversionCounts FixedLoop<Writer>::Finish() {
  if (plan_.stream) {
    files_.CheckInputEnd(kInputFile);
    if (refused_) RaiseFatal(kInputPastEndOfFile);
  }
  ConversionCounts counts = CountsOf(writer_, count_);
  // The workers' jobs came before everything the loop converted.
  PartCounts all = workersCounts_;
  all.Add(PartCountsOf(writer_));
  all.CopyTo(counts);
  return counts;
}

template class FixedLoop<LineWriter>;
template class FixedLoop<FieldLines>;

}  // namespace debloker
