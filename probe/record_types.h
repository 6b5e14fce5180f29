// SPDX-License-Identifier: Apache-2.0
// The map of a file of several record types, for /INFO: which field tells the types apart and
// which of the copybook's layouts each of its values takes. Every record read is decoded once
// under every layout (a field writer each); the counts of invalid values are summed by the
// value each candidate field holds, so that the field and the layouts are chosen after one pass.
// Pure: layouts and records in, a map out; its lines are copybook_report.h's.
//
// A type field is an elementary field at the same offset and length in every layout (named in
// one of them, so that /SELECT= can name it), text or DISPLAY, COMP or COMP-3 numeric, of at
// most 8 bytes, before any table whose count is in the record, with few values in the file: 2 to
// 64, the 8 commonest holding at least 90 % of the records. Of those that qualify, the earliest
// whose values take two layouts or more is the type field.
//
// The values are the field's decoded text (trailing blanks dropped, numbers as the conversion
// writes them); a record whose field holds none (an invalid or empty value, or a record that
// ends before it) is of the value "other". The records of a value take the layout under which
// they have the fewest invalid values; of equal ones the layout the most of them fill (for
// variable records: whose length lies within the layout's), then the one under which they have
// the fewest doubtful values (empty values, text bytes that are control characters: a layout's
// text over another type's binary bytes or NUL filler), then the one with the most numeric
// fields whose bytes can be wrong (zoned and packed: they tell more of the bytes; a binary
// number reads any bytes), then the first in the copybook's order. A layout that is
// a record as it is, whose redefined items are text, is taken only when no other fits: it reads
// any bytes without an invalid value. A layout fits a value when at least half of its records
// decode under it without an invalid value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "probe/probe_records.h"
#include "records/field_writer.h"
#include "records/record_layouts.h"

namespace debloker {

// What a layout is, for the report.
struct LayoutSummary {
  std::int64_t shortest = 0;
  std::int64_t longest = 0;
  std::int64_t fields = 0;   // elementary items written (an item of a table once)
  std::int64_t numbers = 0;  // numeric items written, each occurrence of a table
  std::int64_t checked = 0;  // of them, the zoned and packed ones, whose bytes can be invalid
  // A record as it is whose redefined items are text: its data areas read as text.
  bool asText = false;
};

// How the records of one value (or all the records) fare under a layout.
struct LayoutFit {
  std::int64_t invalid = 0;  // invalid values, those past the record's end among them
  std::int64_t clean = 0;    // records without an invalid value
  std::int64_t filled = 0;   // records whose length is the layout's (FB: all)
  std::int64_t doubtful = 0;  // empty values and text bytes that are control characters
};

// One value of the type field and the layout its records take.
struct TypeValue {
  std::string text;    // as decoded; empty for blanks
  bool other = false;  // the records whose field holds no value
  std::int64_t records = 0;
  int layout = -1;     // the layout taken: an index in the layouts
  std::int64_t invalid = 0;  // the invalid values of its records under it
  bool fits = false;   // a layout fits; else the one taken is the least bad
};

struct RecordTypeMap {
  std::int64_t records = 0;  // the records decoded
  std::int64_t fitting = 0;  // those whose length is a layout's (FB: all)
  std::vector<LayoutSummary> layouts;
  // The type field, when one was found: its name (as the layout it is named in spells it), its
  // place, the record of the copybook and the item it is there, and the fields that qualified.
  bool found = false;
  std::string field;
  std::int64_t offset = 0;
  std::int64_t length = 0;
  int record = -1;  // an index in CopybookRecords::records
  int item = -1;    // in that record's items
  int qualified = 0;
  std::vector<TypeValue> values;  // commonest first; of equal counts in the values' order
  // The layout all the records fare best under, and their invalid values under it.
  int single = -1;
  LayoutFit singleFit;
  // The first record and the layout it takes (its value's, else the single one).
  std::string firstRecord;
  int firstLayout = -1;
};

// The map of the records `visit` gives (each call of `records` visits them all, in the same
// order, once) over `layouts` (AllLayouts of `copybook`), their values decoded by `rule` (its
// code page and number forms; the format is the writer's CSV). `fixed`: the records are FB, all
// of one length, so none fills a layout better than another.
RecordTypeMap MapRecordTypes(const CopybookRecords& copybook,
                             const std::vector<RecordLayout>& layouts, const FieldRule& rule,
                             bool fixed, const std::function<void(const RecordVisitor&)>& records);

// The switches that convert the file by the map, as a shell takes them: " /SELECT=FIELD" and a
// /WHEN= for each layout its values take, in the copybook's order, the values commonest first;
// without a type field " /LAYOUT=" of the single layout. A value that cannot be typed as it is
// (blanks, a comma, a control character, a condition's name) is named by a condition of the field
// that holds it and no value another layout takes; else by "*", which the records that hold no
// value take first; else it is left out.
struct SelectCommand {
  std::string words;
  std::vector<std::string> conditions;        // the condition names in the words
  std::vector<const TypeValue*> byStar;       // values that "*" gives (of the map's)
  std::vector<const TypeValue*> leftOut;      // values that no word gives
};
SelectCommand MakeSelectCommand(const RecordTypeMap& map, const CopybookRecords& copybook,
                                const std::vector<RecordLayout>& layouts);

// The word as a shell takes it: as it is when it holds only letters, digits and _-./,:=+@%^,
// else in single quotes (a quote in it as '\'').
std::string ShellWord(std::string_view word);

// Whether the field holds `text` (the value as decoded) by one of the condition's values: text
// compared with its trailing blanks dropped, numbers by value, THRU as a range.
bool ConditionHolds(const CopybookCondition& condition, const CopybookItem& item,
                    std::string_view text);

}  // namespace debloker
