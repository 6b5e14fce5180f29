// SPDX-License-Identifier: Apache-2.0
#include "run/descriptor_workers.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "records/descriptor_cutter.h"
#include "records/descriptor_scan.h"
#include "run/output_cursor.h"
#include "run/worker_ring.h"

namespace debloker {
namespace {

// An input this large gains from worker threads when /THREADS= does not say, as at fixed offsets.
constexpr std::int64_t kThreadedInput = 64 * 1024 * 1024;
// A job's stretch of the input: enough that the hand-over costs little beside it.
constexpr std::int64_t kJobInput = 1024 * 1024;
// What a job reads past its stretch, so that the unit that starts last in it is mostly there.
constexpr std::int64_t kReadPast = static_cast<std::int64_t>(DescriptorCutter::kLongestUnit) + 16;
// A read lands in a worker's buffer at the place in a page that its first byte has in the file:
// the host copies several times slower into memory a few bytes past that place on some
// processors. The buffer has a page more for it.
constexpr std::int64_t kPageLength = 4096;
std::size_t PlaceInPage(const char* buffer, std::int64_t offset) {
  return static_cast<std::size_t>(
      (static_cast<std::uintptr_t>(offset) - reinterpret_cast<std::uintptr_t>(buffer)) %
      static_cast<std::uintptr_t>(kPageLength));
}
// The most input a job may come to hold (a spanned record that goes on over many blocks); a job
// that would need more is left to the loop.
constexpr std::int64_t kMostJobInput = 8 * 1024 * 1024;
// The most room one line may ask for in a job; a longer one is left to the loop, which writes it
// in parts.
constexpr std::size_t kMostLineRoom = FileTable::kOutputBufferSize / 4;
// A spanned record's trailing blanks are held back and written in pieces of at most this many
// bytes, as the descriptor loop's line sink writes them.
constexpr std::size_t kBlankPiece = FileTable::kOutputBufferSize / 4;

// CSV of several layouts: the rows go to a file a layout, which the slots do not carry.
bool WritesSeveralFiles(const ConversionPlan& plan) {
  return plan.layouts != nullptr && plan.selector != nullptr && plan.layouts->size() > 1 &&
         plan.fields.format == FieldFormat::kCsv;
}

// A job's lines, and for each the end of its line, the room the loop asks for it and the end of
// its record in the input (from the job's first byte), which the run's thread needs to write
// them in the loop's pieces.
class JobLines {
 public:
  // Room for `count` bytes at the end of the lines.
  char* Room(std::size_t count) {
    if (capacity_ - used_ < count) Grow(used_ + count);
    return bytes_.get() + used_;
  }
  // The bytes up to `end` (in the last room given) are written.
  void Wrote(const char* end) { used_ = static_cast<std::size_t>(end - bytes_.get()); }
  // A line is complete there.
  void EndLine(const char* end, std::size_t room, std::int64_t inputEnd) {
    Wrote(end);
    lineEnds.push_back(used_);
    rooms.push_back(static_cast<std::uint32_t>(room));
    inputEnds.push_back(inputEnd);
    mostRoom = std::max(mostRoom, room);
  }
  void Clear() {
    used_ = 0;
    mostRoom = 0;
    lineEnds.clear();
    rooms.clear();
    inputEnds.clear();
  }
  const char* bytes() const { return bytes_.get(); }
  std::size_t used() const { return used_; }

  std::vector<std::size_t> lineEnds;
  std::vector<std::uint32_t> rooms;
  std::vector<std::int64_t> inputEnds;
  std::size_t mostRoom = 0;

