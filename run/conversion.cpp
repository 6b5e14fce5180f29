#include "run/conversion.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "settings/run_settings.h"

namespace debloker {

BlockLayout LayoutOf(const RunSettings& settings) {
  const bool vb = settings.vb == "Y";
  const bool vl = settings.vl == "Y";
  return BlockLayout{settings.lrecl, vb || vl, vb && settings.recsPerBlock != 1};
}

std::string_view TrimTrailingBlanks(std::string_view record) {
  // Records are mostly padded with long runs of blanks: test eight bytes at a time from the end.
  constexpr std::uint64_t kBlanks = 0x2020202020202020u;
  std::size_t end = record.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has the instructions for it.
  const __m128i blanks = _mm_set1_epi8(' ');
  while (end >= 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(record.data() + end - 16));
    const auto nonBlank =
        static_cast<std::uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blanks)) & 0xFFFF);
    if (nonBlank != 0) {
      // Bit i stands for byte i; the last non-blank byte is the highest set bit.
      return record.substr(0, end - 16 + static_cast<std::size_t>(32 - std::countl_zero(nonBlank)));
    }
    end -= 16;
  }
#endif
  while (end >= 8) {
    std::uint64_t word;
    std::memcpy(&word, record.data() + end - 8, 8);
    const std::uint64_t differs = word ^ kBlanks;
    if (differs != 0) {
      // The last non-blank byte of the word is its highest-addressed non-zero byte of `differs`.
      const int blanksAfter = std::endian::native == std::endian::little
                                  ? std::countl_zero(differs) / 8
                                  : std::countr_zero(differs) / 8;
      return record.substr(0, end - static_cast<std::size_t>(blanksAfter));
    }
    end -= 8;
  }
  while (end > 0 && record[end - 1] == ' ') --end;
  return record.substr(0, end);
}

}  // namespace debloker
