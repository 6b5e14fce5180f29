// SPDX-License-Identifier: Apache-2.0
#include "probe/record_types.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/text.h"
#include "probe/copybook_report.h"

namespace debloker {
namespace {

// A type field holds no more bytes than these, and no more values than kMostValues, the
// kCommonValues commonest of them in at least kCoverPerCent of the records.
constexpr std::int64_t kLongestField = 8;
constexpr std::size_t kMostValues = 64;
constexpr std::size_t kCommonValues = 8;
constexpr std::int64_t kCoverPerCent = 90;
// The byte patterns a candidate's values are counted by before it is given up: more than a type
// field's values can come to (a number's signs, say, give one value several patterns).
constexpr std::size_t kMostPatterns = 1024;

const CopybookItem& ItemOf(const Copybook& book, int index) {
  return book.items[static_cast<std::size_t>(index)];
}

// Written in the layout: neither it nor a group it is in is a REDEFINES the layout leaves out.
bool Written(const Copybook& book, int index) {
  for (int i = index; i >= 0; i = ItemOf(book, i).parent) {
    if (ItemOf(book, i).redefines) return false;
  }
  return true;
}

// The occurrences an item has in the longest record: the tables it is in multiplied.
std::int64_t Occurrences(const Copybook& book, int index) {
  std::int64_t count = 1;
  for (int i = index; i >= 0; i = ItemOf(book, i).parent) {
    count = std::min<std::int64_t>(count * ItemOf(book, i).occursMax, INT64_MAX / 65536);
  }
  return count;
}

// The first byte a table whose count is in the record may move: the items after it lie elsewhere
// in a shorter record.
std::int64_t FirstMovingByte(const Copybook& book) {
  std::int64_t first = book.longestLength;
  for (const CopybookItem& item : book.items) {
    if (item.dependingOn >= 0) first = std::min(first, item.offset);
  }
  return first;
}

// Whether its items (the item itself when elementary) are all text.
bool AllText(const Copybook& book, int index) {
  const CopybookItem& item = ItemOf(book, index);
  if (item.elementary()) return item.category == Category::kText;
  return std::all_of(item.children.begin(), item.children.end(),
                     [&](int child) { return AllText(book, child); });
}

// The items of a record that others REDEFINE: each is the sibling before its redefining items.
std::vector<int> RedefinedItems(const Copybook& book) {
  std::vector<int> redefined;
  for (std::size_t i = 0; i < book.items.size(); ++i) {
    const CopybookItem& item = book.items[i];
    if (!item.redefines || item.parent < 0) continue;
    const std::vector<int>& siblings = ItemOf(book, item.parent).children;
    const auto at = std::find(siblings.begin(), siblings.end(), static_cast<int>(i));
    for (auto before = at; before != siblings.begin();) {
      --before;
      if (!ItemOf(book, *before).redefines) {
        if (std::find(redefined.begin(), redefined.end(), *before) == redefined.end()) {
          redefined.push_back(*before);
        }
        break;
      }
    }
  }
  return redefined;
}

// Whether the layout reads the data as text: the record as it is, whose items that others
// REDEFINE are text; or a record whose one field is text.
bool ReadsAsText(const CopybookRecords& copybook, const std::vector<RecordLayout>& layouts,
                 std::size_t k, const LayoutSummary& summary) {
  const Copybook& book = layouts[k].book;
  if (summary.fields == 1 && summary.numbers == 0) return true;
  const bool asItIs = k == 0 || layouts[k - 1].record != layouts[k].record;
  const auto record = static_cast<std::size_t>(layouts[k].record);
  if (!asItIs || record >= copybook.records.size()) return false;
  const std::vector<int> redefined = RedefinedItems(copybook.records[record]);
  return !redefined.empty() && std::all_of(redefined.begin(), redefined.end(),
                                           [&](int item) { return AllText(book, item); });
}

LayoutSummary Summarize(const CopybookRecords& copybook, const std::vector<RecordLayout>& layouts,
                        std::size_t k) {
  const Copybook& book = layouts[k].book;
  LayoutSummary summary;
  summary.shortest = book.shortestLength;
  summary.longest = book.longestLength;
  for (std::size_t i = 0; i < book.items.size(); ++i) {
    const CopybookItem& item = book.items[i];
    if (!item.elementary() || item.filler || !Written(book, static_cast<int>(i))) continue;
    bool underFiller = false;
    for (int p = item.parent; p >= 0; p = ItemOf(book, p).parent) underFiller |= ItemOf(book, p).filler;
    if (underFiller) continue;
    ++summary.fields;
    if (item.category != Category::kNumber) continue;
    const std::int64_t occurrences = Occurrences(book, static_cast<int>(i));
    summary.numbers += occurrences;
    if (item.usage == Usage::kDisplay || item.usage == Usage::kPacked) {
      summary.checked += occurrences;
    }
  }
  summary.asText = ReadsAsText(copybook, layouts, k, summary);
  return summary;
}

// The counts of a set of records under every layout.
struct ValueTally {
  std::int64_t records = 0;
  std::vector<LayoutFit> fits;
};

// A field that may be the type field, and its values' tallies by their bytes.
struct Candidate {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::string name;
  int layout = 0;  // the layout that names it, whose item decodes it
  int item = 0;
  std::unordered_map<std::uint64_t, ValueTally> patterns;
  ValueTally other;  // records that end before it
  bool dropped = false;
};

// A field a selector reads: elementary text, or DISPLAY, COMP or COMP-3 numeric, of a few bytes,
// in no table, before any byte a table's count moves.
bool SelectorKind(const Copybook& book, int index) {
  const CopybookItem& item = ItemOf(book, index);
  if (!item.elementary() || item.length < 1 || item.length > kLongestField) return false;
  if (Occurrences(book, index) != 1 || item.offset + item.length > FirstMovingByte(book)) {
    return false;
  }
  if (item.category == Category::kText) return item.usage == Usage::kDisplay;
  return item.category == Category::kNumber &&
         (item.usage == Usage::kDisplay || item.usage == Usage::kBinary ||
          item.usage == Usage::kPacked);
}

// The written items of a layout that a selector reads at `offset` for `length` bytes.
bool HasFieldAt(const Copybook& book, std::int64_t offset, std::int64_t length) {
  for (std::size_t i = 1; i < book.items.size(); ++i) {
    const CopybookItem& item = book.items[i];
    if (item.offset == offset && item.length == length && SelectorKind(book, static_cast<int>(i)) &&
        Written(book, static_cast<int>(i))) {
      return true;
    }
  }
  return false;
}

// No layout has an item of that name at another place, so /SELECT= names this one alone.
bool NamesOnePlace(const std::vector<RecordLayout>& layouts, const std::string& name,
                   std::int64_t offset, std::int64_t length) {
  const std::string upper = UpperCase(name);
  for (const RecordLayout& layout : layouts) {
    for (const CopybookItem& item : layout.book.items) {
      if (UpperCase(item.name) == upper && (item.offset != offset || item.length != length)) {
        return false;
      }
    }
  }
  return true;
}

// The places that every layout has a selector's field at (but those that read their data as
// text: one may have no field but its data), in the order of the first such layout, each named
// by the first named item there (in the layouts' order).
std::vector<Candidate> FindCandidates(const std::vector<RecordLayout>& layouts,
                                      const std::vector<LayoutSummary>& summaries) {
  std::vector<std::size_t> holding;
  for (std::size_t k = 0; k < layouts.size(); ++k) {
    if (!summaries[k].asText) holding.push_back(k);
  }
  if (holding.empty()) {
    for (std::size_t k = 0; k < layouts.size(); ++k) holding.push_back(k);
  }
  std::vector<Candidate> candidates;
  const Copybook& first = layouts[holding.front()].book;
  for (std::size_t i = 1; i < first.items.size(); ++i) {
    const CopybookItem& item = first.items[i];
    if (!SelectorKind(first, static_cast<int>(i)) || !Written(first, static_cast<int>(i))) continue;
    const bool everywhere = std::all_of(holding.begin(), holding.end(), [&](std::size_t k) {
      return HasFieldAt(layouts[k].book, item.offset, item.length);
    });
    const bool seen = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
      return c.offset == item.offset && c.length == item.length;
    });
    if (!everywhere || seen) continue;
    Candidate candidate;
    candidate.offset = item.offset;
    candidate.length = item.length;
    for (std::size_t k = 0; k < layouts.size() && candidate.name.empty(); ++k) {
      const Copybook& book = layouts[k].book;
      for (std::size_t j = 1; j < book.items.size(); ++j) {
        const CopybookItem& named = book.items[j];
        if (named.filler || named.name.empty() || named.offset != item.offset ||
            named.length != item.length || !SelectorKind(book, static_cast<int>(j))) {
          continue;
        }
        candidate.name = named.name;
        candidate.layout = static_cast<int>(k);
        candidate.item = static_cast<int>(j);
        break;
      }
    }
    if (candidate.name.empty() ||
        !NamesOnePlace(layouts, candidate.name, candidate.offset, candidate.length)) {
      continue;
    }
    candidates.push_back(std::move(candidate));
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
  });
  return candidates;
}

