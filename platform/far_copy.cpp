// SPDX-License-Identifier: Apache-2.0
#include "platform/far_copy.h"

#include <cstring>
#include <iterator>

namespace debloker {
namespace {

// Lists the copies this build has and picks one by processor level; the zero check keeps the
// possibly null pointers of an empty range away from memcpy.
void CopyPortably(char* to, const char* from, std::size_t count) {
  if (count > 0) std::memcpy(to, from, count);
}

constexpr KernelEntry<FarCopy> kFarCopies[] = {
#if defined(__x86_64__)
    {SimdLevel::kAvx2, "AVX2 non-temporal stores", &kernels::avx2::FarCopy},
#endif
    {SimdLevel::kPortable, "portable", &CopyPortably},
};

}  // namespace

std::span<const KernelEntry<FarCopy>> FarCopyKernels() { return kFarCopies; }

FarCopy ChosenFarCopy() {
  // Chosen on the first call and kept; the static's initialization runs once even when threads
  // race.
  static const FarCopy chosen = [] {
    const KernelEntry<FarCopy>& entry = ChooseKernel(FarCopyKernels());
    return entry.level == SimdLevel::kPortable ? nullptr : entry.kernel;
  }();
  return chosen;
}

}  // namespace debloker
