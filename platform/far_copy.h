// SPDX-License-Identifier: Apache-2.0
// A copy of bytes that another core reads next (a worker thread's lines, which the run's thread
// writes to the host): where the processor can, stored straight to memory past this core's
// caches, so that the stores do not first fetch lines the other core holds, and do not push out
// of this core's caches what it works on. The portable copy is memcpy, the reference the others
// are tested against; with it, the caller is better off putting its bytes where they go at once.
#pragma once

#include <cstddef>
#include <span>

#include "platform/kernel_table.h"

namespace debloker {

// Copies `count` bytes from `from` to `to` (not overlapping); the bytes are in memory for any
// other thread once the copy returns.
using FarCopy = void (*)(char* to, const char* from, std::size_t count);

// The copies, the highest level first, the portable one last.
std::span<const KernelEntry<FarCopy>> FarCopyKernels();
// The copy of the kernels' level (ChosenSimdLevel); null where it is the portable one.
FarCopy ChosenFarCopy();

namespace kernels::avx2 {
// 32 bytes a store, non-temporal, the destination aligned first.
void FarCopy(char* to, const char* from, std::size_t count);
}  // namespace kernels::avx2

}  // namespace debloker
