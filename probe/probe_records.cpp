// SPDX-License-Identifier: Apache-2.0
#include "probe/probe_records.h"

#include <algorithm>
#include <string>


namespace debloker {
namespace {

// Gives out each record a descriptor cutter cuts, a spanned one once its last segment has come.
struct VisitSink {
  const RecordVisitor& visit;
  std::string joined;
  std::int64_t records = 0;
  void Record(std::string_view data) {
    visit(data);
    ++records;
  }
  void Part(std::string_view data) { joined.append(data); }
  void LastPart(std::string_view data) {
    joined.append(data);
    visit(joined);
    joined.clear();
    ++records;
  }
};

}  // namespace

std::optional<DescriptorLayout> DescriptorLayoutOf(ProbeLayout layout) {
  switch (layout) {
    case ProbeLayout::kDescribedVl:
    case ProbeLayout::kRecords:
      return DescriptorLayout::kRecords;
    case ProbeLayout::kDescribedVb:
    case ProbeLayout::kBlocks:
      return DescriptorLayout::kBlocks;
    case ProbeLayout::kSpanned:
      return DescriptorLayout::kSpanned;
    case ProbeLayout::kFixed:
    case ProbeLayout::kNothing:
    case ProbeLayout::kText:
      break;
  }
  return std::nullopt;
}

std::int64_t VisitRecords(const ProbeResult& result, std::string_view bytes,
                          std::int64_t fixedLength, const RecordVisitor& visit) {
  if (result.layout == ProbeLayout::kText) return 0;
  const std::optional<DescriptorLayout> layout = DescriptorLayoutOf(result.layout);
  if (!layout) {
    if (fixedLength <= 0) return 0;
    const auto length = static_cast<std::size_t>(fixedLength);
    std::int64_t records = 0;
    for (std::size_t at = 0; at < bytes.size(); at += length, ++records) {
      visit(bytes.substr(at, std::min(length, bytes.size() - at)));
    }
    return records;
  }
  // The bytes are the whole window: the cutter goes to their end or to the first fault.
  DescriptorCutter cutter(*layout, {}, static_cast<std::int64_t>(bytes.size()), result.recordWord);
  VisitSink sink{visit, {}, 0};
  cutter.Cut(bytes, sink);
  return sink.records;
}

}  // namespace debloker
