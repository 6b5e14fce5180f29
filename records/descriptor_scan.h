// The places where a file of descriptor words may be cut into pieces that convert on their own,
// each as if it were a file by itself: the starts of its records (records led by RDWs), of its
// blocks (blocks of RDW records), or of the blocks whose first segment starts a record (spanned
// records). They are found by walking the chain of descriptors alone: record to record, or block
// to block by the BDWs without reading the records inside. Bytes in, offsets out, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "records/descriptor_cutter.h"

namespace debloker {

class DescriptorScan {
 public:
  // Where a walk stopped.
  enum class Stop {
    kSplit,      // at a place to cut at or past the one asked for
    kNeedMore,   // the window ends before the next descriptor word it needs
    kEnd,        // at the end of the file
    kBroken,     // at a descriptor that breaks the chain: the cutter meets a fault there
    kLongBlock,  // at a block longer than DescriptorCutter::kLongestUnit (an extended BDW)
  };

  DescriptorScan(DescriptorLayout layout, DescriptorLimits limits, std::int64_t fileSize,
                 RecordWord word = RecordWord::kRdw);

  // The walk goes on from `offset`, a place to cut (0 at first).
  void StartAt(std::int64_t offset) { at_ = offset; }
  // Where the walk stands: the next unit (record or block) it looks at.
  std::int64_t at() const { return at_; }

  // Walks on over `window`, the file's bytes from at() on, to the first place to cut at or past
  // `until`. The units passed over are whole in the file by their descriptors; with blocks, their
  // records are not looked at. `blockEnds`, when given, gets the end of each block passed over.
  // kNeedMore: call again with a window from at(), which has gone as far as this one allowed.
  Stop Walk(std::string_view window, std::int64_t until,
            std::vector<std::int64_t>* blockEnds = nullptr);

 private:
  Stop WalkRecords(const std::uint8_t* base, std::int64_t windowEnd, std::int64_t until);
  Stop WalkBlocks(const std::uint8_t* base, std::int64_t windowEnd, std::int64_t until,
                  std::vector<std::int64_t>* blockEnds);
  // Whether a block that begins at `at` (its first 8 bytes in the window) is a place to cut.
  bool StartsRecord(const std::uint8_t* at) const;

  DescriptorLayout layout_;
  RecordWord word_;
  detail::DescriptorBounds bounds_;
  std::int64_t fileSize_;
  std::int64_t at_ = 0;
};

// The places to cut `file` (all its bytes) at, one at or soon after each multiple of `spacing`
// (0 first), up to the end of the file or the first break in its chain of descriptors, each once.
std::vector<std::int64_t> SplitPlaces(std::string_view file, DescriptorLayout layout,
                                      DescriptorLimits limits, RecordWord word,
                                      std::int64_t spacing);

}  // namespace debloker
