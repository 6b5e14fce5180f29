#include "records/field_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "records/line_writer.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace debloker {

using detail::FastKind;
using detail::FieldDecode;
using detail::FieldKind;
using detail::FieldNode;
using detail::FieldStep;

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

// Literals are copied 16 bytes at a time whatever their length, which is almost always less, so
// the pool ends in that many readable bytes and a line may be written over by that many past its
// end.
constexpr std::size_t kLiteralPad = 16;

inline char* PutLiteral(const char* text, std::size_t length, char* out) {
  std::memcpy(out, text, kLiteralPad);
  if (length > kLiteralPad) std::memcpy(out + kLiteralPad, text + kLiteralPad, length - kLiteralPad);
  return out + length;
}

// A CSV cell is quoted when it holds a comma, a double quote, CR or LF.
inline bool NeedsQuotes(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }
// A JSON string escapes the double quote, the backslash and the control characters below 0x20.
inline bool NeedsEscape(char c) {
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// Whether any byte of [first, end) needs quoting (CSV) or escaping (JSON). Text cells are mostly
// clean, so this test runs over every one of them and the rewriting only over the few that fail.
template <bool json>
bool HasSpecial(const char* first, const char* end) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(json ? '\\' : ',');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i control = _mm_set1_epi8(0x1F);
  for (; end - first >= 16; first += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, quote));
    if constexpr (json) {
      // Unsigned bytes up to 0x1F are those whose minimum with 0x1F is themselves.
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes));
    } else {
      hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    }
    if (_mm_movemask_epi8(hits) != 0) return true;
  }
#endif
  for (; first < end; ++first) {
    if (json ? NeedsEscape(*first) : NeedsQuotes(*first)) return true;
  }
  return false;
}

// Quotes the cell [first, end) where it lies, doubling its quotes; the room past `end` must hold
// the growth. Returns the new end.
char* QuoteCsv(char* first, char* end) {
  const auto quotes = std::count(first, end, '"');
  char* to = end + quotes + 2;
  char* const newEnd = to;
  *--to = '"';
  for (char* from = end; from > first;) {
    const char c = *--from;
    *--to = c;
    if (c == '"') *--to = '"';
  }
  *--to = '"';
  return newEnd;
}

// The escape of a byte that needs one, written backwards ending at `to`; returns its start.
char* PutEscapeBackwards(unsigned char c, char* to) {
  static constexpr char kHex[] = "0123456789abcdef";
  char letter = 0;
  switch (c) {
    case '"': letter = '"'; break;
    case '\\': letter = '\\'; break;
    case '\b': letter = 'b'; break;
    case '\f': letter = 'f'; break;
    case '\n': letter = 'n'; break;
    case '\r': letter = 'r'; break;
    case '\t': letter = 't'; break;
    default: break;
  }
  if (letter != 0) {
    *--to = letter;
    *--to = '\\';
    return to;
  }
  *--to = kHex[c & 0xF];
  *--to = kHex[c >> 4];
  to -= 4;
  std::memcpy(to, "\\u00", 4);
  return to;
}

// The bytes an escaped byte takes.
std::size_t EscapedLength(unsigned char c) {
  if (!NeedsEscape(static_cast<char>(c))) return 1;
  return c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t'
             ? 2
             : 6;
}

// Escapes the JSON string [first, end) where it lies; returns the new end.
char* EscapeJson(char* first, char* end) {
  std::size_t length = 0;
  for (const char* at = first; at < end; ++at) length += EscapedLength(static_cast<unsigned char>(*at));
  char* const newEnd = first + length;
  char* to = newEnd;
  for (char* from = end; from > first;) {
    const auto c = static_cast<unsigned char>(*--from);
    if (NeedsEscape(static_cast<char>(c))) {
      to = PutEscapeBackwards(c, to);
    } else {
      *--to = static_cast<char>(c);
    }
  }
  return newEnd;
}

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

FieldDecode DecodeOf(const CopybookItem& item, const CodePage& page) {
  FieldDecode decode;
  decode.length = std::max<std::int64_t>(item.length, 0);
  decode.scale = item.scale;
  decode.isSigned = item.isSigned;
  if (item.category == Category::kText) return decode;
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
      // COMP-5 is in the machine's order: little-endian where the files come from an ASCII
      // machine (as GnuCOBOL writes them here), big-endian from the mainframe.
      decode.kind = page.identityAscii ? FieldKind::kLittleBinary : FieldKind::kBinary;
      break;
    case Usage::kHexFloat4:
    case Usage::kHexFloat8:
      decode.kind = FieldKind::kHexFloat;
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
      room = kHexFloatRoom;
      break;
    case FieldKind::kNever:
      break;
  }
  return json ? std::max<std::size_t>(room, kNullLength) : room;
}

// A field's value as one integer: its bytes in big-endian order (the first byte highest) or
// in little-endian order. A wide field is read as one 8-byte word.
inline std::uint64_t LoadBig(const char* bytes, std::size_t size, bool wide) {
  if (wide) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word >> (64 - 8 * size);
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < size; ++i) word = word << 8 | static_cast<unsigned char>(bytes[i]);
  return word;
}

inline std::uint64_t LoadLittle(const char* bytes, std::size_t size, bool wide) {
  if (wide) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return size == 8 ? word : word & ((std::uint64_t{1} << (8 * size)) - 1);
  }
  std::uint64_t word = 0;
  for (std::size_t i = size; i-- > 0;) word = word << 8 | static_cast<unsigned char>(bytes[i]);
  return word;
}

