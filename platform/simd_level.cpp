// SPDX-License-Identifier: Apache-2.0
#include "platform/simd_level.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace debloker {

namespace {

// The features the levels name, as the target attribute spells them; ReadFeatures gives each
// one's presence in this order.
constexpr std::string_view kFeatureNames[] = {"avx2",    "bmi",      "bmi2",     "lzcnt",
                                              "popcnt",  "avx512f",  "avx512bw", "avx512vl",
                                              "avx512vbmi", "avx512vbmi2"};
using Features = std::array<bool, std::size(kFeatureNames)>;

#if defined(__x86_64__) || defined(__i386__)
// The state components the operating system saves on a switch (XCR0): the wide registers are
// usable only where it saves them, whatever cpuid says of the processor.
std::uint64_t SavedState() {
  std::uint32_t low = 0, high = 0;
  // With ECX at 0 the instruction reads XCR0 into EDX:EAX. It raises an invalid-opcode fault
  // unless the system has enabled XSAVE, so ReadFeatures calls this only after seeing the OSXSAVE
  // bit.
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  return std::uint64_t{high} << 32 | low;
}

// __get_cpuid and __get_cpuid_count return 0 for a leaf the processor does not offer, and the
// features read from that leaf then count as absent.
Features ReadFeatures() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool leaf1 = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0;
  const bool popcnt = leaf1 && (ecx & (1u << 23)) != 0;
  const bool osxsave = leaf1 && (ecx & (1u << 27)) != 0;
  const bool avx = leaf1 && (ecx & (1u << 28)) != 0;
  const std::uint64_t saved = osxsave ? SavedState() : 0;
  // SSE and AVX state (bits 1, 2); for AVX-512 also the mask and upper registers (5, 6, 7).
  const bool ymm = avx && (saved & 0x06) == 0x06;
  // Builds on ymm, so AVX-512 is never reported without AVX state. A saved value of 0x07 passes
  // the 0x06 test and fails the 0xE0 one: AVX2 may be used, AVX-512 not.
  const bool zmm = ymm && (saved & 0xE0) == 0xE0;
  // Leaf 7 is copied out because the query for the extended leaf below reuses ebx and ecx. The
  // zeros stand when leaf 7 is absent.
  unsigned b7 = 0, c7 = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    b7 = ebx;
    c7 = ecx;
  }
  // The leading-zero count is bit 5 of ECX in the extended leaf.
  const bool lzcnt =
      __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
  const auto bit = [](unsigned word, int at) { return (word & (1u << at)) != 0; };
  // The order must match kFeatureNames, since ProcessorHas uses a name's position there as the
  // index here. The bit instructions work on general registers and so do not depend on ymm or zmm.
  return Features{
      ymm && bit(b7, 5),   // avx2
      bit(b7, 3),          // bmi
      bit(b7, 8),          // bmi2
      lzcnt,               // lzcnt
      popcnt,              // popcnt
      zmm && bit(b7, 16),  // avx512f
      zmm && bit(b7, 30),  // avx512bw
      zmm && bit(b7, 31),  // avx512vl
      zmm && bit(c7, 1),   // avx512vbmi
      zmm && bit(c7, 6),   // avx512vbmi2
  };
}
#else
// On other processors each feature is absent, which leaves the portable level, as its feature list
// is empty.
Features ReadFeatures() { return Features{}; }
#endif

const Features& ProcessorFeatures() {
  // Read at the first call and kept; the language makes this initialisation safe when several
  // threads arrive at once.
  static const Features features = ReadFeatures();
  return features;
}

}  // namespace

std::string_view SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kPortable: return "portable";
    case SimdLevel::kAvx2: return "avx2";
    case SimdLevel::kAvx512: return "avx512";
  }
  return "portable";
}

std::optional<SimdLevel> ParseSimdLevel(std::string_view name) {
  // Compares with SimdLevelName, so each name is spelled in one place. The match is exact: "AVX2"
  // names no level.
  for (const SimdLevel level : {SimdLevel::kPortable, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
    if (name == SimdLevelName(level)) return level;
  }
  return std::nullopt;
}

std::string_view SimdLevelFeatures(SimdLevel level) {
  switch (level) {
    case SimdLevel::kPortable: return "";
    case SimdLevel::kAvx2: return DEBLOKER_AVX2_FEATURES;
    case SimdLevel::kAvx512: return DEBLOKER_AVX512_FEATURES;
  }
  return "";
}

bool IsKnownFeature(std::string_view feature) {
  return std::find(std::begin(kFeatureNames), std::end(kFeatureNames), feature) !=
         std::end(kFeatureNames);
}

bool ProcessorHas(std::string_view feature) {
  const auto* at = std::find(std::begin(kFeatureNames), std::end(kFeatureNames), feature);
  if (at == std::end(kFeatureNames)) return false;
  return ProcessorFeatures()[static_cast<std::size_t>(at - std::begin(kFeatureNames))];
}

namespace {

// Cuts the comma-separated list one name at a time. At the last name find gives npos, so substr
// takes the rest and the list becomes empty. The portable level's empty list skips the loop and
// gives true; a name missing from kFeatureNames makes its level unavailable.
bool HasEveryFeature(SimdLevel level) {
  std::string_view features = SimdLevelFeatures(level);
  while (!features.empty()) {
    const std::size_t comma = features.find(',');
    if (!ProcessorHas(features.substr(0, comma))) return false;
    features = comma == std::string_view::npos ? std::string_view() : features.substr(comma + 1);
  }
  return true;
}

}  // namespace

bool ProcessorHasLevel(SimdLevel level) {
  // Indexed by the enumerator's value, so the entries must stay in the order of SimdLevel.
  static const bool has[] = {HasEveryFeature(SimdLevel::kPortable),
                             HasEveryFeature(SimdLevel::kAvx2),
                             HasEveryFeature(SimdLevel::kAvx512)};
  return has[static_cast<std::size_t>(level)];
}

SimdLevel ProcessorLevel() {
  static const SimdLevel highest = [] {
    SimdLevel level = SimdLevel::kPortable;
    for (const SimdLevel next : {SimdLevel::kAvx2, SimdLevel::kAvx512}) {
      // Stops at the first level the processor lacks, so a higher level is never chosen over a
      // gap.
      if (!ProcessorHasLevel(next)) break;
      level = next;
    }
    return level;
  }();
  return highest;
}

SimdLevel LevelForRequest(const char* request, SimdLevel highest) {
  if (request == nullptr || *request == '\0') return highest;
  const std::optional<SimdLevel> asked = ParseSimdLevel(request);
  if (!asked) return SimdLevel::kPortable;
  // A request can lower the level but not raise it: "avx512" where the highest is kAvx2 gives
  // kAvx2, and "portable" gives kPortable on any processor.
  return *asked < highest ? *asked : highest;
}

SimdLevel ChosenSimdLevel() {
  // The variable is read at the first call; changing it later in the run has no effect.
  static const SimdLevel chosen =
      LevelForRequest(std::getenv(kSimdLevelVariable), ProcessorLevel());
  return chosen;
}

}  // namespace debloker
