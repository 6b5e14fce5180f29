// SPDX-License-Identifier: Apache-2.0
#include "platform/far_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace debloker {
namespace {

// Every copy this processor runs gives memcpy's bytes, for every length from none to several
// stores' worth and every alignment of either side, and writes nothing outside its destination.
TEST(FarCopyTest, EveryLevelCopiesAsMemcpy) {
  std::string from(1200, '\0');
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<char>(i * 7 + i / 251);
  for (const KernelEntry<FarCopy>& entry : FarCopyKernels()) {
    if (!ProcessorHasLevel(entry.level)) continue;
    for (std::size_t count : {0, 1, 31, 32, 63, 64, 65, 95, 127, 128, 129, 200, 1000}) {
      for (std::size_t toAt = 0; toAt < 40; toAt += 3) {
        for (std::size_t fromAt = 0; fromAt < 40; fromAt += 13) {
          std::vector<char> to(count + 128, '#');
          entry.kernel(to.data() + toAt, from.data() + fromAt, count);
          const std::string what = std::string(entry.name) + ", " + std::to_string(count) +
                                   " bytes at " + std::to_string(toAt) + " from " +
                                   std::to_string(fromAt);
          EXPECT_EQ(std::string(to.data() + toAt, count), from.substr(fromAt, count)) << what;
          EXPECT_EQ(std::string(to.data(), toAt), std::string(toAt, '#')) << what;
          EXPECT_EQ(std::string(to.data() + toAt + count, to.size() - toAt - count),
                    std::string(to.size() - toAt - count, '#'))
              << what;
        }
      }
    }
  }
}

// The table ends with the portable copy, and the copy chosen is none there: a caller then puts
// its bytes where they go at once.
TEST(FarCopyTest, PortableLevelChoosesNoCopy) {
  const std::span<const KernelEntry<FarCopy>> kernels = FarCopyKernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(kernels.back().level, SimdLevel::kPortable);
  const bool vector = ChosenSimdLevel() != SimdLevel::kPortable;
  EXPECT_EQ(ChosenFarCopy() != nullptr, vector && kernels.front().level != SimdLevel::kPortable);
}

}  // namespace
}  // namespace debloker
