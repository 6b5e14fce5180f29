#include "run/conversion.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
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
  plan.threads = settings.threads;
  plan.partial = IsSet(settings.partial);
  plan.dropFinalMark = settings.finalMarkDropped;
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
  // The room left at out().
  std::size_t Left() const { return static_cast<std::size_t>(end_ - out_); }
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
  // The records handed on next are numbered from `records` + 1 on.
  void NumberFrom(std::int64_t records) { number_ = records; }
  // Starts the counts of invalid values and longer records afresh (a job of its own).
  void ClearCounts() { writer_.ClearCounts(); }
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
      // The lines before the record are handed over whole, so that a failed write keeps them.
      Commit();
      open_ = true;
      recordStart_ = files_.OutputSize(kOutputFile);
      // Its first parts may reach the output before its end is read.
      files_.HoldOutput(kOutputFile, recordStart_);
    }
    Stream(data);
  }
  void LastPart(std::string_view data) {
    Part(data);
    Ensure(writer_.EndLength());
    out_ = writer_.EndLine(out_);
    pending_ = 0;
    open_ = false;
    files_.HoldOutput(kOutputFile, -1);
  }

  // Hands what was written to the output file; it ends with a whole line unless a spanned record
  // is open.
  void Commit() {
    if (room_ != nullptr) {
      files_.CommitOutput(kOutputFile, static_cast<std::size_t>(out_ - room_), !open_);
    }
    room_ = out_ = end_ = nullptr;
  }
  // Takes back the parts of the spanned record that is open, written or not; the blanks it held
  // back go with it, or they would lead the next spanned record's line.
  void DropOpenRecord() {
    Commit();
    // Damage in a compressed input may have cut the output back further already.
    if (open_ && recordStart_ < files_.OutputSize(kOutputFile)) {
      files_.DropOutputAfter(kOutputFile, recordStart_);
    }
    if (open_) files_.HoldOutput(kOutputFile, -1);
    open_ = false;
    pending_ = 0;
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

// The one-thread loop and the workers' writer below take their room in the output and hand it
// back here alone, so that a failing write raises from the same place whichever of them wrote.
// The lines of `blocks`, blocks of `length` bytes of `records` records each, at `out`: as runs of
// records at their stride, one call a run, where `atStride` and the records lie whole in their
// blocks; else record by record. `marked` as LineWriter::PutRecords.
char* PutBlocks(const FixedCutter& cutter, LineWriter& writer, std::string_view blocks,
                std::size_t length, std::int64_t records, char* out, bool* marked,
                bool atStride = true) {
  if (atStride && cutter.CutRuns(blocks, length, records,
                                 [&](const char* first, std::size_t bytes, std::size_t stride,
                                     std::size_t count) {
                                   out = writer.PutRecords(first, bytes, stride, count, out, marked);
                                 })) {
    return out;
  }
  for (std::size_t at = 0; at < blocks.size(); at += length) {
    cutter.Cut(blocks.substr(at, length), records, [&](std::string_view record) {
      if (marked != nullptr && record.find(kEndOfFileMark) != std::string_view::npos) {
        *marked = true;
      }
      out = writer.Put(record, out);
    });
  }
  return out;
}

char* LinesRoom(FileTable& files, std::size_t count) {
  return files.OutputRoom(kOutputFile, count);
}
void CommitLines(FileTable& files, std::size_t used) { files.CommitOutput(kOutputFile, used); }

// The most full blocks one pass of the loop converts: as many as the input has left and as the
// output buffer has room for (half of it, so that a pass never waits for a whole buffer).
std::int64_t MostPassBlocks(const ConversionPlan& plan, std::int64_t remaining,
                            std::int64_t length, std::size_t roomPerBlock) {
  std::int64_t most = std::min<std::int64_t>(
      remaining / length,
      static_cast<std::int64_t>(FileTable::kOutputBufferSize / 2 / std::max<std::size_t>(
                                                                       roomPerBlock, 1)));
  if (plan.passBlocks > 0) most = std::min(most, plan.passBlocks);
  return most;
}

// What the worker threads counted, to be added to the counts of the one-thread loop's writer.
struct PartCounts {
  std::int64_t notText = 0;
  std::int64_t invalidValues = 0;
  std::optional<InvalidValue> firstInvalid;
  std::int64_t longerRecords = 0;

  // A later part's counts after this one's: its first invalid value counts only when this part
  // had none.
  void Add(const PartCounts& later) {
    notText += later.notText;
    invalidValues += later.invalidValues;
    if (!firstInvalid) firstInvalid = later.firstInvalid;
    longerRecords += later.longerRecords;
  }
};

// A worker's writer made ready for a job: its counts afresh, its records numbered and placed in
// the input as one thread numbers and places them.
void BeginJob(LineWriter& writer, const ConversionPlan& plan, const char*, std::int64_t,
              std::int64_t) {
  writer = LineWriter(plan.lines);
}
void BeginJob(FieldLines& lines, const ConversionPlan&, const char* base, std::int64_t at,
              std::int64_t records) {
  lines.ClearCounts();
  lines.Locate(base, at);
  lines.NumberFrom(records);
}
PartCounts PartCountsOf(const LineWriter& writer) {
  PartCounts counts;
  counts.notText = writer.notText();
  return counts;
}
PartCounts PartCountsOf(const FieldLines& lines) {
  const ConversionCounts all = lines.Counts(0);
  PartCounts counts;
  counts.invalidValues = all.invalidValues;
  counts.firstInvalid = all.firstInvalid;
  counts.longerRecords = all.longerRecords;
  return counts;
}

// The passes in which the one-thread loop reads the full blocks of a regular input, foreseen
// without reading: the input is fetched in pieces of kInputChunkSize whenever less than a block
// is buffered, and a pass takes the whole blocks buffered, at most MostPassBlocks. Positions are
// counted from where the conversion starts.
class PassPlanner {
 public:
  PassPlanner(const ConversionPlan& plan, std::int64_t remaining, std::int64_t fileLeft,
              std::int64_t buffered, std::size_t roomPerBlock)
      : plan_(plan), remaining_(remaining), fileLeft_(fileLeft), fetched_(buffered),
        roomPerBlock_(roomPerBlock) {}

  std::int64_t taken() const { return taken_; }
  // The bytes fetched past those taken: what the input's buffer holds between two passes.
  std::size_t held() const { return static_cast<std::size_t>(fetched_ - taken_); }
  // The blocks of the next pass; 0 when less than a full block is left.
  std::int64_t Next() {
    const std::int64_t length = plan_.blksize;
    if (remaining_ < length) return 0;
    while (fetched_ - taken_ < length) {
      const std::int64_t piece = std::min<std::int64_t>(
          static_cast<std::int64_t>(FileTable::kInputChunkSize), fileLeft_ - fetched_);
      if (piece <= 0) return 0;
      fetched_ += piece;
    }
    const std::int64_t most =
        std::max<std::int64_t>(MostPassBlocks(plan_, remaining_, length, roomPerBlock_), 1);
    const std::int64_t blocks = std::min((fetched_ - taken_) / length, most);
    taken_ += blocks * length;
    remaining_ -= blocks * length;
    return blocks;
  }

 private:
  const ConversionPlan& plan_;
  std::int64_t remaining_;
  const std::int64_t fileLeft_;
  std::int64_t fetched_;
  std::int64_t taken_ = 0;
  const std::size_t roomPerBlock_;
};

// Worker threads for the full blocks of a regular input at fixed offsets. A job is a run of the
// one-thread loop's passes (PassPlanner) that a worker reads for itself (FileTable::ReadAt) and
// converts into a slot of a ring; the run's thread writes the jobs' lines in order, pass by pass
// through the very calls the loop makes, and reports the progress after each pass. The workers
// never raise: a job that meets anything the loop treats on its own (a 0x1A, a failed or short
// read) is left unwritten, and the run's thread stops before it; the loop then reads on from
// there and meets the fault itself, at its own lines, as one thread does.
template <class Writer>
class FixedWorkers {
 public:
  // Where the jobs written end: the loop goes on from there.
  struct Result {
    std::int64_t bytes = 0;
    std::int64_t records = 0;
    std::size_t held = 0;  // the bytes the input's buffer holds there (FileTable::Skip)
    PartCounts counts;
  };

  FixedWorkers(const ConversionPlan& plan, FileTable& files, const Writer& writer, int threads,
               PassPlanner planner, std::size_t passRoom, std::size_t jobBytes,
               std::size_t slotOutput)
      : plan_(plan), files_(files), writer_(writer), cutter_(plan.layout), planner_(planner),
        base_(files.BytesRead(kInputFile)), passRoom_(passRoom), slotOutput_(slotOutput),
        jobBytes_(plan.jobBytes > 0 ? plan.jobBytes : jobBytes) {
    started_.held = planner_.held();
    slots_.resize(static_cast<std::size_t>(RingSlots(threads)));
    slotFree_ = std::make_unique<std::condition_variable[]>(slots_.size());
    const std::size_t input = jobBytes_ + FileTable::kInputChunkSize + FileTable::kLargestRead;
    for (Slot& slot : slots_) {
      // Not zeroed: only the pages a job uses become the program's memory.
      slot.in.reset(new char[input]);
      slot.out.reset(new char[slotOutput_]);
      slot.writer.emplace(writer);
    }
    inputCapacity_ = input;
    // The workers take no signals: the run's own thread sees them while it waits.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
      for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      Stop();
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~FixedWorkers() { Stop(); }
  // The slots of the ring for `threads` workers: one a worker and two more, so that the writer
  // finds the next job done while the workers go on.
  static int RingSlots(int threads) { return threads + 2; }
  FixedWorkers(const FixedWorkers&) = delete;
  FixedWorkers& operator=(const FixedWorkers&) = delete;

  // Writes the jobs' lines in order up to the first job the workers left unwritten, or to the
  // last full block; `count` goes on with the records written.
  Result Run(std::int64_t& count, const ProgressReport& progress) {
    Result result = started_;
    const auto ring = static_cast<std::int64_t>(slots_.size());
    for (std::int64_t job = 0;; ++job) {
      Slot& slot = slots_[static_cast<std::size_t>(job % ring)];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto ready = [&] { return slot.done == job || (planned_ && job >= jobs_); };
        if (!ready()) {
          writerWaits_ = job;
          // Woken now and then to see whether a signal asked the run to end.
          while (!ready()) {
            lock.unlock();
            CheckTermination();
            lock.lock();
            jobDone_.wait_for(lock, std::chrono::milliseconds(20), ready);
          }
          writerWaits_ = -1;
        }
        if (slot.done != job || !slot.usual) break;
      }
      WriteJob(slot, count, progress);
      result.bytes = slot.job.start + slot.job.bytes;
      result.records = slot.job.records + slot.job.firstRecord;
      result.held = slot.job.heldAfter;
      result.counts.Add(slot.counts);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        written_ = job + 1;
      }
      // The slot is free for the job `ring` on, which one worker at most waits to convert.
      slotFree_[static_cast<std::size_t>(job % ring)].notify_one();
    }
    return result;
  }

 private:
  static constexpr bool kRoomPerRecord = std::is_same_v<Writer, FieldLines>;

  struct Job {
    std::int64_t index = -1;
    std::int64_t start = 0;        // its first byte, from where the conversion started
    std::int64_t bytes = 0;
    std::int64_t firstRecord = 0;  // the records before it
    std::int64_t records = 0;
    std::size_t heldAfter = 0;     // the bytes the loop's buffer would hold after it
    std::vector<std::int64_t> passes;  // the blocks of each pass
  };
  struct Slot {
    std::unique_ptr<char[]> in;
    std::unique_ptr<char[]> out;
    std::optional<Writer> writer;
    Job job;
    std::vector<std::size_t> passEnds;  // the end of each pass's lines in `out`
    std::vector<std::size_t> lineEnds;  // with room per record: the end of each line
    PartCounts counts;
    std::int64_t done = -1;  // the job the slot holds, -1 for none
    bool usual = false;      // the job may be written: nothing in it is for the loop alone
  };

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) slotFree_[i].notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  // The most bytes the lines of a pass of `blocks` full blocks take.
  std::size_t PassRoom(std::int64_t blocks) const {
    const std::int64_t records = blocks * plan_.recsPerBlock;
    if constexpr (kRoomPerRecord) return static_cast<std::size_t>(records) * writer_.LineRoom();
    return writer_.Room(static_cast<std::size_t>(blocks * plan_.blksize), records);
  }

  // The next job's passes, under the lock; false when no full block is left.
  bool PlanJob(Job& job) {
    job.index = jobs_;
    job.start = planner_.taken();
    job.firstRecord = plannedRecords_;
    job.bytes = 0;
    job.passes.clear();
    std::size_t room = 0;
    const std::size_t most = FileTable::kInputChunkSize + FileTable::kLargestRead;
    for (;;) {
      const auto bytes = static_cast<std::size_t>(job.bytes);
      if (!job.passes.empty() &&
          (bytes >= jobBytes_ || bytes + most > inputCapacity_ || room + passRoom_ > slotOutput_)) {
        break;
      }
      const std::int64_t blocks = planner_.Next();
      if (blocks == 0) break;
      job.passes.push_back(blocks);
      job.bytes += blocks * plan_.blksize;
      room += PassRoom(blocks);
    }
    if (job.passes.empty()) return false;
    job.records = job.bytes / plan_.blksize * plan_.recsPerBlock;
    job.heldAfter = planner_.held();
    plannedRecords_ += job.records;
    ++jobs_;
    return true;
  }

  // The worker's loop. Each wait has its own condition: a worker waits only for the slot of the
  // job it planned, the writer only for the job it writes next, so that a job done wakes no
  // thread that cannot go on.
  void Work() {
    const auto ring = static_cast<std::int64_t>(slots_.size());
    Job job;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stop_ || planned_) return;
        if (!PlanJob(job)) {
          // The writer may wait for a job that no one plans.
          planned_ = true;
          lock.unlock();
          jobDone_.notify_one();
          return;
        }
        slotFree_[static_cast<std::size_t>(job.index % ring)].wait(
            lock, [&] { return stop_ || job.index - written_ < ring; });
        if (stop_) return;
      }
      Slot& slot = slots_[static_cast<std::size_t>(job.index % ring)];
      std::swap(slot.job, job);
      Convert(slot);
      bool awaited = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.done = slot.job.index;
        // Nothing after a job that the loop must convert is needed.
        if (!slot.usual) planned_ = true;
        awaited = writerWaits_ == slot.done;
      }
      if (awaited) jobDone_.notify_one();
    }
  }

  void Convert(Slot& slot) {
    const Job& job = slot.job;
    const auto length = static_cast<std::size_t>(plan_.blksize);
    const auto bytes = static_cast<std::size_t>(job.bytes);
    std::size_t got = 0;
    const int error = files_.ReadAt(kInputFile, base_ + job.start, slot.in.get(), bytes, got);
    slot.usual = error == 0 && got == bytes;
    const std::string_view span(slot.in.get(), slot.usual ? bytes : 0);
    if (slot.usual && plan_.endsAtMark &&
        cutter_.FirstMark(span, length, plan_.recsPerBlock) != std::string_view::npos) {
      slot.usual = false;
    }
    if (!slot.usual) return;
    Writer& writer = *slot.writer;
    BeginJob(writer, plan_, span.data(), job.start, job.firstRecord);
    slot.passEnds.clear();
    slot.lineEnds.clear();
    char* const start = slot.out.get();
    char* out = start;
    std::size_t at = 0;
    for (const std::int64_t blocks : job.passes) {
      const std::string_view pass = span.substr(at, static_cast<std::size_t>(blocks) * length);
      if constexpr (kRoomPerRecord) {
        for (std::size_t b = 0; b < pass.size(); b += length) {
          cutter_.Cut(pass.substr(b, length), plan_.recsPerBlock, [&](std::string_view record) {
            out = writer.Put(record, out);
            slot.lineEnds.push_back(static_cast<std::size_t>(out - start));
          });
        }
      } else {
        out = PutBlocks(cutter_, writer, pass, length, plan_.recsPerBlock, out, nullptr);
      }
      at += pass.size();
      slot.passEnds.push_back(static_cast<std::size_t>(out - start));
    }
    slot.counts = PartCountsOf(writer);
  }

  // A job's lines, pass by pass, as the loop writes them.
  void WriteJob(const Slot& slot, std::int64_t& count, const ProgressReport& progress) {
    const Writer& writer = writer_;
    const char* const lines = slot.out.get();
    const auto length = static_cast<std::size_t>(plan_.blksize);
    std::size_t from = 0;
    std::size_t line = 0;
    for (std::size_t p = 0; p < slot.job.passes.size(); ++p) {
      CheckTermination();
      const std::int64_t blocks = slot.job.passes[p];
      const std::int64_t records = blocks * plan_.recsPerBlock;
      if constexpr (kRoomPerRecord) {
        // Room record by record, as the loop makes it: a line goes where the one before it
        // ended while LineRoom() bytes are left there, so the output is written in the same
        // pieces.
        const std::size_t room = writer.LineRoom();
        const std::size_t last = line + static_cast<std::size_t>(records);
        OutputCursor cursor(files_);
        while (line < last) {
          cursor.Ensure(room);
          const std::size_t left = cursor.Left();
          std::size_t to = from;
          while (line < last && left - (to - from) >= room) to = slot.lineEnds[line++];
          std::memcpy(cursor.out(), lines + from, to - from);
          cursor.out() += to - from;
          from = to;
        }
        cursor.Commit();
      } else {
        char* const room =
            LinesRoom(files_, writer.Room(static_cast<std::size_t>(blocks) * length, records));
        const std::size_t used = slot.passEnds[p] - from;
        std::memcpy(room, lines + from, used);
        CommitLines(files_, used);
        from = slot.passEnds[p];
      }
      const std::int64_t before = count;
      count += records;
      ReportProgress(before, count, progress);
    }
  }

  const ConversionPlan& plan_;
  FileTable& files_;
  // The run's writer, only asked for room (const): the workers write with copies of it.
  const Writer& writer_;
  const FixedCutter cutter_;
  PassPlanner planner_;
  const std::int64_t base_;
  const std::size_t passRoom_;
  const std::size_t slotOutput_;
  const std::size_t jobBytes_;
  std::size_t inputCapacity_ = 0;
  Result started_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable jobDone_;                     // the writer's: its next job is done
  std::unique_ptr<std::condition_variable[]> slotFree_;  // a slot's: the job before is written
  std::int64_t writerWaits_ = -1;  // the job the writer waits for, -1 while it writes
  std::int64_t jobs_ = 0;  // planned so far
  std::int64_t plannedRecords_ = 0;
  bool planned_ = false;   // no job is planned after the last
  std::int64_t written_ = 0;
  bool stop_ = false;
};