// A number's value by its usage, all its bytes at `bytes`; nullptr when they hold none.
[[gnu::always_inline]] inline char* PutNumber(const FieldDecode& decode, const char* bytes,
                                              bool wide, char* out) {
  const auto size = static_cast<std::size_t>(decode.length);
  switch (decode.kind) {
    case FieldKind::kPackedWord:
      return detail::PutPackedWord(LoadBig(bytes, size, wide), decode.scale, decode.isSigned, out);
    case FieldKind::kBinary:
      return detail::PutBinaryWord(LoadBig(bytes, size, wide), size, decode.scale,
                                   decode.isSigned, out);
    case FieldKind::kLittleBinary:
      return detail::PutBinaryWord(LoadLittle(bytes, size, wide), size, decode.scale,
                                   decode.isSigned, out);
    case FieldKind::kPacked:
      return PutPacked({bytes, size}, decode.scale, decode.isSigned, out);
    case FieldKind::kZoned:
      return PutZoned({bytes, size}, decode.scale, decode.zoned, out);
    case FieldKind::kHexFloat:
      return PutHexFloat({bytes, size}, out);
    case FieldKind::kText:
    case FieldKind::kNever:
      break;
  }
  return nullptr;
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

// The loops for CSV records that hold every field, chosen for the processor (below).
struct FieldWriter::FastLoops {
  static void Choose(FieldWriter& writer, int loop);
  // The runs of numbers side by side: packed and binary ones, or binary ones only.
  static void PlanRuns(FieldWriter& writer, bool packed);
#if defined(__x86_64__)
  static char* Shuffles(FieldWriter& writer, std::string_view record, char* out);
  static char* Permutes(FieldWriter& writer, std::string_view record, char* out);
  template <class Table>
  static char* PutStep(FieldWriter& writer, const Table& table, bool trim, std::string_view record,
                       const detail::FastStep& step, char* out);
#endif
};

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
      const char* const end = PutNumber(item.decode, record.data() + at, false, text);
      if (end != nullptr) value = CountOf(text, end);
    }
    writer.countValue_[index] = value;
    writer.countStamp_[index] = writer.serial_;
    if (value < item.counterMin || value > item.counterMax) {
      const std::string_view field = item.shown ? std::string_view(writer.columns_[column])
                                                : std::string_view(writer.names_[index]);
      writer.Invalid(record, at, item.decode.length, field, true, nullptr);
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

FieldWriter::FieldWriter(const Copybook& book, const FieldRule& rule, MeasureOnly)
    : format_(rule.format), trim_(rule.trim), page_(rule.codePage) {
  const std::vector<CopybookItem>& items = book.items;
  const std::size_t count = items.size();
  pool_.assign(kFixedLiterals);
  lineEnd_ = AddLiteral(rule.crlf ? "\r\n" : "\n");
  lineEndLength_ = rule.crlf ? 2 : 1;

  // The nodes, their children in one list.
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
    if (item.elementary() && page_ != nullptr) node.decode = DecodeOf(item, *page_);
  }

  // The tables whose count is in the record. A counter that is not an elementary number before
  // its table, or lies where the walk does not go, leaves its table at its most.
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

  // Column names: an elementary item's name, with as many of its groups' names in front as make
  // it unique among the written items; then the indexes of its tables, the outermost first.
  std::vector<int> leaves;
  for (std::size_t i = 0; i < count; ++i) {
    if (nodes_[i].shown && nodes_[i].childCount == 0) leaves.push_back(static_cast<int>(i));
  }
  std::vector<int> depth(count, 0);
  auto qualified = [&](int leaf, int levels, bool& more) {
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
  };
  for (bool changed = true; changed;) {
    changed = false;
    std::unordered_map<std::string, int> seen;
    bool more = false;
    for (const int leaf : leaves) {
      ++seen[qualified(leaf, depth[static_cast<std::size_t>(leaf)], more)];
    }
    for (const int leaf : leaves) {
      const auto index = static_cast<std::size_t>(leaf);
      if (seen[qualified(leaf, depth[index], more)] > 1 && more) {
        ++depth[index];
        changed = true;
      }
    }
  }
  for (const int leaf : leaves) {
    bool more = false;
    names_[static_cast<std::size_t>(leaf)] = qualified(leaf, depth[static_cast<std::size_t>(leaf)], more);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (names_[i].empty()) names_[i] = items[i].filler ? "FILLER" : items[i].name;
  }
  // JSON keys: `,"NAME":`, the comma left off for an object's first member.
  for (std::size_t i = 1; i < count; ++i) {
    if (!nodes_[i].shown) continue;
    std::string key(1, ',');
    key += JsonString(items[i].name);
    key += ':';
    nodes_[i].key = AddLiteral(key);
    nodes_[i].keyLength = static_cast<std::uint32_t>(key.size());
  }
  if (count > 0 && nodes_[0].childCount == 0) {
    std::string key(1, '{');
    key += JsonString(items[0].name);
    key += ':';
    rootKey_ = AddLiteral(key);
    rootKeyLength_ = static_cast<std::uint32_t>(key.size());
  }
}

