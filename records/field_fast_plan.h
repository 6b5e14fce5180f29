// SPDX-License-Identifier: Apache-2.0
// The steps of the field writer's vector loops (records/kernels/field_loop.h), laid out from the
// writer's steps when it is built: which values each loop decodes inline, where it loads them
// from, and which numbers side by side it writes together as runs.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "records/field_steps.h"

namespace debloker::detail {

// A loop and its steps; no loop where none takes the layout.
struct FastPlan {
  FieldLoop loop = nullptr;
  std::vector<FastStep> steps;
  std::vector<FastRun> runs;
};

// The plan for the loop that `loop` names (an index into FieldLoops(), records/field_writer.h,
// or -1 for the one of ChosenSimdLevel()), over the CSV steps of a layout of `recordLength`
// bytes whose literals lie in `pool`. The portable loop, or one this processor lacks, gives no
// loop.
FastPlan PlanFastLoop(const std::vector<FieldStep>& steps, std::string_view pool,
                      std::int64_t recordLength, int loop);

}  // namespace debloker::detail
