/*
 * Follows the chain of descriptor words through a window of the file and says why it stopped. Walk
 * turns the window into file offsets and picks the record loop or the block loop by layout. Both
 * leave at_ on the unit they stopped at, so the caller can go on with a window that begins there.
 * SplitPlaces drives one scan over a file held whole in memory, asking for the next place after
 * each one found.
 */
#include "records/descriptor_scan.h"

#include <algorithm>

#include "records/descriptor_checks.h"

namespace debloker {

// A negative size counts as 0, so a walk from offset 0 then stops at once with kEnd.
DescriptorScan::DescriptorScan(DescriptorLayout layout, DescriptorLimits limits,
                               std::int64_t fileSize, RecordWord word)
    : layout_(layout),
      // The forms are for records alone; blocks always hold mainframe RDWs.
      word_(layout == DescriptorLayout::kRecords ? word : RecordWord::kRdw),
      bounds_(detail::BoundsOf(limits)),
      fileSize_(fileSize < 0 ? 0 : fileSize) {}

DescriptorScan::Stop DescriptorScan::Walk(std::string_view window, std::int64_t until,
                                          std::vector<std::int64_t>* blockEnds) {
  const auto* base = reinterpret_cast<const std::uint8_t*>(window.data());
  const std::int64_t windowEnd =
      std::min(fileSize_, at_ + static_cast<std::int64_t>(window.size()));
  if (layout_ == DescriptorLayout::kRecords) return WalkRecords(base, windowEnd, until);
  return WalkBlocks(base, windowEnd, until, blockEnds);
}

DescriptorScan::Stop DescriptorScan::WalkRecords(const std::uint8_t* base, std::int64_t windowEnd,
                                                 std::int64_t until) {
  return WithForm(word_, [&](auto form) {
    constexpr RecordWord kWord = decltype(form)::value;
    constexpr std::int64_t header = HeaderLength(kWord);
    const std::int64_t start = at_;
    std::int64_t pos = at_;
    const auto stop = [&](Stop why) {
      at_ = pos;
      return why;
    };
    for (;;) {
      // Tested before `until`, so the end of the file is never given as a place to cut, which
      // would make an empty last piece.
      if (pos == fileSize_) return stop(Stop::kEnd);
      // The word at this place is not checked yet. If it is bad, the place still counts and the
      // next walk stops there with kBroken.
      if (pos >= until) return stop(Stop::kSplit);
      // Only the word has to lie in the window, not the data. After a long record `pos` may be
      // past windowEnd; the difference is then negative and the walk asks for a window from `pos`.
      if (windowEnd - pos < header) {
        return stop(windowEnd == fileSize_ ? Stop::kBroken : Stop::kNeedMore);
      }
      const WordVerdict record = CheckRecordWord<kWord>(
          base + (pos - start), bounds_.record, fileSize_ - pos, DescriptorProblem::kPastEndOfFile);
      if (!record.good()) return stop(Stop::kBroken);
      pos += record.length;
    }
  });
}

bool DescriptorScan::StartsRecord(const std::uint8_t* at) const {
  // Byte 6 of the block: the 4 bytes of the BDW, then the third byte of the first segment's word.
  const unsigned code = at[kPrefixLength + 2];
  return code == kWholeRecord || code == kFirstSegment;
}

DescriptorScan::Stop DescriptorScan::WalkBlocks(const std::uint8_t* base, std::int64_t windowEnd,
                                                std::int64_t until,
                                                std::vector<std::int64_t>* blockEnds) {
  const std::int64_t start = at_;
  std::int64_t pos = at_;
  const auto stop = [&](Stop why) {
    at_ = pos;
    return why;
  };
  for (;;) {
    if (pos == fileSize_) return stop(Stop::kEnd);
    const bool far = pos >= until;
    if (far && layout_ == DescriptorLayout::kBlocks) return stop(Stop::kSplit);
    // The BDW, and past `until` a spanned block's first segment word too (a block holds at
    // least 8 bytes).
    const std::int64_t needed = far ? 2 * kPrefixLength : kPrefixLength;
    if (windowEnd - pos < needed) {
      return stop(windowEnd == fileSize_ ? Stop::kBroken : Stop::kNeedMore);
    }
    const std::uint8_t* const at = base + (pos - start);
    if (far && StartsRecord(at)) return stop(Stop::kSplit);
    const WordVerdict block = CheckBlockWord(at, bounds_, fileSize_ - pos);
    if (!block.good()) return stop(Stop::kBroken);
    if (block.length > static_cast<std::int64_t>(DescriptorCutter::kLongestUnit)) {
      // The walk stays at the start of the long block, and its end is not added to blockEnds.
      return stop(Stop::kLongBlock);
    }
    pos += block.length;
    if (blockEnds != nullptr) blockEnds->push_back(pos);
  }
}

std::vector<std::int64_t> SplitPlaces(std::string_view file, DescriptorLayout layout,
                                      DescriptorLimits limits, RecordWord word,
                                      std::int64_t spacing) {
  const auto size = static_cast<std::int64_t>(file.size());
  DescriptorScan scan(layout, limits, size, word);
  std::vector<std::int64_t> places;
  if (size == 0) return places;
  places.push_back(0);
  const std::int64_t step = std::max<std::int64_t>(spacing, 1);
  for (;;) {
    // The next multiple of the spacing past the last place.
    const std::int64_t until = (places.back() / step + 1) * step;
    const DescriptorScan::Stop stop =
        scan.Walk(file.substr(static_cast<std::size_t>(scan.at())), until);
    // The window reaches the end of the file, so kNeedMore cannot come up here; the other stops
    // all end the list.
    if (stop != DescriptorScan::Stop::kSplit) return places;
    places.push_back(scan.at());
  }
}

}  // namespace debloker
