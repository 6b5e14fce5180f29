// SPDX-License-Identifier: Apache-2.0
// The engine's loop over records at fixed offsets (FB, /VB, /VL): the input is read in passes of
// whole blocks, each pass cut into records (records/fixed_cutter.h) and written as lines into the
// output buffer; a 0x1A in the data of text input ends it at the block that holds it. The steps a
// pass is converted by are declared here too, as the worker threads (run/fixed_workers.h) convert
// their blocks by the same steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/file_table.h"
#include "records/fixed_cutter.h"
#include "records/line_writer.h"
#include "run/conversion_plan.h"
#include "run/engine_writers.h"
#include "run/output_cursor.h"

namespace debloker {

// ---- The steps of a pass, for the loop and the workers alike.

// Hands each of the first `records` records of every block in `blocks` (blocks of `length`
// bytes, the last one perhaps shorter) to emit(record), record by record.
template <typename Emit>
void CutBlocks(const FixedCutter& cutter, std::string_view blocks, std::size_t length,
               std::int64_t records, Emit&& emit) {
  for (std::size_t at = 0; at < blocks.size(); at += length) {
    cutter.Cut(blocks.substr(at, length), records, emit);
  }
}

// The lines of `blocks`, blocks of `length` bytes of `records` records each, at `out`: as runs of
// records at their stride, one call a run, where `atStride` and the records lie whole in their
// blocks; else record by record. `marked` as LineWriter::PutRecords. Returns the lines' end.
char* PutBlocks(const FixedCutter& cutter, LineWriter& writer, std::string_view blocks,
                std::size_t length, std::int64_t records, char* out, bool* marked,
                bool atStride = true);

// One line of decoded fields, put where the line before it ended while `room`
// (FieldLines::LineRoom) bytes are left there, else into room renewed: put(out) writes it and
// returns its end. The workers' lines are placed by the same rule (WriteFieldPass), so the output
// is written in the same pieces whether a line is decoded there or where a worker decoded it.
template <typename Put>
void PutInLineRoom(OutputCursor& cursor, std::size_t room, Put&& put) {
  cursor.Ensure(room);
  cursor.out() = put(cursor.out());
}

// The lines of decoded fields of `blocks` (as CutBlocks), each put by PutInLineRoom.
inline void PutFieldBlocks(const FixedCutter& cutter, FieldLines& lines, std::string_view blocks,
                           std::size_t length, std::int64_t records, OutputCursor& cursor) {
  const std::size_t room = lines.LineRoom();
  CutBlocks(cutter, blocks, length, records, [&](std::string_view record) {
    PutInLineRoom(cursor, room, [&](char* out) { return lines.Put(record, out); });
  });
}

// The room asked of the output at once for the lines of `blocks` blocks of `length` bytes,
// `records` records each: all of their lines' for plain lines; for decoded fields, whose room is
// made line by line, none to speak of (FieldLines::Room).
template <class Writer>
std::size_t AskedRoom(const Writer& writer, std::size_t blocks, std::size_t length,
                      std::int64_t records) {
  return writer.Room(blocks * length, records * static_cast<std::int64_t>(blocks));
}

// The most bytes the lines of `blocks` blocks (as AskedRoom) take: what AskedRoom asks for plain
// lines, LineRoom() a line for decoded fields.
template <class Writer>
std::size_t MostLinesBytes(const Writer& writer, std::size_t blocks, std::size_t length,
                           std::int64_t records) {
  if constexpr (kRoomPerRecord<Writer>) {
    return static_cast<std::size_t>(records * static_cast<std::int64_t>(blocks)) *
           writer.LineRoom();
  } else {
    return AskedRoom(writer, blocks, length, records);
  }
}

// The room for plain lines in the output, and its hand-back: every pass of plain lines takes and
// returns it here, so that a failing write raises from the same place whichever thread made the
// lines.
char* LinesRoom(FileTable& files, std::size_t count);
void CommitLines(FileTable& files, std::size_t used);

// The most full blocks one pass of the loop converts: as many as the input has left and as the
// output buffer has room for (half of it, so that a pass never waits for a whole buffer).
std::int64_t MostPassBlocks(const ConversionPlan& plan, std::int64_t remaining,
                            std::int64_t length, std::size_t roomPerBlock);

// ---- The loop.

// Converts the input at fixed offsets with `Writer` (LineWriter or FieldLines), as Convert
// (run/conversion.h) says of fixed offsets. The worker threads may have converted the input's
// first full blocks before it (GoOnAfter).
template <class Writer>
class FixedLoop {
 public:
  FixedLoop(const ConversionPlan& plan, FileTable& files, Writer& writer);

  // The bytes left to convert; a stream counts as longer than anything until its end is seen.
  std::int64_t remaining() const { return remaining_; }
  // The first `bytes` of what is left were converted elsewhere into `records` lines, with the
  // counts `counts`; the input has been taken past them.
  void GoOnAfter(std::int64_t bytes, std::int64_t records, const PartCounts& counts);
  // Converts the rest; returns the counts of the whole conversion.
  ConversionCounts Run(const ProgressReport& progress);

 private:
  // What the next pass reads: blocks of `length` bytes holding `records` records each, at most
  // `mostBlocks` of them.
  struct Pass {
    std::int64_t length = 0;
    std::int64_t records = 0;
    std::int64_t mostBlocks = 1;
  };

  bool LookAhead();
  void JudgeStreamEnd(std::string_view ahead);
  Pass ChoosePass() const;
  std::int64_t LastBlockRecords() const;
  void ConvertPass(const Pass& pass, const ProgressReport& progress);
  bool ScansFirst(const Pass& pass, std::size_t blocks) const;
  std::size_t PutSpan(std::string_view span, const Pass& pass, std::size_t whole, bool scanned);
  ConversionCounts Finish();

  const ConversionPlan& plan_;
  FileTable& files_;
  Writer& writer_;
  const FixedCutter cutter_;
  std::int64_t count_ = 0;
  std::int64_t remaining_;
  // /PARTIAL on a stream: a byte more than a block is looked at, so that the block holding the
  // last byte is read on its own, once that byte is known to be the last.
  const std::int64_t lookAhead_;
  std::int64_t mostStreamBlocks_ = 0;
  bool streamEnded_;
  bool refused_ = false;    // a stream whose size would have been refused
  std::int64_t spanAt_ = 0;  // where the next span read lies in the input
  PartCounts workersCounts_;
};

}  // namespace debloker
