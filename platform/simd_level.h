// SPDX-License-Identifier: Apache-2.0
// The instruction-set levels the vector kernels are compiled for, and which of them this
// processor runs: its features are read once, here and nowhere else, and every kernel table
// (platform/kernel_table.h) chooses by the level this file reports. Each level's features are
// spelled once, in the macros below, which both open the level's target region
// (platform/kernels/<level>/begin.h) and are checked against the processor, so what a kernel is
// compiled for and what is tested before it runs cannot disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace debloker {

// From the lowest to the highest; each level's features include those of the levels below it,
// so a processor that has a level has every level below it.
enum class SimdLevel : std::uint8_t { kPortable, kAvx2, kAvx512 };

// The target features of each level, as the compilers' target attribute takes them. The AVX2
// level is the processors of 2013 on (Haswell, and Zen), which all have the bit instructions
// too; the AVX-512 level adds the byte permutes and compresses of 2019 on (Ice Lake, Zen 4).
#define DEBLOKER_AVX2_FEATURES "avx2,bmi,bmi2,lzcnt,popcnt"
#define DEBLOKER_AVX512_FEATURES \
  DEBLOKER_AVX2_FEATURES ",avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2"

// The level's name as the environment variable takes it: "portable", "avx2", "avx512".
std::string_view SimdLevelName(SimdLevel level);
// The level that `name` names, or none.
std::optional<SimdLevel> ParseSimdLevel(std::string_view name);
// The target features of the level (empty for the portable one), comma-separated.
std::string_view SimdLevelFeatures(SimdLevel level);

// Whether this file reads the feature `feature` (spelled as in the target attribute) from the
// processor: every feature of every level must be one.
bool IsKnownFeature(std::string_view feature);
// Whether this processor (and the operating system, which must save the wide registers) has
// the feature, spelled as in the target attribute; false for a name this file does not know.
bool ProcessorHas(std::string_view feature);
// Whether this processor has every feature of the level.
bool ProcessorHasLevel(SimdLevel level);
// The highest level this processor has.
SimdLevel ProcessorLevel();

// The environment variable that forces a level lower than the processor's, for tests and
// measurements: DEBLOKER_SIMD=portable|avx2|avx512.
inline constexpr const char* kSimdLevelVariable = "DEBLOKER_SIMD";
// The level a request gives on a processor whose highest level is `highest`: none, the highest;
// a level's name, the highest the processor has at or below it; any other text, the portable
// level, as the one that runs everywhere and writes what every other writes.
SimdLevel LevelForRequest(const char* request, SimdLevel highest);
// The level the kernels run at: LevelForRequest for the environment variable and this
// processor, read once.
SimdLevel ChosenSimdLevel();

}  // namespace debloker
