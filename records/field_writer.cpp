// SPDX-License-Identifier: Apache-2.0
#include "records/field_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "records/field_cells.h"
#include "records/field_fast_plan.h"

namespace debloker {

using detail::FieldDecode;
using detail::FieldKind;
using detail::FieldNode;
using detail::FieldStep;
using detail::EscapeJson;
using detail::HasSpecial;
using detail::kLiteralPad;
using detail::PutLiteral;
using detail::QuoteCsv;

namespace {

// The pool starts with the literals every layout uses, at these places.
constexpr std::string_view kFixedLiterals = "{}[],null";
constexpr std::uint32_t kOpenObject = 0;
constexpr std::uint32_t kCloseObject = 1;
constexpr std::uint32_t kOpenArray = 2;
constexpr std::uint32_t kCloseArray = 3;
constexpr std::uint32_t kComma = 4;
constexpr std::uint32_t kNull = 5;
constexpr std::uint32_t kNullLength = 4;

std::string JsonString(std::string_view text) {
  std::string quoted(6 * text.size() + 2, '\0');
  quoted[0] = '"';
  std::memcpy(quoted.data() + 1, text.data(), text.size());
  char* end = EscapeJson(quoted.data() + 1, quoted.data() + 1 + text.size());
  *end++ = '"';
  quoted.resize(static_cast<std::size_t>(end - quoted.data()));
  return quoted;
}

std::string CsvCell(std::string_view text) {
  std::string cell(2 * text.size() + 2, '\0');
  std::memcpy(cell.data(), text.data(), text.size());
  char* end = cell.data() + text.size();
  if (HasSpecial<false>(cell.data(), end)) end = QuoteCsv(cell.data(), end);
  cell.resize(static_cast<std::size_t>(end - cell.data()));
  return cell;
}

FieldDecode DecodeOf(const CopybookItem& item, const CodePage& page, NumberForms forms) {
  const bool native = TakesNativeForms(forms, page);
  FieldDecode decode;
  decode.length = std::max<std::int64_t>(item.length, 0);
  decode.scale = item.scale;
  decode.isSigned = item.isSigned;
  if (item.category == Category::kText) {
    decode.kind = detail::TextKindOf(item.usage, page);
    return decode;
  }
  switch (item.usage) {
    case Usage::kDisplay:
      decode.kind = FieldKind::kZoned;
      decode.zoned = {item.isSigned, item.signLeading, item.signSeparate, page.identityAscii};
      break;
    case Usage::kPacked:
      decode.kind = decode.length <= 8 && decode.length > 0 ? FieldKind::kPackedWord : FieldKind::kPacked;
      break;
    case Usage::kBinary:
      decode.kind = FieldKind::kBinary;
      break;
    case Usage::kNative:
    case Usage::kIndex:
      // COMP-5 and INDEX follow the number forms in force: the machine's order where the files
      // come from an ASCII machine, big-endian from the mainframe.
      decode.kind = native ? FieldKind::kLittleBinary : FieldKind::kBinary;
      break;
    case Usage::kPointer:
      decode.kind = FieldKind::kHex;
      break;
    case Usage::kHexFloat4:
    case Usage::kHexFloat8:
      decode.kind = native ? FieldKind::kIeeeFloat : FieldKind::kHexFloat;
      break;
    case Usage::kNational:
    case Usage::kDbcs:
      break;
  }
  const bool binary = decode.kind == FieldKind::kBinary || decode.kind == FieldKind::kLittleBinary;
  if (binary && (decode.length < 1 || decode.length > 8)) decode.kind = FieldKind::kNever;
  return decode;
}

// The most bytes a cell's value takes (a JSON null included).
std::size_t CellRoom(const FieldDecode& decode, FieldFormat format) {
  const bool json = format == FieldFormat::kJson;
  const auto length = static_cast<std::size_t>(decode.length);
  std::size_t room = 0;
  switch (decode.kind) {
    case FieldKind::kText:
    case FieldKind::kNational:
    case FieldKind::kDbcs:
    case FieldKind::kMixedText:
      // CSV: each byte 3 bytes of UTF-8 at most, or a quote that is doubled, and the two quotes
      // around; JSON: a control character becomes \u00XX. One more for Translate's last word.
      room = json ? 6 * length + 3 : 3 * length + 3;
      break;
    case FieldKind::kPackedWord:
    case FieldKind::kPacked:
      room = NumberRoom(2 * decode.length - 1, decode.scale);
      break;
    case FieldKind::kZoned:
      room = NumberRoom(decode.length, decode.scale);
      break;
    case FieldKind::kBinary:
    case FieldKind::kLittleBinary:
      room = NumberRoom(kBinaryDigits, decode.scale);
      break;
    case FieldKind::kHexFloat:
    case FieldKind::kIeeeFloat:
      room = kHexFloatRoom;
      break;
    case FieldKind::kHex:
      room = detail::HexCellRoom(length);
      break;
    case FieldKind::kNever:
      break;
  }
  return json ? std::max<std::size_t>(room, kNullLength) : room;
}

// What a count that is no integer stands as.
constexpr std::int64_t kNoCount = std::numeric_limits<std::int64_t>::min();

// The value of a number's text as a count: an integer (a fraction of zeros allowed), saturated
// far beyond any table's size; kNoCount when it is no integer.
std::int64_t CountOf(const char* first, const char* end) {
  bool negative = false;
  if (first < end && *first == '-') {
    negative = true;
    ++first;
  }
  std::int64_t value = 0;
  const char* at = first;
  for (; at < end && *at >= '0' && *at <= '9'; ++at) {
    value = std::min<std::int64_t>(value * 10 + (*at - '0'), std::int64_t{1} << 40);
  }
  if (at == first) return kNoCount;
  if (at < end && *at == '.') {
    for (++at; at < end; ++at) {
      if (*at != '0') return kNoCount;
    }
  }
  if (at != end) return kNoCount;
  return negative ? -value : value;
}

}  // namespace

// Collects the fixed steps and measures the longest line: the tables at their most, every cell at
// its largest.
struct FieldWriter::PlanSink {
  FieldWriter& writer;
  bool collect;  // steps wanted (no table's count is in the record)
  std::string pending{};
  std::size_t room = 0;
  bool firstCell = true;