FieldWriter::FieldWriter(const Copybook& book, const FieldRule& rule)
    : FieldWriter(book, rule, MeasureOnly{}) {
  const std::size_t count = nodes_.size();
  recordLength_ = count > 0 ? nodes_[0].length : 0;
  if (!LaysOut(MeasureRecord())) {
    // Too large to lay out: Put writes the line end alone.
    fixed_ = true;
    tail_ = lineEnd_;
    tailLength_ = lineEndLength_;
    pool_.append(kLiteralPad, '\0');
    lineRoom_ = lineEndLength_ + 2 * kLiteralPad;
    return;
  }

  if (count > 0) {
    // One occurrence of a node: its columns, each table among its children repeated.
    std::vector<bool> assigned(count, false);
    auto enumerate = [&](auto& self, std::size_t i, const std::string& suffix) -> void {
      FieldNode& node = nodes_[i];
      if (!assigned[i]) node.column = static_cast<std::uint32_t>(columns_.size());
      if (node.childCount == 0) {
        columns_.push_back(names_[i] + suffix);
        assigned[i] = true;
        return;
      }
      assigned[i] = true;
      for (std::uint32_t c = 0; c < node.childCount; ++c) {
        const std::size_t child = children_[node.firstChild + c];
        if (!nodes_[child].shown) continue;
        if (!nodes_[child].table) {
          self(self, child, suffix);
          continue;
        }
        for (std::int32_t k = 0; k < nodes_[child].occursMax; ++k) {
          const std::size_t before = columns_.size();
          self(self, child, suffix + "_" + std::to_string(k + 1));
          if (k == 0) nodes_[child].columnsPerOccurrence = static_cast<std::uint32_t>(columns_.size() - before);
        }
      }
    };
    enumerate(enumerate, 0, "");
  }

  // The steps at fixed offsets, or only the room when the walk is needed for every record.
  PlanSink plan{*this, fixed_};
  WalkRecord(plan);
  tail_ = AddLiteral(plan.pending);
  tailLength_ = static_cast<std::uint32_t>(plan.pending.size());
  pool_.append(kLiteralPad, '\0');
  lineRoom_ = plan.room + 2 * kLiteralPad;
  FastLoops::Choose(*this, rule.loop);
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
    if (json) record.room = 2;
  } else {
    record = MeasureOccurrence(0, true);
    if (json && nodes_[0].childCount == 0) {
      record.room = SaturatingAdd(record.room, std::int64_t{rootKeyLength_} + 1);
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
    if (json) sink.Literal(kOpenObject, 2);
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
  if (json) sink.Literal(kOpenObject, 1);
  // Each child lies where the longest record has it, less the bytes the tables before it in this
  // occurrence lack.
  std::int64_t lacking = 0;
  bool first = true;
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

char* FieldWriter::Invalid(std::string_view record, std::int64_t at, std::int64_t length,
                           std::string_view field, bool counted, char* out) {
  if (counted) {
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
char* FieldWriter::PutText(std::string_view bytes, char* out) {
  if (trim_ && page_->blank >= 0) bytes = TrimTrailing(bytes, static_cast<char>(page_->blank));
  if constexpr (format == FieldFormat::kCsv) {
    char* end = Translate(*page_, bytes, out, notText_);
    if (HasSpecial<false>(out, end)) end = QuoteCsv(out, end);
    return end;
  } else {
    *out = '"';
    char* const first = out + 1;
    char* end = Translate(*page_, bytes, first, notText_);
    if (HasSpecial<true>(first, end)) end = EscapeJson(first, end);
    *end = '"';
    return end + 1;
  }
}

template <FieldFormat format>
[[gnu::always_inline]] inline char* FieldWriter::PutPresent(const FieldDecode& decode,
                                                            const char* bytes, bool wide,
                                                            char* out) {
  if (decode.kind == FieldKind::kText) {
    return PutText<format>({bytes, static_cast<std::size_t>(decode.length)}, out);
  }
  return PutNumber(decode, bytes, wide, out);
}

template <FieldFormat format>
char* FieldWriter::PutCell(const FieldDecode& decode, std::string_view record, std::int64_t at,
                           std::uint32_t column, bool counted, char* out) {
  if (at + decode.length > static_cast<std::int64_t>(record.size())) {
    return Invalid(record, at, decode.length, FieldName(column, counted), counted, out);
  }
  char* const end = PutPresent<format>(decode, record.data() + at, false, out);
  if (end == nullptr) return Invalid(record, at, decode.length, FieldName(column, counted), counted, out);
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
                           : Invalid(record, step.offset, step.decode.length,
                                     columns_[step.column], true, out);
    }
  } else {
    for (const FieldStep& step : steps_) {
      out = PutLiteral(pool + step.literal, step.literalLength, out);
      out = PutCell<format>(step.decode, record, step.offset, step.column, true, out);
    }
  }
  return PutLiteral(pool + tail_, tailLength_, out);
}

// The processor-specific loop for CSV records that hold every field. It decodes the usual kinds
// inline with vector instructions: text of up to 128 bytes trimmed, translated, tested for what
// needs quoting and stored in whole registers, with masks in place of the loops over the bytes
// (whose ends, as long as the text is, a processor mispredicts); packed and binary numbers side by
// side written up to four at once (PlanRuns, PutRun); other packed, binary and short zoned
// numbers spread into sixteen digit lanes, their leading zeros cut by a shuffle. A value it does
// not take (a text cell that needs quotes or holds a byte of more than one UTF-8 byte, a number
// of another form) goes the portable way, so the lines are the same whichever loop writes them.
#if defined(__x86_64__)
namespace {

// What both vector loops lay out the same: the sixteen digit lanes of a packed value and the
// sixteen digit characters of a binary one, each then checked and written by the loop's own
// instructions. Compiled for SSSE3, which both loops' processors have, so both inline them.

// Lane L of the sixteen holds the digit nibble L - 1 of the word's sixteen (counted from its top,
// the last being the sign), lane 0 a zero: the odd lanes take the high nibble of their byte, the
// even ones the low.
__attribute__((target("ssse3"))) inline __m128i PackedDigitLanes(std::uint64_t word) {
  const __m128i spread = _mm_setr_epi8(-128, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0);
  const __m128i odd = _mm_setr_epi8(0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15);
  const __m128i even = _mm_setr_epi8(0, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15, 0);
  const __m128i bytes = _mm_shuffle_epi8(_mm_cvtsi64_si128(static_cast<long long>(word)), spread);
  return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(bytes, 4), odd), _mm_and_si128(bytes, even));
}

// The digit characters of a binary magnitude below 10^16 of a value of `size` bytes.
inline __m128i BinaryDigitChars(std::uint64_t magnitude, std::size_t size) {
  return _mm_set_epi64x(
      static_cast<long long>(detail::EightDigits(static_cast<std::uint32_t>(magnitude % 100000000))),
      static_cast<long long>(detail::HighDigits(magnitude, size)));
}

}  // namespace
#endif

#if defined(__x86_64__)
// The loop's functions are compiled for the instructions it needs; it runs only where
// FieldLoops says the processor has them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,popcnt")
#endif

namespace {

// Loaded at offset n, a shuffle mask that moves lane n + i to lane i (and zeros past 15).
alignas(64) constexpr std::uint8_t kShifts[32] = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

inline __m128i Shifted(__m128i chars, int by) {
  return _mm_shuffle_epi8(chars, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShifts + by)));
}

// detail::PutSixteen for a scale of 0 to 15, the characters in a register: the same text.
inline char* PutChars(bool negative, __m128i chars, int scale, char* out) {
  const unsigned nonZero =
      ~static_cast<unsigned>(_mm_cmpeq_epi8_mask(chars, _mm_set1_epi8('0'))) & 0xFFFFu;
  // Zero is written from its last digit, without a sign.
  const int first = std::countr_zero(nonZero | 0x8000u);
  char* at = out;
  *at = '-';
  at += negative && nonZero != 0;
  if (scale == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), Shifted(chars, first));
    return at + 16 - first;
  }
  const int whole = 16 - scale;
  const int from = std::min(first, whole - 1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), Shifted(chars, from));
  at += whole - from;
  *at++ = '.';
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), Shifted(chars, whole));
  return at + scale;
}

// detail::PutPackedWord for a scale of 0 to 15.
inline char* PutPackedFast(std::uint64_t word, int scale, bool isSigned, char* out) {
  const std::uint8_t sign = detail::kPackedSigns[word & 0x0F];
  if ((sign & (isSigned ? detail::kSigned : detail::kUnsigned)) == 0) return nullptr;
  const __m128i digits = PackedDigitLanes(word);
  if (_mm_cmpgt_epi8_mask(digits, _mm_set1_epi8(9)) != 0) return nullptr;
  return PutChars((sign & detail::kNegative) != 0, _mm_or_si128(digits, _mm_set1_epi8('0')),
                  scale, out);
}

// detail::PutBinaryWord for a scale of 0 to 15.
inline char* PutBinaryFast(std::uint64_t value, std::size_t size, int scale, bool isSigned,
                           char* out) {
  std::uint64_t sign = 0;
  const std::uint64_t magnitude = detail::BinaryMagnitude(value, size, isSigned, sign);
  if (magnitude >= 10000000000000000ull) {
    return detail::PutLongMagnitude(sign != 0, magnitude, scale, out);
  }
  return PutChars(sign != 0, BinaryDigitChars(magnitude, size), scale, out);
}

