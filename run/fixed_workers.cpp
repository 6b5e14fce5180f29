// SPDX-License-Identifier: Apache-2.0
#include "run/fixed_workers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/far_copy.h"
#include "platform/process.h"
#include "records/fixed_cutter.h"
#include "run/fixed_loop.h"
#include "run/output_cursor.h"
#include "run/worker_ring.h"

namespace debloker {
namespace {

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

// The buffers a worker thread reads each pass into and makes its lines in before they go to the
// slot, at least `bytes` long: one of each a thread, kept for the thread's life, so that their
// pages and cache lines are the same pass after pass.
enum class WorkerBuffer { kInput, kLines };
char* WorkerBufferOf(WorkerBuffer which, std::size_t bytes) {
  struct Buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };
  thread_local std::array<Buffer, 2> buffers;
  Buffer& buffer = buffers[static_cast<std::size_t>(which)];
  if (buffer.size < bytes) {
    buffer.bytes.reset(new char[bytes]);
    buffer.size = bytes;
  }
  return buffer.bytes.get();
}

// A pass is read into the worker's buffer at the place in a page that its first byte has in the
// file: the host copies several times slower into memory a few bytes past that place on some
// processors, as the file table's reads find. The buffer has a page more for it.
constexpr std::size_t kPageLength = 4096;
char* AtPlaceInPage(char* buffer, std::int64_t offset) {
  const std::uintptr_t place =
      (static_cast<std::uintptr_t>(offset) - reinterpret_cast<std::uintptr_t>(buffer)) % kPageLength;
  return buffer + place;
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

// The sizes of the workers' jobs and slots.
struct JobSizes {
  std::size_t passInput = 0;   // the most bytes one pass reads
  std::size_t passRoom = 0;    // the most bytes the lines of one pass take
  std::size_t jobBytes = 0;    // the input a job reads, about
  std::size_t slotOutput = 0;  // the room for a job's lines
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

// The fixed-offset jobs of a WorkerRing: a job is a run of the one-thread loop's passes
// (PassPlanner) that a worker reads for itself (FileTable::ReadAt) and converts into its slot by
// the loop's steps; the run's thread writes the jobs' lines through the very calls the loop
// makes, and reports the progress after each pass.
template <class Writer>
class FixedJobs {
 public:
  struct Job {
    std::int64_t start = 0;        // its first byte, from where the conversion started
    std::int64_t bytes = 0;
    std::int64_t firstRecord = 0;  // the records before it
    std::int64_t records = 0;
    std::size_t heldAfter = 0;     // the bytes the loop's buffer would hold after it
    std::vector<std::int64_t> passes;  // the blocks of each pass
  };
  struct Slot {
    std::unique_ptr<char[]> out;
    std::optional<Writer> writer;
    Job job;
    std::vector<std::size_t> passEnds;  // the end of each pass's lines in `out`
    std::vector<std::size_t> lineEnds;  // with room per record: the end of each line
    PartCounts counts;
  };
  // Where the jobs written end: the loop goes on from there.
  struct Written {
    std::int64_t bytes = 0;
    std::int64_t records = 0;
    std::size_t held = 0;  // the bytes the input's buffer holds there (FileTable::Skip)
    PartCounts counts;
  };

  FixedJobs(const ConversionPlan& plan, FileTable& files, const Writer& writer,
            PassPlanner planner, const JobSizes& sizes, const ProgressReport& progress)
      : plan_(plan), files_(files), writer_(writer), cutter_(plan.layout), planner_(planner),
        base_(files.BytesRead(kInputFile)), passRoom_(sizes.passRoom),
        slotOutput_(sizes.slotOutput),
        jobBytes_(plan.jobBytes > 0 ? plan.jobBytes : sizes.jobBytes),
        passInput_(sizes.passInput), progress_(progress) {
    written_.held = planner_.held();
  }

  const Written& written() const { return written_; }
  // The records of the jobs written.
  std::int64_t count() const { return count_; }

  void PrepareSlot(Slot& slot) {
    // Not zeroed: only the pages a job uses become the program's memory.
    slot.out.reset(new char[slotOutput_]);
    slot.writer.emplace(writer_);
  }

  // The next job's passes; false when no full block is left.
  bool Plan(Job& job) {
    job.start = planner_.taken();
    job.firstRecord = plannedRecords_;
    job.bytes = 0;
    job.passes.clear();
    std::size_t room = 0;
    while (job.passes.empty() || HasRoomForPass(job, room)) {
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
    return true;
  }

  // Converts the job pass by pass, each pass read into the worker's own buffer, which stays in
  // its core's cache from one pass to the next, as the loop's input buffer does. Where the
  // processor has a copy past the caches, a pass's lines are made in a buffer of the worker's own
  // too and copied to the slot by it: the run's thread reads the slot next, and stores into lines
  // it last held would wait for each line to come back from it.
  bool Convert(Slot& slot) {
    const Job& job = slot.job;
    Writer& writer = *slot.writer;
    char* const input = WorkerBufferOf(WorkerBuffer::kInput, passInput_ + kPageLength);
    char* const lines = farCopy_ != nullptr ? WorkerBufferOf(WorkerBuffer::kLines, passRoom_)
                                            : nullptr;
    BeginJob(writer, plan_, AtPlaceInPage(input, base_ + job.start), base_ + job.start,
             job.firstRecord);
    slot.passEnds.clear();
    slot.lineEnds.clear();
    std::size_t used = 0;
    std::int64_t at = job.start;
    for (const std::int64_t blocks : job.passes) {
      const auto bytes = static_cast<std::size_t>(blocks) * static_cast<std::size_t>(plan_.blksize);
      char* const in = AtPlaceInPage(input, base_ + at);
      if (!ReadPass(at, in, bytes)) return false;
      char* const to = lines != nullptr ? lines : slot.out.get() + used;
      const std::optional<std::size_t> made =
          ConvertPass(std::string_view(in, bytes), at, to, used, writer, slot.lineEnds);
      if (!made) return false;
      if (lines != nullptr) farCopy_(slot.out.get() + used, lines, *made);
      used += *made;
      at += static_cast<std::int64_t>(bytes);
      slot.passEnds.push_back(used);
    }
    slot.counts = PartCountsOf(writer);
    return true;
  }

  // A job's lines, pass by pass, as the loop writes them.
  void Write(const Slot& slot) {
    std::size_t from = 0;
    std::size_t line = 0;
    for (std::size_t p = 0; p < slot.job.passes.size(); ++p) {
      CheckTermination();
      const std::int64_t blocks = slot.job.passes[p];
      if constexpr (kRoomPerRecord<Writer>) {
        WriteFieldPass(slot, blocks, from, line);
      } else {
        WriteLinePass(slot, blocks, slot.passEnds[p], from);
      }
      const std::int64_t before = count_;
      count_ += blocks * plan_.recsPerBlock;
      ReportProgress(before, count_, progress_);
    }
    written_.bytes = slot.job.start + slot.job.bytes;
    written_.records = slot.job.records + slot.job.firstRecord;
    written_.held = slot.job.heldAfter;
    written_.counts.Add(slot.counts);
  }

 private:
  // The most bytes the lines of a pass of `blocks` full blocks take.
  std::size_t PassRoom(std::int64_t blocks) const {
    return MostLinesBytes(writer_, static_cast<std::size_t>(blocks),
                          static_cast<std::size_t>(plan_.blksize), plan_.recsPerBlock);
  }

  // Whether a job of `room` bytes of lines so far takes one more pass: while it reads less than a
  // job's bytes, and its slot holds the most that pass may read and write.
  bool HasRoomForPass(const Job& job, std::size_t room) const {
    const auto bytes = static_cast<std::size_t>(job.bytes);
    return bytes < jobBytes_ && room + passRoom_ <= slotOutput_;
  }

  // The lines of a pass read from `at` made at `to`, whose first byte lies at `used` in the slot's
  // lines: their length; nullopt when a 0x1A ends the data in it, which the loop meets itself.
  std::optional<std::size_t> ConvertPass(std::string_view pass, std::int64_t at, char* to,
                                         std::size_t used, Writer& writer,
                                         std::vector<std::size_t>& lineEnds) const {
    const auto length = static_cast<std::size_t>(plan_.blksize);
    Locate(writer, pass.data(), base_ + at);
    char* out = to;
    if constexpr (kRoomPerRecord<Writer>) {
      if (HasMark(pass)) return std::nullopt;
      CutBlocks(cutter_, pass, length, plan_.recsPerBlock, [&](std::string_view record) {
        out = writer.Put(record, out);
        lineEnds.push_back(used + static_cast<std::size_t>(out - to));
      });
    } else {
      // The 0x1A test is made on the way, as the loop makes it.
      bool marked = false;
      out = PutBlocks(cutter_, writer, pass, length, plan_.recsPerBlock, out,
                      plan_.endsAtMark ? &marked : nullptr);
      if (marked) return std::nullopt;
    }
    return static_cast<std::size_t>(out - to);
  }

  // The `bytes` bytes of a pass at `at` read into `in`; false when the read failed or came
  // short: the loop meets that itself.
  bool ReadPass(std::int64_t at, char* in, std::size_t bytes) const {
    std::size_t got = 0;
    const int error = files_.ReadAt(kInputFile, base_ + at, in, bytes, got);
    return error == 0 && got == bytes;
  }

  // Whether a 0x1A ends the data in a pass: the loop converts the job that holds it.
  bool HasMark(std::string_view pass) const {
    return plan_.endsAtMark && cutter_.FirstMark(pass, static_cast<std::size_t>(plan_.blksize),
                                                 plan_.recsPerBlock) != std::string_view::npos;
  }

  // A pass of plain lines: the room the loop asks for it, the lines copied there, handed back.
  void WriteLinePass(const Slot& slot, std::int64_t blocks, std::size_t passEnd,
                     std::size_t& from) {
    char* const room = LinesRoom(files_, AskedRoom(writer_, static_cast<std::size_t>(blocks),
                                                   static_cast<std::size_t>(plan_.blksize),
                                                   plan_.recsPerBlock));
    const std::size_t used = passEnd - from;
    std::memcpy(room, slot.out.get() + from, used);
    CommitLines(files_, used);
    from = passEnd;
  }

  // A pass of decoded fields: each line placed where the loop would have decoded it (where
  // `room` bytes are left before it, as PutInLineRoom places them), the lines that go into one
  // room copied together.
  void WriteFieldPass(const Slot& slot, std::int64_t blocks, std::size_t& from,
                      std::size_t& line) {
    const char* const lines = slot.out.get();
    const std::size_t room = writer_.LineRoom();
    const std::size_t last = line + static_cast<std::size_t>(blocks * plan_.recsPerBlock);
    OutputCursor cursor(files_);
    while (line < last) {
      cursor.Ensure(room);
      const std::size_t space = cursor.left();
      std::size_t to = from;
      while (line < last && space - (to - from) >= room) to = slot.lineEnds[line++];
      std::memcpy(cursor.out(), lines + from, to - from);
      cursor.out() += to - from;
      from = to;
    }
    cursor.Commit();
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
  const std::size_t passInput_;
  const FarCopy farCopy_ = ChosenFarCopy();
  const ProgressReport& progress_;
  std::int64_t plannedRecords_ = 0;
  std::int64_t count_ = 0;
  Written written_;
};

// The most full blocks of a pass of the workers' jobs: what the loop takes in a pass, and no
// more than one piece of the input's reads holds.
std::int64_t WorkerPassBlocks(const ConversionPlan& plan, std::int64_t remaining,
                              std::size_t roomPerBlock) {
  const std::int64_t length = plan.blksize;
  return std::min<std::int64_t>(
      (static_cast<std::int64_t>(FileTable::kInputChunkSize) + length - 1) / length,
      std::max<std::int64_t>(MostPassBlocks(plan, remaining, length, roomPerBlock), 1));
}

// A job takes as many passes as make about kJobInput, fewer where the ring would take more than
// kRingMemory.
template <class Writer>
JobSizes SizeJobs(std::size_t passBytes, std::size_t passRoom, int threads) {
  const auto slots =
      static_cast<std::size_t>(WorkerRing<FixedJobs<Writer>>::RingSlots(threads));
  const auto slotMemory = [&](std::size_t passes) {
    return std::max(passes * passRoom, FileTable::kOutputBufferSize);
  };
  const auto workersMemory = static_cast<std::size_t>(threads) * passBytes;
  std::size_t passes = std::max<std::size_t>(kJobInput / passBytes, 1);
  while (passes > 1 && workersMemory + slots * slotMemory(passes) > kRingMemory) --passes;
  return JobSizes{passBytes, passRoom, passes * passBytes, slotMemory(passes)};
}

template <class Writer>
std::optional<WorkersDone> ConvertOnRing(const ConversionPlan& plan, FileTable& files,
                                         const Writer& writer, int threads,
                                         std::int64_t remaining, const ProgressReport& progress) {
  const std::int64_t length = plan.blksize;
  const std::size_t roomPerBlock =
      AskedRoom(writer, 1, static_cast<std::size_t>(length), plan.recsPerBlock);
  const std::int64_t passMost = WorkerPassBlocks(plan, remaining, roomPerBlock);
  const std::size_t passRoom = MostLinesBytes(writer, static_cast<std::size_t>(passMost),
                                              static_cast<std::size_t>(length), plan.recsPerBlock);
  if (passRoom > kMostSlotOutput) return std::nullopt;
  const std::int64_t fileLeft = plan.fileSize - files.BytesRead(kInputFile);
  const PassPlanner planner(plan, remaining, fileLeft,
                            static_cast<std::int64_t>(files.Buffered(kInputFile)), roomPerBlock);
  FixedJobs<Writer> jobs(plan, files, writer, planner,
                         SizeJobs<Writer>(static_cast<std::size_t>(passMost * length), passRoom,
                                          threads),
                         progress);
  {
    WorkerRing<FixedJobs<Writer>> ring(jobs, threads);
    ring.Run();
  }
  const typename FixedJobs<Writer>::Written& done = jobs.written();
  files.Skip(kInputFile, done.bytes, done.held);
  return WorkersDone{done.bytes, jobs.count(), done.counts};
}

// CSV of several layouts: the rows go to a file a layout, which the workers' slots, one
// output's lines each, do not carry; such a run converts on its own thread.
bool WritesSeveralFiles(const ConversionPlan& plan) {
  return plan.layouts != nullptr && plan.selector != nullptr && plan.layouts->size() > 1 &&
         plan.fields.format == FieldFormat::kCsv;
}

}  // namespace

int ChosenThreads(const ConversionPlan& plan, int cores) {
  // The run's own thread writes every line, so workers pay only while they convert slower than
  // it writes: more than it takes for that only wake each other. Measured on 500 MB: plain lines
  // are written as fast as three workers convert them, text from a code page as four, fields
  // of a copybook as six to eight; plain lines and a code page also leave a core to the
  // writer, as fields, which cost more to convert than to write, need not. On two cores two
  // workers still beat the run's thread alone, each pass's lines being made in the worker's cache.
  const int fewest = std::min(cores, 2);
  if (plan.copybook != nullptr) return std::clamp(cores, 1, 8);
  if (plan.lines.codePage != nullptr) return std::clamp(cores - 1, fewest, 4);
  return std::clamp(cores - 1, fewest, 3);
}

int ConvertingThreads(const ConversionPlan& plan, const FileTable& files) {
  if (plan.stream || files.IsStream(kInputFile) || files.IsMapped(kInputFile) ||
      plan.blksize < 1 || plan.blksize > FileTable::kLargestRead || plan.recsPerBlock < 0 ||
      WritesSeveralFiles(plan)) {
    return 1;
  }
  if (plan.threads > 0) return plan.threads;
  if (plan.fileSize < kThreadedInput) return 1;
  return ChosenThreads(plan, UsableCores());
}

std::optional<WorkersDone> ConvertOnWorkers(const ConversionPlan& plan, FileTable& files,
                                            const LineWriter& writer, int threads,
                                            std::int64_t remaining,
                                            const ProgressReport& progress) {
  return ConvertOnRing(plan, files, writer, threads, remaining, progress);
}

std::optional<WorkersDone> ConvertOnWorkers(const ConversionPlan& plan, FileTable& files,
                                            const FieldLines& lines, int threads,
                                            std::int64_t remaining,
                                            const ProgressReport& progress) {
  return ConvertOnRing(plan, files, lines, threads, remaining, progress);
}

}  // namespace debloker
