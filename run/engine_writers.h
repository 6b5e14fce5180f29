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

#include "records/copybook.h"
#include "records/field_writer.h"
#include "records/line_writer.h"
#include "run/conversion_plan.h"

namespace debloker {

// The copybook's writer as the engine drives it: each record's number and its place in the input
// come from the reads around it.
class FieldLines {
 public:
  FieldLines(const Copybook& book, const FieldRule& rule) : writer_(book, rule) {}

  // The records handed on next lie in the input's bytes from `base` on, which start at byte `at`
  // of the input.
  void Locate(const char* base, std::int64_t at) {
    base_ = base;
    at_ = at;
  }
  std::size_t LineRoom() const { return writer_.LineRoom(); }
  // Its room is made record by record (LineRoom), so it sets no bound on the blocks of a pass.
  std::size_t Room(std::size_t, std::int64_t) const { return 1; }
  std::string Header() const { return writer_.Header(); }
  // The records handed on next are numbered from `records` + 1 on.
  void NumberFrom(std::int64_t records) { number_ = records; }
  // Starts the counts of invalid values and longer records afresh (a job of its own).
  void ClearCounts() { writer_.ClearCounts(); }
  // The place in the input of bytes that lie in those located.
  std::int64_t OffsetOf(std::string_view bytes) const { return at_ + (bytes.data() - base_); }
  char* Put(std::string_view record, char* out) { return PutAt(record, OffsetOf(record), out); }
  // A record that is not a view of the bytes located (a spanned record joined), from byte `at`.
  char* PutAt(std::string_view record, std::int64_t at, char* out) {
    return writer_.Put(record, ++number_, at, out);
  }
  ConversionCounts Counts(std::int64_t records) const {
    ConversionCounts counts;
    counts.records = records;
    counts.invalidValues = writer_.invalidValues();
    counts.emptyValues = writer_.emptyValues();
    counts.firstInvalid = writer_.firstInvalid();
    counts.longerRecords = writer_.longerRecords();
    return counts;
  }

 private:
  FieldWriter writer_;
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

  // A later part's counts after this one's: its first invalid value counts only when this part
  // had none.
  void Add(const PartCounts& later) {
    notText += later.notText;
    invalidValues += later.invalidValues;
    emptyValues += later.emptyValues;
    if (!firstInvalid) firstInvalid = later.firstInvalid;
    longerRecords += later.longerRecords;
  }
  // Into the counts of a whole conversion.
  void CopyTo(ConversionCounts& counts) const {
    counts.notText = notText;
    counts.invalidValues = invalidValues;
    counts.emptyValues = emptyValues;
    counts.firstInvalid = firstInvalid;
    counts.longerRecords = longerRecords;
  }
};

inline PartCounts PartCountsOf(const LineWriter& writer) {
  PartCounts counts;
  counts.notText = writer.notText();
  return counts;
}
inline PartCounts PartCountsOf(const FieldLines& lines) {
  const ConversionCounts all = lines.Counts(0);
  PartCounts counts;
  counts.invalidValues = all.invalidValues;
  counts.emptyValues = all.emptyValues;
  counts.firstInvalid = all.firstInvalid;
  counts.longerRecords = all.longerRecords;
  return counts;
}

}  // namespace debloker