// PutZoned for EBCDIC digits with the sign in a digit's zone (or none), at most 16 bytes and a
// scale of 0 to 15: the bytes loaded right-aligned in sixteen lanes (the mask keeps the load
// from touching the bytes before the field), each zone but the sign's F, each digit 0 to 9.
inline char* PutZonedFast(const char* bytes, const detail::FastStep& step, char* out) {
  const auto lanes = static_cast<__mmask16>(step.lanes0);
  const auto start = reinterpret_cast<std::uintptr_t>(bytes) + step.length - 16;
  const __m128i x = _mm_maskz_loadu_epi8(lanes, reinterpret_cast<const void*>(start));
  const std::uint8_t sign =
      detail::kPackedSigns[static_cast<unsigned char>(bytes[step.signAt]) >> 4];
  if ((sign & (step.isSigned ? detail::kSigned : detail::kUnsigned)) == 0) return nullptr;
  const auto signLane = static_cast<__mmask16>(1u << (16 - step.length + step.signAt));
  const __m128i digits = _mm_and_si128(x, _mm_set1_epi8(0x0F));
  const __mmask16 badZones = _mm_mask_cmpneq_epi8_mask(
      static_cast<__mmask16>(lanes & ~signLane), _mm_and_si128(x, _mm_set1_epi8(-16)),
      _mm_set1_epi8(-16));
  if ((badZones | _mm_cmpgt_epi8_mask(digits, _mm_set1_epi8(9))) != 0) return nullptr;
  return PutChars((sign & detail::kNegative) != 0, _mm_or_si128(digits, _mm_set1_epi8('0')),
                  step.scale, out);
}

// The code page's one-byte forms (page.single) in four registers.
struct PermuteTable {
  __m512i t0, t1, t2, t3;
  __m512i blank;
};

inline __m512i Forms(const PermuteTable& table, __m512i x) {
  const __m512i low = _mm512_permutex2var_epi8(table.t0, x, table.t1);
  const __m512i high = _mm512_permutex2var_epi8(table.t2, x, table.t3);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

// The lanes of `forms` that stop the fast way: no one-byte form, or a comma or a quote.
inline __mmask64 Stops(__m512i forms) {
  return _mm512_testn_epi8_mask(forms, forms) |
         _mm512_cmpeq_epi8_mask(forms, _mm512_set1_epi8(',')) |
         _mm512_cmpeq_epi8_mask(forms, _mm512_set1_epi8('"'));
}

inline __mmask64 FirstLanes(std::size_t count) {
  return count >= 64 ? ~__mmask64{0} : _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count));
}

// A text cell of up to 128 bytes, trimmed when `trim`; nullptr when it does not go this way.
inline char* PutTextFast(const PermuteTable& table, const char* bytes,
                         const detail::FastStep& step, bool trim, char* out) {
  const __m512i x0 = _mm512_maskz_loadu_epi8(step.lanes0, bytes);
  const bool two = step.lanes1 != 0;
  const __m512i x1 = two ? _mm512_maskz_loadu_epi8(step.lanes1, bytes + 64) : _mm512_setzero_si512();
  std::size_t count = step.length;
  if (trim) {
    const std::uint64_t kept0 = _mm512_mask_cmpneq_epi8_mask(step.lanes0, x0, table.blank);
    const std::uint64_t kept1 = _mm512_mask_cmpneq_epi8_mask(step.lanes1, x1, table.blank);
    count = kept1 != 0 ? 128 - static_cast<std::size_t>(std::countl_zero(kept1))
                       : 64 - static_cast<std::size_t>(std::countl_zero(kept0));
  }
  const __mmask64 keep0 = FirstLanes(count);
  const __m512i forms0 = Forms(table, x0);
  if (!two) {
    if ((Stops(forms0) & keep0) != 0) return nullptr;
    _mm512_mask_storeu_epi8(out, keep0, forms0);
    return out + count;
  }
  const __mmask64 keep1 = count > 64 ? FirstLanes(count - 64) : 0;
  const __m512i forms1 = Forms(table, x1);
  if (((Stops(forms0) & keep0) | (Stops(forms1) & keep1)) != 0) return nullptr;
  _mm512_mask_storeu_epi8(out, keep0, forms0);
  _mm512_mask_storeu_epi8(out + 64, keep1, forms1);
  return out + count;
}

inline __m512i Load64(const std::uint8_t* table) { return _mm512_load_si512(table); }

// Every lane: the unmasked forms of these instructions leave g++ 12 warning of the undefined
// value its headers pass them.
constexpr __mmask8 kAll8 = 0xFF;
constexpr __mmask16 kAll16 = 0xFFFF;

// The cells of a run laid out in its lanes, `chars` holding their text: each value's digits
// before the point from its first that is not zero (at least the last), its sign where it is
// negative, the lanes always written; the lanes not written squeezed out. The 64 bytes stored
// are within the room, which has the slack of every number's cell.
inline char* PutRun(const detail::FastRun& run, __m512i chars, std::uint64_t nonZero,
                    std::uint64_t negative, char* out) {
  // Taking each value's first lane from its digits borrows up to the lowest one set, and no
  // further: the last lane is always among them.
  const std::uint64_t shown = (nonZero & run.whole) | run.wholeLast;
  const std::uint64_t leading = (shown - run.wholeFirst) & ~shown;
  const std::uint64_t keep = run.kept | (run.whole & ~leading) | negative;
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, chars));
  return out + _mm_popcnt_u64(keep);
}

// Up to four packed values side by side, each nibble gathered into its lane of the text at
// once; nullptr when a digit or a sign is not valid, for the steps to write one by one.
inline char* PutPackedRun(const detail::FastRun& run, const char* bytes, char* out) {
  const __m512i x = _mm512_maskz_loadu_epi8(_bzhi_u64(~std::uint64_t{0}, run.count * run.size), bytes);
  const __m512i picked = _mm512_maskz_permutexvar_epi8(run.sources | run.signs, Load64(run.gather), x);
  const __m512i low = _mm512_set1_epi8(0x0F);
  const __m512i nibbles = _mm512_mask_blend_epi8(
      run.high, _mm512_and_si512(picked, low), _mm512_and_si512(_mm512_srli_epi16(picked, 4), low));
  const __m512i flags = _mm512_shuffle_epi8(
      _mm512_maskz_broadcast_i32x4(kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(detail::kPackedSigns.data()))),
      nibbles);
  const __mmask64 signed_ = _mm512_mask_test_epi8_mask(
      run.signs, flags, _mm512_set1_epi8(run.isSigned ? detail::kSigned : detail::kUnsigned));
  const __mmask64 over9 = _mm512_mask_cmpgt_epu8_mask(run.digits, nibbles, _mm512_set1_epi8(9));
  if (((signed_ ^ run.signs) | over9) != 0) return nullptr;
  const __m512i digits = _mm512_maskz_mov_epi8(run.digits, nibbles);
  // The values that are not zero (each in a 16-byte lane, two words), moved to their signs' lanes.
  const __mmask8 words = _mm512_test_epi64_mask(digits, digits);
  const std::uint64_t valued = _pdep_u64(_pext_u32(words | words >> 1, 0x55), 0x0002000200020002ull);
  const std::uint64_t negative =
      _mm512_mask_test_epi8_mask(run.signs & valued, flags, _mm512_set1_epi8(detail::kNegative));
  return PutRun(run, _mm512_or_si512(digits, Load64(run.chars)), _mm512_test_epi8_mask(digits, digits),
                negative, out);
}