// The one pass over the records: each decoded under every layout, its invalid values added to
// the tallies of all the records and of the value each candidate holds.
class Pass {
 public:
  Pass(const std::vector<RecordLayout>& layouts, const std::vector<LayoutSummary>& summaries,
       const FieldRule& rule, bool fixed, std::vector<Candidate>& candidates)
      : summaries_(summaries), fixed_(fixed), candidates_(candidates) {
    std::size_t room = 0;
    for (const RecordLayout& layout : layouts) {
      // A layout too large for a writer is never taken (its writer writes line ends alone).
      const bool laysOut = FieldWriter::LaysOut(FieldWriter::Measure(layout.book, rule));
      usable_.push_back(laysOut);
      writers_.push_back(laysOut ? std::make_unique<FieldWriter>(layout.book, rule) : nullptr);
      if (laysOut) room = std::max(room, writers_.back()->LineRoom());
    }
    line_.resize(room);
    invalid_.resize(layouts.size());
    doubtful_.resize(layouts.size());
    all_.fits.resize(layouts.size());
  }

  void Record(std::string_view record) {
    ++records_;
    if (records_ == 1) first_.assign(record);
    for (std::size_t k = 0; k < writers_.size(); ++k) {
      if (!writers_[k]) continue;
      const std::int64_t before = writers_[k]->invalidValues();
      const std::int64_t doubtful = Doubtful(*writers_[k]);
      writers_[k]->Put(record, records_, 0, line_.data());
      invalid_[k] = writers_[k]->invalidValues() - before;
      doubtful_[k] = Doubtful(*writers_[k]) - doubtful;
    }
    Add(all_, record.size());
    const auto size = static_cast<std::int64_t>(record.size());
    fitting_ += fixed_ || std::any_of(summaries_.begin(), summaries_.end(),
                                      [&](const LayoutSummary& l) {
                                        return size >= l.shortest && size <= l.longest;
                                      });
    for (Candidate& candidate : candidates_) Tally(candidate, record);
  }

