// SPDX-License-Identifier: Apache-2.0
// The record selector: the field it reads, found in the layouts the rules name; the values of
// the rules, condition names opened into theirs; and the choice for each record, by the value
// decoded as the field writer decodes it and kept by the field's bytes.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "records/field_cells.h"
#include "records/kernels/portable/line_bytes.h"
#include "records/record_layouts.h"

namespace debloker {
namespace {

// The most values kept (the slots of the table are twice as many); a field with more values
// than that is decoded again for each record whose value is not among them.
constexpr std::size_t kMostSlots = std::size_t{1} << 17;

std::string Shown(const std::string& name) { return name.empty() ? "(no 01 level)" : name; }

bool SameName(std::string_view a, std::string_view b) { return UpperCase(a) == UpperCase(b); }

// A number written with an optional sign, digits and at most one point, in its shortest form:
// no plus sign, no leading zeros before the one before the point, no trailing zeros after it, no
// point without digits after it, no sign on zero. Nothing when the text is not such a number.
std::optional<std::string> ShortestNumber(std::string_view text) {
  // The sign is taken off first, so that what is left holds digits and a point only; a second
  // sign, as in "--5", then fails the digit test.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Without a point, `whole` is the whole text. With two, the second stays in `fraction` and fails
  // the digit test, so "1.2.3" is no number.
  const std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // One side of the point may be empty but not both: "5." and ".5" pass and become "5" and "0.5",
  // while "", "-" and "." give nothing.
  if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) {
    return std::nullopt;
  }
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string out = whole.empty() ? "0" : std::string(whole);
  if (!fraction.empty()) out += "." + std::string(fraction);
  // The sign goes back on only after the zeros are gone, so "-0.00" becomes "0" and "-007.50"
  // becomes "-7.5". CompareNumbers relies on zero having no sign.
  if (negative && out != "0") out.insert(out.begin(), '-');
  return out;
}

// The shortest form of a value as the decoders write it (records/field_values.h): only the zeros
// after the point are left to drop.
std::string_view ShortestDecoded(const char* first, const char* end) {
  std::string_view text(first, static_cast<std::size_t>(end - first));
  // A number without a point leaves here, or the loop below would cut 100 down to 1. With a point
  // the loop stops at it at the latest: "12.50" gives "12.5", and "3.00" gives "3." and then "3".
  if (text.find('.') == std::string_view::npos) return text;
  while (text.back() == '0') text.remove_suffix(1);
  if (text.back() == '.') text.remove_suffix(1);
  return text;
}

// Orders two numbers in their shortest forms by value.
int CompareNumbers(std::string_view a, std::string_view b) {
  // Numbers of different signs are settled by the sign alone. Two negative ones are compared by
  // magnitude and the result is turned round at the end, so -10 comes before -9.
  const bool negativeA = a.starts_with('-');
  const bool negativeB = b.starts_with('-');
  if (negativeA != negativeB) return negativeA ? -1 : 1;
  if (negativeA) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  const std::string_view wholeA = a.substr(0, a.find('.'));
  const std::string_view wholeB = b.substr(0, b.find('.'));
  int order = 0;
  // With no leading zeros, more whole digits mean a larger number: 9 is below 10, though as text
  // "9" would come after "10". With equally many, 1.25 is below 1.3 at the first digit that
  // differs, and 1 is below 1.5 as its prefix.
  if (wholeA.size() != wholeB.size()) {
    order = wholeA.size() < wholeB.size() ? -1 : 1;
  } else {
    // Same whole digits: the texts then order as the values do.
    order = a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
  }
  return negativeA ? -order : order;
}

int CompareValues(bool text, std::string_view a, std::string_view b) {
  if (text) return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
  return CompareNumbers(a, b);
}

// Counts the characters of UTF-8 text by leaving out its continuation bytes, those of the form
// 10xxxxxx; a two-byte letter counts once.
std::size_t CodePoints(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string TrimBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The multiplication carries the key's low bits upwards, which is why callers take the slot from
// bit 40 on. The 24 bits left there are more than the 17 that the largest table needs.
std::uint64_t Spread(std::uint64_t key) { return key * 0x9E3779B97F4A7C15ull; }

std::uint64_t HashBytes(const char* bytes, std::size_t size) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::size_t i = 0; i < size; ++i) {
    hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3ull;
  }
  return Spread(hash);
}

