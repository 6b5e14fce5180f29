#include "run/conversion.h"

#include <bit>
#include <cstring>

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
