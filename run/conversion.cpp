// SPDX-License-Identifier: Apache-2.0
#include "run/conversion.h"

#include <optional>

#include "records/line_writer.h"
#include "run/descriptor_loop.h"
#include "run/descriptor_workers.h"
#include "run/engine_writers.h"
#include "run/fixed_loop.h"
#include "run/fixed_workers.h"

namespace debloker {
namespace {

// Records at fixed offsets: the full blocks by worker threads where they pay, as far as nothing in
// them is for the loop alone; the loop goes on from where they stopped.
template <class Writer>
ConversionCounts ConvertFixed(const ConversionPlan& plan, FileTable& files,
                              const ProgressReport& progress, Writer& writer) {
  FixedLoop<Writer> loop(plan, files, writer);
  if (const int threads = ConvertingThreads(plan, files); threads > 1 && loop.remaining() > 0) {
    const std::optional<WorkersDone> done =
        ConvertOnWorkers(plan, files, writer, threads, loop.remaining(), progress);
    if (done) loop.GoOnAfter(done->bytes, done->records, done->counts);
  }
  return loop.Run(progress);
}

// Records by their descriptor words: by worker threads where they pay, as far as the chain of
// descriptors holds and nothing in it is for the loop alone; the loop goes on from there.
template <class Writer>
ConversionCounts ConvertByDescriptors(const ConversionPlan& plan, FileTable& files,
                                      const ProgressReport& progress, Writer& writer) {
  if (const int threads = DescriptorThreads(plan, files); threads > 1 && plan.fileSize > 0) {
    const WorkersDone done = ConvertDescriptorsOnWorkers(plan, files, writer, threads, progress);
    return ConvertDescriptors(plan, files, progress, writer, &done);
  }
  return ConvertDescriptors(plan, files, progress, writer);
}

template <class Writer>
ConversionCounts ConvertWith(const ConversionPlan& plan, FileTable& files,
                             const ProgressReport& progress, Writer& writer) {
  if (plan.descriptors) return ConvertByDescriptors(plan, files, progress, writer);
  return ConvertFixed(plan, files, progress, writer);
}

}  // namespace

ConversionCounts Convert(const ConversionPlan& plan, FileTable& files,
                         const ProgressReport& progress) {
  // A range is read from its start, as if the bytes before it had been read.
  if (plan.ranged && plan.start > 0) files.Skip(kInputFile, plan.start, 0);
  if (plan.copybook != nullptr) {
    FieldLines lines(plan, files);
    for (int k = 0; k < lines.outputs() && plan.header; ++k) {
      files.Write(LayoutOutputFile(k), lines.Header(k));
    }
    // The headers are no lines of the input's: damage in compressed data leaves them.
    files.KeepOutput(kInputFile);
    return ConvertWith(plan, files, progress, lines);
  }
  LineWriter writer(plan.lines);
  return ConvertWith(plan, files, progress, writer);
}

}  // namespace debloker
