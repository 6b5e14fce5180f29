#include "run/conversion.h"

#include "settings/run_settings.h"

namespace debloker {

BlockLayout LayoutOf(const RunSettings& settings) {
  const bool vb = settings.vb == "Y";
  const bool vl = settings.vl == "Y";
  return BlockLayout{settings.lrecl, vb || vl, vb && settings.recsPerBlock != 1};
}

std::string_view TrimTrailingBlanks(std::string_view record) {
  std::size_t end = record.size();
  while (end > 0 && record[end - 1] == ' ') --end;
  return record.substr(0, end);
}

}  // namespace debloker
