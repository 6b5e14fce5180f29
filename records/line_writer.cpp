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

// The steps for `step` where no code page translates the records; null for the inline path.
const kernels::LineKernels* KernelsFor(const LineRule& rule, RecordStep step) {
  if (rule.codePage != nullptr) return nullptr;
  SimdLevel level = ChosenSimdLevel();
  if (step == RecordStep::kPortable) level = SimdLevel::kPortable;
  if (step == RecordStep::kAvx2) level = SimdLevel::kAvx2;
  return ChooseKernel<const kernels::LineKernels*>(kLineKernels, level).kernel;
}

}  // namespace

LineWriter::Step LineWriter::ChooseStep(const LineRule& rule, RecordStep step) {
  const kernels::LineKernels* chosen = KernelsFor(rule, step);
  return chosen != nullptr ? chosen->step[rule.trim][rule.crlf] : nullptr;
}

LineWriter::Run LineWriter::ChooseRun(const LineRule& rule, RecordStep step) {
  const kernels::LineKernels* chosen = KernelsFor(rule, step);
  return chosen != nullptr ? chosen->run[rule.trim][rule.crlf] : nullptr;
}

bool LineWriter::HasStep(RecordStep step) {
  return step != RecordStep::kAvx2 || ProcessorHasLevel(SimdLevel::kAvx2);
}

}  // namespace debloker
