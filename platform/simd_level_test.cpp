// SPDX-License-Identifier: Apache-2.0
#include "platform/simd_level.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel_table.h"

namespace debloker {
namespace {

// Checks how an instruction-set level is picked: from a request string, from the features of the
// processor, and from a table of kernels that each name a level. The request cases pass the
// highest level in as an argument, so their results don't depend on the machine. The tests that
// ask the running processor instead compare answers that have to agree with each other. kLevels
// drives the loops over levels, so a level left out of it goes unchecked there, and FeaturesOf
// splits a level's feature list into names to look up singly.
constexpr SimdLevel kLevels[] = {SimdLevel::kPortable, SimdLevel::kAvx2, SimdLevel::kAvx512};

// An empty list, as the portable level has, gives an empty vector, so loops over it check nothing.
std::vector<std::string> FeaturesOf(SimdLevel level) {
  std::vector<std::string> features;
  std::string_view rest = SimdLevelFeatures(level);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    features.emplace_back(rest.substr(0, comma));
    // After the last name there is no comma, and npos + 1 would wrap to 0 and yield the same text
    // again without end.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return features;
}

TEST(SimdLevelTest, RequestGivesTheHighestLevelAtOrBelowItThatTheProcessorHas) {
  struct Case {
    const char* request;
    SimdLevel highest;
    SimdLevel expected;
  };
  // A null or empty request means no wish and gives the highest level. A request can lower the
  // level but not raise it: "avx512" where kAvx2 is highest gives kAvx2.
  const Case cases[] = {
      {nullptr, SimdLevel::kAvx512, SimdLevel::kAvx512},
      {nullptr, SimdLevel::kAvx2, SimdLevel::kAvx2},
      {"", SimdLevel::kAvx2, SimdLevel::kAvx2},
      {"portable", SimdLevel::kAvx512, SimdLevel::kPortable},
      {"avx2", SimdLevel::kAvx512, SimdLevel::kAvx2},
      {"avx2", SimdLevel::kAvx2, SimdLevel::kAvx2},
      {"avx2", SimdLevel::kPortable, SimdLevel::kPortable},
      {"avx512", SimdLevel::kAvx512, SimdLevel::kAvx512},
      {"avx512", SimdLevel::kAvx2, SimdLevel::kAvx2},
      {"avx512", SimdLevel::kPortable, SimdLevel::kPortable},
      // Anything else runs the level that runs everywhere.
      {"AVX2", SimdLevel::kAvx512, SimdLevel::kPortable},
      {"avx", SimdLevel::kAvx2, SimdLevel::kPortable},
      {"avx2 ", SimdLevel::kAvx2, SimdLevel::kPortable},
      {"best", SimdLevel::kAvx512, SimdLevel::kPortable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LevelForRequest(c.request, c.highest), c.expected)
        << (c.request != nullptr ? c.request : "(unset)") << " on " << SimdLevelName(c.highest);
  }
}

TEST(SimdLevelTest, NamesAndFeaturesOfTheLevels) {
  EXPECT_EQ(SimdLevelName(SimdLevel::kPortable), "portable");
  EXPECT_EQ(SimdLevelName(SimdLevel::kAvx2), "avx2");
  EXPECT_EQ(SimdLevelName(SimdLevel::kAvx512), "avx512");
  for (const SimdLevel level : kLevels) EXPECT_EQ(ParseSimdLevel(SimdLevelName(level)), level);
  EXPECT_EQ(ParseSimdLevel("sse2"), std::nullopt);
  EXPECT_EQ(SimdLevelFeatures(SimdLevel::kPortable), "");
  EXPECT_EQ(SimdLevelFeatures(SimdLevel::kAvx2), "avx2,bmi,bmi2,lzcnt,popcnt");
  // The list starts with the whole AVX2 list, which is what makes the levels nest.
  EXPECT_EQ(SimdLevelFeatures(SimdLevel::kAvx512),
            "avx2,bmi,bmi2,lzcnt,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2");
}

// A feature a level is compiled for but that is not read from the processor would make its
// check pass or fail whatever the processor has.
TEST(SimdLevelTest, EveryFeatureALevelIsCompiledForIsReadFromTheProcessor) {
  for (const SimdLevel level : kLevels) {
    for (const std::string& feature : FeaturesOf(level)) {
      EXPECT_TRUE(IsKnownFeature(feature)) << feature << " of " << SimdLevelName(level);
    }
  }
  // A processor with AVX2 has AVX as well, so on such a machine the second false comes from the
  // name being unknown, not from the hardware.
  EXPECT_FALSE(IsKnownFeature("avx"));
  EXPECT_FALSE(ProcessorHas("avx"));
}

TEST(SimdLevelTest, LevelsNestAndTheProcessorsLevelIsItsHighest) {
  EXPECT_TRUE(ProcessorHasLevel(SimdLevel::kPortable));
  if (ProcessorHasLevel(SimdLevel::kAvx512)) {
    EXPECT_TRUE(ProcessorHasLevel(SimdLevel::kAvx2));
  }
  for (const SimdLevel level : kLevels) {
    // Relies on the enumerators being ordered from portable upwards. Where kAvx2 is the highest,
    // the three comparisons give true, true, false.
    EXPECT_EQ(ProcessorHasLevel(level), level <= ProcessorLevel()) << SimdLevelName(level);
    // Starting from true makes the portable level, which needs no features, count as present.
    bool every = true;
    for (const std::string& feature : FeaturesOf(level)) every = every && ProcessorHas(feature);
    EXPECT_EQ(ProcessorHasLevel(level), every) << SimdLevelName(level);
  }
  EXPECT_LE(ChosenSimdLevel(), ProcessorLevel());
  std::printf("[ levels   ] this processor: %s; chosen: %s\n",
              std::string(SimdLevelName(ProcessorLevel())).c_str(),
              std::string(SimdLevelName(ChosenSimdLevel())).c_str());
}

#if defined(__x86_64__)
// The features as the compiler's own reading of cpuid gives them: a wrong register or bit here
// would choose a level the processor lacks or pass over one it has.
TEST(SimdLevelTest, FeaturesAreThoseTheCompilerReads) {
  __builtin_cpu_init();
  struct Case {
    const char* feature;
    bool compiler;
  };
  // The builtin accepts only a string literal, so each name is spelled out twice instead of being
  // passed from a loop.
  const Case cases[] = {
      {"avx2", __builtin_cpu_supports("avx2") != 0},
      {"bmi", __builtin_cpu_supports("bmi") != 0},
      {"bmi2", __builtin_cpu_supports("bmi2") != 0},
#if !defined(__clang__)
      // clang before 15 does not name it.
      {"lzcnt", __builtin_cpu_supports("lzcnt") != 0},
#endif
      {"popcnt", __builtin_cpu_supports("popcnt") != 0},
      {"avx512f", __builtin_cpu_supports("avx512f") != 0},
      {"avx512bw", __builtin_cpu_supports("avx512bw") != 0},
      {"avx512vl", __builtin_cpu_supports("avx512vl") != 0},
      {"avx512vbmi", __builtin_cpu_supports("avx512vbmi") != 0},
      {"avx512vbmi2", __builtin_cpu_supports("avx512vbmi2") != 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ProcessorHas(c.feature), c.compiler) << c.feature;
}
#endif

// A table chooses its first entry at or below the level asked for that the processor has, and
// falls past a level it has no entry for.
TEST(KernelTableTest, ChoosesTheFirstEntryTheProcessorRunsAtOrBelowTheLevel) {
  // The kernels are plain numbers, so the result tells which entry was picked.
  constexpr KernelEntry<int> kAll[] = {{SimdLevel::kAvx512, "avx512", 3},
                                       {SimdLevel::kAvx2, "avx2", 2},
                                       {SimdLevel::kPortable, "portable", 1}};
  constexpr KernelEntry<int> kNoAvx2[] = {{SimdLevel::kAvx512, "avx512", 3},
                                          {SimdLevel::kPortable, "portable", 1}};
  // The expected values follow the machine: asking for kAvx512 gives 3, 2 or 1 depending on what
  // it has.
  const int avx2 = ProcessorHasLevel(SimdLevel::kAvx2) ? 2 : 1;
  const int avx512 = ProcessorHasLevel(SimdLevel::kAvx512) ? 3 : avx2;
  EXPECT_EQ(ChooseKernel<int>(kAll, SimdLevel::kPortable).kernel, 1);
  EXPECT_EQ(ChooseKernel<int>(kAll, SimdLevel::kAvx2).kernel, avx2);
  EXPECT_EQ(ChooseKernel<int>(kAll, SimdLevel::kAvx512).kernel, avx512);
  // Gives 1 even on a processor with AVX-512, because that entry lies above the level asked for.
  EXPECT_EQ(ChooseKernel<int>(kNoAvx2, SimdLevel::kAvx2).kernel, 1);
  EXPECT_EQ(ChooseKernel<int>(kNoAvx2, SimdLevel::kAvx512).kernel,
            ProcessorHasLevel(SimdLevel::kAvx512) ? 3 : 1);
  // KernelAt wants an entry for exactly this level and does not fall back. The next check expects
  // 3 whatever the processor has, so the lookup must not depend on it.
  EXPECT_EQ(KernelAt<int>(kNoAvx2, SimdLevel::kAvx2), nullptr);
  EXPECT_EQ(KernelAt<int>(kNoAvx2, SimdLevel::kAvx512)->kernel, 3);
}

}  // namespace
}  // namespace debloker