// Up to four binary values of 1 to 4 bytes side by side, each gathered to the top of the first
// dword of its 16-byte lane, shifted down with its sign, and split into ten digits in the lanes'
// words and bytes: by 10^8 and 10^4 in the 64-bit lanes, by 100 and by 10 in the 16-bit ones, each
// a multiplication that divides exactly in its range.
inline char* PutBinaryRun(const detail::FastRun& run, const char* bytes, char* out) {
  const __m512i x = _mm512_maskz_loadu_epi8(_bzhi_u64(~std::uint64_t{0}, run.count * run.size), bytes);
  const __m512i tops = _mm512_maskz_permutexvar_epi8(run.loaded, Load64(run.gather), x);
  const __m128i shift = _mm_cvtsi32_si128(32 - 8 * run.size);
  __m512i value;
  std::uint64_t negative = 0;
  if (run.isSigned) {
    value = _mm512_maskz_abs_epi32(kAll16, _mm512_maskz_sra_epi32(kAll16, tops, shift));
    // A value's top byte lies two lanes after its sign's lane.
    negative = (_mm512_movepi8_mask(tops) & (run.signs << 2)) >> 2;
  } else {
    value = _mm512_maskz_srl_epi32(kAll16, tops, shift);
  }
  const __m512i high = _mm512_maskz_srli_epi64(kAll8, _mm512_maskz_mul_epu32(kAll8, value, _mm512_set1_epi64(1441151881)), 57);
  const __m512i low = _mm512_sub_epi64(value, _mm512_maskz_mul_epu32(kAll8, high, _mm512_set1_epi64(100000000)));
  const __m512i upper = _mm512_maskz_srli_epi64(kAll8, _mm512_maskz_mul_epu32(kAll8, low, _mm512_set1_epi64(109951163)), 40);
  const __m512i lower = _mm512_sub_epi64(low, _mm512_maskz_mul_epu32(kAll8, upper, _mm512_set1_epi64(10000)));
  // Words: the two top digits, the next four, the last four.
  const __m512i fours = _mm512_or_si512(
      high, _mm512_or_si512(_mm512_maskz_slli_epi64(kAll8, upper, 16), _mm512_maskz_slli_epi64(kAll8, lower, 32)));
  const __m512i hundreds = _mm512_srli_epi16(_mm512_mulhi_epu16(fours, _mm512_set1_epi16(5243)), 3);
  const __m512i pairs = _mm512_unpacklo_epi16(
      hundreds, _mm512_sub_epi16(fours, _mm512_mullo_epi16(hundreds, _mm512_set1_epi16(100))));
  const __m512i tens = _mm512_mulhi_epu16(pairs, _mm512_set1_epi16(6554));
  const __m512i ones = _mm512_sub_epi16(pairs, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10)));
  // Bytes 2 to 11 of each 16-byte lane: the ten digits, the first highest.
  const __m512i spread = _mm512_or_si512(tens, _mm512_slli_epi16(ones, 8));
  const __m512i digits = _mm512_maskz_permutexvar_epi8(run.sources, Load64(run.place), spread);
  return PutRun(run, _mm512_or_si512(digits, Load64(run.chars)), _mm512_test_epi8_mask(digits, digits),
                negative, out);
}

}  // namespace

// One step of the AVX-512 loop, as its kind says.
template <class Table>
char* FieldWriter::FastLoops::PutStep(FieldWriter& writer, const Table& table, bool trim,
                                      std::string_view record, const detail::FastStep& step,
                                      char* out) {
  out = PutLiteral(writer.pool_.data() + step.literal, step.literalLength, out);
  const char* const bytes = record.data() + step.offset;
  char* end = nullptr;
  switch (step.kind) {
    case FastKind::kText:
      end = PutTextFast(table, bytes, step, trim, out);
      if (end == nullptr) end = writer.PutText<FieldFormat::kCsv>({bytes, step.length}, out);
      break;
    case FastKind::kPackedWord:
      end = PutPackedFast(LoadBig(bytes, step.length, step.wide), step.scale, step.isSigned, out);
      break;
    case FastKind::kBinary:
    case FastKind::kBinaryRun:
      end = PutBinaryFast(LoadBig(bytes, step.length, step.wide), step.length, step.scale,
                          step.isSigned, out);
      break;
    case FastKind::kZoned:
      end = PutZonedFast(bytes, step, out);
      break;
    case FastKind::kOther: {
      const FieldStep& full = writer.steps_[step.step];
      end = writer.PutPresent<FieldFormat::kCsv>(full.decode, bytes, full.wide, out);
      break;
    }
  }
  if (end == nullptr) {
    const FieldStep& full = writer.steps_[step.step];
    end = writer.Invalid(record, full.offset, full.decode.length, writer.columns_[full.column],
                         true, out);
  }
  return end;
}