 private:
  void Grow(std::size_t least) {
    const std::size_t capacity = std::max(least, std::max<std::size_t>(capacity_ * 2, 1 << 20));
    // Not zeroed: only the pages the lines reach become the program's memory.
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (used_ > 0) std::memcpy(bytes.get(), bytes_.get(), used_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

// The descriptor cutter's records as lines of their bytes in a job: the bytes the loop's line
// sink (run/descriptor_sinks.h) writes, a spanned record's parts streamed with its trailing
// blanks held back in the same way.
class JobLineSink {
 public:
  JobLineSink(LineWriter& writer, JobLines& lines, const char* base)
      : writer_(writer), lines_(lines), base_(base) {}

  bool tooLong() const { return tooLong_; }
  void Record(std::string_view data) {
    const std::size_t room = writer_.Room(data.size(), 1);
    if (room > kMostLineRoom) {
      tooLong_ = true;
      return;
    }
    lines_.EndLine(writer_.Put(data, lines_.Room(room)), room, InputEnd(data));
  }
  void Part(std::string_view data) {
    if (!open_) {
      open_ = true;
      start_ = lines_.used();
    }
    Stream(data);
  }
  void LastPart(std::string_view data) {
    Part(data);
    char* const end = writer_.EndLine(lines_.Room(writer_.EndLength()));
    const std::size_t length = static_cast<std::size_t>(end - lines_.bytes()) - start_;
    pending_ = 0;
    open_ = false;
    if (length > kMostLineRoom) tooLong_ = true;
    lines_.EndLine(end, length, InputEnd(data));
  }

 private:
  std::int64_t InputEnd(std::string_view data) const {
    return data.data() + data.size() - base_;
  }
  void Stream(std::string_view data) {
    if (pending_ + data.size() > kBlankPiece) {
      if (writer_.trims() && TrimTrailing(data, writer_.blank()).empty()) {
        pending_ += data.size();
        return;
      }
      while (pending_ > 0) {
        const std::size_t piece = std::min(pending_, kBlankPiece);
        char* const out = lines_.Room(piece);
        std::memset(out, writer_.lineBlank(), piece);
        lines_.Wrote(out + piece);
        pending_ -= piece;
      }
    }
    lines_.Wrote(writer_.PutPart(data, lines_.Room(writer_.Room(pending_ + data.size(), 0)),
                                 pending_));
  }

  LineWriter& writer_;
  JobLines& lines_;
  const char* const base_;
  std::size_t pending_ = 0;
  bool open_ = false;
  std::size_t start_ = 0;
  bool tooLong_ = false;
};

// The descriptor cutter's records as lines of their fields in a job, a spanned record joined
// first, as the loop's field sink does.
class JobFieldSink {
 public:
  JobFieldSink(FieldLines& fields, JobLines& lines, const char* base)
      : fields_(fields), lines_(lines), base_(base),
        joinedMost_(static_cast<std::size_t>(fields.longestLength()) + 1) {}

  bool tooLong() const { return false; }
  void Record(std::string_view data) {
    const std::size_t room = fields_.LineRoom();
    lines_.EndLine(fields_.Put(data, lines_.Room(room)), room, InputEnd(data));
  }
  void Part(std::string_view data) {
    if (!open_) {
      open_ = true;
      joined_.clear();
      joinedAt_ = fields_.OffsetOf(data);
    }
    const std::size_t room = joinedMost_ - std::min(joinedMost_, joined_.size());
    joined_.append(data.substr(0, room));
  }
  void LastPart(std::string_view data) {
    Part(data);
    const std::size_t room = fields_.LineRoom();
    lines_.EndLine(fields_.PutAt(joined_, joinedAt_, lines_.Room(room)), room, InputEnd(data));
    open_ = false;
  }

 private:
  std::int64_t InputEnd(std::string_view data) const {
    return data.data() + data.size() - base_;
  }

  FieldLines& fields_;
  JobLines& lines_;
  const char* const base_;
  std::size_t joinedMost_;
  std::string joined_;
  std::int64_t joinedAt_ = 0;
  bool open_ = false;
};

// A worker's writer made ready for a job: its counts afresh, its records placed in the input;
// they are numbered from 1 in the job and renumbered when the job is written.
void BeginJob(LineWriter& writer, const ConversionPlan& plan, const char*, std::int64_t) {
  writer = LineWriter(plan.lines);
}
void BeginJob(FieldLines& lines, const ConversionPlan&, const char* base, std::int64_t at) {
  lines.ClearCounts();
  lines.Locate(base, at);
  lines.NumberFrom(0);
}
JobLineSink SinkOf(LineWriter& writer, JobLines& lines, const char* base) {
  return JobLineSink(writer, lines, base);
}
JobFieldSink SinkOf(FieldLines& fields, JobLines& lines, const char* base) {
  return JobFieldSink(fields, lines, base);
}

// A job's counts with its records numbered from `before` + 1 on, as in the whole file.
void Renumber(PartCounts& counts, std::int64_t before) {
  if (counts.firstInvalid) counts.firstInvalid->record += before;
  if (counts.firstUnmatched) counts.firstUnmatched->record += before;
}

// Where the chain of descriptors stands between the jobs: each job's walk begins where the one
// before it ended, so the walks go one after the other while the reads and the conversions run
// side by side.
class ChainHandOver {
 public:
  // The place job `index` begins at, once the job before it has handed it on; nullopt when the
  // chain broke before it or the run is ending.
  std::optional<std::int64_t> Await(std::int64_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return handed_ == index - 1 || broken_ || cancelled_; });
    if (broken_ || cancelled_) return std::nullopt;
    return place_;
  }
  // Job `index` ends at `place`; `broken`: nothing after it is converted by the workers.
  void Hand(std::int64_t index, std::int64_t place, bool broken) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handed_ = index;
      place_ = place;
      broken_ = broken_ || broken;
    }
    changed_.notify_all();
  }
  // The run is ending: no job waits any more.
  void Cancel() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t handed_ = -1;
  std::int64_t place_ = 0;
  bool broken_ = false;
  bool cancelled_ = false;
};

// The descriptor jobs of a WorkerRing. A job is a stretch of about kJobInput bytes of the file;
// its piece runs from the place the job before it ended at to the first place to cut at or past
// its stretch's end, so that a piece may be empty or reach past its stretch.
template <class Writer>
class DescriptorJobs {
 public:
  struct Job {
    std::int64_t index = 0;
    std::int64_t start = 0;  // its stretch
    std::int64_t end = 0;
  };
  struct Slot {
    Job job;
    std::unique_ptr<char[]> in;  // the converting worker's own, while it converts
    std::int64_t inCapacity = 0;
    // The file's bytes from inStart, inBytes of them, are in `in` from inPlace on: the place in a
    // page that inStart has in the file, where the host copies a read fastest.
    std::int64_t inStart = 0;
    std::int64_t inBytes = 0;
    std::size_t inPlace = 0;
    char* data() const { return in.get() + inPlace; }
    std::int64_t entry = 0;  // its piece
    std::int64_t exit = 0;
    std::vector<std::int64_t> blockEnds;
    JobLines lines;
    std::optional<Writer> writer;
    std::int64_t records = 0;
    PartCounts counts;
  };
  // Where the jobs written end: the loop goes on from there.
  struct Written {
    std::int64_t bytes = 0;
    std::int64_t records = 0;
    std::size_t held = 0;  // the bytes the loop's buffer holds there (FileTable::Skip)
    PartCounts counts;
  };

