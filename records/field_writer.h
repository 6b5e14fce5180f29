// SPDX-License-Identifier: Apache-2.0
// The field writer: turns one record into one line of CSV or JSON Lines by the record's copybook,
// each elementary item a cell or a member, its bytes decoded by its usage (records/field_values.h)
// or translated from the code page as text. All that the layout decides is worked out once in
// the constructor (the column names, the JSON keys with their quotes and colon, a flat list of
// decoding steps when no table depends on a count in the record), so that Put does no allocation
// and no call per field beyond the decoder's. CSV records that hold every field go through a vector
// loop (records/kernels/) chosen from the kernel table when the constructor runs (FieldLoops),
// which decodes the usual kinds inline and writes the same lines as the portable loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "records/copybook.h"
#include "records/field_steps.h"
#include "records/field_values.h"
#include "records/field_wide_text.h"
#include "records/number_forms.h"

namespace debloker {

enum class FieldFormat : std::uint8_t { kCsv, kJson };

struct FieldRule {
  FieldFormat format = FieldFormat::kCsv;
  bool trim = true;  // text: trailing blanks (the code page's blank) removed, else kept
  bool crlf = true;  // line ends CR LF, else LF
  // Must be set: text fields are translated through it to UTF-8; an ASCII-based page
  // (identityAscii) also means zoned decimals and sign bytes as GnuCOBOL writes them in ASCII.
  const CodePage* codePage = nullptr;
  // The forms of COMP-5, COMP-1 and COMP-2 (records/number_forms.h): by the code page unless set.
  NumberForms numberForms = NumberForms::kByPage;
  // The loop for CSV records that hold every field: an index into FieldLoops() of one that runs
  // here, or -1 for the one of the level the kernels run at (ChosenSimdLevel(),
  // platform/simd_level.h); the tests compare each loop with the portable one.
  int loop = -1;
  // The iconv name of the page DBCS fields (PIC G, DISPLAY-1) are in; empty: the code page when
  // it is a mixed one, else they are never valid.
  std::string dbcsPage;
  // JSON Lines: the name of the layout the records are decoded by, written as the first member
  // of each object ("layout":"NAME") where records of several layouts share one output; empty
  // for none. CSV does not use it.
  std::string layout;
};

// A loop the field writer may choose for CSV records that hold all their fields, and whether this
// processor has its instructions.
struct FieldLoopChoice {
  const char* name;
  bool runs;
};
// Every such loop of the kernel table on the processors the program is built for, the portable
// one first and each level after the one below it; the writer takes the chosen level's unless its
// rule names one.
std::vector<FieldLoopChoice> FieldLoops();

// A value that was not valid for its usage, or lay past the end of its record.
struct InvalidValue {
  std::int64_t record = 0;  // the record's number, from 1
  std::string field;        // named as its CSV column is
  std::int64_t offset = 0;  // of the field's first byte in the input file
  std::string bytes;        // the field's bytes in the record (only those that exist)
};

namespace detail {

// An item of the copybook as the general walk (tables whose count is in the record) sees it.
struct FieldNode {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::int32_t occursMin = 1;
  std::int32_t occursMax = 1;
  int counter = -1;        // the node holding the count of this table, or -1
  bool table = false;      // OCCURS
  bool shown = true;       // written (not FILLER, not under one)
  bool skipped = false;    // REDEFINES: neither written nor walked
  bool isCounter = false;  // some table's count
  std::int32_t counterMin = 0;  // the counts every table depending on it accepts
  std::int32_t counterMax = 0;
  std::uint32_t key = 0;        // `,"NAME":` in the text pool; without the comma one byte on
  std::uint32_t keyLength = 0;  // with the comma
  std::uint32_t column = 0;     // the first column of its first occurrence
  std::uint32_t columnsPerOccurrence = 0;
  std::uint32_t firstChild = 0;  // its children in FieldWriter's child list
  std::uint32_t childCount = 0;
  FieldDecode decode;  // elementary only
};

}  // namespace detail

// What a layout comes to with every table at its most, counted from the copybook's items
// without laying out any table (FieldWriter::Measure), so that a copybook too large to write is
// refused before it takes the memory and the time. The counts stop at INT64_MAX, so no nest of
// tables overflows them.
struct FieldLayoutSize {
  std::int64_t fields = 0;     // elementary items in a record, FILLER too (REDEFINES not)
  std::int64_t columns = 0;    // the values written: CSV columns, JSON members
  std::int64_t nameBytes = 0;  // the columns' names with their indexes, as the header row has them
  std::int64_t lineRoom = 0;   // what LineRoom() is for the layout
};

class FieldWriter final : private detail::FieldLoopReport {
 public:
  // The largest layout a writer lays out: it holds a step, a name and some bytes for each field,
  // a few hundred bytes, so these keep it to tens of MiB. A larger layout gets a writer that
  // writes only the line end.
  static constexpr std::int64_t kMostFields = 1024 * 1024;
  static constexpr std::int64_t kMostNameBytes = 8 * 1024 * 1024;
  static constexpr std::int64_t kMostLineRoom = 16 * 1024 * 1024;

