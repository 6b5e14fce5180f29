// SPDX-License-Identifier: Apache-2.0
// Worker threads for a regular input read by its descriptor words (/RDW and its forms, /RDW /VB,
// /VBS). The input is cut into jobs of about 1 MiB at the places a piece of it converts on its
// own (records/descriptor_scan.h): each worker reads a stretch of the file, waits for the place
// the job before it ends at, walks the descriptors from there to the next place past its stretch,
// hands that place on, and converts its piece with a cutter and a writer of its own; the run's
// thread writes the jobs' lines in order, in the pieces the descriptor loop would write them in.
// The walk stops at the first break in the chain of descriptors, and a job that meets anything
// the loop treats on its own (a bad descriptor inside a block, a spanned record left open, a read
// that fails or comes short) is left to the loop, which goes on from the last job written and
// meets the fault itself, as one thread does.
#pragma once

#include <optional>

#include "platform/file_table.h"
#include "records/line_writer.h"
#include "run/conversion_plan.h"
#include "run/engine_writers.h"
#include "run/fixed_workers.h"

namespace debloker {

// The threads that convert a regular input by its descriptor words: 1 for the run's own alone
// (a stream, a mapped input, CSV of several layouts, lines of fields too long for the jobs),
// /THREADS= where it is given, else by the input's size as at fixed offsets (ChosenThreads), and
// 1 for spanned records and on two cores or fewer (of the run's CPU affinity mask; `cores`).
int DescriptorThreads(const ConversionPlan& plan, const FileTable& files, int cores);
int DescriptorThreads(const ConversionPlan& plan, const FileTable& files);

// Converts the input from its start (kInputFile, open, a regular file, nothing of it read yet)
// on `threads` worker threads, as far as nothing in it is for the descriptor loop alone; reports
// the progress of the lines written. What was converted is the input's first `bytes`, taken.
WorkersDone ConvertDescriptorsOnWorkers(const ConversionPlan& plan, FileTable& files,
                                        const LineWriter& writer, int threads,
                                        const ProgressReport& progress);
WorkersDone ConvertDescriptorsOnWorkers(const ConversionPlan& plan, FileTable& files,
                                        const FieldLines& lines, int threads,
                                        const ProgressReport& progress);

}  // namespace debloker
