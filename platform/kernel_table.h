// SPDX-License-Identifier: Apache-2.0
// The registry every vectorised step chooses its implementation from: a table of the step's
// implementations in priority order (the highest level first, the portable one last), of which
// the first whose level the processor has, at or below the level asked for, is taken. The
// portable implementation is complete, runs everywhere and is the reference each other one is
// tested against; a step whose table has no entry for a level falls to the next one below it.
#pragma once

#include <cstddef>
#include <span>

#include "platform/simd_level.h"

namespace debloker {

// One implementation of a step: the level it is compiled for, a name for test reports, and the
// step itself (a function pointer, or a small set of them).
template <class Kernel>
struct KernelEntry {
  SimdLevel level;
  const char* name;
  Kernel kernel;
};

// The first entry of `table` (highest level first) at or below `wanted` that this processor
// has; `table` must end with its portable entry.
template <class Kernel>
const KernelEntry<Kernel>& ChooseKernel(std::span<const KernelEntry<Kernel>> table,
                                        SimdLevel wanted = ChosenSimdLevel()) {
  for (const KernelEntry<Kernel>& entry : table) {
    if (entry.level <= wanted && ProcessorHasLevel(entry.level)) return entry;
  }
  return table.back();
}

// The entry of `table` compiled for exactly `level`, or null where the step has none.
template <class Kernel>
const KernelEntry<Kernel>* KernelAt(std::span<const KernelEntry<Kernel>> table, SimdLevel level) {
  for (const KernelEntry<Kernel>& entry : table) {
    if (entry.level == level) return &entry;
  }
  return nullptr;
}

}  // namespace debloker