  DescriptorJobs(const ConversionPlan& plan, FileTable& files, const Writer& writer,
                 const ProgressReport& progress)
      : plan_(plan), files_(files), writer_(writer), progress_(progress), cursor_(files),
        jobBytes_(plan.jobBytes > 0 ? static_cast<std::int64_t>(plan.jobBytes) : kJobInput),
        fetched_(static_cast<std::int64_t>(files.Buffered(kInputFile))) {}

  ChainHandOver& handOver() { return handOver_; }
  const Written& written() const { return written_; }

  void PrepareSlot(Slot& slot) { slot.writer.emplace(writer_); }

  bool Plan(Job& job) {
    if (planned_ >= plan_.fileSize) return false;
    job.index = jobs_++;
    job.start = planned_;
    job.end = std::min(plan_.fileSize, planned_ + jobBytes_);
    planned_ = job.end;
    return true;
  }

  bool Convert(Slot& slot);
  void Write(const Slot& slot);
  // After the last job written: the lines handed to the output, the progress reported.
  void Finish() {
    cursor_.Commit();
    ReportProgress(reported_, count_, progress_);
    reported_ = count_;
  }

 private:
  bool ConvertPiece(Slot& slot);
  bool Read(Slot& slot, std::int64_t from, std::int64_t to) const;
  bool ReadOn(Slot& slot, std::int64_t to) const;
  // What a job reads past its stretch at first: a longest unit, or its stretch's size where that
  // is less (the walk reads on where it needs to).
  std::int64_t ReadPast() const { return std::min(kReadPast, jobBytes_); }
  bool Walk(Slot& slot, bool& broken);
  bool Cut(Slot& slot);
  void FillWindow();
  std::int64_t CutEnd(const Slot& slot, std::size_t& lines) const;
  void CopyLines(const Slot& slot, std::size_t& line, std::size_t last);
  void EndWindow();

