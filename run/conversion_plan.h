// SPDX-License-Identifier: Apache-2.0
// What the conversion engine shares between its parts: the plan of a conversion (what the
// settings ask for, in the terms the loops use), the counts a conversion gives back, and the
// progress report after every 1,000th record. The loops and the workers take these from here,
// below the dispatch in run/conversion.h, so that no part of the engine needs the one above it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_table.h"
#include "records/copybook.h"
#include "records/descriptor_cutter.h"
#include "records/field_writer.h"
#include "records/fixed_cutter.h"
#include "records/line_writer.h"
#include "records/record_layouts.h"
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
  // Several layouts chosen record by record by the selector's field (/SELECT= with /WHEN=); null
  // otherwise (one layout: `copybook`, which is then the chosen layout's). With CSV, the rows of
  // layouts[k] go to output file LayoutOutputFile(k), each file with its own header row; JSON
  // Lines go to the one output, each object with "layout" first.
  const std::vector<RecordLayout>* layouts = nullptr;
  const RecordSelector* selector = nullptr;
  // /THREADS=N: the threads that convert the full blocks at fixed offsets of a regular input;
  // 0: the run decides by the input's size. Any other number is taken whatever the size.
  int threads = 0;
  // /RANGE=: the records that start from byte `start` up to `stop` (offsets in the input). At
  // fixed offsets fileSize is then the end of the last block that starts before `stop`; by
  // descriptor words the cutter stops at the first record or block at or past `stop`
  // (DescriptorCutter::CutRange). The input is read from `start`.
  bool ranged = false;
  std::int64_t start = 0;
  std::int64_t stop = 0;
  // With a copybook and CSV: the header row leads the output.
  bool header = true;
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

// A record whose selector value no /WHEN takes: its number from 1 (counting every record of the
// input), the offset of its first data byte in the input file, and the selector field's bytes
// (those of them the record holds).
struct UnmatchedRecord {
  std::int64_t record = 0;
  std::int64_t offset = 0;
  std::string bytes;
};

// What a conversion gives back besides its lines.
struct ConversionCounts {
  // Lines written; with several layouts the records read, the unmatched ones too (which have no
  // line).
  std::int64_t records = 0;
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
  // With several layouts: the records decoded by each (by the plan's layouts), the records whose
  // selector value no rule takes (written nowhere), and the first of them.
  std::vector<std::int64_t> layoutRecords;
  std::int64_t unmatched = 0;
  std::optional<UnmatchedRecord> firstUnmatched;
};

}  // namespace debloker
