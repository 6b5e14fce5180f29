#include "records/range_starts.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace debloker {
namespace {

// Takes records and gives their places; the data is not looked at.
struct PlaceSink {
  const char* base = nullptr;
  std::int64_t at = 0;
  std::int64_t header = 0;
  const std::function<void(std::int64_t)>* start = nullptr;
  void Record(std::string_view data) { (*start)(at + (data.data() - base) - header); }
  void Part(std::string_view) {}
  void LastPart(std::string_view) {}
};

// The bytes a window of the walk reads at once.
constexpr std::size_t kWindow = std::size_t{1} << 20;

// Cuts from `from` with the cutter itself, each record's place to `start` (null: none), up to
// the fault or the end; gives the fault.
std::optional<DescriptorFault> CutFrom(DescriptorLayout layout, DescriptorLimits limits,
                                       RecordWord word, std::int64_t fileSize,
                                       const ReadBytesAt& read, std::int64_t from,
                                       const std::function<void(std::int64_t)>* start) {
  DescriptorCutter cutter(layout, limits, fileSize, word);
  cutter.CutRange(from, DescriptorCutter::kSizeUnknown);
  std::string window(kWindow + DescriptorCutter::kLongestUnit, '\0');
  PlaceSink sink{window.data(), 0, HeaderLength(word), start};
  static const std::function<void(std::int64_t)> none = [](std::int64_t) {};
  if (start == nullptr) sink.start = &none;
  while (!cutter.finished()) {
    const std::int64_t at = cutter.consumed();
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(fileSize - at, static_cast<std::int64_t>(window.size())));
    const std::size_t got = read(at, window.data(), want);
    if (got < want) cutter.EndsAt(at + static_cast<std::int64_t>(got));
    sink.at = at;
    if (!cutter.Cut(std::string_view(window.data(), got), sink)) return cutter.fault();
  }
  return std::nullopt;
}

// Hops from block to block by the BDWs; a bad one is given as the cutter meets it, cutting
// from the last place a part may start at.
std::optional<DescriptorFault> HopBlocks(DescriptorLayout layout, DescriptorLimits limits,
                                         std::int64_t fileSize, const ReadBytesAt& read,
                                         const std::function<void(std::int64_t)>& start) {
  const detail::DescriptorBounds bounds = detail::BoundsOf(limits);
  std::int64_t last = 0;
  std::array<char, 2 * kPrefixLength> words{};
  for (std::int64_t at = 0; at < fileSize;) {
    const std::size_t got = read(at, words.data(), words.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data());
    const WordVerdict block = got >= kPrefixLength ? CheckBlockWord(bytes, bounds, fileSize - at)
                                                   : WordVerdict{DescriptorProblem::kTooShort};
    if (!block.good()) {
      return CutFrom(layout, limits, RecordWord::kRdw, fileSize, read, last, nullptr);
    }
    // A spanned block starts a part when its first segment starts a record.
    const bool starts = layout == DescriptorLayout::kBlocks ||
                        (got == words.size() && (bytes[6] == kWholeRecord || bytes[6] == kFirstSegment));
    if (starts) {
      start(at);
      last = at;
    }
    at += block.length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DescriptorFault> WalkRangeStarts(DescriptorLayout layout, DescriptorLimits limits,
                                               RecordWord word, std::int64_t fileSize,
                                               const ReadBytesAt& read,
                                               const std::function<void(std::int64_t)>& start) {
  if (layout == DescriptorLayout::kRecords) {
    return CutFrom(layout, limits, word, fileSize, read, 0, &start);
  }
  return HopBlocks(layout, limits, fileSize, read, start);
}

RangeSplitter::RangeSplitter(std::int64_t fileSize, int count)
    : fileSize_(fileSize), count_(std::max(count, 1)) {}

std::int64_t RangeSplitter::Target(int k) const {
  // k * size / count without overflow: the size's whole parts and its rest apart.
  return fileSize_ / count_ * k + fileSize_ % count_ * k / count_;
}

void RangeSplitter::Offer(std::int64_t place) {
  if (!Wants(place)) return;
  if (place > starts_.back() && place < fileSize_) starts_.push_back(place);
  while (next_ < count_ && Target(next_) <= place) ++next_;
}

std::vector<FileRange> RangeSplitter::Ranges() const {
  std::vector<FileRange> ranges;
  if (fileSize_ <= 0) return ranges;
  for (std::size_t k = 0; k < starts_.size(); ++k) {
    const std::int64_t end = k + 1 < starts_.size() ? starts_[k + 1] : fileSize_;
    ranges.push_back({starts_[k], end - starts_[k]});
  }
  return ranges;
}

std::vector<FileRange> FixedSplits(std::int64_t fileSize, std::int64_t blksize, int count) {
  RangeSplitter splitter(fileSize, count);
  if (blksize <= 0) return splitter.Ranges();
  // The first block at or past each target: only those places are offered.
  for (int k = 1; k < count; ++k) {
    const std::int64_t target = fileSize / count * k + fileSize % count * k / count;
    splitter.Offer((target + blksize - 1) / blksize * blksize);
  }
  return splitter.Ranges();
}

}  // namespace debloker
