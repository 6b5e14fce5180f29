// SPDX-License-Identifier: Apache-2.0
// The two writers the engine's loops drive: LineWriter (records/line_writer.h), a record's bytes
// as one line, and FieldLines below, a record's fields by its copybook. The loops are written once
// for both; what differs between them (where a record lies in the input, what they count) is
// asked through the overloads here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/file_table.h"
#include "records/copybook.h"
#include "records/field_writer.h"
#include "records/line_writer.h"
#include "records/record_layouts.h"
#include "run/conversion_plan.h"
#include "run/output_cursor.h"

namespace debloker {

// The copybook's writer as the engine drives it: each record's number and its place in the input
// come from the reads around it. With several layouts (ConversionPlan::layouts) each record is
// decoded by the layout the selector chooses for it, by a writer of that layout's own: JSON Lines
// into the loop's output, each object naming its layout first; CSV rows of the first layout
// into the loop's output, those of each other layout into its own file (LayoutOutputFile), taken
// from the file table as they are needed and handed to it by Commit. A record no rule takes is
// written nowhere, only counted; every record has its number, the unmatched ones too.
class FieldLines {
 public:
  // One layout: every record by `book`.
  FieldLines(const Copybook& book, const FieldRule& rule);
  // The plan's layouts when it chooses among several (plan.selector), else its copybook; the
  // files are those the CSV rows of further layouts go to.
  FieldLines(const ConversionPlan& plan, FileTable& files);

  // The records handed on next lie in the input's bytes from `base` on, which start at byte `at`
  // of the input.
  void Locate(const char* base, std::int64_t at) {
    base_ = base;
    at_ = at;
  }
  // The most bytes Put writes at `out` for one record.
  std::size_t LineRoom() const { return lineRoom_; }
  // Its room is made record by record (LineRoom), so it sets no bound on the blocks of a pass.
  std::size_t Room(std::size_t, std::int64_t) const { return 1; }
  // The output files it writes: 1, or one a layout for CSV with several.
  int outputs() const { return static_cast<int>(cursors_.size()) + 1; }
  // The header of the k-th output (LayoutOutputFile(k)): its layout's CSV header row; JSON
  // Lines: empty.
  std::string Header(int k = 0) const { return writers_[static_cast<std::size_t>(k)].Header(); }
  // The longest record of any of its layouts.
  std::int64_t longestLength() const { return longestLength_; }
  // The records handed on next are numbered from `records` + 1 on.
  void NumberFrom(std::int64_t records) { number_ = records; }
  // Starts the counts of invalid values and longer records afresh (a job of its own).
  void ClearCounts();
  // The place in the input of bytes that lie in those located.
  std::int64_t OffsetOf(std::string_view bytes) const { return at_ + (bytes.data() - base_); }
  char* Put(std::string_view record, char* out) { return PutAt(record, OffsetOf(record), out); }
  // A record that is not a view of the bytes located (a spanned record joined), from byte `at`.
  char* PutAt(std::string_view record, std::int64_t at, char* out) {
    ++number_;
    if (selector_) return PutChosen(record, at, out);
    return writers_.front().Put(record, number_, at, out);
  }
  // Hands the rows written into the further layouts' files to the file table as whole lines;
  // the loops call it wherever they hand over their own output.
  void Commit() {
    for (OutputCursor& cursor : cursors_) cursor.Commit();
  }
  ConversionCounts Counts(std::int64_t records) const;

 private:
  // A writer for the next layout; `intoOutput`: its lines go into the loop's output.
  void AddLayout(const Copybook& book, const FieldRule& rule, bool intoOutput);
  char* PutChosen(std::string_view record, std::int64_t at, char* out);
  void NoteUnmatched(std::string_view record, std::int64_t at);

  std::vector<FieldWriter> writers_;  // by layout
  std::optional<RecordSelector> selector_;
  // CSV with several layouts: the room in the file of each layout after the first.
  std::vector<OutputCursor> cursors_;
  std::size_t lineRoom_ = 0;
  std::int64_t longestLength_ = 0;
  std::vector<std::int64_t> layoutRecords_;
  std::int64_t unmatched_ = 0;
  std::optional<UnmatchedRecord> firstUnmatched_;
  const char* base_ = nullptr;
  std::int64_t at_ = 0;
  std::int64_t number_ = 0;
};

// A line of decoded fields may take more than its record's share of the output buffer, so their
// room is made record by record (FieldLines::LineRoom); plain lines take the room of many at once.
template <class Writer>
inline constexpr bool kRoomPerRecord = std::is_same_v<Writer, FieldLines>;

// Where the engine tells a writer where the bytes it hands on lie in the input; lines need not
// know.
inline void Locate(LineWriter&, const char*, std::int64_t) {}
inline void Locate(FieldLines& lines, const char* base, std::int64_t at) {
  lines.Locate(base, at);
}

// The counts of a conversion that wrote `records` lines with the writer.
inline ConversionCounts CountsOf(const LineWriter& writer, std::int64_t records) {
  ConversionCounts counts;
  counts.records = records;
  counts.notText = writer.notText();
  return counts;
}
inline ConversionCounts CountsOf(const FieldLines& lines, std::int64_t records) {
  return lines.Counts(records);
}

// What a writer counted besides the records, for the parts of a conversion that different
// writers made (the worker threads' jobs and the loop after them) to be added up in input order.
struct PartCounts {
  std::int64_t notText = 0;
  std::int64_t invalidValues = 0;
  std::int64_t emptyValues = 0;
  std::optional<InvalidValue> firstInvalid;
  std::int64_t longerRecords = 0;
  std::vector<std::int64_t> layoutRecords;  // with several layouts
  std::int64_t unmatched = 0;
  std::optional<UnmatchedRecord> firstUnmatched;

  // A later part's counts after this one's: its first invalid value and its first unmatched
  // record count only when this part had none.
  void Add(const PartCounts& later);
  // Into the counts of a whole conversion.
  void CopyTo(ConversionCounts& counts) const;
};

inline PartCounts PartCountsOf(const LineWriter& writer) {
  PartCounts counts;
  counts.notText = writer.notText();
  return counts;
}
PartCounts PartCountsOf(const FieldLines& lines);

}  // namespace debloker