// Where an item lies in the record, and whether it lies in a table.
bool InTable(const std::vector<CopybookItem>& items, int index) {
  // The walk begins with the item itself and goes up to the root, so an item counts as in a table
  // when it repeats or when a group around it does.
  for (int p = index; p >= 0; p = items[p].parent) {
    if (items[p].occursMax > 1 || items[p].dependingOn >= 0) return true;
  }
  return false;
}

// Whether a table that depends on a count ends before `offset`, so that the field moves with it.
bool AfterVariableTable(const Copybook& book, std::int64_t offset) {
  return std::any_of(book.items.begin(), book.items.end(), [&](const CopybookItem& item) {
    // The table's end is taken at its largest count: at offset 10, with 5 entries of 4 bytes, it
    // ends at 30, and a field at 30 or later counts as moving.
    return item.dependingOn >= 0 && item.offset + item.length * item.occursMax <= offset;
  });
}

// Limits the field to what Decide and DecideNumber can read: DISPLAY text, or a number with digits
// that is zoned, packed, or binary of 1 to 8 bytes.
bool Selectable(const CopybookItem& item) {
  if (item.category == Category::kText) return item.usage == Usage::kDisplay;
  if (item.category != Category::kNumber || item.digits == 0) return false;
  switch (item.usage) {
    case Usage::kDisplay:
    case Usage::kPacked:
      return true;
    case Usage::kBinary:
    case Usage::kNative:
      return item.length >= 1 && item.length <= 8;
    default:
      return false;
  }
}

// A condition's value as the map lists it, in the copybook's words.
std::string Listed(const ConditionValue& value, const std::string& literal) {
  // The one-byte string is built with its length, because the literal "\0" would be read as an
  // empty string. This test and the next two come before the general form, so these values are
  // listed by their word, without "ALL".
  if (value.raw && literal == std::string(1, '\0')) return "LOW-VALUE";
  if (value.raw && literal == "\xFF") return "HIGH-VALUE";
  if (value.fill && literal == " ") return "SPACE";
  if (value.fill && value.numeric) return "ZERO";
  std::string text = "'" + literal + "'";
  if (value.raw) {
    text = "X'";
    for (const char c : literal) {
      // The cast keeps the index within 0 to 15 for bytes of 0x80 and above, which may be negative
      // as `char`. Byte 0xC1 is listed as X'C1'.
      text += "0123456789ABCDEF"[static_cast<unsigned char>(c) >> 4];
      text += "0123456789ABCDEF"[c & 0x0F];
    }
    text += "'";
  }
  if (value.numeric) text = literal;
  return value.fill ? "ALL " + text : text;
}

}  // namespace

// What Build works with: the layouts named, the field, its conditions, the values read so far.
struct RecordSelector::Builder {
  // The references are to what Build was given and to the selector it is building. The steps
  // depend on each other: Layouts fills `chosen`, Field searches it and gathers `conditions`, and
  // Values needs both.
  const CopybookRecords& records;
  const std::vector<WhenRule>& rules;
  RecordSelector& selector;
  std::vector<RecordLayout>& chosen;
  std::string& why;
  std::vector<int> ruleLayout;                       // each rule's layout, an index in `chosen`
  std::vector<std::vector<std::string>> pieces;      // each chosen layout's values, as listed
  std::vector<const CopybookCondition*> conditions;  // those of the items at the field's place

  // Returns false so that a step can leave with its reason in one statement; each caller passes
  // the false on up to Build.
  bool Refuse(std::string sentence) {
    why = std::move(sentence);
    return false;
  }
  bool Layouts();
  bool Field(std::string_view name);
  bool Place(const RecordLayout& layout, const CopybookItem& field);
  bool Values();
  bool Entry(const std::string& entry, int layout);
  bool Condition(const CopybookCondition& condition, int layout);
  std::optional<std::string> TextOf(const ConditionValue& value, const std::string& literal) const;
  bool Add(Value value);
  bool Sorted();
};