  const ConversionPlan& plan_;
  FileTable& files_;
  const Writer& writer_;  // only copied: the workers write with copies of it
  const ProgressReport& progress_;
  ChainHandOver handOver_;
  OutputCursor cursor_;
  const std::int64_t jobBytes_;
  std::int64_t planned_ = 0;
  std::int64_t jobs_ = 0;
  // The run's thread: the window the loop would cut (from consumed_ to fetched_, the bytes its
  // reads would have fetched), the records written and those reported.
  std::int64_t consumed_ = 0;
  std::int64_t fetched_;
  std::int64_t count_ = 0;
  std::int64_t reported_ = 0;
  std::int64_t windowRecords_ = 0;
  Written written_;
};

// The file's bytes from `from` to `to` into the slot; false when the read fails or comes short.
template <class Writer>
bool DescriptorJobs<Writer>::Read(Slot& slot, std::int64_t from, std::int64_t to) const {
  const std::int64_t count = to - from;
  if (count + kPageLength > slot.inCapacity) {
    slot.in.reset(new char[static_cast<std::size_t>(count + kPageLength)]);
    slot.inCapacity = count + kPageLength;
  }
  slot.inPlace = PlaceInPage(slot.in.get(), from);
  std::size_t got = 0;
  const int error =
      files_.ReadAt(kInputFile, from, slot.data(), static_cast<std::size_t>(count), got);
  slot.inStart = from;
  slot.inBytes = static_cast<std::int64_t>(got);
  return error == 0 && slot.inBytes == count;
}

// The slot's bytes from its entry on kept, and the file's after them read up to `to`; false when
// the read fails or comes short.
template <class Writer>
bool DescriptorJobs<Writer>::ReadOn(Slot& slot, std::int64_t to) const {
  const std::int64_t have = slot.inStart + slot.inBytes;
  const std::int64_t kept = have - slot.entry;
  const char* const from = slot.data() + (slot.entry - slot.inStart);
  if (to - slot.entry + kPageLength > slot.inCapacity) {
    std::unique_ptr<char[]> bytes(new char[static_cast<std::size_t>(to - slot.entry + kPageLength)]);
    const std::size_t place = PlaceInPage(bytes.get(), slot.entry);
    std::memcpy(bytes.get() + place, from, static_cast<std::size_t>(kept));
    slot.in = std::move(bytes);
    slot.inCapacity = to - slot.entry + kPageLength;
    slot.inPlace = place;
  } else {
    slot.inPlace = PlaceInPage(slot.in.get(), slot.entry);
    std::memmove(slot.data(), from, static_cast<std::size_t>(kept));
  }
  slot.inStart = slot.entry;
  slot.inBytes = kept;
  std::size_t got = 0;
  const auto count = static_cast<std::size_t>(to - have);
  const int error = files_.ReadAt(kInputFile, have, slot.data() + kept, count, got);
  slot.inBytes += static_cast<std::int64_t>(got);
  return error == 0 && got == count;
}

// The walk from the slot's entry to the first place to cut at or past its stretch's end, reading
// more where it needs to; sets the slot's exit. false when nothing of the piece may be converted
// by the workers; `broken` when nothing after it may.
template <class Writer>
bool DescriptorJobs<Writer>::Walk(Slot& slot, bool& broken) {
  const std::int64_t size = plan_.fileSize;
  if (slot.entry < slot.inStart || slot.entry >= slot.inStart + slot.inBytes) {
    if (!Read(slot, slot.entry, std::min(size, slot.entry + jobBytes_ + ReadPast()))) return false;
  }
  DescriptorScan scan(*plan_.descriptors, plan_.limits, size, plan_.word);
  scan.StartAt(slot.entry);
  slot.blockEnds.clear();
  for (;;) {
    const std::int64_t have = slot.inStart + slot.inBytes;
    const std::string_view window(slot.data() + (scan.at() - slot.inStart),
                                  static_cast<std::size_t>(have - scan.at()));
    const DescriptorScan::Stop stop = scan.Walk(window, slot.job.end, &slot.blockEnds);
    slot.exit = scan.at();
    if (stop != DescriptorScan::Stop::kNeedMore) {
      broken = stop != DescriptorScan::Stop::kSplit && stop != DescriptorScan::Stop::kEnd;
      // The walk reads the descriptors alone: the last unit's data may lie past the bytes read.
      if (slot.exit <= have) return true;
      if (slot.exit - slot.entry > kMostJobInput) {
        slot.exit = slot.entry;
        broken = true;
        return true;
      }
      return ReadOn(slot, slot.exit);
    }
    // A unit reaches past the bytes read: the piece's bytes are kept and more read after them.
    const std::int64_t more = std::min(size, have + jobBytes_ + kReadPast);
    if (more - slot.entry > kMostJobInput || !ReadOn(slot, more)) {
      broken = true;
      return true;
    }
  }
}

// The piece cut into lines; false when the cutter meets anything the loop must meet itself.
template <class Writer>
bool DescriptorJobs<Writer>::Cut(Slot& slot) {
  const char* const base = slot.data() + (slot.entry - slot.inStart);
  Writer& writer = *slot.writer;
  BeginJob(writer, plan_, base, slot.entry);
  slot.lines.Clear();
  DescriptorCutter cutter(*plan_.descriptors, plan_.limits, plan_.fileSize, plan_.word);
  cutter.StartAt(slot.entry);
  auto sink = SinkOf(writer, slot.lines, base);
  const bool whole =
      cutter.Cut(std::string_view(base, static_cast<std::size_t>(slot.exit - slot.entry)), sink);
  if (!whole || cutter.consumed() != slot.exit || cutter.inSpannedRecord() || sink.tooLong()) {
    return false;
  }
  slot.records = cutter.records();
  slot.counts = PartCountsOf(writer);
  return true;
}

// A worker's input buffer: its own, not the slot's, so that the bytes it reads land where its
// own core's cache has them, whichever slot the job is in.
struct WorkerInput {
  std::unique_ptr<char[]> bytes;
  std::int64_t capacity = 0;
};

template <class Writer>
bool DescriptorJobs<Writer>::Convert(Slot& slot) {
  thread_local WorkerInput input;
  std::swap(slot.in, input.bytes);
  std::swap(slot.inCapacity, input.capacity);
  const bool usual = ConvertPiece(slot);
  std::swap(slot.in, input.bytes);
  std::swap(slot.inCapacity, input.capacity);
  return usual;
}

template <class Writer>
bool DescriptorJobs<Writer>::ConvertPiece(Slot& slot) {
  const Job& job = slot.job;
  const bool read = Read(slot, job.start, std::min(plan_.fileSize, job.end + ReadPast()));
  const std::optional<std::int64_t> entry = handOver_.Await(job.index);
  if (!entry) {
    handOver_.Hand(job.index, 0, true);
    return false;
  }
  slot.entry = slot.exit = *entry;
  slot.records = 0;
  slot.lines.Clear();
  slot.blockEnds.clear();
  slot.counts = PartCounts{};
  if (slot.entry >= job.end) {
    // The job before reached past this one's stretch: its piece is empty.
    handOver_.Hand(job.index, slot.entry, false);
    return true;
  }
  bool broken = false;
  if (!read || !Walk(slot, broken)) {
    handOver_.Hand(job.index, slot.entry, true);
    return false;
  }
  handOver_.Hand(job.index, slot.exit, broken);
  if (slot.exit == slot.entry) return false;
  return Cut(slot);
}

// The window the loop's next read gives from consumed_: at least a longest unit or all the rest,
// the input fetched in pieces of kInputChunkSize.
template <class Writer>
void DescriptorJobs<Writer>::FillWindow() {
  const std::int64_t least = std::min<std::int64_t>(
      plan_.fileSize - consumed_, static_cast<std::int64_t>(DescriptorCutter::kLongestUnit));
  while (fetched_ - consumed_ < least) {
    fetched_ += std::min<std::int64_t>(static_cast<std::int64_t>(FileTable::kInputChunkSize),
                                       plan_.fileSize - fetched_);
  }
}

// Where the loop's window ends its cut in this job's piece: the end of the last unit (record, or
// block) that ends in the window, with `lines` set to the lines before it; -1 when the window
// reaches past the piece, so that the cut ends in a later one.
template <class Writer>
std::int64_t DescriptorJobs<Writer>::CutEnd(const Slot& slot, std::size_t& lines) const {
  if (fetched_ > slot.exit) return -1;
  const std::vector<std::int64_t>& ends = slot.lines.inputEnds;
  const std::int64_t reach = fetched_ - slot.entry;
  std::int64_t cut = 0;
  if (*plan_.descriptors == DescriptorLayout::kRecords) {
    lines = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), reach) -
                                     ends.begin());
    cut = lines == 0 ? 0 : ends[lines - 1];
  } else {
    const auto block = std::upper_bound(slot.blockEnds.begin(), slot.blockEnds.end(), fetched_);
    cut = block == slot.blockEnds.begin() ? 0 : *(block - 1) - slot.entry;
    lines = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), cut) -
                                     ends.begin());
  }
  return slot.entry + cut;
}

