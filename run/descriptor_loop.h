// SPDX-License-Identifier: Apache-2.0
// The engine's loop over records found by their descriptor words (RDW, BDW, segment descriptors):
// the input is read in windows, the descriptor cutter cuts each into records and hands them to
// a sink (run/descriptor_sinks.h), and a bad descriptor either ends the run or, with /SKIP, is
// passed over to where the chain of descriptors holds again.
#pragma once

#include "platform/file_table.h"
#include "records/line_writer.h"
#include "run/conversion_plan.h"
#include "run/engine_writers.h"
#include "run/fixed_workers.h"

namespace debloker {

// Converts the input (kInputFile, open) by the descriptors of plan.descriptors into lines of the
// output (kOutputFile, open) with the writer, as Convert (run/conversion.h) says of descriptor
// words; the counts include the places skipped.
// The worker threads (run/descriptor_workers.h) may have converted the input's first bytes before
// it: `before`, when given, tells how many, into how many records, with their counts, and the
// input has been taken past them.
ConversionCounts ConvertDescriptors(const ConversionPlan& plan, FileTable& files,
                                    const ProgressReport& progress, LineWriter& writer,
                                    const WorkersDone* before = nullptr);
ConversionCounts ConvertDescriptors(const ConversionPlan& plan, FileTable& files,
                                    const ProgressReport& progress, FieldLines& lines,
                                    const WorkersDone* before = nullptr);

}  // namespace debloker
