// SPDX-License-Identifier: Apache-2.0
// The field writer's loops for CSV records that hold every field, one for each vector level,
// beneath the writer: each is handed the step tables of records/field_steps.h and nothing else.
// records/field_fast_plan.cpp lists them in the kernel table and lays out their steps by what
// each needs.
#pragma once

#include "records/field_steps.h"

namespace debloker::kernels {

// A level's loop, and what its steps must be planned for.
struct FieldLoopKernel {
  detail::FieldLoop loop;
  // Takes only layouts whose literals are each a comma or nothing (the first cell's).
  bool commasOnly;
  // Loads no byte outside a field; else a zoned field's 16 bytes are planned to lie in the record.
  bool maskedLoads;
  // Writes packed values side by side as runs too, not binary ones alone.
  bool packedRuns;
};

namespace avx2 {
extern const FieldLoopKernel kFieldLoop;
}  // namespace avx2

namespace avx512 {
extern const FieldLoopKernel kFieldLoop;
}  // namespace avx512

}  // namespace debloker::kernels