char* FieldWriter::FastLoops::Permutes(FieldWriter& writer, std::string_view record, char* out) {
  const CodePage& page = *writer.page_;
  PermuteTable table;
  table.t0 = _mm512_loadu_si512(page.single.data());
  table.t1 = _mm512_loadu_si512(page.single.data() + 64);
  table.t2 = _mm512_loadu_si512(page.single.data() + 128);
  table.t3 = _mm512_loadu_si512(page.single.data() + 192);
  const bool trim = writer.trim_ && page.blank >= 0;
  table.blank = _mm512_set1_epi8(static_cast<char>(trim ? page.blank : 0));
  const char* const data = record.data();
  const detail::FastStep* step = writer.fastSteps_.data();
  const detail::FastStep* const last = step + writer.fastSteps_.size();
  const detail::FastRun* const runs = writer.fastRuns_.data();
  while (step < last) {
    if (step->run != 0) {
      const detail::FastRun& run = runs[step->run - 1];
      char* const end = run.kind == detail::RunKind::kPacked
                            ? PutPackedRun(run, data + run.offset, out)
                            : PutBinaryRun(run, data + run.offset, out);
      if (end != nullptr) {
        out = end;
        step += run.count;
        continue;
      }
      // A value that is not valid: the run's steps one by one (only the first starts a run).
    }
    out = PutStep(writer, table, trim, record, *step++, out);
  }
  const char* const pool = writer.pool_.data();
  return PutLiteral(pool + writer.tail_, writer.tailLength_, out);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// The loop for processors with AVX2 but no byte permutes over 64 bytes: the same numbers decoded
// in sixteen digit lanes of one 128-bit register, the masks of AVX-512 taken by compares and
// their byte masks, and each value stored with one shuffle that cuts its leading zeros and puts
// its point in place. Text goes the portable way, whose table lookups a shuffle of sixteen
// entries does not beat.
#if defined(__x86_64__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt")
#endif

namespace {

// The shuffle that writes sixteen digit lanes from lane `from` on with `scale` digits after a
// point (a zero lane where the point goes, lanes past the value unused), for every scale of 0
// to 15 and every `from` below 16 - scale; and the point alone in its lane, or nothing (16).
struct PointMasks {
  alignas(16) std::uint8_t mask[16][16][16];
  alignas(16) std::uint8_t point[17][16];
};

constexpr PointMasks MakePointMasks() {
  PointMasks masks{};
  for (int scale = 0; scale < 16; ++scale) {
    const int whole = 16 - scale;
    for (int from = 0; from < 16; ++from) {
      const int at = whole - from;  // the point's lane
      for (int lane = 0; lane < 16; ++lane) {
        int source = from + lane;
        if (scale > 0 && lane == at) source = 0x80;
        if (scale > 0 && lane > at) source = from + lane - 1;
        masks.mask[scale][from][lane] = static_cast<std::uint8_t>(source > 15 ? 0x80 : source);
      }
    }
  }
  for (int at = 0; at < 16; ++at) masks.point[at][at] = '.';
  return masks;
}

constexpr PointMasks kPointMasks = MakePointMasks();

// Loaded at offset 16 - n, the lanes from n on set (a field of 16 - n bytes right-aligned).
alignas(16) constexpr std::uint8_t kHighLanes[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Loaded at offset 16 - n, a shuffle mask that moves lane i to lane i + n.
alignas(16) constexpr std::uint8_t kRaise[32] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15};

inline __m128i Load16(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }

// detail::PutSixteen for a scale of 0 to 15, the characters in a register: the same text.
inline char* PutLanes(bool negative, __m128i chars, int scale, char* out) {
  const unsigned nonZero =
      ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, _mm_set1_epi8('0')))) &
      0xFFFFu;
  // Zero is written from its last digit, without a sign.
  const int first = std::countr_zero(nonZero | 0x8000u);
  char* at = out;
  *at = '-';
  at += negative && nonZero != 0;
  const int whole = 16 - scale;
  const int from = std::min(first, whole - 1);
  if (scale > 0 && from == 0) {
    // Sixteen digits and a point are more than one register holds.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), chars);
    at += whole;
    *at++ = '.';
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                     _mm_shuffle_epi8(chars, Load16(kShifts + whole)));
    return at + scale;
  }
  const __m128i text = _mm_or_si128(
      _mm_shuffle_epi8(chars, Load16(kPointMasks.mask[scale][from])),
      Load16(kPointMasks.point[scale > 0 ? whole - from : 16]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), text);
  return at + 16 - from + (scale > 0);
}

// PutPackedFast with compares in place of mask registers.
inline char* PutPackedLanes(std::uint64_t word, int scale, bool isSigned, char* out) {
  const std::uint8_t sign = detail::kPackedSigns[word & 0x0F];
  if ((sign & (isSigned ? detail::kSigned : detail::kUnsigned)) == 0) return nullptr;
  const __m128i digits = PackedDigitLanes(word);
  if (_mm_movemask_epi8(_mm_cmpgt_epi8(digits, _mm_set1_epi8(9))) != 0) return nullptr;
  return PutLanes((sign & detail::kNegative) != 0, _mm_or_si128(digits, _mm_set1_epi8('0')), scale,
                  out);
}

// PutBinaryFast, written by PutLanes.
inline char* PutBinaryLanes(std::uint64_t value, std::size_t size, int scale, bool isSigned,
                            char* out) {
  std::uint64_t sign = 0;
  const std::uint64_t magnitude = detail::BinaryMagnitude(value, size, isSigned, sign);
  if (magnitude >= 10000000000000000ull) {
    return detail::PutLongMagnitude(sign != 0, magnitude, scale, out);
  }
  return PutLanes(sign != 0, BinaryDigitChars(magnitude, size), scale, out);
}

// PutZonedFast: the field's bytes right-aligned in sixteen lanes, loaded from the 16 bytes that end
// with the field or, for a field that starts its record, from the field's start and raised into
// place (step.load says which lies inside the record); the lanes before the field are masked off.
inline char* PutZonedLanes(const char* bytes, const detail::FastStep& step, char* out) {
  const std::uint8_t sign =
      detail::kPackedSigns[static_cast<unsigned char>(bytes[step.signAt]) >> 4];
  if ((sign & (step.isSigned ? detail::kSigned : detail::kUnsigned)) == 0) return nullptr;
  const auto length = static_cast<int>(step.length);
  const __m128i x = step.load == 0
                        ? Load16(bytes + length - 16)
                        : _mm_shuffle_epi8(Load16(bytes), Load16(kRaise + length));
  const __m128i lanes = Load16(kHighLanes + length);
  const __m128i digits = _mm_and_si128(_mm_and_si128(x, _mm_set1_epi8(0x0F)), lanes);
  const auto zoneLanes = static_cast<unsigned>(step.lanes0) & ~(1u << (16 - length + step.signAt));
  const auto zonesF = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(-16)), _mm_set1_epi8(-16))));
  const auto over9 =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(digits, _mm_set1_epi8(9))));
  if (((zoneLanes & ~zonesF) | over9) != 0) return nullptr;
  return PutLanes((sign & detail::kNegative) != 0, _mm_or_si128(digits, _mm_set1_epi8('0')),
                  step.scale, out);
}