bool RecordSelector::Builder::Layouts() {
  for (const WhenRule& rule : rules) {
    if (rule.values.empty()) return Refuse("The rule for " + rule.layout + " names no values.");
    RecordLayout layout;
    if (!FindLayout(records, rule.layout, layout, why)) return false;
    // Rules naming the same layout share one entry: layouts A, B, A give `ruleLayout` 0, 1, 0 and
    // two entries in `chosen`.
    const auto same = std::find_if(chosen.begin(), chosen.end(), [&](const RecordLayout& c) {
      return c.name == layout.name && c.record == layout.record;
    });
    // When the layout is new, this difference is the present size of `chosen`, the index it is
    // about to get. It has to be taken before the push_back, which may invalidate `same`. `pieces`
    // grows together with `chosen`, so one index serves both.
    ruleLayout.push_back(static_cast<int>(same - chosen.begin()));
    if (same == chosen.end()) {
      chosen.push_back(std::move(layout));
      pieces.emplace_back();
    }
  }
  return true;
}

// The field: the first elementary item of that name in the layouts named, in their order.
bool RecordSelector::Builder::Field(std::string_view name) {
  const CopybookItem* found = nullptr;
  const RecordLayout* in = nullptr;
  bool group = false;
  for (const RecordLayout& layout : chosen) {
    for (const CopybookItem& item : layout.book.items) {
      if (!SameName(item.name, name)) continue;
      // A group of that name does not end the search, since an elementary item may follow; the
      // flag only picks the wording of the refusal.
      if (!item.elementary()) group = true;
      if (item.elementary() && found == nullptr) found = &item;
    }
    // The first layout that has the field settles its place. Later layouts are not searched by
    // name: Place checks them by bytes and usage, so the field may have another name there.
    if (found != nullptr) {
      in = &layout;
      break;
    }
  }
  const std::string text(name);
  if (found == nullptr) {
    std::string names;
    for (const RecordLayout& layout : chosen)
      names += (names.empty() ? "" : ", ") + Shown(layout.name);
    return Refuse(group ? "Field " + text + " is a group, not an elementary item."
                        : "No field " + text + " in " + names + ".");
  }
  if (!Selectable(*found)) {
    return Refuse("Field " + found->name +
                  " is neither text nor a DISPLAY, COMP or COMP-3 number.");
  }
  const auto index = static_cast<int>(found - in->book.items.data());
  // Being in a table is asked of the field's own layout, but a table of variable length before it
  // is looked for in all chosen layouts, since one offset has to serve records of each of them.
  if (InTable(in->book.items, index) ||
      std::any_of(chosen.begin(), chosen.end(), [&](const RecordLayout& layout) {
        return AfterVariableTable(layout.book, found->offset);
      })) {
    return Refuse("Field " + found->name + " has no fixed place: it lies in or after a table.");
  }
  // The item pointer leads into `chosen`, so it holds only as long as the items of that layout
  // stay where they are.
  selector.field_ = {found->name, found->offset, found->length, found};
  for (const RecordLayout& layout : chosen) {
    if (!Place(layout, *found)) return false;
  }
  return true;
}

// Each layout named holds an elementary item of the field's usage at the field's bytes; the
// conditions of every such item are the field's too.
bool RecordSelector::Builder::Place(const RecordLayout& layout, const CopybookItem& field) {
  // Counted from 1 for the reader: offset 4 and length 3 are shown as bytes 5-7.
  const std::string bytes = "bytes " + std::to_string(field.offset + 1) + "-" +
                            std::to_string(field.offset + field.length);
  if (field.offset + field.length > layout.book.longestLength) {
    return Refuse("Field " + field.name + " lies past the end of " + Shown(layout.name) + ".");
  }
  bool placed = false;
  // The loop does not stop at the first match: several items can lie on the same bytes, and the
  // condition names of each are to be usable in the rules.
  for (std::size_t i = 0; i < layout.book.items.size(); ++i) {
    const CopybookItem& item = layout.book.items[i];
    if (!item.elementary() || item.offset != field.offset || item.length != field.length ||
        item.usage != field.usage) {
      continue;
    }
    placed = true;
    for (const CopybookCondition& condition : records.conditions[layout.record]) {
      if (condition.item == static_cast<int>(i)) conditions.push_back(&condition);
    }
  }
  if (!placed) {
    return Refuse(Shown(layout.name) + " has no field of " + field.name + "'s usage at " + bytes +
                  ".");
  }
  return true;
}

