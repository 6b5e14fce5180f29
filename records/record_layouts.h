// SPDX-License-Identifier: Apache-2.0
// The layouts a copybook gives a file of several record types, and the choice of one for each
// record. A copybook may describe several records: several 01s, or one record whose items
// REDEFINE others (a data area redefined once for each record type). Each of them is a layout
// (a Copybook of its own, laid out as records/copybook.h says); a selector reads a field that lies
// at the same place in every layout named and gives, by its value, the layout a record is decoded
// by. Pure: text and records in, layouts and choices out, no files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "records/copybook.h"
#include "records/copybook_library.h"
#include "records/number_forms.h"

namespace debloker {

// One value of a condition name (level 88): a literal, or a range from `low` THRU `high`. Text
// literals as their text without the quotes, numeric literals as written ("-12.5"); the
// figurative constants as the text they stand for in the field (SPACE: blanks, ZERO: "0"),
// LOW-VALUE, HIGH-VALUE and NULL as the byte (0x00, 0xFF) and X'..' literals as their bytes,
// both `raw`: bytes of the field's code page, which compare as the field's own bytes do (a text
// field's translated and trimmed as its value is; a number's as they are).
struct ConditionValue {
  std::string low;
  std::string high;  // empty without THRU
  bool numeric = false;  // the literal is numeric (compared by value), else text; ZERO is both
  bool fill = false;     // a figurative constant or ALL literal: repeated to fill the field
  bool raw = false;      // bytes of the field's code page, not text
  bool thru() const { return !high.empty(); }
};

// A condition name and the elementary item it belongs to.
struct CopybookCondition {
  std::string name;  // as the copybook spells it
  int line = 0;
  int item = 0;  // an index in the record's Copybook::items
  std::vector<ConditionValue> values;
};

// Every record a copybook describes, in the copybook's order: each 01 (or 77), or the unnamed
// group of a copybook without a 01, with its condition names. records[0] is the record that
// ReadCopybook gives.
struct CopybookRecords {
  std::vector<Copybook> records;
  std::vector<std::vector<CopybookCondition>> conditions;  // by record
};

// Reads every record of the copybook; false with `error` set as ReadCopybook. A copybook that
// ReadCopybook reads gives the same records[0]; several records that redefine none before them
// are no longer refused.
bool ReadCopybookRecords(std::string_view text, CopybookLibrary& library, CopybookRecords& out,
                         CopybookError& error);

// A layout: its name, as the copybook spells it (empty for the record of a copybook without a
// 01, as Copybook::recordName), and the record it decodes.
struct RecordLayout {
  std::string name;
  Copybook book;
  int record = 0;  // its record, an index in CopybookRecords::records
};

// Every layout the records give, in the copybook's order: each record as it is (the 01 with the
// first definition of each redefined item), then, for each item that REDEFINES another, the
// record with that item in place of the one it redefines (the items before it, the redefining
// item, the items after it: Copybook::items unchanged, the flags of what is written changed, so
// that offsets and the record's length stay those of the longest definition). An item that
// REDEFINES inside an item that itself redefines another takes the outer one with it.
std::vector<RecordLayout> AllLayouts(const CopybookRecords& records);

// The layout `name` (any case) names: an 01 or a redefining item; false with `why` (one sentence
// naming the layouts there are) when none or several have that name.
bool FindLayout(const CopybookRecords& records, std::string_view name, RecordLayout& layout,
                std::string& why);

// One /WHEN=VALUES:NAME as typed: the values (or one condition name, or "*") and the layout.
struct WhenRule {
  std::vector<std::string> values;  // as typed, split at the commas
  std::string layout;
};

// The field a selector reads, as the layouts have it.
struct SelectorField {
  std::string name;  // as the copybook spells it
  std::int64_t offset = 0;
  std::int64_t length = 0;
  const CopybookItem* item = nullptr;  // in the first layout that has the name
};

// Chooses a record's layout by the value of one field. Built once from the rules; Choose is
// called for every record and does no allocation once a value has been seen.
class RecordSelector {
 public:
  // Builds the selector for `field` and `rules` over `layouts` (those the rules name, in the
  // order of their first /WHEN, go into `chosen`). Refuses, with `why` set to one sentence: a
  // field no layout named has, one that is not elementary text or DISPLAY/COMP/COMP-3 numeric,
  // one at another offset or of another length in some layout named (or past its end), a layout
  // name none of `layouts` has, a value named twice, "*" twice, a condition name that is not
  // one of the field's (in any layout named), and an empty value list; also a field in a table
  // or after one that depends on a count (it has no fixed place), a layout whose item at the
  // field's place has another usage, and a value that is not a number for a numeric field (or
  // longer than a text field) and names none of its conditions.
  //
  // Values compare as the field's value decoded: text translated by `page` with its trailing
  // blanks trimmed, bytewise; a number by its value, exactly. A condition name stands for all its
  // values; a value named on its own goes before a range that holds it, and among ranges the
  // first in the rules' order. `field().item` points into `chosen`.
  static bool Build(const CopybookRecords& records, std::string_view field,
                    const std::vector<WhenRule>& rules, const CodePage& page, NumberForms forms,
                    RecordSelector& selector, std::vector<RecordLayout>& chosen, std::string& why);

  // The index in `chosen` of the layout for `record`, or -1 when no rule takes its value (or the
  // record ends before the field).
  int Choose(std::string_view record);

  const SelectorField& field() const { return field_; }
  // The map as the settings report lists it: one line a layout, "VALUES -> NAME" with the values
  // as typed (condition names with their values after them).
  std::vector<std::string> MapLines() const;

 private:
  // A value and the layout it gives: text as decoded (UTF-8, trailing blanks trimmed), a number
  // in its shortest form ("-1.5", "0"), or a number field's own bytes.
  struct Value {
    std::string low;
    std::string high;  // a range: low THRU high; empty for one value
    bool range = false;
    bool bytes = false;  // a number field's bytes (LOW-VALUE, HIGH-VALUE, SPACE, X'..')
    int layout = 0;
  };
  struct Builder;
  friend struct Builder;

  int Decide(const char* bytes);
  int DecideNumber(const char* bytes);
  int Cache(std::uint64_t key, const char* bytes);
  int CacheLong(const char* bytes);
  void Insert(std::uint64_t key, const char* bytes, int layout);

  SelectorField field_;
  bool text_ = true;
  Usage usage_ = Usage::kDisplay;
  int scale_ = 0;
  bool isSigned_ = false;
  bool signLeading_ = false;
  bool signSeparate_ = false;
  bool native_ = false;  // COMP-5 in the machine's order
  CodePage page_;
  std::vector<Value> values_;  // one values, sorted by `low`
  std::vector<Value> ranges_;  // in rule order: the first that holds a value takes it
  std::vector<Value> bytes_;   // a number field's bytes, looked at before it is decoded
  int other_ = -1;             // the layout of "*", else -1
  std::vector<std::string> mapLines_;
  std::vector<char> scratch_;  // a value decoded
  // The values seen: open addressing by the field's bytes (as an integer when they are 8 or
  // fewer), each slot the layout + 2 (0: empty); longer fields keep their bytes in `longKeys_`.
  std::vector<std::uint64_t> keys_;
  std::vector<char> longKeys_;
  std::vector<std::int32_t> slots_;
  std::size_t seen_ = 0;
};

}  // namespace debloker