  void Literal(std::uint32_t at, std::uint32_t length) {
    pending.append(writer.pool_, at, length);
    room += length;
  }
  void Value(int node, std::int64_t at, std::uint32_t column) {
    const FieldDecode& decode = writer.nodes_[static_cast<std::size_t>(node)].decode;
    if (writer.format_ == FieldFormat::kCsv) {
      if (!firstCell) pending += ',';
      ++room;
      firstCell = false;
    }
    room += CellRoom(decode, writer.format_);
    if (!collect) return;
    FieldStep step;
    step.literal = writer.AddLiteral(pending);
    step.literalLength = static_cast<std::uint32_t>(pending.size());
    step.column = column;
    step.offset = at;
    step.wide = at + 8 <= writer.recordLength_;
    step.decode = decode;
    writer.steps_.push_back(step);
    pending.clear();
  }
  void EmptyCells(std::uint32_t count) { room += count; }
  void Counter(int, std::int64_t, std::uint32_t) {}
  std::int32_t Count(int node) const { return writer.nodes_[static_cast<std::size_t>(node)].occursMax; }
};

// Writes one record by the walk over the layout.
struct FieldWriter::RecordSink {
  FieldWriter& writer;
  std::string_view record;
  char* out;
  bool firstCell = true;

  void Literal(std::uint32_t at, std::uint32_t length) {
    out = PutLiteral(writer.pool_.data() + at, length, out);
  }
  void Separator() {
    *out = ',';
    out += !firstCell;
    firstCell = false;
  }
  void Value(int node, std::int64_t at, std::uint32_t column) {
    const FieldNode& item = writer.nodes_[static_cast<std::size_t>(node)];
    if (writer.format_ == FieldFormat::kCsv) {
      Separator();
      out = writer.PutCell<FieldFormat::kCsv>(item.decode, record, at, column, !item.isCounter, out);
    } else {
      out = writer.PutCell<FieldFormat::kJson>(item.decode, record, at, column, !item.isCounter, out);
    }
  }
  void EmptyCells(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) Separator();
  }
  // The count a table depends on: decoded where the walk meets it, so that it is taken from the
  // place it has in this record. An invalid count is one invalid value, here; the cell of the
  // counter itself does not count it again.
  void Counter(int node, std::int64_t at, std::uint32_t column) {
    const auto index = static_cast<std::size_t>(node);
    const FieldNode& item = writer.nodes_[index];
    std::int64_t value = kNoCount;
    if (at + item.decode.length <= static_cast<std::int64_t>(record.size())) {
      char* const text = writer.countText_.data();
      const char* const end =
          PutNumber(item.decode, record.data() + at, false, writer.page_->blank, text);
      if (end != nullptr) value = CountOf(text, end);
    }
    writer.countValue_[index] = value;
    writer.countStamp_[index] = writer.serial_;
    if (value < item.counterMin || value > item.counterMax) {
      const std::string_view field = item.shown ? std::string_view(writer.columns_[column])
                                                : std::string_view(writer.names_[index]);
      writer.Invalid(item.decode, record, at, field, true, nullptr);
    }
  }
  std::int32_t Count(int node) const {
    const FieldNode& table = writer.nodes_[static_cast<std::size_t>(node)];
    const auto counter = static_cast<std::size_t>(table.counter);
    if (writer.countStamp_[counter] != writer.serial_) return table.occursMax;
    const std::int64_t value = writer.countValue_[counter];
    if (value == kNoCount) return table.occursMax;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value, table.occursMin, table.occursMax));
  }
};