// Needs `conditions` from Field and the selector's `text_` and `page_`, which Build sets before
// the call. Ranges and byte values keep the order of the rules, and the first that fits wins.
bool RecordSelector::Builder::Values() {
  for (std::size_t r = 0; r < rules.size(); ++r) {
    for (const std::string& entry : rules[r].values) {
      if (!Entry(entry, ruleLayout[r])) return false;
    }
  }
  return Sorted();
}

// One entry of a rule's list: "*", a condition name, or a value.
bool RecordSelector::Builder::Entry(const std::string& entry, int layout) {
  // The entry is listed before it is looked at, because Condition adds its values to this last
  // piece.
  pieces[static_cast<std::size_t>(layout)].push_back(entry);
  if (entry == "*") {
    if (selector.other_ >= 0) return Refuse("* is given twice.");
    selector.other_ = layout;
    return true;
  }
  // Condition names go before plain values, so an entry that could be either is read as the
  // condition.
  for (const CopybookCondition* condition : conditions) {
    if (SameName(condition->name, entry)) return Condition(*condition, layout);
  }
  const std::string& field = selector.field_.name;
  Value value;
  value.layout = layout;
  if (selector.text_) {
    // Decide trims the field's blanks before it compares, so a value kept with trailing blanks
    // would never be found.
    value.low = TrimBlanks(entry);
    if (CodePoints(value.low) > static_cast<std::size_t>(selector.field_.length)) {
      return Refuse("Value " + entry + " is longer than " + field +
                    " and is none of its conditions.");
    }
  } else {
    const std::optional<std::string> number = ShortestNumber(entry);
    if (!number)
      return Refuse("Value " + entry + " is not a number, nor a condition of " + field + ".");
    value.low = *number;
  }
  return Add(std::move(value));
}

// A condition's value as the field's value: text decoded, a number in its shortest form, or
// (value.bytes) the bytes of a number field.
std::optional<std::string> RecordSelector::Builder::TextOf(const ConditionValue& value,
                                                           const std::string& literal) const {
  const auto length = static_cast<std::size_t>(selector.field_.length);
  const CodePage& page = selector.page_;
  std::string filled = literal;
  // An empty literal is left out, as adding it again and again would never reach the length. Raw
  // literals are measured in bytes, others in characters.
  if (value.fill && !literal.empty()) {
    filled.clear();
    while ((value.raw ? filled.size() : CodePoints(filled)) < length) filled += literal;
    // ALL 'AB' in five bytes is ABABA.
    while ((value.raw ? filled.size() : CodePoints(filled)) > length) filled.pop_back();
  }
  if (!selector.text_) {
    if (value.raw) return filled;
    // SPACE in a number field has no numeric value, so it becomes a field full of the code page's
    // blank byte, to be compared as bytes.
    if (value.fill && literal == " " && page.blank >= 0) {
      return std::string(length, static_cast<char>(page.blank));
    }
    return ShortestNumber(literal);
  }
  if (!value.raw) return TrimBlanks(filled);
  // Raw bytes for a text field are trimmed and translated just as Decide treats the record's
  // bytes, so both sides of the comparison have the same form.
  std::string_view bytes(filled);
  if (page.blank >= 0) bytes = TrimTrailing(bytes, static_cast<char>(page.blank));
  std::string text(TranslateRoom(bytes.size()), '\0');
  std::int64_t notText = 0;
  text.resize(static_cast<std::size_t>(Translate(page, bytes, text.data(), notText) - text.data()));
  return text;
}