// Up to four binary values of 1 to 4 bytes side by side, their magnitudes split into ten digits
// at once in the four 64-bit lanes of one register (as PutBinaryRun does in sixteen-byte lanes),
// then each written by PutLanes after its comma (the first's is written).
inline char* PutBinaryLanesRun(const detail::FastStep* steps, std::size_t count, const char* data,
                               char* out) {
  std::uint64_t magnitudes[4] = {};
  std::uint64_t signs[4] = {};
  for (std::size_t k = 0; k < count; ++k) {
    const detail::FastStep& step = steps[k];
    magnitudes[k] = detail::BinaryMagnitude(LoadBig(data + step.offset, step.length, step.wide),
                                            step.length, step.isSigned, signs[k]);
  }
  const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(magnitudes));
  const __m256i high = _mm256_srli_epi64(_mm256_mul_epu32(value, _mm256_set1_epi64x(1441151881)), 57);
  const __m256i low = _mm256_sub_epi64(value, _mm256_mul_epu32(high, _mm256_set1_epi64x(100000000)));
  const __m256i upper = _mm256_srli_epi64(_mm256_mul_epu32(low, _mm256_set1_epi64x(109951163)), 40);
  const __m256i lower = _mm256_sub_epi64(low, _mm256_mul_epu32(upper, _mm256_set1_epi64x(10000)));
  const __m256i fours = _mm256_or_si256(
      high, _mm256_or_si256(_mm256_slli_epi64(upper, 16), _mm256_slli_epi64(lower, 32)));
  const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(fours, _mm256_set1_epi16(5243)), 3);
  const __m256i rest = _mm256_sub_epi16(fours, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100)));
  // Values 0 and 2 from the low words of each 128-bit lane, 1 and 3 from the high ones.
  __m256i chars[2];
  const __m256i pairs[2] = {_mm256_unpacklo_epi16(hundreds, rest), _mm256_unpackhi_epi16(hundreds, rest)};
  for (int h = 0; h < 2; ++h) {
    const __m256i tens = _mm256_mulhi_epu16(pairs[h], _mm256_set1_epi16(6554));
    const __m256i ones = _mm256_sub_epi16(pairs[h], _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
    // The ten digits in bytes 2 to 11, raised to 6 to 15 as detail::PutSixteen has them.
    chars[h] = _mm256_or_si256(_mm256_slli_si256(_mm256_or_si256(tens, _mm256_slli_epi16(ones, 8)), 4),
                               _mm256_set1_epi8('0'));
  }
  const int scale = steps[0].scale;
  for (std::size_t k = 0; k < count; ++k) {
    // The first value's comma is written.
    *out = ',';
    out += k > 0 ? steps[k].literalLength : 0;
    const __m256i both = chars[k & 1];
    const __m128i one = k < 2 ? _mm256_castsi256_si128(both) : _mm256_extracti128_si256(both, 1);
    out = PutLanes(signs[k] != 0, one, scale, out);
  }
  return out;
}

}  // namespace

char* FieldWriter::FastLoops::Shuffles(FieldWriter& writer, std::string_view record, char* out) {
  const char* const pool = writer.pool_.data();
  const char* const data = record.data();
  const detail::FastStep* const last = writer.fastSteps_.data() + writer.fastSteps_.size();
  for (const detail::FastStep* at = writer.fastSteps_.data(); at < last; ++at) {
    const detail::FastStep& step = *at;
    // A CSV cell's literal is its comma, or nothing for the first (Choose makes sure).
    *out = ',';
    out += step.literalLength;
    const char* const bytes = data + step.offset;
    char* end = nullptr;
    switch (step.kind) {
      case FastKind::kBinaryRun: {
        const std::size_t count = writer.fastRuns_[step.run - 1].count;
        out = PutBinaryLanesRun(at, count, data, out);
        at += count - 1;
        continue;
      }
      case FastKind::kPackedWord:
        end = PutPackedLanes(LoadBig(bytes, step.length, step.wide), step.scale, step.isSigned, out);
        break;
      case FastKind::kBinary:
        end = PutBinaryLanes(LoadBig(bytes, step.length, step.wide), step.length, step.scale,
                             step.isSigned, out);
        break;
      case FastKind::kZoned:
        end = PutZonedLanes(bytes, step, out);
        break;
      case FastKind::kText:
      case FastKind::kOther: {
        const FieldStep& full = writer.steps_[step.step];
        end = writer.PutPresent<FieldFormat::kCsv>(full.decode, bytes, full.wide, out);
        break;
      }
    }
    if (end == nullptr) {
      const FieldStep& full = writer.steps_[step.step];
      end = writer.Invalid(record, full.offset, full.decode.length, writer.columns_[full.column],
                           true, out);
    }
    out = end;
  }
  return PutLiteral(pool + writer.tail_, writer.tailLength_, out);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

std::vector<FieldLoopChoice> FieldLoops() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  const bool permutes = __builtin_cpu_supports("avx512vbmi") &&
                        __builtin_cpu_supports("avx512vbmi2") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("bmi2");
  const bool shuffles = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  return {{"portable", true}, {"AVX2", shuffles}, {"AVX-512 VBMI2", permutes}};
#else
  return {{"portable", true}};
#endif
}

void FieldWriter::FastLoops::Choose(FieldWriter& writer, int loop) {
  writer.fixedLoop_ = nullptr;
  writer.fastSteps_.clear();
  writer.fastRuns_.clear();
  if (!writer.fixed_ || writer.format_ != FieldFormat::kCsv || writer.page_ == nullptr) return;
  if (writer.recordLength_ > std::numeric_limits<std::uint32_t>::max() - 128) return;
  const std::vector<FieldLoopChoice> loops = FieldLoops();
  if (loop < 0) {
    for (std::size_t i = 0; i < loops.size(); ++i) {
      if (loops[i].runs) loop = static_cast<int>(i);
    }
  }
  if (loop <= 0 || static_cast<std::size_t>(loop) >= loops.size() ||
      !loops[static_cast<std::size_t>(loop)].runs) {
    return;
  }
  const bool shuffles = loop == 1;
#if defined(__x86_64__)
  writer.fixedLoop_ = shuffles ? &Shuffles : &Permutes;
#else
  return;
#endif
  // The lanes of the first `count` (at most 64) bytes.
  const auto LowLanes = [](std::int64_t count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  };
  if (shuffles) {
    for (const FieldStep& full : writer.steps_) {
      const std::string_view literal(writer.pool_.data() + full.literal, full.literalLength);
      if (literal != "" && literal != ",") {
        writer.fixedLoop_ = nullptr;
        return;
      }
    }
  }
  for (std::size_t i = 0; i < writer.steps_.size(); ++i) {
    const FieldStep& full = writer.steps_[i];
    const FieldDecode& decode = full.decode;
    detail::FastStep step;
    step.literal = full.literal;
    step.literalLength = static_cast<std::uint8_t>(full.literalLength);
    step.offset = static_cast<std::uint32_t>(full.offset);
    step.length = static_cast<std::uint32_t>(decode.length);
    step.step = static_cast<std::uint32_t>(i);
    step.isSigned = decode.isSigned;
    step.wide = full.wide;
    step.scale = decode.scale;
    const bool scaled = decode.scale >= 0 && decode.scale < 16;
    switch (decode.kind) {
      case FieldKind::kText:
        if (decode.length > 0 && decode.length <= 128) {
          step.kind = FastKind::kText;
          step.lanes0 = LowLanes(decode.length);
          step.lanes1 = decode.length > 64 ? LowLanes(decode.length - 64) : 0;
        }
        break;
      case FieldKind::kPackedWord:
        if (scaled) step.kind = FastKind::kPackedWord;
        break;
      case FieldKind::kBinary:
        if (scaled) step.kind = FastKind::kBinary;
        break;
      case FieldKind::kZoned:
        if (scaled && !decode.zoned.ascii && !(decode.isSigned && decode.zoned.signSeparate) &&
            decode.length > 0 && decode.length <= 16) {
          step.kind = FastKind::kZoned;
          step.signAt = decode.isSigned && decode.zoned.signLeading
                            ? 0
                            : static_cast<std::uint32_t>(decode.length - 1);
          step.lanes0 = 0xFFFFu & ~((1u << (16 - decode.length)) - 1);
          // AVX2 has no masked byte load: the 16 bytes read must lie in the record.
          if (shuffles) {
            if (full.offset + decode.length >= 16) {
              step.load = 0;
            } else if (full.offset + 16 <= writer.recordLength_) {
              step.load = 1;
            } else {
              step.kind = FastKind::kOther;
            }
          }
        }
        break;
      default:
        break;
    }
    writer.fastSteps_.push_back(step);
  }
  PlanRuns(writer, !shuffles);
  if (shuffles) {
    for (const detail::FastRun& run : writer.fastRuns_) writer.fastSteps_[run.first].kind = FastKind::kBinaryRun;
  }
}