// The lines from `line` to `last` into the output, each where the loop's sink would put it: room
// renewed (and a full buffer written) before a line whose room is not left.
template <class Writer>
void DescriptorJobs<Writer>::CopyLines(const Slot& slot, std::size_t& line, std::size_t last) {
  const JobLines& lines = slot.lines;
  while (line < last) {
    cursor_.Ensure(lines.rooms[line]);
    const std::size_t from = line == 0 ? 0 : lines.lineEnds[line - 1];
    const std::size_t limit = from + cursor_.left();
    // The lines that surely fit: each starts at least the most room of the job before the limit.
    std::size_t to = line + 1;
    if (limit >= lines.mostRoom) {
      const auto ends = lines.lineEnds.begin();
      const auto sure = std::upper_bound(ends + static_cast<std::ptrdiff_t>(line),
                                         ends + static_cast<std::ptrdiff_t>(last),
                                         limit - lines.mostRoom);
      to = std::max(to, std::min(static_cast<std::size_t>(sure - ends) + 1, last));
    }
    while (to < last && lines.lineEnds[to - 1] + lines.rooms[to] <= limit) ++to;
    const std::size_t end = lines.lineEnds[to - 1];
    std::memcpy(cursor_.out(), lines.bytes() + from, end - from);
    cursor_.out() += end - from;
    line = to;
  }
}