bool RecordSelector::Builder::Condition(const CopybookCondition& condition, int layout) {
  std::string shown;
  for (const ConditionValue& value : condition.values) {
    const std::optional<std::string> low = TextOf(value, value.low);
    // A value without THRU gets an empty upper end, so that an absent `high` means only that the
    // end could not be converted.
    const std::optional<std::string> high =
        value.thru() ? TextOf(value, value.high) : std::optional<std::string>("");
    // In a number field, raw values and those that are not numbers, such as SPACE, are marked to
    // be compared with the undecoded bytes.
    const bool bytes = !selector.text_ && (value.raw || !ShortestNumber(value.low));
    if (!low || !high) {
      return Refuse("Condition " + condition.name + " has a value " + selector.field_.name +
                    " cannot hold.");
    }
    std::string text = Listed(value, value.low);
    if (value.thru()) text += " THRU " + Listed(value, value.high);
    shown += (shown.empty() ? "" : ", ") + text;
    Value one{*low, *high, value.thru(), bytes, layout};
    if (!Add(std::move(one))) return false;
  }
  // The opened values follow the name in the map: OPEN with '1' THRU '3' and '7' is listed as OPEN
  // ('1' THRU '3', '7').
  pieces[static_cast<std::size_t>(layout)].back() += " (" + shown + ")";
  return true;
}

bool RecordSelector::Builder::Add(Value value) {
  // Bytes are asked about first, so a range of bytes goes to `bytes_` with its `range` mark and
  // stays out of `ranges_`, whose ends are compared as decoded values.
  if (value.bytes) {
    selector.bytes_.push_back(std::move(value));
  } else if (value.range) {
    selector.ranges_.push_back(std::move(value));
  } else {
    selector.values_.push_back(std::move(value));
  }
  return true;
}

// The one values in order, each named once.
bool RecordSelector::Builder::Sorted() {
  std::vector<Value>& values = selector.values_;
  const bool text = selector.text_;
  // Decide and DecideNumber search `values_` by halves, so this order has to agree with theirs:
  // text by its bytes, numbers by value. Sorting also brings equal values together, so comparing
  // neighbours finds each repeat, even one within the same layout.
  std::stable_sort(values.begin(), values.end(), [&](const Value& a, const Value& b) {
    return CompareValues(text, a.low, b.low) < 0;
  });
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (CompareValues(text, values[i - 1].low, values[i].low) == 0) {
      return Refuse("Value " + (values[i].low.empty() ? std::string("(blank)") : values[i].low) +
                    " is named twice.");
    }
  }
  std::vector<Value>& bytes = selector.bytes_;
  // `bytes_` is searched from the front and stays unsorted, so each pair is compared. Ranges are
  // left out: they may overlap, and the earlier one wins.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (!bytes[i].range && !bytes[j].range && bytes[i].low == bytes[j].low) {
        return Refuse("A value of " + selector.field_.name + "'s bytes is named twice.");
      }
    }
  }
  return true;
}

bool RecordSelector::Build(const CopybookRecords& records, std::string_view field,
                           const std::vector<WhenRule>& rules, const CodePage& page,
                           NumberForms forms, RecordSelector& selector,
                           std::vector<RecordLayout>& chosen, std::string& why) {
  // The work is done on a local selector and moved out at the end, so a refusal leaves the
  // caller's selector as it was; `chosen` and `why` may have changed by then.
  RecordSelector built;
  built.page_ = page;
  chosen.clear();
  Builder builder{records, rules, built, chosen, why, {}, {}, {}};
  if (!builder.Layouts() || !builder.Field(field)) return false;
  const CopybookItem& item = *built.field_.item;
  built.text_ = item.category == Category::kText;
  built.usage_ = item.usage;
  built.scale_ = item.scale;
  built.isSigned_ = item.isSigned;
  built.signLeading_ = item.signLeading;
  built.signSeparate_ = item.signSeparate;
  built.native_ = TakesNativeForms(forms, page);
  if (!builder.Values()) return false;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    std::string line;
    for (const std::string& piece : builder.pieces[k]) line += (line.empty() ? "" : ", ") + piece;
    built.mapLines_.push_back(line + " -> " + Shown(chosen[k].name));
  }
  const auto length = static_cast<std::size_t>(built.field_.length);
  // One buffer for the translated text or the written number, sized here so that the decisions
  // need not allocate. The length is doubled because a packed byte holds up to two digits.
  built.scratch_.assign(
      std::max(TranslateRoom(length), NumberRoom(2 * built.field_.length, built.scale_)) +
          NumberRoom(kBinaryDigits, built.scale_),
      '\0');
  // The slot count is a power of two and has to stay one, since `size - 1` serves as the mask. A
  // slot of 0 is empty.
  built.slots_.assign(64, 0);
  if (length <= 8) {
    built.keys_.assign(64, 0);
  } else {
    built.longKeys_.assign(64 * length, '\0');
  }
  selector = std::move(built);
  return true;
}