  // The size of `book`'s layout as a writer by `rule` lays it out, in time and memory that grow
  // with the items of the copybook, not with its tables' counts.
  static FieldLayoutSize Measure(const Copybook& book, const FieldRule& rule);
  // Whether a writer lays out a layout of that size.
  static bool LaysOut(const FieldLayoutSize& size) {
    return size.fields <= kMostFields && size.nameBytes <= kMostNameBytes &&
           size.lineRoom <= kMostLineRoom;
  }

  // Prepares the writing of records laid out by `book` (which need not outlive the writer) by
  // `rule` (whose code page must).
  FieldWriter(const Copybook& book, const FieldRule& rule);

  // CSV: the header row with its line end; JSON Lines: empty.
  std::string Header() const;
  // The most bytes Put writes for one record of any length.
  std::size_t LineRoom() const { return lineRoom_; }
  // Writes `record` as one line at `out` (LineRoom() bytes of room); `number` is the record's
  // number from 1, `offset` the byte offset of the record's first data byte in the input file,
  // both only for the report of invalid values. Returns the end of what was written.
  char* Put(std::string_view record, std::int64_t number, std::int64_t offset, char* out);

  // Values that were not valid for their usage, or lay past the record's end.
  std::int64_t invalidValues() const { return invalidValues_; }
  // Values that were empty (detail::IsEmptyValue): written as an empty cell or null, not invalid.
  std::int64_t emptyValues() const { return emptyValues_; }
  // The first of them, once there was one.
  const std::optional<InvalidValue>& firstInvalid() const { return firstInvalid_; }
  // Bytes of text values that became control characters (or are undefined in the code page).
  std::int64_t notTextBytes() const { return notText; }
  // Records longer than the layout (at their own counts), their rest ignored.
  std::int64_t longerRecords() const { return longerRecords_; }
  // Starts the counts above (and the first invalid value) afresh, for a writer that converts
  // one part of the input after another, each counted on its own.
  void ClearCounts() {
    notText = 0;
    invalidValues_ = 0;
    emptyValues_ = 0;
    firstInvalid_.reset();
    longerRecords_ = 0;
  }
  // The columns of a CSV row.
  std::size_t columns() const { return columns_.size(); }

 private:
  struct PlanSink;
  struct RecordSink;
  friend struct PlanSink;
  friend struct RecordSink;
  struct Extent;
  struct MeasureOnly {};

  // The nodes, their names and JSON keys: everything but what the tables repeat.
  FieldWriter(const Copybook& book, const FieldRule& rule, MeasureOnly);
  // The phases of the constructors, in their order.
  void BuildNodes(const std::vector<CopybookItem>& items);
  void FindCountedTables(const std::vector<CopybookItem>& items);
  void NameFields(const std::vector<CopybookItem>& items);
  void MakeJsonKeys(const std::vector<CopybookItem>& items);
  void WriteLineEndsOnly();
  void ListColumns(std::size_t index, const std::string& suffix, std::vector<bool>& assigned);
  void PlanSteps();
  Extent MeasureItem(std::size_t index, bool shown) const;
  Extent MeasureOccurrence(std::size_t index, bool shown) const;
  FieldLayoutSize MeasureRecord() const;