void FieldWriter::FastLoops::PlanRuns(FieldWriter& writer, bool packed) {
  using detail::FastRun;
  using detail::FastStep;
  using detail::RunKind;
  writer.fastRuns_.clear();
  const std::vector<FastStep>& steps = writer.fastSteps_;
  // The digits a binary value of 1 to 4 bytes can have.
  constexpr int kBinaryDigitsOf[] = {0, 3, 5, 8, 10};
  const auto Digits = [&](const FastStep& step) {
    if (step.kind == FastKind::kPackedWord && packed) return static_cast<int>(2 * step.length - 1);
    if (step.kind == FastKind::kBinary && step.length <= 4) return kBinaryDigitsOf[step.length];
    return 0;
  };
  for (std::size_t i = 0; i < steps.size();) {
    const FastStep& lead = steps[i];
    FastRun run;
    run.first = static_cast<std::uint32_t>(i);
    run.offset = lead.offset;
    run.size = static_cast<std::uint8_t>(lead.length);
    run.isSigned = lead.isSigned;
    const int digits = Digits(lead);
    const int scale = lead.scale;
    const int whole = 16 - scale;
    // The first of the sixteen digit lanes of detail::PutSixteen written before the point.
    const int from = std::min(16 - digits, whole - 1);
    const int lanes = 2 + (whole - from) + (scale > 0 ? 1 + scale : 0);
    if (digits == 0 || lanes > 16) {
      ++i;
      continue;
    }
    const bool isPacked = lead.kind == FastKind::kPackedWord;
    run.kind = isPacked ? RunKind::kPacked : RunKind::kBinary;
    int count = 0;
    for (; count < 4 && i + static_cast<std::size_t>(count) < steps.size(); ++count) {
      const FastStep& step = steps[i + static_cast<std::size_t>(count)];
      if (step.kind != lead.kind || step.length != lead.length || step.scale != lead.scale ||
          step.isSigned != lead.isSigned ||
          step.offset != lead.offset + static_cast<std::uint32_t>(count) * lead.length ||
          (count > 0 && step.literalLength != 1)) {
        break;
      }
      const int base = 16 * count;
      const int size = static_cast<int>(lead.length);
      std::uint64_t bit = std::uint64_t{1} << base;
      run.chars[base] = ',';
      if (step.literalLength == 1) run.kept |= bit;
      bit <<= 1;
      run.chars[base + 1] = '-';
      run.signs |= bit;
      if (isPacked) run.gather[base + 1] = static_cast<std::uint8_t>(count * size + size - 1);
      if (!isPacked) {
        // The value's bytes at the top of the lane's first dword, the first byte highest.
        for (int k = 0; k < size; ++k) {
          run.gather[base + 3 - k] = static_cast<std::uint8_t>(count * size + k);
          run.loaded |= std::uint64_t{1} << (base + 3 - k);
        }
      }
      // Digit lane d of the sixteen: packed, the nibble d - 1 of the value as a word of 8 bytes
      // (its first byte highest, the last nibble the sign); binary, byte d - 4 of the lane's
      // digits (from d = 6 on).
      const auto Digit = [&](int lane, int d) {
        run.chars[lane] = '0';
        const std::uint64_t at = std::uint64_t{1} << lane;
        run.digits |= at;
        if (isPacked) {
          const int byte = d >= 1 ? (d - 1) / 2 - (8 - size) : -1;
          if (byte < 0) return;
          run.gather[lane] = static_cast<std::uint8_t>(count * size + byte);
          run.sources |= at;
          if ((d - 1) % 2 == 0) run.high |= at;
        } else if (d >= 6) {
          run.place[lane] = static_cast<std::uint8_t>(base + d - 4);
          run.sources |= at;
        }
      };
      int lane = base + 2;
      for (int d = from; d < whole; ++d, ++lane) {
        Digit(lane, d);
        run.whole |= std::uint64_t{1} << lane;
        if (d == from) run.wholeFirst |= std::uint64_t{1} << lane;
        if (d == whole - 1) run.wholeLast |= std::uint64_t{1} << lane;
      }
      if (scale > 0) {
        run.chars[lane] = '.';
        run.kept |= std::uint64_t{1} << lane++;
        for (int d = whole; d < 16; ++d, ++lane) {
          Digit(lane, d);
          run.kept |= std::uint64_t{1} << lane;
        }
      }
    }
    run.count = static_cast<std::uint8_t>(count);
    writer.fastRuns_.push_back(run);
    writer.fastSteps_[i].run = static_cast<std::uint32_t>(writer.fastRuns_.size());
    i += static_cast<std::size_t>(count);
  }
}

char* FieldWriter::Put(std::string_view record, std::int64_t number, std::int64_t offset,
                       char* out) {
  number_ = number;
  offset_ = offset;
  if (fixed_) {
    if (static_cast<std::int64_t>(record.size()) > recordLength_) ++longerRecords_;
    if (fixedLoop_ != nullptr && static_cast<std::int64_t>(record.size()) >= recordLength_) {
      return fixedLoop_(*this, record, out);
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