std::uint32_t FieldWriter::AddLiteral(std::string_view text) {
  const auto at = static_cast<std::uint32_t>(pool_.size());
  pool_.append(text);
  return at;
}

namespace {

// The name of the elementary item `leaf` with `levels` of its groups' names in front (unnamed
// groups passed over); `more` is set where a group above those remains.
std::string QualifiedName(const std::vector<CopybookItem>& items, int leaf, int levels,
                          bool& more) {
  std::string name = items[static_cast<std::size_t>(leaf)].name;
  int parent = items[static_cast<std::size_t>(leaf)].parent;
  int taken = 0;
  for (; parent >= 0 && parent < leaf; parent = items[static_cast<std::size_t>(parent)].parent) {
    const std::string& group = items[static_cast<std::size_t>(parent)].name;
    if (group.empty()) continue;
    if (taken == levels) break;
    name = group + "." + name;
    ++taken;
  }
  more = parent >= 0 && parent < leaf;
  return name;
}

// How many groups' names each of `leaves` takes in front to be unique among them: one more for
// every name still shared, as long as a group is left to take.
std::vector<int> UniqueDepths(const std::vector<CopybookItem>& items,
                              const std::vector<int>& leaves) {
  std::vector<int> depth(items.size(), 0);
  for (bool changed = true; changed;) {
    changed = false;
    std::unordered_map<std::string, int> seen;
    bool more = false;
    for (const int leaf : leaves) {
      ++seen[QualifiedName(items, leaf, depth[static_cast<std::size_t>(leaf)], more)];
    }
    for (const int leaf : leaves) {
      const auto index = static_cast<std::size_t>(leaf);
      if (seen[QualifiedName(items, leaf, depth[index], more)] > 1 && more) {
        ++depth[index];
        changed = true;
      }
    }
  }
  return depth;
}

}  // namespace

FieldWriter::FieldWriter(const Copybook& book, const FieldRule& rule, MeasureOnly)
    : format_(rule.format), trim_(rule.trim), page_(rule.codePage), forms_(rule.numberForms) {
  pool_.assign(kFixedLiterals);
  lineEnd_ = AddLiteral(rule.crlf ? "\r\n" : "\n");
  lineEndLength_ = rule.crlf ? 2 : 1;
  if (format_ == FieldFormat::kJson && !rule.layout.empty()) {
    const std::string open = "{\"layout\":" + JsonString(rule.layout);
    open_ = AddLiteral(open);
    openLength_ = static_cast<std::uint32_t>(open.size());
    named_ = true;
  }
  BuildNodes(book.items);
  FindCountedTables(book.items);
  NameFields(book.items);
  MakeJsonKeys(book.items);
}