  std::int64_t records() const { return records_; }
  std::int64_t fitting() const { return fitting_; }
  const ValueTally& all() const { return all_; }
  const std::vector<bool>& usable() const { return usable_; }
  const std::string& first() const { return first_; }

 private:
  // Values a layout reads that are valid but unlikely to be meant: empty ones (all LOW-VALUE,
  // a number all blanks) and text bytes that are control characters. A layout that lays its
  // text fields over another type's binary bytes or FILLER has many.
  static std::int64_t Doubtful(const FieldWriter& writer) {
    return writer.emptyValues() + writer.notTextBytes();
  }

  void Add(ValueTally& tally, std::size_t length) {
    if (tally.fits.empty()) tally.fits.resize(writers_.size());
    ++tally.records;
    for (std::size_t k = 0; k < writers_.size(); ++k) {
      LayoutFit& fit = tally.fits[k];
      fit.invalid += invalid_[k];
      fit.doubtful += doubtful_[k];
      fit.clean += invalid_[k] == 0;
      const auto size = static_cast<std::int64_t>(length);
      fit.filled += fixed_ || (size >= summaries_[k].shortest && size <= summaries_[k].longest);
    }
  }

  void Tally(Candidate& candidate, std::string_view record) {
    if (candidate.dropped) return;
    const auto at = static_cast<std::size_t>(candidate.offset);
    const auto length = static_cast<std::size_t>(candidate.length);
    if (record.size() < at + length) {
      Add(candidate.other, record.size());
      return;
    }
    std::uint64_t key = 0;
    std::memcpy(&key, record.data() + at, length);
    auto found = candidate.patterns.find(key);
    if (found == candidate.patterns.end()) {
      if (candidate.patterns.size() >= kMostPatterns) {
        candidate.dropped = true;
        candidate.patterns.clear();
        return;
      }
      found = candidate.patterns.emplace(key, ValueTally{}).first;
    }
    Add(found->second, record.size());
  }