int RecordSelector::Choose(std::string_view record) {
  // A selector not built chooses nothing.
  if (slots_.empty() || static_cast<std::int64_t>(record.size()) < field_.offset + field_.length) {
    return other_;
  }
  const char* bytes = record.data() + field_.offset;
  const auto length = static_cast<std::size_t>(field_.length);
  // Fields of up to 8 bytes are looked up by one 64-bit key, longer ones by their bytes. Either
  // way a new value changes the table and `scratch_`, so threads must not share a selector.
  if (length <= 8) return Cache(detail::LoadBig(bytes, length, false), bytes);
  return CacheLong(bytes);
}

int RecordSelector::Cache(std::uint64_t key, const char* bytes) {
  const std::size_t mask = slots_.size() - 1;
  // Steps on from slot to slot, back to the start after the last. Insert leaves at least half of
  // the slots empty, so the search ends.
  for (std::size_t at = Spread(key) >> 40 & mask;; at = (at + 1) & mask) {
    // The empty slot has to be tested before the key: unused keys are 0, and a field whose key is
    // 0 would otherwise match one and return -2.
    if (slots_[at] == 0) break;
    if (keys_[at] == key) return slots_[at] - 2;
  }
  const int layout = Decide(bytes);
  Insert(key, bytes, layout);
  return layout;
}

int RecordSelector::CacheLong(const char* bytes) {
  const auto length = static_cast<std::size_t>(field_.length);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = HashBytes(bytes, length) >> 40 & mask;; at = (at + 1) & mask) {
    if (slots_[at] == 0) break;
    // Different values can share a hash, so the bytes themselves decide.
    if (std::memcmp(longKeys_.data() + at * length, bytes, length) == 0) return slots_[at] - 2;
  }
  const int layout = Decide(bytes);
  Insert(0, bytes, layout);
  return layout;
}

// Keeps the layout of a value seen, the table grown to twice its slots when half are taken.
void RecordSelector::Insert(std::uint64_t key, const char* bytes, int layout) {
  const auto length = static_cast<std::size_t>(field_.length);
  const bool wide = length > 8;
  // With 64 slots, 32 values fit; the 33rd gives 66 > 64 and the table grows to 128.
  if (2 * (seen_ + 1) > slots_.size()) {
    // At 131,072 slots, with 65,536 values in them, nothing more is kept; a further value is still
    // decided correctly, but anew each time.
    if (slots_.size() >= kMostSlots) return;
    // The copy brings the field's length, which its own Insert reads. It starts a quarter full at
    // most, so these calls do not grow it again.
    RecordSelector grown = *this;
    grown.slots_.assign(2 * slots_.size(), 0);
    grown.keys_.assign(wide ? 0 : grown.slots_.size(), 0);
    grown.longKeys_.assign(wide ? grown.slots_.size() * length : 0, '\0');
    grown.seen_ = 0;
    // Each value is placed anew, because its slot depends on the mask, which is now one bit wider.
    for (std::size_t at = 0; at < slots_.size(); ++at) {
      if (slots_[at] != 0) {
        grown.Insert(wide ? 0 : keys_[at], wide ? longKeys_.data() + at * length : nullptr,
                     slots_[at] - 2);
      }
    }
    slots_ = std::move(grown.slots_);
    keys_ = std::move(grown.keys_);
    longKeys_ = std::move(grown.longKeys_);
    seen_ = grown.seen_;
  }
  const std::size_t mask = slots_.size() - 1;
  // Takes the first free slot without looking for the same value, so callers must have searched
  // for it in vain first. The mask is read after any growth.
  std::size_t at = (wide ? HashBytes(bytes, length) : Spread(key)) >> 40 & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  // Two is added so that no layout, -1, is kept as 1 and layout 0 as 2, both distinct from the
  // empty 0.
  slots_[at] = layout + 2;
  if (wide) {
    std::memcpy(longKeys_.data() + at * length, bytes, length);
  } else {
    keys_[at] = key;
  }
  ++seen_;
}