// The loop's window ends: its lines are handed over, its progress reported, and the next window
// read.
template <class Writer>
void DescriptorJobs<Writer>::EndWindow() {
  cursor_.Commit();
  ReportProgress(reported_, count_, progress_);
  reported_ = count_;
  CheckTermination();
}

template <class Writer>
void DescriptorJobs<Writer>::Write(const Slot& slot) {
  PartCounts counts = slot.counts;
  Renumber(counts, written_.records);
  const std::size_t total = slot.lines.lineEnds.size();
  std::size_t line = 0;
  while (slot.exit > slot.entry) {
    FillWindow();
    std::size_t lines = 0;
    const std::int64_t cut = CutEnd(slot, lines);
    if (cut < 0 || cut <= consumed_) {
      // The window's cut ends past this piece.
      break;
    }
    CopyLines(slot, line, lines);
    count_ = written_.records + static_cast<std::int64_t>(lines);
    consumed_ = cut;
    EndWindow();
    if (cut == slot.exit) break;
  }
  CopyLines(slot, line, total);
  count_ = written_.records + slot.records;
  written_.bytes = slot.exit > slot.entry ? slot.exit : written_.bytes;
  written_.records = count_;
  written_.held = static_cast<std::size_t>(std::max<std::int64_t>(fetched_ - written_.bytes, 0));
  written_.counts.Add(counts);
}