// The nodes, their children in one list.
void FieldWriter::BuildNodes(const std::vector<CopybookItem>& items) {
  const std::size_t count = items.size();
  nodes_.resize(count);
  names_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const CopybookItem& item = items[i];
    FieldNode& node = nodes_[i];
    const bool hasParent = item.parent >= 0 && static_cast<std::size_t>(item.parent) < i;
    const FieldNode* parent = hasParent ? &nodes_[static_cast<std::size_t>(item.parent)] : nullptr;
    node.offset = item.offset;
    node.length = std::max<std::int64_t>(item.length, 0);
    node.occursMax = std::max(item.occursMax, 0);
    node.occursMin = std::clamp(item.occursMin, 0, node.occursMax);
    node.table = i != 0 && (item.occursMax != 1 || item.dependingOn >= 0);
    node.skipped = i != 0 && (item.redefines || (parent != nullptr && parent->skipped));
    node.shown = i == 0 || (!node.skipped && !item.filler && parent != nullptr && parent->shown);
    node.firstChild = static_cast<std::uint32_t>(children_.size());
    for (const int child : item.children) {
      if (child > static_cast<int>(i) && static_cast<std::size_t>(child) < count) {
        children_.push_back(static_cast<std::uint32_t>(child));
      }
    }
    node.childCount = static_cast<std::uint32_t>(children_.size()) - node.firstChild;
    if (item.elementary() && page_ != nullptr) node.decode = DecodeOf(item, *page_, forms_);
  }
}

// The tables whose count is in the record, and the room their counts are decoded in. A counter
// that is not an elementary number before its table, or lies where the walk does not go, leaves
// its table at its most.
void FieldWriter::FindCountedTables(const std::vector<CopybookItem>& items) {
  const std::size_t count = items.size();
  for (std::size_t i = 0; i < count; ++i) {
    FieldNode& table = nodes_[i];
    const int counter = items[i].dependingOn;
    if (!table.table || table.skipped || counter < 0 || static_cast<std::size_t>(counter) >= i) {
      continue;
    }
    FieldNode& holder = nodes_[static_cast<std::size_t>(counter)];
    const CopybookItem& source = items[static_cast<std::size_t>(counter)];
    if (!source.elementary() || source.category != Category::kNumber || holder.skipped) continue;
    table.counter = counter;
    if (!holder.isCounter) {
      holder.isCounter = true;
      holder.counterMin = table.occursMin;
      holder.counterMax = table.occursMax;
    } else {
      holder.counterMin = std::max(holder.counterMin, table.occursMin);
      holder.counterMax = std::min(holder.counterMax, table.occursMax);
    }
    fixed_ = false;
  }
  countValue_.assign(fixed_ ? 0 : count, kNoCount);
  countStamp_.assign(fixed_ ? 0 : count, -1);
  std::size_t countRoom = 0;
  for (const FieldNode& node : nodes_) {
    if (node.isCounter) countRoom = std::max(countRoom, CellRoom(node.decode, FieldFormat::kCsv));
  }
  countText_.resize(countRoom + kLiteralPad);
}

// Column names: an elementary item's name, with as many of its groups' names in front as make
// it unique among the written items (the indexes of its tables come after it in ListColumns).
void FieldWriter::NameFields(const std::vector<CopybookItem>& items) {
  const std::size_t count = items.size();
  std::vector<int> leaves;
  for (std::size_t i = 0; i < count; ++i) {
    if (nodes_[i].shown && nodes_[i].childCount == 0) leaves.push_back(static_cast<int>(i));
  }
  const std::vector<int> depth = UniqueDepths(items, leaves);
  for (const int leaf : leaves) {
    bool more = false;
    names_[static_cast<std::size_t>(leaf)] =
        QualifiedName(items, leaf, depth[static_cast<std::size_t>(leaf)], more);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (names_[i].empty()) names_[i] = items[i].filler ? "FILLER" : items[i].name;
  }
}

