// The conversion engine: reads the input, cuts it into records and writes every record as one
// line. It drives two pieces from records/, which a new layout or a new line rule extends:
//  - a record cutter, which says where the records of the input lie (FixedCutter: records at
//    fixed offsets of LRECL bytes in blocks of BLKSIZE, the 4-byte prefixes dropped;
//    DescriptorCutter: records by their descriptor words);
//  - a line writer, which turns one record into one line (LineWriter: trailing blanks trimmed,
//    CR LF after it; FieldWriter: the record's fields by its copybook, as CSV or JSON).
// The engine owns the loop around them: the block reads, the room in the output buffer, the
// end-of-file mark of text input, and the progress report after every 1,000th record. This is the
// run's hot path: records are views into the input as read, and lines go straight into the output
// file's buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/file_table.h"
#include "records/copybook.h"
#include "records/descriptor_cutter.h"
#include "records/field_writer.h"
#include "records/fixed_cutter.h"
#include "records/line_writer.h"
#include "settings/run_settings.h"

namespace debloker {

// The fixed-offset layout the settings give.
BlockLayout LayoutOf(const RunSettings& settings);

// What the engine converts and how.
struct ConversionPlan {
  std::int64_t fileSize = 0;
  // The input is read to its end, its size unknown before (fileSize is then not used).
  bool stream = false;
  std::int64_t blksize = 0;
  std::int64_t recsPerBlock = 0;
  BlockLayout layout;
  LineRule lines;
  bool endsAtMark = true;  // text input: a byte 0x1A ends the data
  // /PARTIAL: the last record may be short, any size is taken; the file's last byte, a 0x1A,
  // is no data (a stream's is judged at its end).
  bool partial = false;
  bool dropFinalMark = false;
  // Records found by their descriptor words instead of at fixed offsets (binary input).
  std::optional<DescriptorLayout> descriptors;
  DescriptorLimits limits;
  RecordWord word = RecordWord::kRdw;
  bool skip = false;  // bad descriptors are skipped to where the chain holds again
  // Records decoded field by field by this copybook (a CSV row or a JSON object a record, the
  // CSV header first) instead of one line of their bytes each; null for lines.
  const Copybook* copybook = nullptr;
  FieldRule fields;
  // /THREADS=N: the threads that convert the full blocks at fixed offsets of a regular input;
  // 0: the run decides by the input's size. Any other number is taken whatever the size.
  int threads = 0;
  // For tests, so that small inputs take many passes and jobs: a job of the worker threads reads
  // about this many bytes (0: the usual amount), and a pass of the loop takes at most this many
  // full blocks (0: as many as the buffers hold). Both ways of converting honour them alike.
  std::size_t jobBytes = 0;
  std::int64_t passBlocks = 0;
};

ConversionPlan PlanOf(const RunSettings& settings);

// The worker threads a run takes by itself (no /THREADS=) for a large regular input at fixed
// offsets, on `cores` usable cores; 1 converts on the run's own thread alone.
int ChosenThreads(const ConversionPlan& plan, int cores);

// Called with every multiple of 1,000 records converted, once their lines are in the output.
using ProgressReport = std::function<void(std::int64_t count)>;
inline constexpr std::int64_t kProgressEvery = 1000;

// Converts the input (kInputFile, open) into lines of the output (kOutputFile, open); returns the
// number of lines (and, with a code page, how many bytes became control characters). Fixed
// offsets: a block is read whole or not at all, so the lines of every block before a failure are
// in the output, none of the failing block's; kIllegalFunctionCall for a block length outside
// 1..32,767, kInputPastEndOfFile for a 0x1A in the data of text input or an input shorter than
// its size. Descriptor words: every whole record before a bad descriptor is a
// line, nothing of the bad record (nor of a spanned record it leaves unfinished) is;
// kBadDescriptor with the fault's text (FaultMessage), kInputPastEndOfFile for an input shorter
// than its size, after the records of the whole blocks before its end; with skip, a bad
// descriptor is passed over to the next place where the chain holds again, and only one after
// which none does is kBadDescriptor. A stream is converted to its end, and its size then checked
// as a file's would have been before the run: a size that would have been refused is
// kInputPastEndOfFile after every whole record. Both: whatever the output and the input's end
// (FileTable::CheckInputEnd) raise; nothing of an unfinished spanned record stays in the output,
// whatever ends the run.
struct ConversionCounts {
  std::int64_t records = 0;  // lines written
  std::int64_t notText = 0;  // with a code page: bytes that became control characters
  std::int64_t skips = 0;    // with skip: the places skipped, their bytes, the first of them
  std::int64_t skippedBytes = 0;
  std::vector<DescriptorSkip> firstSkips;
  // With a copybook: the values not valid for their usage (the first of them), and the records
  // longer than the layout.
  std::int64_t invalidValues = 0;
  std::optional<InvalidValue> firstInvalid;
  std::int64_t longerRecords = 0;
};
ConversionCounts Convert(const ConversionPlan& plan, FileTable& files,
                         const ProgressReport& progress);

}  // namespace debloker
