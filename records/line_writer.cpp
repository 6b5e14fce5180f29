// SPDX-License-Identifier: Apache-2.0
#include "records/line_writer.h"

#include "platform/kernel_table.h"

namespace debloker {

namespace {

// The record steps, the highest level first; the portable level's are the writer's inline path.
constexpr KernelEntry<const kernels::LineKernels*> kLineKernels[] = {
#if defined(__x86_64__)
    {SimdLevel::kAvx2, "AVX2", &kernels::avx2::kLineKernels},
#endif
    {SimdLevel::kPortable, "portable", nullptr},
};

// The steps for `step`; null for the inline path.
const kernels::LineKernels* KernelsFor(RecordStep step) {
  SimdLevel level = ChosenSimdLevel();
  if (step == RecordStep::kPortable) level = SimdLevel::kPortable;
  if (step == RecordStep::kAvx2) level = SimdLevel::kAvx2;
  return ChooseKernel<const kernels::LineKernels*>(kLineKernels, level).kernel;
}

}  // namespace

// The step and the run of plain records are for records no code page translates, the page run
// for those it does.
LineWriter::Step LineWriter::ChooseStep(const LineRule& rule, RecordStep step) {
  const kernels::LineKernels* chosen = KernelsFor(step);
  if (chosen == nullptr || rule.codePage != nullptr) return nullptr;
  return chosen->step[rule.trim][rule.crlf];
}

LineWriter::Run LineWriter::ChooseRun(const LineRule& rule, RecordStep step) {
  const kernels::LineKernels* chosen = KernelsFor(step);
  if (chosen == nullptr || rule.codePage != nullptr) return nullptr;
  return chosen->run[rule.trim][rule.crlf];
}

LineWriter::PageRun LineWriter::ChoosePageRun(const LineRule& rule, RecordStep step) {
  const kernels::LineKernels* chosen = KernelsFor(step);
  if (chosen == nullptr || rule.codePage == nullptr) return nullptr;
  return chosen->pageRun[rule.trim][rule.crlf];
}

bool LineWriter::HasStep(RecordStep step) {
  return step != RecordStep::kAvx2 || ProcessorHasLevel(SimdLevel::kAvx2);
}

}  // namespace debloker