// JSON keys: `,"NAME":`, the comma left off for an object's first member; `{"NAME":` for a
// record that is one elementary item (with the layout's name first when it has one).
void FieldWriter::MakeJsonKeys(const std::vector<CopybookItem>& items) {
  const std::size_t count = items.size();
  for (std::size_t i = 1; i < count; ++i) {
    if (!nodes_[i].shown) continue;
    std::string key(1, ',');
    key += JsonString(items[i].name);
    key += ':';
    nodes_[i].key = AddLiteral(key);
    nodes_[i].keyLength = static_cast<std::uint32_t>(key.size());
  }
  if (count > 0 && nodes_[0].childCount == 0) {
    std::string key(pool_, open_, openLength_);
    if (named_) key += ',';
    key += JsonString(items[0].name);
    key += ':';
    rootKey_ = AddLiteral(key);
    rootKeyLength_ = static_cast<std::uint32_t>(key.size());
  }
}

FieldWriter::FieldWriter(const Copybook& book, const FieldRule& rule)
    : FieldWriter(book, rule, MeasureOnly{}) {
  recordLength_ = nodes_.empty() ? 0 : nodes_[0].length;
  if (!LaysOut(MeasureRecord())) {
    WriteLineEndsOnly();
    return;
  }
  if (!nodes_.empty()) {
    std::vector<bool> assigned(nodes_.size(), false);
    ListColumns(0, "", assigned);
  }
  const bool wide = std::any_of(nodes_.begin(), nodes_.end(), [](const FieldNode& node) {
    return detail::IsWideText(node.decode.kind);
  });
  if (wide && page_ != nullptr) wide_.emplace(*page_, rule.dbcsPage);
  PlanSteps();
  ChooseFastLoop(rule.loop);
}

// Too large to lay out: Put writes the line end alone.
void FieldWriter::WriteLineEndsOnly() {
  fixed_ = true;
  tail_ = lineEnd_;
  tailLength_ = lineEndLength_;
  pool_.append(kLiteralPad, '\0');
  lineRoom_ = lineEndLength_ + 2 * kLiteralPad;
}

// The columns of one occurrence of node `index`, each table among its children repeated with
// the occurrence's number after its columns' names.
void FieldWriter::ListColumns(std::size_t index, const std::string& suffix,
                              std::vector<bool>& assigned) {
  FieldNode& node = nodes_[index];
  if (!assigned[index]) node.column = static_cast<std::uint32_t>(columns_.size());
  assigned[index] = true;
  if (node.childCount == 0) {
    columns_.push_back(names_[index] + suffix);
    return;
  }
  for (std::uint32_t c = 0; c < node.childCount; ++c) {
    const std::size_t child = children_[node.firstChild + c];
    FieldNode& item = nodes_[child];
    if (!item.shown) continue;
    if (!item.table) {
      ListColumns(child, suffix, assigned);
      continue;
    }
    for (std::int32_t k = 0; k < item.occursMax; ++k) {
      const std::size_t before = columns_.size();
      ListColumns(child, suffix + "_" + std::to_string(k + 1), assigned);
      if (k == 0) item.columnsPerOccurrence = static_cast<std::uint32_t>(columns_.size() - before);
    }
  }
}

// The steps at fixed offsets, or only the room when the walk is needed for every record.
void FieldWriter::PlanSteps() {
  PlanSink plan{*this, fixed_};
  WalkRecord(plan);
  tail_ = AddLiteral(plan.pending);
  tailLength_ = static_cast<std::uint32_t>(plan.pending.size());
  pool_.append(kLiteralPad, '\0');
  lineRoom_ = plan.room + 2 * kLiteralPad;
}

namespace {

// Counts that stop at INT64_MAX instead of wrapping, for tables nested to any product.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}
std::int64_t SaturatingMultiply(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::int64_t>::max()
                                                 : product;
}

// The digits of the numbers 1 to n written one after another: the indexes of a table's columns.
std::int64_t DigitsUpTo(std::int64_t n) {
  std::int64_t digits = 0;
  std::int64_t width = 1;
  for (std::int64_t low = 1; low <= n; low = SaturatingMultiply(low, 10), ++width) {
    const std::int64_t high = low > n / 10 ? n : low * 10 - 1;
    digits = SaturatingAdd(digits, SaturatingMultiply(high - low + 1, width));
    if (high == n) break;
  }
  return digits;
}

}  // namespace

// The counts of one occurrence of a node, or of all the occurrences of a table.
struct FieldWriter::Extent {
  std::int64_t fields = 0;
  std::int64_t columns = 0;
  std::int64_t nameBytes = 0;
  std::int64_t room = 0;

