// The field writer: turns one record into one line of CSV or JSON Lines by the record's copybook,
// each elementary item a cell or a member, its bytes decoded by its usage (records/field_values.h)
// or translated from the code page as text. All that the layout decides is worked out once in
// the constructor (the column names, the JSON keys with their quotes and colon, a flat list of
// decoding steps when no table depends on a count in the record), so that Put does no allocation
// and no call per field beyond the decoder's. CSV records that hold every field go through a loop
// chosen for the processor when the constructor runs (FieldLoops), which decodes the usual kinds
// inline and writes the same lines as the portable loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "records/copybook.h"
#include "records/field_values.h"

namespace debloker {

enum class FieldFormat : std::uint8_t { kCsv, kJson };

struct FieldRule {
  FieldFormat format = FieldFormat::kCsv;
  bool trim = true;  // text: trailing blanks (the code page's blank) removed, else kept
  bool crlf = true;  // line ends CR LF, else LF
  // Must be set: text fields are translated through it to UTF-8; an ASCII-based page
  // (identityAscii) also means zoned decimals and sign bytes as GnuCOBOL writes them in ASCII and
  // COMP-5 in little-endian order.
  const CodePage* codePage = nullptr;
  // The loop for CSV records that hold every field: an index into FieldLoops() of one that runs
  // here, or -1 for the fastest (the tests compare each loop with the portable one).
  int loop = -1;
};

// A loop the field writer may choose for CSV records that hold all their fields, and whether this
// processor has its instructions.
struct FieldLoopChoice {
  const char* name;
  bool runs;
};
// Every such loop the program can choose on the processors it is built for, the portable one
// first; the writer takes the last that runs unless its rule names one.
std::vector<FieldLoopChoice> FieldLoops();

// A value that was not valid for its usage, or lay past the end of its record.
struct InvalidValue {
  std::int64_t record = 0;  // the record's number, from 1
  std::string field;        // named as its CSV column is
  std::int64_t offset = 0;  // of the field's first byte in the input file
  std::string bytes;        // the field's bytes in the record (only those that exist)
};

namespace detail {

// How an elementary item's bytes become its value.
enum class FieldKind : std::uint8_t {
  kText,
  kPackedWord,    // packed decimal of at most 8 bytes
  kPacked,        // longer packed decimal
  kZoned,
  kBinary,        // big-endian binary of 1 to 8 bytes
  kLittleBinary,  // little-endian binary of 1 to 8 bytes
  kHexFloat,
  kNever,         // a number no bytes are valid for (a binary item of another size)
};

struct FieldDecode {
  FieldKind kind = FieldKind::kText;
  bool isSigned = false;
  ZonedForm zoned;  // kZoned
  int scale = 0;
  std::int64_t length = 0;
};

// One value of a layout whose fields all lie at fixed offsets: the literal text before it (the
// separator, JSON keys and brackets) in the writer's text pool, then the value itself.
struct FieldStep {
  std::uint32_t literal = 0;
  std::uint32_t literalLength = 0;
  std::uint32_t column = 0;
  bool wide = false;  // 8 bytes from the field's start lie inside a record of the layout's length
  std::int64_t offset = 0;
  FieldDecode decode;
};

// A step of the processor-specific CSV loops: the same value as a FieldStep, laid out for the
// kinds those loops decode inline; any other is kOther and goes the portable way.
// kBinaryRun (the AVX2 loop): binary values side by side from this one on, its FastRun's count,
// written together.
enum class FastKind : std::uint8_t { kText, kPackedWord, kBinary, kZoned, kOther, kBinaryRun };
struct FastStep {
  FastKind kind = FastKind::kOther;
  std::uint8_t literalLength = 0;
  bool isSigned = false;
  bool wide = false;
  std::uint8_t load = 0;  // kZoned, AVX2: 0 the 16 bytes ending with the field, 1 from its start
  std::int32_t scale = 0;
  std::uint32_t literal = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::uint32_t step = 0;      // its FieldStep
  std::uint32_t run = 0;       // the AVX-512 loop: 1 + the FastRun that starts here, else 0
  std::uint32_t signAt = 0;    // kZoned: the byte that carries the sign
  std::uint64_t lanes0 = 0;    // kText: the field's bytes among its first 64, kZoned: its digit
  std::uint64_t lanes1 = 0;    // lanes when right-aligned in 16; kText: its bytes 64 to 127
};

// A run of the AVX-512 loop: `count` fast steps from `first` on, numbers of one form side by
// side in the record, written together (up to four, each in a 16-byte lane of one register: its
// comma, its sign, its digits, its point). The lanes are those of the cells' text before the
// lanes not written are squeezed out.
enum class RunKind : std::uint8_t { kPacked, kBinary };
struct FastRun {
  alignas(64) std::uint8_t gather[64] = {};  // the byte each lane takes from the run's bytes
  alignas(64) std::uint8_t place[64] = {};   // kBinary: the byte each lane takes from the digits
  alignas(64) std::uint8_t chars[64] = {};   // ',', '-' and '.' in their lanes, '0' in digits'
  RunKind kind = RunKind::kPacked;
  std::uint8_t count = 1;
  std::uint8_t size = 0;    // of each value
  bool isSigned = false;
  std::uint32_t first = 0;  // its first fast step
  std::uint32_t offset = 0;  // of its first byte in the record
  std::uint64_t sources = 0;     // the lanes that take a digit (the others are zeros)
  std::uint64_t high = 0;        // kPacked: the lanes that take their byte's high nibble
  std::uint64_t loaded = 0;      // kBinary: the lanes `gather` fills (each value atop a dword)
  std::uint64_t digits = 0;      // the digits' lanes
  std::uint64_t whole = 0;       // the lanes of the digits before the point
  std::uint64_t wholeFirst = 0;  // the first of them in each value
  std::uint64_t wholeLast = 0;   // the last of them in each value, written even when zero
  std::uint64_t signs = 0;       // the sign's lane of each value
  std::uint64_t kept = 0;        // the lanes always written: commas, points, fractions
};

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

class FieldWriter {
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
  // The first of them, once there was one.
  const std::optional<InvalidValue>& firstInvalid() const { return firstInvalid_; }
  // Records longer than the layout (at their own counts), their rest ignored.
  std::int64_t longerRecords() const { return longerRecords_; }
  // Starts the counts above (and the first invalid value) afresh, for a writer that converts
  // one part of the input after another, each counted on its own.
  void ClearCounts() {
    notText_ = 0;
    invalidValues_ = 0;
    firstInvalid_.reset();
    longerRecords_ = 0;
  }
  // The columns of a CSV row.
  std::size_t columns() const { return columns_.size(); }