  template <class Sink>
  std::int64_t WalkRecord(Sink& sink);
  template <class Sink>
  std::int64_t WalkItem(int node, std::int64_t at, std::uint32_t shift, bool shown, Sink& sink);
  template <class Sink>
  std::int64_t WalkOccurrence(int node, std::int64_t at, std::uint32_t shift, bool shown,
                              Sink& sink);
  template <FieldFormat format>
  char* PutFixed(std::string_view record, char* out);
  template <FieldFormat format>
  char* PutCell(const detail::FieldDecode& decode, std::string_view record, std::int64_t at,
                std::uint32_t column, bool counted, char* out);
  template <FieldFormat format>
  char* PutPresent(const detail::FieldDecode& decode, const char* bytes, bool wide, char* out);
  char* Invalid(const detail::FieldDecode& decode, std::string_view record, std::int64_t at,
                std::string_view field, bool counted, char* out);
  char* PutInvalid(std::string_view record, const detail::FieldStep& step, char* out) override;
  // The loop for CSV records holding every field that `loop` names (FieldRule::loop), if it
  // takes this layout, and its steps.
  void ChooseFastLoop(int loop);
  detail::FieldLoopTables LoopTables() const;
  std::uint32_t AddLiteral(std::string_view text);
  std::string_view FieldName(std::uint32_t column, bool counted) const;

  FieldFormat format_;
  bool trim_;
  const CodePage* page_;
  NumberForms forms_;
  std::vector<std::string> columns_;
  std::vector<std::string> names_;  // by node: an elementary item's column name without indexes
  std::string pool_;  // every literal text, padded so that 16 bytes can be read from any of them
  std::uint32_t tail_ = 0;  // the text after the last value, with the line end
  std::uint32_t tailLength_ = 0;
  std::uint32_t lineEnd_ = 0;
  std::uint32_t lineEndLength_ = 0;
  std::uint32_t rootKey_ = 0;  // `{"NAME":` of a record that is one elementary item
  std::uint32_t rootKeyLength_ = 0;
  // What opens a JSON record's object: `{`, or `{"layout":"NAME"` with a layout named, after
  // which even the first member has its comma.
  std::uint32_t open_ = 0;
  std::uint32_t openLength_ = 1;
  bool named_ = false;
  bool fixed_ = true;  // no table's count is in the record: steps_ says it all
  std::vector<detail::FieldStep> steps_;
  // The loop for CSV records holding every field when one is chosen for this processor (else
  // PutFixed), and its steps.
  detail::FieldLoop fixedLoop_ = nullptr;
  std::vector<detail::FastStep> fastSteps_;
  std::vector<detail::FastRun> fastRuns_;  // the AVX-512 loop's, over fastSteps_
  // The converters of national, DBCS and mixed text, when the layout has such a field.
  std::optional<detail::WideText> wide_;
  std::vector<detail::FieldNode> nodes_;
  std::vector<std::uint32_t> children_;
  std::int64_t recordLength_ = 0;
  std::size_t lineRoom_ = 0;
  // The counts of the record being written, by node; a count belongs to the record whose serial
  // number is in its stamp.
  std::vector<std::int64_t> countValue_;
  std::vector<std::int64_t> countStamp_;
  std::vector<char> countText_;
  std::int64_t serial_ = 0;
  std::int64_t number_ = 0;
  std::int64_t offset_ = 0;
  std::int64_t invalidValues_ = 0;
  std::int64_t emptyValues_ = 0;
  std::optional<InvalidValue> firstInvalid_;
  std::int64_t longerRecords_ = 0;
};

}  // namespace debloker