  void Add(const Extent& other) {
    fields = SaturatingAdd(fields, other.fields);
    columns = SaturatingAdd(columns, other.columns);
    nameBytes = SaturatingAdd(nameBytes, other.nameBytes);
    room = SaturatingAdd(room, other.room);
  }
};

FieldLayoutSize FieldWriter::Measure(const Copybook& book, const FieldRule& rule) {
  return FieldWriter(book, rule, MeasureOnly{}).MeasureRecord();
}

// The same sums as the walk of PlanSink (WalkRecord, WalkItem, WalkOccurrence), with a table's
// occurrences, which are all alike at its most, multiplied instead of walked one by one.
FieldLayoutSize FieldWriter::MeasureRecord() const {
  const bool json = format_ == FieldFormat::kJson;
  Extent record;
  if (nodes_.empty()) {
    if (json) record.room = std::int64_t{openLength_} + 1;
  } else {
    record = MeasureOccurrence(0, true);
    if (json && nodes_[0].childCount == 0) {
      record.room = SaturatingAdd(record.room, std::int64_t{rootKeyLength_} + 1);
    } else if (json && named_) {
      // The layout's name and the comma after it, beyond the `{` counted.
      record.room = SaturatingAdd(record.room, std::int64_t{openLength_});
    }
  }
  record.room = SaturatingAdd(record.room, lineEndLength_ + 2 * kLiteralPad);
  return FieldLayoutSize{record.fields, record.columns, record.nameBytes, record.room};
}

FieldWriter::Extent FieldWriter::MeasureItem(std::size_t index, bool shown) const {
  const FieldNode& node = nodes_[index];
  const Extent one = MeasureOccurrence(index, shown);
  if (!node.table) return one;
  const std::int64_t count = node.occursMax;
  Extent all;
  all.fields = SaturatingMultiply(one.fields, count);
  all.columns = SaturatingMultiply(one.columns, count);
  // Each column of the k-th occurrence has "_k" after its name.
  all.nameBytes = SaturatingAdd(SaturatingMultiply(one.nameBytes, count),
                                SaturatingMultiply(one.columns, SaturatingAdd(count, DigitsUpTo(count))));
  all.room = SaturatingMultiply(one.room, count);
  if (shown && format_ == FieldFormat::kJson) {
    all.room = SaturatingAdd(all.room, 2 + std::max<std::int64_t>(count - 1, 0));
  }
  return all;
}

FieldWriter::Extent FieldWriter::MeasureOccurrence(std::size_t index, bool shown) const {
  const FieldNode& node = nodes_[index];
  const bool json = format_ == FieldFormat::kJson;
  Extent extent;
  if (node.childCount == 0) {
    extent.fields = 1;
    if (shown) {
      extent.columns = 1;
      extent.nameBytes = static_cast<std::int64_t>(names_[index].size());
      extent.room = static_cast<std::int64_t>(CellRoom(node.decode, format_)) + (json ? 0 : 1);
    }
    return extent;
  }
  if (shown && json) extent.room = 2;
  bool first = true;
  for (std::uint32_t c = 0; c < node.childCount; ++c) {
    const std::size_t child = children_[node.firstChild + c];
    const FieldNode& item = nodes_[child];
    if (item.skipped) continue;
    const bool childShown = shown && item.shown;
    if (json && childShown) {
      extent.room = SaturatingAdd(extent.room, item.keyLength - (first ? 1 : 0));
      first = false;
    }
    extent.Add(MeasureItem(child, childShown));
  }
  return extent;
}

template <class Sink>
std::int64_t FieldWriter::WalkRecord(Sink& sink) {
  std::int64_t used = 0;
  const bool json = format_ == FieldFormat::kJson;
  if (nodes_.empty()) {
    if (json) sink.Literal(open_, openLength_);
    if (json) sink.Literal(kCloseObject, 1);
  } else if (nodes_[0].childCount == 0) {
    if (json) sink.Literal(rootKey_, rootKeyLength_);
    used = WalkOccurrence(0, 0, 0, true, sink);
    if (json) sink.Literal(kCloseObject, 1);
  } else {
    used = WalkOccurrence(0, 0, 0, true, sink);
  }
  sink.Literal(lineEnd_, lineEndLength_);
  return used;
}

