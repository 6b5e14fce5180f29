// SPDX-License-Identifier: Apache-2.0
// The conversion engine over random bytes with random fixed-offset geometry: LRECL, BLKSIZE, the
// layout flags and the size the run believes the input has come from the input's first bytes, the
// file is the rest. The engine converts a real file through the file table; its output, its count,
// its progress reports and its fatal error must be what the plain block-by-block reading below
// gives: blocks of BLKSIZE, a short last block, a 0x1A in the data ending the input at its block.
// A flag switches to the descriptor layouts, whose windows, streamed spanned records and taking
// back of an unfinished one must give what the cutter gives over the whole file at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/engine_run.h"
#include "fuzz/fuzz_support.h"
#include "platform/failure.h"
#include "records/descriptor_cutter.h"
#include "run/conversion.h"

namespace {

using debloker::ConversionPlan;
using debloker::fuzz::EngineRun;
using debloker::fuzz::InputReader;
using debloker::fuzz::Require;
using debloker::fuzz::RunEngine;
using debloker::fuzz::WriteInput;

constexpr std::size_t kPrefix = 4;

std::string_view WithoutPrefix(std::string_view bytes) {
  bytes.remove_prefix(std::min(bytes.size(), kPrefix));
  return bytes;
}

std::string_view Trimmed(std::string_view record) {
  while (!record.empty() && record.back() == ' ') record.remove_suffix(1);
  return record;
}

struct Outcome {
  std::string output;
  std::int64_t count = 0;
  std::vector<std::int64_t> progress;
  int error = 0;
};

// The data bytes of a block (not the prefixes its records drop) hold the end-of-file mark.
bool DataHoldsMark(std::string_view block, std::int64_t records, const ConversionPlan& plan) {
  if (plan.layout.dropBlockPrefix) block = WithoutPrefix(block);
  if (!plan.layout.dropRecordPrefix) return block.find('\x1A') != std::string_view::npos;
  const auto lrecl = static_cast<std::size_t>(plan.layout.lrecl);
  std::size_t at = 0;
  for (std::int64_t i = 0; i < records && at < block.size(); ++i, at += lrecl) {
    if (WithoutPrefix(block.substr(at, lrecl)).find('\x1A') != std::string_view::npos) return true;
  }
  return at < block.size() && block.substr(at).find('\x1A') != std::string_view::npos;
}

// Block after block, as the run is described.
Outcome Reference(const ConversionPlan& plan, std::string_view file) {
  Outcome outcome;
  std::int64_t remaining = plan.fileSize;
  std::size_t at = 0;
  const auto lrecl = static_cast<std::size_t>(plan.layout.lrecl);
  while (remaining > 0) {
    std::int64_t length = plan.blksize;
    std::int64_t records = plan.recsPerBlock;
    if (plan.blksize > remaining) {
      length = remaining;
      records = remaining / plan.layout.lrecl;
    }
    if (length < 1 || length > 32767) {
      outcome.error = debloker::kIllegalFunctionCall;
      return outcome;
    }
    if (at + static_cast<std::size_t>(length) > file.size()) {
      outcome.error = debloker::kInputPastEndOfFile;
      return outcome;
    }
    std::string_view block = file.substr(at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
    remaining -= length;
    records = std::max<std::int64_t>(records, 0);
    if (DataHoldsMark(block, records, plan)) {
      outcome.error = debloker::kInputPastEndOfFile;
      return outcome;
    }
    if (plan.layout.dropBlockPrefix) block = WithoutPrefix(block);
    for (std::int64_t i = 0; i < records; ++i) {
      const std::size_t start = static_cast<std::size_t>(i) * lrecl;
      std::string_view record = start < block.size() ? block.substr(start, lrecl) : "";
      if (plan.layout.dropRecordPrefix) record = WithoutPrefix(record);
      outcome.output += Trimmed(record);
      outcome.output += "\r\n";
      ++outcome.count;
      if (outcome.count % 1000 == 0) outcome.progress.push_back(outcome.count);
    }
  }
  return outcome;
}

// The descriptor layouts, read by the cutter over the whole file at once (the cutter has its own
// fuzz target against a plain reading): the lines of every record before any fault, a spanned
// record joined before it is trimmed, nothing of a spanned record a fault leaves open.
struct Collector {
  std::string output;
  std::string open;
  void Record(std::string_view data) {
    output += Trimmed(data);
    output += "\r\n";
  }
  void Part(std::string_view data) { open += data; }
  void LastPart(std::string_view data) {
    open += data;
    Record(open);
    open.clear();
  }
};

Outcome DescriptorReference(const ConversionPlan& plan, std::string_view file) {
  debloker::DescriptorCutter cutter(*plan.descriptors, plan.limits, plan.fileSize);
  Collector collector;
  Outcome outcome;
  if (!cutter.Cut(file, collector)) outcome.error = debloker::kBadDescriptor;
  outcome.output = collector.output;
  outcome.count = cutter.records();
  for (std::int64_t n = 1000; n <= outcome.count; n += 1000) outcome.progress.push_back(n);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  ConversionPlan plan;
  plan.layout.lrecl = 1 + in.Word() % 300;
  // Mostly a whole number of records a block; now and then any length, negative or too long.
  const std::uint16_t blockWord = in.Word();
  const std::uint8_t flags = in.Byte();
  if ((flags & 4) != 0) {
    plan.blksize = static_cast<std::int16_t>(blockWord) * 3;
  } else {
    plan.blksize = plan.layout.lrecl * (1 + blockWord % 40) + ((flags & 1) != 0 ? 4 : 0);
  }
  plan.layout.dropBlockPrefix = (flags & 3) != 0;
  plan.recsPerBlock = static_cast<std::int16_t>(plan.blksize / plan.layout.lrecl);
  plan.layout.dropRecordPrefix = (flags & 1) != 0 && plan.recsPerBlock != 1;
  const std::int64_t sizeDelta = static_cast<std::int8_t>(in.Byte()) / 32;
  const std::string_view file = in.Rest();
  // Now and then the run believes in a size a few bytes off the file's (it shrank or grew).
  plan.fileSize = std::max<std::int64_t>(0, static_cast<std::int64_t>(file.size()) + sizeDelta);

  // Now and then the records are found by their descriptor words instead, in a file of the size
  // the run believes in.
  if ((flags & 0x08) != 0) {
    constexpr debloker::DescriptorLayout kLayouts[] = {debloker::DescriptorLayout::kRecords,
                                                       debloker::DescriptorLayout::kBlocks,
                                                       debloker::DescriptorLayout::kSpanned};
    plan.descriptors = kLayouts[(flags >> 4) % 3];
    plan.limits.longestRecord = (flags & 0x40) != 0 ? blockWord % 600 : 0;
    plan.limits.longestBlock = (flags & 0x80) != 0 ? blockWord % 2000 : 0;
    plan.fileSize = static_cast<std::int64_t>(file.size());
    plan.endsAtMark = false;
  }

  const Outcome expected = plan.descriptors ? DescriptorReference(plan, file) : Reference(plan, file);
  WriteInput(file);
  const EngineRun got = RunEngine(plan);
  Require(got.error == expected.error, "the engine fails exactly where block by block fails");
  Require(got.output == expected.output, "the lines are those of the blocks before any failure");
  Require(got.progress == expected.progress, "progress is reported for every thousand written");
  if (expected.error == 0) Require(got.counts.records == expected.count, "the count is the lines written");
  return 0;
}