  const std::vector<LayoutSummary>& summaries_;
  bool fixed_;
  std::vector<Candidate>& candidates_;
  std::vector<std::unique_ptr<FieldWriter>> writers_;
  std::vector<bool> usable_;
  std::vector<char> line_;
  std::vector<std::int64_t> invalid_;
  std::vector<std::int64_t> doubtful_;
  ValueTally all_;
  std::int64_t records_ = 0;
  std::int64_t fitting_ = 0;
  std::string first_;
};

void Merge(ValueTally& into, const ValueTally& from) {
  if (into.fits.empty()) into.fits.resize(from.fits.size());
  into.records += from.records;
  for (std::size_t k = 0; k < from.fits.size(); ++k) {
    into.fits[k].invalid += from.fits[k].invalid;
    into.fits[k].doubtful += from.fits[k].doubtful;
    into.fits[k].clean += from.fits[k].clean;
    into.fits[k].filled += from.fits[k].filled;
  }
}

struct Choice {
  int layout = -1;
  bool fits = false;
};

// The layout a set of records takes (see record_types.h).
Choice ChooseLayout(const ValueTally& tally, const std::vector<LayoutSummary>& summaries,
                    const std::vector<bool>& usable) {
  const auto better = [&](std::size_t a, std::size_t b) {
    const LayoutFit& fa = tally.fits[a];
    const LayoutFit& fb = tally.fits[b];
    if (fa.invalid != fb.invalid) return fa.invalid < fb.invalid;
    if (fa.filled != fb.filled) return fa.filled > fb.filled;
    if (fa.doubtful != fb.doubtful) return fa.doubtful < fb.doubtful;
    if (summaries[a].checked != summaries[b].checked) {
      return summaries[a].checked > summaries[b].checked;
    }
    return a < b;
  };
  const auto fits = [&](std::size_t k) { return 2 * tally.fits[k].clean >= tally.records; };
  // Of those that fit the layouts of the records' own fields, then those read as text; of none
  // that fits, the least bad of the former.
  const auto best = [&](auto take) {
    int chosen = -1;
    for (std::size_t k = 0; k < summaries.size(); ++k) {
      if (!usable[k] || !take(k)) continue;
      if (chosen < 0 || better(k, static_cast<std::size_t>(chosen))) chosen = static_cast<int>(k);
    }
    return chosen;
  };
  if (const int k = best([&](std::size_t l) { return !summaries[l].asText && fits(l); }); k >= 0) {
    return {k, true};
  }
  if (const int k = best([&](std::size_t l) { return summaries[l].asText && fits(l); }); k >= 0) {
    return {k, false};
  }
  if (const int k = best([&](std::size_t l) { return !summaries[l].asText; }); k >= 0) {
    return {k, false};
  }
  return {best([](std::size_t) { return true; }), false};
}

// A candidate's values: its byte patterns decoded and merged by their text, the records that
// hold none in `other`.
struct Values {
  std::map<std::string, ValueTally> byText;
  ValueTally other;
};

Values DecodeValues(const Candidate& candidate, const std::vector<RecordLayout>& layouts,
                    const FieldRule& rule) {
  Values values;
  values.other = candidate.other;
  const CopybookItem& item = ItemOf(layouts[static_cast<std::size_t>(candidate.layout)].book,
                                    candidate.item);
  const bool native = TakesNativeForms(rule.numberForms, *rule.codePage);
  for (const auto& [key, tally] : candidate.patterns) {
    char bytes[sizeof key];
    std::memcpy(bytes, &key, sizeof key);
    const FieldValue value = DecodeField(
        item, std::string_view(bytes, static_cast<std::size_t>(candidate.length)), *rule.codePage,
        native);
    Merge(value.kind == FieldValue::Kind::kValue ? values.byText[value.text] : values.other,
          tally);
  }
  return values;
}

