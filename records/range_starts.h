// The places a part of a file may start at, for a file converted in parts (/SPLITS=, /RANGE=),
// and the split of a file into nearly equal ranges at such places. A part starts where a record
// starts: at fixed offsets a block's start; by descriptor words a record's (kRecords), a block's
// (kBlocks), or a block's whose first segment starts a record (kSpanned). The walk over the
// descriptors reads only them where blocks let it hop from one to the next. No I/O: the bytes
// come through the caller's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "records/descriptor_cutter.h"

namespace debloker {

// A range of the file: its first byte and its length.
struct FileRange {
  std::int64_t start = 0;
  std::int64_t length = 0;
  friend bool operator==(const FileRange&, const FileRange&) = default;
};

// Reads up to `count` bytes of the file from `offset` into `to`; gives how many it read, fewer
// only where the file ends. It raises what a failed read raises.
using ReadBytesAt = std::function<std::size_t(std::int64_t offset, char* to, std::size_t count)>;

// Calls `start` with each place in the file where a part may start, in order, the first at 0.
// Blocks are hopped by their BDWs, only the BDW (and a spanned block's first segment word) read;
// records are read whole, as their words lie one after the other. Gives the fault where the
// chain breaks (a BDW, or an RDW of kRecords), as the cutter reports it, or nullopt when it
// reaches the end of a file of `fileSize` bytes.
std::optional<DescriptorFault> WalkRangeStarts(DescriptorLayout layout, DescriptorLimits limits,
                                               RecordWord word, std::int64_t fileSize,
                                               const ReadBytesAt& read,
                                               const std::function<void(std::int64_t)>& start);

// Chooses `count` places of a file of `fileSize` bytes, or fewer, to split it at into nearly
// equal ranges: offered the places a part may start at in order, it keeps the first at or past
// each k * fileSize / count.
class RangeSplitter {
 public:
  RangeSplitter(std::int64_t fileSize, int count);
  void Offer(std::int64_t place);
  // Whether a place before `place` can still be kept.
  bool Wants(std::int64_t place) const { return next_ < count_ && place >= Target(next_); }
  // The ranges from the places kept, which cover the file; none for an empty file.
  std::vector<FileRange> Ranges() const;

 private:
  std::int64_t Target(int k) const;

  std::int64_t fileSize_;
  int count_;
  int next_ = 1;
  std::vector<std::int64_t> starts_{0};
};

// The split of a file at fixed offsets, in blocks of `blksize` bytes (the last one perhaps
// shorter), into `count` ranges or fewer.
std::vector<FileRange> FixedSplits(std::int64_t fileSize, std::int64_t blksize, int count);

}  // namespace debloker