template <class Writer>
WorkersDone ConvertOnRing(const ConversionPlan& plan, FileTable& files, const Writer& writer,
                          int threads, const ProgressReport& progress) {
  DescriptorJobs<Writer> jobs(plan, files, writer, progress);
  {
    WorkerRing<DescriptorJobs<Writer>> ring(jobs, threads);
    // Whatever ends the ring, no job waits for the chain any more once it stops.
    struct Cancel {
      ChainHandOver& handOver;
      ~Cancel() { handOver.Cancel(); }
    } cancel{jobs.handOver()};
    ring.Run();
  }
  jobs.Finish();
  const typename DescriptorJobs<Writer>::Written& done = jobs.written();
  files.Skip(kInputFile, done.bytes, done.held);
  return WorkersDone{done.bytes, done.records, done.counts};
}

}  // namespace

int DescriptorThreads(const ConversionPlan& plan, const FileTable& files, int cores) {
  if (!plan.descriptors || plan.stream || files.IsStream(kInputFile) ||
      files.IsMapped(kInputFile) || files.BytesRead(kInputFile) != 0 ||
      WritesSeveralFiles(plan) || plan.ranged) {
    return 1;
  }
  if (plan.threads > 0) return plan.threads;
  // Spanned records: a job may begin only at a block whose first segment starts a record, and
  // where records run over the ends of blocks, as they mostly do, such blocks lie megabytes
  // apart; the few long jobs gained nothing on 500 MB. They take workers when /THREADS= asks.
  if (plan.fileSize < kThreadedInput || *plan.descriptors == DescriptorLayout::kSpanned) return 1;
  // On two cores the walk of the chain and the hand-over between jobs cost more than a second
  // worker gains: 500 MB of /RDW took 1.5 times as long on two workers as on one thread.
  if (cores <= 2) return 1;
  return ChosenThreads(plan, cores);
}

int DescriptorThreads(const ConversionPlan& plan, const FileTable& files) {
  return DescriptorThreads(plan, files, UsableCores());
}

WorkersDone ConvertDescriptorsOnWorkers(const ConversionPlan& plan, FileTable& files,
                                        const LineWriter& writer, int threads,
                                        const ProgressReport& progress) {
  return ConvertOnRing(plan, files, writer, threads, progress);
}

WorkersDone ConvertDescriptorsOnWorkers(const ConversionPlan& plan, FileTable& files,
                                        const FieldLines& lines, int threads,
                                        const ProgressReport& progress) {
  // A line of fields must fit the room a job's line may take; a longer one is the loop's.
  if (lines.LineRoom() > kMostLineRoom) return WorkersDone{};
  return ConvertOnRing(plan, files, lines, threads, progress);
}

}  // namespace debloker
