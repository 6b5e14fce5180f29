// SPDX-License-Identifier: Apache-2.0
// Opens the avx512 region: every function defined from here to platform/kernels/avx512/end.h
// is compiled for the features of SimdLevel::kAvx512, and runs only where the kernel table
// found the processor to have them. The headers the region uses are included before this one,
// so that no library code is compiled for the level by accident. Not guarded: a kernel file
// opens the region once, and the check below keeps two regions from nesting.
#include "platform/kernels/region_pragma.h"

#if defined(DEBLOKER_KERNEL_LEVEL)
#error "a kernel region is already open"
#endif
// The namespace the generic kernel code (records/kernels/generic/) is compiled into.
#define DEBLOKER_KERNEL_LEVEL avx512
DEBLOKER_OPEN_TARGET(DEBLOKER_AVX512_FEATURES)