// The values in the map's order: commonest first, of equal counts in their text's order, and
// the records of no value after those of their count.
std::vector<TypeValue> OrderValues(const Values& values, std::vector<const ValueTally*>& tallies) {
  std::vector<std::pair<TypeValue, const ValueTally*>> rows;
  for (const auto& [text, tally] : values.byText) {
    TypeValue value;
    value.text = text;
    value.records = tally.records;
    rows.emplace_back(value, &tally);
  }
  if (values.other.records > 0) {
    TypeValue value;
    value.other = true;
    value.records = values.other.records;
    rows.emplace_back(value, &values.other);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.first.records > b.first.records;
  });
  std::vector<TypeValue> ordered;
  tallies.clear();
  for (const auto& [value, tally] : rows) {
    ordered.push_back(value);
    tallies.push_back(tally);
  }
  return ordered;
}

// Few values, most records in a handful of them: 2 to kMostValues, the kCommonValues commonest
// in kCoverPerCent of the records (those that hold no value are in none).
bool Qualifies(const std::vector<TypeValue>& values, std::int64_t records) {
  std::size_t count = 0;
  std::int64_t common = 0;
  for (const TypeValue& value : values) {
    if (value.other) continue;
    if (count < kCommonValues) common += value.records;
    ++count;
  }
  return count >= 2 && count <= kMostValues && 100 * common >= kCoverPerCent * records;
}

// Whether the candidate qualifies; the first that does and whose values take two layouts or
// more becomes the map's type field.
bool TryField(const Candidate& candidate, const std::vector<RecordLayout>& layouts,
              const FieldRule& rule, const std::vector<bool>& usable, RecordTypeMap& map) {
  const Values values = DecodeValues(candidate, layouts, rule);
  std::vector<const ValueTally*> tallies;
  std::vector<TypeValue> ordered = OrderValues(values, tallies);
  if (!Qualifies(ordered, map.records)) return false;
  if (map.found) return true;
  std::vector<int> taken;
  for (std::size_t v = 0; v < ordered.size(); ++v) {
    const Choice choice = ChooseLayout(*tallies[v], map.layouts, usable);
    ordered[v].layout = choice.layout;
    ordered[v].fits = choice.fits;
    if (choice.layout >= 0) {
      ordered[v].invalid = tallies[v]->fits[static_cast<std::size_t>(choice.layout)].invalid;
    }
    if (std::find(taken.begin(), taken.end(), choice.layout) == taken.end()) {
      taken.push_back(choice.layout);
    }
  }
  if (taken.size() < 2) return true;
  map.found = true;
  map.field = candidate.name;
  map.offset = candidate.offset;
  map.length = candidate.length;
  map.values = std::move(ordered);
  map.record = layouts[static_cast<std::size_t>(candidate.layout)].record;
  map.item = candidate.item;
  return true;
}

// The layout the first record takes: its value's.
int FirstLayout(const RecordTypeMap& map, const CopybookItem& item, const FieldRule& rule) {
  const auto at = static_cast<std::size_t>(map.offset);
  const auto length = static_cast<std::size_t>(map.length);
  FieldValue value{FieldValue::Kind::kInvalid, {}};
  if (map.firstRecord.size() >= at + length) {
    value = DecodeField(item, std::string_view(map.firstRecord).substr(at, length),
                        *rule.codePage, TakesNativeForms(rule.numberForms, *rule.codePage));
  }
  for (const TypeValue& row : map.values) {
    const bool holds = value.kind == FieldValue::Kind::kValue ? !row.other && row.text == value.text
                                                              : row.other;
    if (holds) return row.layout;
  }
  return map.single;
}

}  // namespace

