// SPDX-License-Identifier: Apache-2.0
// The probe's report on a file and its copybook (/INFO /COPYBOOK=): the layout the copybook
// describes, field by field, the first record of the file decoded by it with each field's bytes,
// and how the file's records fit the layout, so that a user sees at once whether the copybook and
// the file belong together. Pure: the layout, the probe's result and the file's first bytes in,
// lines out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "probe/probe.h"
#include "probe/record_types.h"
#include "records/copybook.h"
#include "records/number_forms.h"

namespace debloker {

// The report lines, without line ends, for the file whose first bytes are `head` (as many as the
// probe keeps), read in the layout `result` found (or, when it found none, as records of the
// copybook's length), its text in `page`, its COMP-5, COMP-1 and COMP-2 in `forms`. A text
// value shows its bytes below 0x20 and 0x7F in hex (<00>), never raw; an empty value (all
// LOW-VALUE, or a number other than binary all blanks) is "(empty)".
std::vector<std::string> CopybookReport(const Copybook& book, const CodePage& page,
                                        const ProbeResult& result, std::string_view head,
                                        NumberForms forms = NumberForms::kByPage);

// The report for a copybook of several layouts (AllLayouts), whose records `map` has decoded:
// a line a layout (its name, length and fields, and whether it reads its data as text), the
// first record field by field as the layout it takes, how the records fit the layouts' lengths,
// and the type field with a row a value (its records, the layout they take and their invalid
// values under it), or a line that says there is none and the best single layout.
// `sampledBytes`: the records decoded are those of the file's first bytes, so many (0: all).
std::vector<std::string> LayoutsReport(const std::vector<RecordLayout>& layouts,
                                       const RecordTypeMap& map, const SelectCommand& command,
                                       const CodePage& page, const ProbeResult& result,
                                       std::int64_t sampledBytes,
                                       NumberForms forms = NumberForms::kByPage);

// An elementary item's value as the conversion writes it: its text (a text item's control
// characters as they are, its trailing blanks dropped), or what it holds instead.
struct FieldValue {
  enum class Kind { kValue, kEmpty, kInvalid, kDbcs };  // kDbcs: DBCS text of no mixed page
  Kind kind = Kind::kValue;
  std::string text;
};
FieldValue DecodeField(const CopybookItem& item, std::string_view bytes, const CodePage& page,
                       bool native);

// The UTF-8 text with each control character (U+0000 to U+001F, U+007F to U+009F) shown as
// <XX>, its code in hex, so that no control byte reaches the screen raw, nor a C1 control that a
// terminal would act on.
std::string PrintableText(const std::string& text);

// The record the report decodes: the first of `head` in the layout found (FB and the files the
// probe found no layout in: the copybook's longest record from the start; a spanned record only
// as far as `head` holds it). Empty when there is none.
std::string FirstRecord(const Copybook& book, const ProbeResult& result, std::string_view head);

}  // namespace debloker