int RecordSelector::Decide(const char* bytes) {
  if (!text_) return DecideNumber(bytes);
  std::string_view field(bytes, static_cast<std::size_t>(field_.length));
  if (page_.blank >= 0) field = TrimTrailing(field, static_cast<char>(page_.blank));
  std::int64_t notText = 0;
  char* const first = scratch_.data();
  const std::string_view text(
      first, static_cast<std::size_t>(Translate(page_, field, first, notText) - first));
  // Single values go before ranges: with 'E' for one layout and 'A' THRU 'K' for another, a field
  // of E goes to the first. Among ranges, the first in the order of the rules wins.
  const auto found = std::lower_bound(values_.begin(), values_.end(), text,
                                      [](const Value& v, std::string_view t) { return v.low < t; });
  if (found != values_.end() && found->low == text) return found->layout;
  for (const Value& range : ranges_) {
    if (range.low <= text && text <= range.high) return range.layout;
  }
  return other_;
}

int RecordSelector::DecideNumber(const char* bytes) {
  const std::string_view field(bytes, static_cast<std::size_t>(field_.length));
  // The bytes are compared before decoding, since a field of blanks, for one, need not decode as a
  // number at all.
  for (const Value& value : bytes_) {
    if (value.range ? value.low <= field && field <= value.high : value.low == field) {
      return value.layout;
    }
  }
  detail::FieldDecode decode;
  decode.length = field_.length;
  decode.scale = scale_;
  decode.isSigned = isSigned_;
  switch (usage_) {
    case Usage::kDisplay:
      decode.kind = detail::FieldKind::kZoned;
      decode.zoned = {isSigned_, signLeading_, signSeparate_, page_.identityAscii};
      break;
    case Usage::kPacked:
      decode.kind =
          field_.length <= 8 ? detail::FieldKind::kPackedWord : detail::FieldKind::kPacked;
      break;
    default:
      // Only native usage with native forms in force is read low byte first; other binary fields
      // are read high byte first.
      decode.kind = usage_ == Usage::kNative && native_ ? detail::FieldKind::kLittleBinary
                                                        : detail::FieldKind::kBinary;
      break;
  }
  char* const first = scratch_.data();
  char* const end = detail::PutNumber(decode, bytes, false, page_.blank, first);
  // Bytes that give no number match no value or range, so the record goes the way of an unlisted
  // value.
  if (end == nullptr) return other_;
  const std::string_view number = ShortestDecoded(first, end);
  // Searched by CompareNumbers, the order Sorted used; by text, "10" would come before "9" and the
  // search could miss. A field written as 12.50 is 12.5 by now, as is a rule's "12.50".
  const auto found = std::lower_bound(
      values_.begin(), values_.end(), number,
      [](const Value& v, std::string_view n) { return CompareNumbers(v.low, n) < 0; });
  if (found != values_.end() && CompareNumbers(found->low, number) == 0) return found->layout;
  for (const Value& range : ranges_) {
    if (CompareNumbers(range.low, number) <= 0 && CompareNumbers(number, range.high) <= 0) {
      return range.layout;
    }
  }
  return other_;
}

std::vector<std::string> RecordSelector::MapLines() const { return mapLines_; }

}  // namespace debloker