template <class Sink>
std::int64_t FieldWriter::WalkItem(int index, std::int64_t at, std::uint32_t shift, bool shown,
                                   Sink& sink) {
  const FieldNode& node = nodes_[static_cast<std::size_t>(index)];
  if (!node.table) return WalkOccurrence(index, at, shift, shown, sink);
  const std::int32_t count = node.counter >= 0 ? sink.Count(index) : node.occursMax;
  const bool json = shown && format_ == FieldFormat::kJson;
  if (json) sink.Literal(kOpenArray, 1);
  std::int64_t used = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    if (json && k > 0) sink.Literal(kComma, 1);
    used += WalkOccurrence(index, at + used, shift + static_cast<std::uint32_t>(k) * node.columnsPerOccurrence,
                           shown, sink);
  }
  if (json) sink.Literal(kCloseArray, 1);
  if (shown && !json && count < node.occursMax) {
    sink.EmptyCells(static_cast<std::uint32_t>(node.occursMax - count) * node.columnsPerOccurrence);
  }
  return used;
}

template <class Sink>
std::int64_t FieldWriter::WalkOccurrence(int index, std::int64_t at, std::uint32_t shift,
                                         bool shown, Sink& sink) {
  const FieldNode& node = nodes_[static_cast<std::size_t>(index)];
  if (node.childCount == 0) {
    if (node.isCounter) sink.Counter(index, at, node.column + shift);
    if (shown) sink.Value(index, at, node.column + shift);
    return node.length;
  }
  const bool json = shown && format_ == FieldFormat::kJson;
  // The record's own object opens with its layout's name when it has one.
  const bool root = index == 0;
  if (json) sink.Literal(root ? open_ : kOpenObject, root ? openLength_ : 1);
  // Each child lies where the longest record has it, less the bytes the tables before it in this
  // occurrence lack.
  std::int64_t lacking = 0;
  bool first = !(root && named_);
  for (std::uint32_t c = 0; c < node.childCount; ++c) {
    const auto child = static_cast<int>(children_[node.firstChild + c]);
    const FieldNode& item = nodes_[static_cast<std::size_t>(child)];
    if (item.skipped) continue;
    const bool childShown = shown && item.shown;
    if (json && childShown) {
      sink.Literal(item.key + (first ? 1 : 0), item.keyLength - (first ? 1 : 0));
      first = false;
    }
    const std::int64_t used =
        WalkItem(child, at + (item.offset - node.offset) - lacking, shift, childShown, sink);
    lacking += item.length * (item.table ? item.occursMax : 1) - used;
  }
  if (json) sink.Literal(kCloseObject, 1);
  return node.length - lacking;
}

std::string_view FieldWriter::FieldName(std::uint32_t column, bool counted) const {
  return counted ? std::string_view(columns_[column]) : std::string_view();
}

// A value that has no text: counted (when `counted`) as empty where its bytes are an empty
// value, else as invalid, the first invalid one kept; either way an empty cell, null in JSON.
char* FieldWriter::Invalid(const FieldDecode& decode, std::string_view record, std::int64_t at,
                           std::string_view field, bool counted, char* out) {
  const std::int64_t length = decode.length;
  const bool present = at + length <= static_cast<std::int64_t>(record.size());
  if (present && detail::IsEmptyValue(decode, record.data() + at, page_->blank)) {
    emptyValues_ += counted;
  } else if (counted) {
    ++invalidValues_;
    if (!firstInvalid_) {
      const auto size = static_cast<std::int64_t>(record.size());
      const std::int64_t from = std::min(at, size);
      const std::int64_t to = std::min(at + length, size);
      firstInvalid_ = InvalidValue{number_, std::string(field), offset_ + at,
                                   std::string(record.substr(static_cast<std::size_t>(from),
                                                             static_cast<std::size_t>(to - from)))};
    }
  }
  if (out != nullptr && format_ == FieldFormat::kJson) {
    return PutLiteral(pool_.data() + kNull, kNullLength, out);
  }
  return out;
}