RecordTypeMap MapRecordTypes(const CopybookRecords& copybook,
                             const std::vector<RecordLayout>& layouts, const FieldRule& rule,
                             bool fixed, const std::function<void(const RecordVisitor&)>& records) {
  RecordTypeMap map;
  for (std::size_t k = 0; k < layouts.size(); ++k) {
    map.layouts.push_back(Summarize(copybook, layouts, k));
  }
  if (layouts.empty()) return map;
  std::vector<Candidate> candidates = FindCandidates(layouts, map.layouts);
  Pass pass(layouts, map.layouts, rule, fixed, candidates);
  records([&](std::string_view record) { pass.Record(record); });
  map.records = pass.records();
  map.fitting = pass.fitting();
  map.firstRecord = pass.first();
  const Choice single = ChooseLayout(pass.all(), map.layouts, pass.usable());
  map.single = single.layout;
  if (map.single >= 0) map.singleFit = pass.all().fits[static_cast<std::size_t>(map.single)];
  map.firstLayout = map.single;
  const Candidate* chosen = nullptr;
  for (const Candidate& candidate : candidates) {
    if (candidate.dropped) continue;
    const bool wasFound = map.found;
    if (TryField(candidate, layouts, rule, pass.usable(), map)) ++map.qualified;
    if (!wasFound && map.found) chosen = &candidate;
  }
  if (chosen != nullptr) {
    map.firstLayout = FirstLayout(
        map, ItemOf(layouts[static_cast<std::size_t>(chosen->layout)].book, chosen->item), rule);
  }
  return map;
}

namespace {

std::string WithoutTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

long double NumberOf(const std::string& text) { return std::strtold(text.c_str(), nullptr); }

// A literal as the field holds it: a figurative constant or ALL literal repeated to fill it.
std::string Filled(const ConditionValue& value, const std::string& literal, std::int64_t length) {
  if (!value.fill || literal.empty()) return WithoutTrailingBlanks(literal);
  std::string filled;
  while (static_cast<std::int64_t>(filled.size()) < length) filled += literal;
  filled.resize(static_cast<std::size_t>(length));
  return WithoutTrailingBlanks(filled);
}

// The value of one literal or range of a condition holds `text`. Bytes of the code page (a
// LOW-VALUE, an X'..' literal) are never taken to hold a value's text.
bool ValueHolds(const ConditionValue& value, const CopybookItem& item, const std::string& text) {
  if (value.raw) return false;
  if (item.category == Category::kNumber) {
    const long double held = NumberOf(text);
    if (!value.thru()) return held == NumberOf(value.low);
    return held >= NumberOf(value.low) && held <= NumberOf(value.high);
  }
  const std::string low = Filled(value, value.low, item.length);
  if (!value.thru()) return text == low;
  return text >= low && text <= Filled(value, value.high, item.length);
}

// A value's text as one item of a /WHEN= list: not empty, no comma (which parts the list), no
// control character, and not the name of one of the field's conditions (which it would be
// taken for).
bool TypedAsItIs(const TypeValue& value, const std::vector<const CopybookCondition*>& conditions) {
  if (value.other || value.text.empty() || value.text.find(',') != std::string::npos ||
      PrintableText(value.text) != value.text) {
    return false;
  }
  return std::none_of(conditions.begin(), conditions.end(), [&](const CopybookCondition* c) {
    return UpperCase(c->name) == UpperCase(value.text);
  });
}

// The conditions of the type field, in the copybook's order.
std::vector<const CopybookCondition*> FieldConditions(const RecordTypeMap& map,
                                                      const CopybookRecords& copybook) {
  std::vector<const CopybookCondition*> found;
  if (map.record < 0 || static_cast<std::size_t>(map.record) >= copybook.conditions.size()) {
    return found;
  }
  for (const CopybookCondition& condition :
       copybook.conditions[static_cast<std::size_t>(map.record)]) {
    if (condition.item == map.item) found.push_back(&condition);
  }
  return found;
}

// A condition that holds the value and no value of the file that another layout takes.
const CopybookCondition* ConditionFor(const RecordTypeMap& map, const TypeValue& value,
                                      const std::vector<const CopybookCondition*>& conditions,
                                      const CopybookItem& item) {
  for (const CopybookCondition* condition : conditions) {
    // Of a value in the code page's bytes it is not known which values it holds.
    const bool raw = std::any_of(condition->values.begin(), condition->values.end(),
                                 [](const ConditionValue& v) { return v.raw; });
    if (raw || !ConditionHolds(*condition, item, value.text)) continue;
    const bool alone = std::none_of(map.values.begin(), map.values.end(), [&](const TypeValue& v) {
      return !v.other && v.layout != value.layout && ConditionHolds(*condition, item, v.text);
    });
    if (alone) return condition;
  }
  return nullptr;
}

}  // namespace