// An input this large gains from worker threads when /THREADS= does not say; below it their
// start costs more than they save.
constexpr std::int64_t kThreadedInput = 64 * 1024 * 1024;
// A slot's lines may take at most this much: a copybook whose lines are longer converts on one
// thread.
constexpr std::size_t kMostSlotOutput = 8 * 1024 * 1024;
// A job reads about this much of the input: enough that the hand-over costs little beside it.
constexpr std::size_t kJobInput = 1024 * 1024;
// The slots of the ring take at most this much memory between them; a job of fewer passes
// keeps them within it.
constexpr std::size_t kRingMemory = 32 * 1024 * 1024;

}  // namespace

int ChosenThreads(const ConversionPlan& plan, int cores) {
  // The run's own thread writes every line, so workers pay only while they convert slower than
  // it writes: more than it takes for that only wake each other. Measured on 500 MB: plain lines
  // are written as fast as three workers convert them, text from a code page as four, fields
  // of a copybook as six to eight; plain lines and a code page also leave a core to the
  // writer, as fields, which cost more to convert than to write, need not.
  if (plan.copybook != nullptr) return std::clamp(cores, 1, 8);
  if (plan.lines.codePage != nullptr) return std::clamp(cores - 1, 1, 4);
  return std::clamp(cores - 1, 1, 3);
}

