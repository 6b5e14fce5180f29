// SPDX-License-Identifier: Apache-2.0
// Worker threads for the full blocks of a regular input at fixed offsets. The input is split into
// jobs, each a run of the passes the fixed-offset loop (run/fixed_loop.h) would make, which the
// workers read for themselves and convert by the loop's own steps; the run's thread writes the
// jobs' lines in order, pass by pass, as the loop writes them, and the loop goes on from where the
// jobs end. A job that meets anything the loop treats on its own (a 0x1A, a failed or short read)
// is left to the loop, which meets the fault itself at its own lines, as one thread does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/file_table.h"
#include "records/line_writer.h"
#include "run/conversion_plan.h"
#include "run/engine_writers.h"

namespace debloker {

// The worker threads a run takes by itself (no /THREADS=) for a large regular input at fixed
// offsets, on `cores` usable cores; 1 converts on the run's own thread alone.
int ChosenThreads(const ConversionPlan& plan, int cores);

// The threads that convert the full blocks of a regular input at fixed offsets; 1 for the run's
// own alone (a stream, a mapped input, a block the reads cannot take, CSV of several layouts,
// whose rows go to several files).
int ConvertingThreads(const ConversionPlan& plan, const FileTable& files);

// What the workers converted from where the input stood: its first `bytes`, into `records`
// lines, with the writers' counts. The input has been taken past those bytes.
struct WorkersDone {
  std::int64_t bytes = 0;
  std::int64_t records = 0;
  PartCounts counts;
};

// Converts full blocks of the `remaining` bytes of the input (kInputFile, open, a regular file)
// on `threads` worker threads, in the writer's way, as far as nothing in them is for the loop
// alone; reports the progress of the lines written. nullopt, with nothing done, when the lines of
// a pass could take more than a job's slot may hold: the loop then converts everything.
std::optional<WorkersDone> ConvertOnWorkers(const ConversionPlan& plan, FileTable& files,
                                            const LineWriter& writer, int threads,
                                            std::int64_t remaining,
                                            const ProgressReport& progress);
std::optional<WorkersDone> ConvertOnWorkers(const ConversionPlan& plan, FileTable& files,
                                            const FieldLines& lines, int threads,
                                            std::int64_t remaining,
                                            const ProgressReport& progress);

}  // namespace debloker
