// SPDX-License-Identifier: Apache-2.0
// Closes the region that platform/kernels/avx2/begin.h opened.
#if !defined(DEBLOKER_KERNEL_LEVEL)
#error "no kernel region is open"
#endif
DEBLOKER_CLOSE_TARGET()
#undef DEBLOKER_KERNEL_LEVEL
