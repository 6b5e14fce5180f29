// SPDX-License-Identifier: Apache-2.0
#include "run/descriptor_loop.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/failure.h"
#include "platform/process.h"
#include "records/descriptor_cutter.h"
#include "run/descriptor_sinks.h"

namespace debloker {
namespace {

// The input has ended: raises what ended it early (a damaged compressed input), or
// kInputPastEndOfFile when it ended before the size it had when it was opened.
void CheckEnd(FileTable& files, bool shortened) {
  files.CheckInputEnd(kInputFile);
  if (shortened) RaiseFatal(kInputPastEndOfFile);
}

// The input from where the cutter stands: at least kLongestUnit bytes, or all the rest of a
// file of `size` bytes. The input ended first when `ended` is set: a stream at its end, or a file
// cut while it was read. What is left is then cut as the end of a file of that size, which
// `size` and the cutter now hold, so the whole records before the end become lines and a block it
// holds only part of gives none.
std::string_view NextWindow(DescriptorCutter& cutter, FileTable& files, std::int64_t& size,
                            bool& ended) {
  const auto rest = static_cast<std::size_t>(size - cutter.consumed());
  const std::size_t least = std::min(rest, DescriptorCutter::kLongestUnit);
  const std::string_view window = files.Peek(kInputFile, least);
  ended = window.size() < least;
  if (ended) {
    size = cutter.consumed() + static_cast<std::int64_t>(window.size());
    cutter.EndsAt(size);
  }
  return window.substr(0, std::min(window.size(), rest));
}

// Takes the input on to the next place after the cutter's fault where the chain of descriptors
// holds again; the fault is fatal when there is none. `size` is the input's, as far as it is
// known (it becomes known when the input ends).
void SkipToChain(DescriptorCutter& cutter, FileTable& files, const ConversionPlan& plan,
                 std::int64_t& size) {
  for (;;) {
    CheckTermination();
    bool ended = false;
    const std::string_view window = NextWindow(cutter, files, size, ended);
    // A file that shrank while it was read ends the run as without /SKIP.
    if (ended && !plan.stream) CheckEnd(files, true);
    const std::int64_t consumed = cutter.consumed();
    const DescriptorCutter::Resumption found = cutter.Resume(window);
    if (found == DescriptorCutter::Resumption::kNowhere) {
      RaiseFatalText(kBadDescriptor, FaultMessage(cutter.fault()));
    }
    files.Take(kInputFile, static_cast<std::size_t>(cutter.consumed() - consumed));
    if (found == DescriptorCutter::Resumption::kResumed) return;
  }
}

// The cutter has met a fault in the window: nothing of the record open stays, the progress of
// the records before it is shown, and the run ends there unless the fault is skipped.
void MeetFault(DescriptorCutter& cutter, FileTable& files, const ConversionPlan& plan,
               std::int64_t& size, bool ended) {
  if (ended && cutter.fault().problem == DescriptorProblem::kPastEndOfFile) {
    CheckEnd(files, ended && !plan.stream);
  }
  if (!plan.skip) RaiseFatalText(kBadDescriptor, FaultMessage(cutter.fault()));
  SkipToChain(cutter, files, plan, size);
}

// The cutter goes on after what the workers converted, the writer numbering on after their
// records.
void GoOnAfter(DescriptorCutter& cutter, LineWriter&, const WorkersDone& before) {
  cutter.StartAt(before.bytes, before.records);
}
void GoOnAfter(DescriptorCutter& cutter, FieldLines& lines, const WorkersDone& before) {
  cutter.StartAt(before.bytes, before.records);
  lines.NumberFrom(before.records);
}

template <class Writer, class Sink>
ConversionCounts CutDescriptors(const ConversionPlan& plan, FileTable& files,
                                const ProgressReport& progress, Writer& writer, Sink& sink,
                                const WorkersDone* before) {
  std::int64_t size = plan.stream ? DescriptorCutter::kSizeUnknown : plan.fileSize;
  DescriptorCutter cutter(*plan.descriptors, plan.limits, size, plan.word);
  if (plan.ranged) cutter.CutRange(plan.start, plan.stop);
  if (before != nullptr) GoOnAfter(cutter, writer, *before);
  while (!cutter.finished()) {
    CheckTermination();
    bool ended = false;
    const std::string_view window = NextWindow(cutter, files, size, ended);
    const std::int64_t consumed = cutter.consumed();
    const std::int64_t before = cutter.records();
    Locate(writer, window.data(), consumed);
    const bool whole = cutter.Cut(window, sink);
    files.Take(kInputFile, static_cast<std::size_t>(cutter.consumed() - consumed));
    if (!whole) {
      sink.DropOpenRecord();
      ReportProgress(before, cutter.records(), progress);
      MeetFault(cutter, files, plan, size, ended);
      continue;
    }
    sink.Commit();
    ReportProgress(before, cutter.records(), progress);
    if (ended) CheckEnd(files, !plan.stream);
  }
  ConversionCounts counts = CountsOf(writer, cutter.records());
  counts.skips = cutter.skips();
  counts.skippedBytes = cutter.skippedBytes();
  counts.firstSkips = cutter.firstSkips();
  if (before != nullptr) {
    // The workers' jobs came before everything the loop converted.
    PartCounts all = before->counts;
    all.Add(PartCountsOf(writer));
    all.CopyTo(counts);
  }
  return counts;
}

template <class Writer, class Sink>
ConversionCounts CutWholeLines(const ConversionPlan& plan, FileTable& files,
                               const ProgressReport& progress, Writer& writer, Sink& sink,
                               const WorkersDone* before) {
  try {
    return CutDescriptors(plan, files, progress, writer, sink, before);
  } catch (...) {
    // Whatever ends the run (a signal, a screen that cannot be written, a failure) leaves the
    // output with whole lines only: the parts of a spanned record still open are taken back.
    try {
      sink.DropOpenRecord();
    } catch (...) {
      // The output's own failure is the one the run reports.
    }
    throw;
  }
}

}  // namespace

ConversionCounts ConvertDescriptors(const ConversionPlan& plan, FileTable& files,
                                    const ProgressReport& progress, LineWriter& writer,
                                    const WorkersDone* before) {
  LineSink sink(files, writer);
  return CutWholeLines(plan, files, progress, writer, sink, before);
}

ConversionCounts ConvertDescriptors(const ConversionPlan& plan, FileTable& files,
                                    const ProgressReport& progress, FieldLines& lines,
                                    const WorkersDone* before) {
  FieldSink sink(files, lines);
  return CutWholeLines(plan, files, progress, lines, sink, before);
}

}  // namespace debloker