bool ConditionHolds(const CopybookCondition& condition, const CopybookItem& item,
                    std::string_view text) {
  const std::string held =
      item.category == Category::kNumber ? std::string(text) : WithoutTrailingBlanks(text);
  return std::any_of(condition.values.begin(), condition.values.end(),
                     [&](const ConditionValue& value) { return ValueHolds(value, item, held); });
}

namespace {

// The items of the /WHEN= lists, by layout; the values no item can give stay in `untyped`.
struct WhenLists {
  std::vector<std::vector<std::string>> items;  // by layout
  std::vector<std::vector<const TypeValue*>> untyped;
};

// Each value as it is, or by a condition that holds it alone of the values another layout takes.
WhenLists ListValues(const RecordTypeMap& map, const CopybookRecords& copybook,
                     const CopybookItem* item, SelectCommand& command) {
  WhenLists lists;
  lists.items.resize(map.layouts.size());
  lists.untyped.resize(map.layouts.size());
  const std::vector<const CopybookCondition*> conditions =
      item == nullptr ? std::vector<const CopybookCondition*>{} : FieldConditions(map, copybook);
  std::vector<const CopybookCondition*> used;
  for (const TypeValue& value : map.values) {
    if (value.layout < 0 || value.other) continue;
    const auto layout = static_cast<std::size_t>(value.layout);
    if (TypedAsItIs(value, conditions)) {
      lists.items[layout].push_back(value.text);
      continue;
    }
    const CopybookCondition* condition =
        item == nullptr ? nullptr : ConditionFor(map, value, conditions, *item);
    if (condition == nullptr) {
      lists.untyped[layout].push_back(&value);
    } else if (std::find(used.begin(), used.end(), condition) == used.end()) {
      used.push_back(condition);
      lists.items[layout].push_back(condition->name);
      command.conditions.push_back(condition->name);
    }
  }
  // A value the condition holds is named by it, and not twice.
  for (const CopybookCondition* condition : used) {
    for (std::vector<std::string>& items : lists.items) {
      std::erase_if(items, [&](const std::string& text) {
        return text != condition->name && ConditionHolds(*condition, *item, text);
      });
    }
  }
  return lists;
}

}  // namespace

std::string ShellWord(std::string_view word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("_-./,:=+@%^").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

SelectCommand MakeSelectCommand(const RecordTypeMap& map, const CopybookRecords& copybook,
                                const std::vector<RecordLayout>& layouts) {
  SelectCommand command;
  if (!map.found) {
    if (map.single >= 0) {
      command.words = " " + ShellWord("/LAYOUT=" + layouts[static_cast<std::size_t>(map.single)].name);
    }
    return command;
  }
  const CopybookItem* item = nullptr;
  if (map.record >= 0 && map.item >= 0) {
    item = &copybook.records[static_cast<std::size_t>(map.record)].items[static_cast<std::size_t>(map.item)];
  }
  WhenLists lists = ListValues(map, copybook, item, command);
  // "*" takes the records of no value, else the commonest values that no item gives.
  int star = -1;
  for (const TypeValue& value : map.values) {
    if (value.other) star = value.layout;
  }
  for (const TypeValue& value : map.values) {
    const auto layout = static_cast<std::size_t>(std::max(value.layout, 0));
    const bool untyped = std::find(lists.untyped[layout].begin(), lists.untyped[layout].end(),
                                   &value) != lists.untyped[layout].end();
    if (!untyped) continue;
    if (star < 0) star = value.layout;
    if (star == value.layout) {
      command.byStar.push_back(&value);
    } else {
      command.leftOut.push_back(&value);
    }
  }
  if (star >= 0) lists.items[static_cast<std::size_t>(star)].emplace_back("*");
  command.words = " /SELECT=" + ShellWord(map.field);
  for (std::size_t k = 0; k < layouts.size(); ++k) {
    if (lists.items[k].empty()) continue;
    std::string word = "/WHEN=";
    for (std::size_t i = 0; i < lists.items[k].size(); ++i) {
      word += (i == 0 ? "" : ",") + lists.items[k][i];
    }
    command.words += " " + ShellWord(word + ":" + layouts[k].name);
  }
  return command;
}

}  // namespace debloker
