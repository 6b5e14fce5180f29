#include "platform/simd_level.h"

#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace debloker {

namespace {

// The features the levels name, each as one bit of one cpuid register.
struct Feature {
  std::string_view name;
  bool present;
};

struct Features {
  Feature list[10];
};

#if defined(__x86_64__) || defined(__i386__)
// The state components the operating system saves on a switch (XCR0): the wide registers are
// usable only where it saves them, whatever cpuid says of the processor.
std::uint64_t SavedState() {
  std::uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return std::uint64_t{high} << 32 | low;
}

Features ReadFeatures() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool leaf1 = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0;
  const bool popcnt = leaf1 && (ecx & (1u << 23)) != 0;
  const bool osxsave = leaf1 && (ecx & (1u << 27)) != 0;
  const bool avx = leaf1 && (ecx & (1u << 28)) != 0;
  const std::uint64_t saved = osxsave ? SavedState() : 0;
  // SSE and AVX state (bits 1, 2); for AVX-512 also the mask and upper registers (5, 6, 7).
  const bool ymm = avx && (saved & 0x06) == 0x06;
  const bool zmm = ymm && (saved & 0xE0) == 0xE0;
  unsigned b7 = 0, c7 = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    b7 = ebx;
    c7 = ecx;
  }
  const bool lzcnt = __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
  const auto bit = [](unsigned word, int at) { return (word & (1u << at)) != 0; };
  return Features{{
      {"avx2", ymm && bit(b7, 5)},
      {"bmi", bit(b7, 3)},
      {"bmi2", bit(b7, 8)},
      {"lzcnt", lzcnt},
      {"popcnt", popcnt},
      {"avx512f", zmm && bit(b7, 16)},
      {"avx512bw", zmm && bit(b7, 30)},
      {"avx512vl", zmm && bit(b7, 31)},
      {"avx512vbmi", zmm && bit(c7, 1)},
      {"avx512vbmi2", zmm && bit(c7, 6)},
  }};
}
#else
Features ReadFeatures() { return Features{}; }
#endif

const Features& ProcessorFeatures() {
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

bool ProcessorHas(std::string_view feature) {
  for (const Feature& known : ProcessorFeatures().list) {
    if (!known.name.empty() && known.name == feature) return known.present;
  }
  return false;
}

namespace {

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
  static const bool has[] = {HasEveryFeature(SimdLevel::kPortable),
                             HasEveryFeature(SimdLevel::kAvx2),
                             HasEveryFeature(SimdLevel::kAvx512)};
  return has[static_cast<std::size_t>(level)];
}

SimdLevel ProcessorLevel() {
  static const SimdLevel highest = [] {
    SimdLevel level = SimdLevel::kPortable;
    for (const SimdLevel next : {SimdLevel::kAvx2, SimdLevel::kAvx512}) {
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
  return *asked < highest ? *asked : highest;
}

SimdLevel ChosenSimdLevel() {
  static const SimdLevel chosen = LevelForRequest(std::getenv(kSimdLevelVariable), ProcessorLevel());
  return chosen;
}

}  // namespace debloker