 private:
  struct PlanSink;
  struct RecordSink;
  struct FastLoops;
  friend struct PlanSink;
  friend struct RecordSink;
  friend struct FastLoops;
  using FixedLoop = char* (*)(FieldWriter& writer, std::string_view record, char* out);
  struct Extent;
  struct MeasureOnly {};

  // The nodes, their names and JSON keys: everything but what the tables repeat.
  FieldWriter(const Copybook& book, const FieldRule& rule, MeasureOnly);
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
  template <FieldFormat format>
  char* PutText(std::string_view bytes, char* out);
  char* Invalid(std::string_view record, std::int64_t at, std::int64_t length,
                std::string_view field, bool counted, char* out);
  std::uint32_t AddLiteral(std::string_view text);
  std::string_view FieldName(std::uint32_t column, bool counted) const;

  FieldFormat format_;
  bool trim_;
  const CodePage* page_;
  std::vector<std::string> columns_;
  std::vector<std::string> names_;  // by node: an elementary item's column name without indexes
  std::string pool_;  // every literal text, padded so that 16 bytes can be read from any of them
  std::uint32_t tail_ = 0;  // the text after the last value, with the line end
  std::uint32_t tailLength_ = 0;
  std::uint32_t lineEnd_ = 0;
  std::uint32_t lineEndLength_ = 0;
  std::uint32_t rootKey_ = 0;  // `{"NAME":` of a record that is one elementary item
  std::uint32_t rootKeyLength_ = 0;
  bool fixed_ = true;  // no table's count is in the record: steps_ says it all
  std::vector<detail::FieldStep> steps_;
  // The loop for CSV records holding every field when one is chosen for this processor (else
  // PutFixed), and its steps.
  FixedLoop fixedLoop_ = nullptr;
  std::vector<detail::FastStep> fastSteps_;
  std::vector<detail::FastRun> fastRuns_;  // the AVX-512 loop's, over fastSteps_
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
  std::int64_t notText_ = 0;
  std::int64_t invalidValues_ = 0;
  std::optional<InvalidValue> firstInvalid_;
  std::int64_t longerRecords_ = 0;
};

}  // namespace debloker