namespace {

// The threads that convert the full blocks of a regular input at fixed offsets; 1 for the run's
// own alone (a stream, a mapped input, a block the reads cannot take).
int ConvertingThreads(const ConversionPlan& plan, const FileTable& files) {
  if (plan.stream || files.IsStream(kInputFile) || files.IsMapped(kInputFile) ||
      plan.blksize < 1 || plan.blksize > FileTable::kLargestRead || plan.recsPerBlock < 0) {
    return 1;
  }
  if (plan.threads > 0) return plan.threads;
  if (plan.fileSize < kThreadedInput) return 1;
  return ChosenThreads(plan, UsableCores());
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
  std::int64_t remaining = plan.stream    ? DescriptorCutter::kSizeUnknown
                           : plan.dropFinalMark ? plan.fileSize - 1
                                                : plan.fileSize;
  // /PARTIAL on a stream: a byte more than a block is looked at, so that the block holding the
  // last byte is read on its own, once that byte is known to be the last.
  const std::int64_t lookAhead = plan.partial && plan.stream ? 1 : 0;
  std::int64_t mostStreamBlocks = 0;
  bool streamEnded = !plan.stream;
  bool refused = false;
  std::int64_t spanAt = 0;  // where the next span read lies in the input
  PartCounts workersCounts;
  if (const int threads = ConvertingThreads(plan, files); threads > 1 && remaining > 0) {
    // The full blocks by worker threads, as far as nothing in them is for this loop alone; the
    // loop goes on from where they stopped.
    const std::int64_t length = plan.blksize;
    const std::size_t roomPerBlock = writer.Room(static_cast<std::size_t>(length), plan.recsPerBlock);
    const std::int64_t passMost = std::min<std::int64_t>(
        (static_cast<std::int64_t>(FileTable::kInputChunkSize) + length - 1) / length,
        std::max<std::int64_t>(MostPassBlocks(plan, remaining, length, roomPerBlock), 1));
    const std::int64_t passRecords = passMost * plan.recsPerBlock;
    std::size_t passRoom = 0;
    if constexpr (kRoomPerRecord) {
      passRoom = static_cast<std::size_t>(passRecords) * writer.LineRoom();
    } else {
      passRoom = writer.Room(static_cast<std::size_t>(passMost * length), passRecords);
    }
    if (passRoom <= kMostSlotOutput) {
      const std::int64_t fileLeft = plan.fileSize - files.BytesRead(kInputFile);
      PassPlanner planner(plan, remaining, fileLeft,
                          static_cast<std::int64_t>(files.Buffered(kInputFile)), roomPerBlock);
      // A job takes as many passes as make about kJobInput, fewer where the ring would take
      // more than kRingMemory.
      const auto passBytes = static_cast<std::size_t>(passMost * length);
      const auto slots = static_cast<std::size_t>(FixedWorkers<Writer>::RingSlots(threads));
      const auto slotMemory = [&](std::size_t passes) {
        return passes * passBytes + FileTable::kInputChunkSize + FileTable::kLargestRead +
               std::max(passes * passRoom, FileTable::kOutputBufferSize);
      };
      std::size_t passes = std::max<std::size_t>(kJobInput / passBytes, 1);
      while (passes > 1 && slots * slotMemory(passes) > kRingMemory) --passes;
      typename FixedWorkers<Writer>::Result done;
      {
        FixedWorkers<Writer> workers(plan, files, writer, threads, planner, passRoom,
                                     passes * passBytes,
                                     std::max(passes * passRoom, FileTable::kOutputBufferSize));
        done = workers.Run(count, progress);
      }
      files.Skip(kInputFile, done.bytes, done.held);
      remaining -= done.bytes;
      spanAt += done.bytes;
      if constexpr (kRoomPerRecord) writer.NumberFrom(done.records);
      workersCounts = done.counts;
    }
  }
  while (remaining > 0) {
    CheckTermination();
    if (!streamEnded) {
      const auto least = static_cast<std::size_t>(
          std::clamp<std::int64_t>(plan.blksize + lookAhead, 1, FileTable::kLargestRead));
      const std::string_view ahead = files.Peek(kInputFile, least);
      if (ahead.size() < least) {
        streamEnded = true;
        remaining = static_cast<std::int64_t>(ahead.size());
        if (plan.partial) {
          // Any size is taken; a last 0x1A is dropped as the settings phase drops a file's.
          const std::int64_t before = files.BytesRead(kInputFile) + remaining - 1;
          if (remaining > 0 && ahead.back() == kEndOfFileMark &&
              (plan.endsAtMark || SizeFits(plan, before))) {
            --remaining;
          }
          refused = files.InputFailed(kInputFile);
        } else {
          refused = files.InputFailed(kInputFile) ||
                    !SizeFits(plan, files.BytesRead(kInputFile) + remaining);
        }
        if (remaining == 0) break;
      } else if (lookAhead != 0) {
        mostStreamBlocks = std::max<std::int64_t>(
            1, static_cast<std::int64_t>(ahead.size() - 1) / std::max<std::int64_t>(plan.blksize, 1));
      }
    }
    std::int64_t length = plan.blksize;
    std::int64_t records = plan.recsPerBlock;
    std::int64_t mostBlocks = 1;
    if (plan.blksize > remaining) {
      length = remaining;
      records = plan.partial ? ShortBlockOf(plan.layout, remaining).records
                             : remaining / plan.layout.lrecl;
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
      mostBlocks = MostPassBlocks(plan, remaining, length, roomPerBlock);
      if (!streamEnded && mostStreamBlocks > 0) mostBlocks = std::min(mostBlocks, mostStreamBlocks);
    }
    const std::string_view span = files.ReadBlocks(kInputFile, length, mostBlocks);
    const auto blockLength = static_cast<std::size_t>(length);
    const std::size_t blocks = span.size() / blockLength;
    remaining -= static_cast<std::int64_t>(span.size());

    // A 0x1A ends the data at the block that holds it: the blocks before it are converted.
    // Full blocks of lines whose room the output buffer has free are scanned for it as they are
    // converted, their lines taken back when it is there; otherwise the span is scanned first,
    // so that the room asked for, and whatever writing it starts, is the same either way.
    std::size_t whole = blocks;
    const bool scanFirst = [&] {
      if constexpr (kRoomPerRecord) {
        return plan.endsAtMark;
      } else {
        return plan.endsAtMark &&
               !(length == plan.blksize && cutter.RecordsFill(blockLength, records) &&
                 writer.Room(span.size(), records * static_cast<std::int64_t>(blocks)) <=
                     files.OutputFree(kOutputFile));
      }
    }();
    if (scanFirst) {
      const std::size_t mark = cutter.FirstMark(span, blockLength, records);
      if (mark != std::string_view::npos) whole = mark / blockLength;
    }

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
      char* const room = LinesRoom(
          files, writer.Room(whole * blockLength, records * static_cast<std::int64_t>(whole)));
      // Full blocks as runs of records at a fixed stride; a short last block record by record.
      const bool full = length == plan.blksize;
      bool marked = false;
      char* out = PutBlocks(cutter, writer, span.substr(0, whole * blockLength), blockLength,
                            records, room, plan.endsAtMark && !scanFirst ? &marked : nullptr, full);
      if (marked) {
        whole = cutter.FirstMark(span, blockLength, records) / blockLength;
        out = PutBlocks(cutter, writer, span.substr(0, whole * blockLength), blockLength, records,
                        room, nullptr, full);
      }
      CommitLines(files, static_cast<std::size_t>(out - room));
    }
    const std::int64_t lines = records * static_cast<std::int64_t>(whole);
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
  ConversionCounts counts = CountsOf(writer, count);
  // The workers' jobs came before everything the loop converted.
  PartCounts all = workersCounts;
  all.Add(PartCountsOf(writer));
  counts.notText = all.notText;
  counts.invalidValues = all.invalidValues;
  counts.firstInvalid = all.firstInvalid;
  counts.longerRecords = all.longerRecords;
  return counts;
}

}  // namespace

ConversionCounts Convert(const ConversionPlan& plan, FileTable& files,
                         const ProgressReport& progress) {
  if (plan.copybook != nullptr) {
    FieldLines lines(*plan.copybook, plan.fields);
    files.Write(kOutputFile, lines.Header());
    // The header is no line of the input's: damage in compressed data leaves it.
    files.KeepOutput(kInputFile);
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