template <FieldFormat format>
[[gnu::always_inline]] inline char* FieldWriter::PutPresent(const FieldDecode& decode,
                                                            const char* bytes, bool wide,
                                                            char* out) {
  if (detail::IsWideText(decode.kind)) {
    return wide_->Put(decode.kind, format == FieldFormat::kJson, trim_,
                      {bytes, static_cast<std::size_t>(decode.length)}, out);
  }
  return detail::PutPresent<format == FieldFormat::kJson>(decode, *page_, trim_, bytes, wide,
                                                         notText, out);
}

char* FieldWriter::PutInvalid(std::string_view record, const FieldStep& step, char* out) {
  return Invalid(step.decode, record, step.offset, columns_[step.column], true, out);
}

detail::FieldLoopTables FieldWriter::LoopTables() const {
  return {pool_.data(),      steps_.data(), fastSteps_.data(), fastSteps_.size(),
          fastRuns_.data(),  tail_,         tailLength_,       page_,
          trim_ && page_ != nullptr && page_->blank >= 0};
}

void FieldWriter::ChooseFastLoop(int loop) {
  fixedLoop_ = nullptr;
  fastSteps_.clear();
  fastRuns_.clear();
  // The loops leave national, DBCS and mixed text to the writer's own converters.
  if (!fixed_ || format_ != FieldFormat::kCsv || page_ == nullptr || wide_) return;
  detail::FastPlan plan = detail::PlanFastLoop(steps_, pool_, recordLength_, loop);
  fixedLoop_ = plan.loop;
  fastSteps_ = std::move(plan.steps);
  fastRuns_ = std::move(plan.runs);
}

template <FieldFormat format>
char* FieldWriter::PutCell(const FieldDecode& decode, std::string_view record, std::int64_t at,
                           std::uint32_t column, bool counted, char* out) {
  if (at + decode.length > static_cast<std::int64_t>(record.size())) {
    return Invalid(decode, record, at, FieldName(column, counted), counted, out);
  }
  char* const end = PutPresent<format>(decode, record.data() + at, false, out);
  if (end == nullptr) return Invalid(decode, record, at, FieldName(column, counted), counted, out);
  return end;
}

template <FieldFormat format>
char* FieldWriter::PutFixed(std::string_view record, char* out) {
  const char* const pool = pool_.data();
  if (static_cast<std::int64_t>(record.size()) >= recordLength_) {
    // The usual record, every field inside it: no field's place needs a test.
    const char* const data = record.data();
    for (const FieldStep& step : steps_) {
      out = PutLiteral(pool + step.literal, step.literalLength, out);
      char* const end = PutPresent<format>(step.decode, data + step.offset, step.wide, out);
      out = end != nullptr ? end
                           : Invalid(step.decode, record, step.offset, columns_[step.column],
                                     true, out);
    }
  } else {
    for (const FieldStep& step : steps_) {
      out = PutLiteral(pool + step.literal, step.literalLength, out);
      out = PutCell<format>(step.decode, record, step.offset, step.column, true, out);
    }
  }
  return PutLiteral(pool + tail_, tailLength_, out);
}

char* FieldWriter::Put(std::string_view record, std::int64_t number, std::int64_t offset,
                       char* out) {
  number_ = number;
  offset_ = offset;
  if (fixed_) {
    if (static_cast<std::int64_t>(record.size()) > recordLength_) ++longerRecords_;
    if (fixedLoop_ != nullptr && static_cast<std::int64_t>(record.size()) >= recordLength_) {
      return fixedLoop_(LoopTables(), *this, record, out);
    }
    return format_ == FieldFormat::kCsv ? PutFixed<FieldFormat::kCsv>(record, out)
                                        : PutFixed<FieldFormat::kJson>(record, out);
  }
  ++serial_;
  RecordSink sink{*this, record, out};
  const std::int64_t used = WalkRecord(sink);
  if (static_cast<std::int64_t>(record.size()) > used) ++longerRecords_;
  return sink.out;
}

std::string FieldWriter::Header() const {
  if (format_ == FieldFormat::kJson) return {};
  std::string header;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i > 0) header += ',';
    header += CsvCell(columns_[i]);
  }
  header.append(pool_, lineEnd_, lineEndLength_);
  return header;
}

}  // namespace debloker
