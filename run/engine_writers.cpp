// SPDX-License-Identifier: Apache-2.0
#include "run/engine_writers.h"

#include <algorithm>

namespace debloker {

// Turns records into lines of fields through one writer per layout, and gathers what those writers
// counted. With a single layout each record goes to the only writer; with several, a selector
// picks the writer, and CSV rows of later layouts go through cursors into their own files. The
// record number is shared by the layouts, so their first faults can be compared. PartCounts
// carries the counts out of one writer so that parts converted separately can be added, which has
// to happen in input order.
FieldLines::FieldLines(const Copybook& book, const FieldRule& rule) { AddLayout(book, rule, true); }

FieldLines::FieldLines(const ConversionPlan& plan, FileTable& files) {
  if (plan.layouts == nullptr || plan.selector == nullptr || plan.layouts->empty()) {
    AddLayout(*plan.copybook, plan.fields, true);
    return;
  }
  const std::vector<RecordLayout>& layouts = *plan.layouts;
  const bool csv = plan.fields.format == FieldFormat::kCsv;
  writers_.reserve(layouts.size());
  for (const RecordLayout& layout : layouts) {
    FieldRule rule = plan.fields;
    if (!csv) rule.layout = layout.name;
    // CSV writes only the first layout's rows into the loop's output.
    AddLayout(layout.book, rule, !csv || writers_.empty());
  }
  selector_.emplace(*plan.selector);
  layoutRecords_.assign(layouts.size(), 0);
  if (csv) {
    // Starts at 1 because the first layout uses the loop's own output, so layout k has cursor k -
    // 1. For JSON the list stays empty, which PutChosen takes as everything going to `out`.
    for (int k = 1; k < static_cast<int>(layouts.size()); ++k) {
      cursors_.emplace_back(files, LayoutOutputFile(k));
    }
  }
}

void FieldLines::AddLayout(const Copybook& book, const FieldRule& rule, bool intoOutput) {
  writers_.emplace_back(book, rule);
  longestLength_ = std::max(longestLength_, book.longestLength);
  // Layouts with a file of their own are left out, as PutChosen makes room for their rows through
  // their cursor.
  if (intoOutput) lineRoom_ = std::max(lineRoom_, writers_.back().LineRoom());
}

// The record number and the located bytes stay as they are; NumberFrom and Locate set those.
void FieldLines::ClearCounts() {
  for (FieldWriter& writer : writers_) writer.ClearCounts();
  std::fill(layoutRecords_.begin(), layoutRecords_.end(), 0);
  unmatched_ = 0;
  firstUnmatched_.reset();
}

char* FieldLines::PutChosen(std::string_view record, std::int64_t at, char* out) {
  const int chosen = selector_->Choose(record);
  // Returning `out` unmoved leaves no line behind, though PutAt has already advanced the number.
  if (chosen < 0) {
    NoteUnmatched(record, at);
    return out;
  }
  const auto k = static_cast<std::size_t>(chosen);
  ++layoutRecords_[k];
  FieldWriter& writer = writers_[k];
  if (k == 0 || cursors_.empty()) return writer.Put(record, number_, at, out);
  OutputCursor& cursor = cursors_[k - 1];
  cursor.Ensure(writer.LineRoom());
  cursor.out() = writer.Put(record, number_, at, cursor.out());
  return out;
}

void FieldLines::NoteUnmatched(std::string_view record, std::int64_t at) {
  ++unmatched_;
  if (firstUnmatched_) return;
  const SelectorField& field = selector_->field();
  const auto size = static_cast<std::int64_t>(record.size());
  // Both ends are clamped to the record, since substr throws when its start lies past the end.
  // With a field at offset 8 of length 4, a 10-byte record gives its bytes 8 and 9, and a 6-byte
  // one gives an empty value.
  const std::int64_t from = std::min(field.offset, size);
  const std::int64_t to = std::min(field.offset + field.length, size);
  firstUnmatched_ = UnmatchedRecord{
      number_, at,
      std::string(record.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)))};
}

ConversionCounts FieldLines::Counts(std::int64_t records) const {
  ConversionCounts counts;
  counts.records = records;
  for (const FieldWriter& writer : writers_) {
    counts.invalidValues += writer.invalidValues();
    counts.emptyValues += writer.emptyValues();
    counts.longerRecords += writer.longerRecords();
    // Each layout's first; the earliest of them is the file's.
    const std::optional<InvalidValue>& first = writer.firstInvalid();
    if (first && (!counts.firstInvalid || first->record < counts.firstInvalid->record)) {
      counts.firstInvalid = first;
    }
  }
  counts.layoutRecords = layoutRecords_;
  counts.unmatched = unmatched_;
  counts.firstUnmatched = firstUnmatched_;
  return counts;
}

void PartCounts::Add(const PartCounts& later) {
  notText += later.notText;
  invalidValues += later.invalidValues;
  emptyValues += later.emptyValues;
  if (!firstInvalid) firstInvalid = later.firstInvalid;
  longerRecords += later.longerRecords;
  // A part without layout counts has an empty vector, so {} plus {3, 1} becomes {3, 1}.
  if (layoutRecords.size() < later.layoutRecords.size()) {
    layoutRecords.resize(later.layoutRecords.size(), 0);
  }
  for (std::size_t k = 0; k < later.layoutRecords.size(); ++k) {
    layoutRecords[k] += later.layoutRecords[k];
  }
  unmatched += later.unmatched;
  if (!firstUnmatched) firstUnmatched = later.firstUnmatched;
}

// Overwrites rather than adds, and leaves `records` to the caller.
void PartCounts::CopyTo(ConversionCounts& counts) const {
  counts.notText = notText;
  counts.invalidValues = invalidValues;
  counts.emptyValues = emptyValues;
  counts.firstInvalid = firstInvalid;
  counts.longerRecords = longerRecords;
  counts.layoutRecords = layoutRecords;
  counts.unmatched = unmatched;
  counts.firstUnmatched = firstUnmatched;
}

PartCounts PartCountsOf(const FieldLines& lines) {
  // The 0 is a placeholder, as PartCounts holds no record count. The result is a local copy, so
  // moving out of it leaves `lines` unchanged.
  ConversionCounts all = lines.Counts(0);
  PartCounts counts;
  counts.invalidValues = all.invalidValues;
  counts.emptyValues = all.emptyValues;
  counts.firstInvalid = std::move(all.firstInvalid);
  counts.longerRecords = all.longerRecords;
  counts.layoutRecords = std::move(all.layoutRecords);
  counts.unmatched = all.unmatched;
  counts.firstUnmatched = std::move(all.firstUnmatched);
  return counts;
}

}  // namespace debloker
