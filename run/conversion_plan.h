// What the conversion engine shares between its parts: the plan of a conversion (what the
// settings ask for, in the terms the loops use), the counts a conversion gives back, and the
// progress report after every 1,000th record. The loops and the workers take these from here,
// below the dispatch in run/conversion.h, so that no part of the engine needs the one above it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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

// Called with every multiple of 1,000 records converted, once their lines are in the output.
using ProgressReport = std::function<void(std::int64_t count)>;
inline constexpr std::int64_t kProgressEvery = 1000;

// Reports the progress for every thousand that `count` passed since `before`.
void ReportProgress(std::int64_t before, std::int64_t count, const ProgressReport& progress);

// What a conversion gives back besides its lines.
struct ConversionCounts {
  std::int64_t records = 0;  // lines written
  std::int64_t notText = 0;  // with a code page: bytes that became control characters
  std::int64_t skips = 0;    // with skip: the places skipped, their bytes, the first of them
  std::int64_t skippedBytes = 0;
  std::vector<DescriptorSkip> firstSkips;
  // With a copybook: the values not valid for their usage (the first of them), the empty values
  // (all LOW-VALUE, or a number all blanks), and the records longer than the layout.
  std::int64_t invalidValues = 0;
  std::int64_t emptyValues = 0;
  std::optional<InvalidValue> firstInvalid;
  std::int64_t longerRecords = 0;
};

}  // namespace debloker
