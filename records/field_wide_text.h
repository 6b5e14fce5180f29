// SPDX-License-Identifier: Apache-2.0
// The text cells of the field writer (records/field_writer.h) that are not one byte a character:
// national text (UTF-16 big-endian), DBCS text (EBCDIC double-byte characters with no SO and SI
// of their own) and the text fields of a mixed EBCDIC page (single-byte text with SO ... SI
// around double-byte characters). Each writer has its own converters, as iconv's are not shared
// between threads; the vector loops leave these cells to the writer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/code_page.h"
#include "platform/wide_text.h"
#include "records/copybook.h"
#include "records/field_steps.h"

namespace debloker::detail {

// Whether the writer's values of `kind` are written by WideText.
constexpr bool IsWideText(FieldKind kind) {
  return kind == FieldKind::kNational || kind == FieldKind::kDbcs || kind == FieldKind::kMixedText;
}

// The kind of a text item of `usage` in the code page: national or DBCS by its usage, mixed text
// in a mixed page, else kText.
FieldKind TextKindOf(Usage usage, const CodePage& page);

class WideText {
 public:
  // The converters of `page` when it is a mixed one, and of the DBCS page `dbcsPage` (an iconv
  // name); with none named DBCS text is converted in `page` when it is mixed, else it is never
  // valid.
  WideText(const CodePage& page, const std::string& dbcsPage);
  // A copy converts the same pages through converters of its own, for another thread.
  WideText(const WideText& other);
  WideText& operator=(const WideText& other);
  WideText(WideText&&) = default;
  WideText& operator=(WideText&&) = default;
  ~WideText() = default;

  // The cell of a value of `kind` (IsWideText), all its bytes in `bytes`: trailing blanks removed
  // when `trim` (the pairs 0x0020 of national text, 0x4040 of DBCS text, the blanks of mixed
  // text as it converts), converted into UTF-8 at `out` and quoted (CSV) or put in quotes and
  // escaped (JSON) as a text cell is. The room at `out` is that of a text cell of the same
  // length. Returns the end of what was written; nullptr when a character does not convert, a
  // surrogate of national text is not paired, or DBCS text has no page to convert in.
  char* Put(FieldKind kind, bool json, bool trim, std::string_view bytes, char* out);

 private:
  void Open();

  std::string mixedPage_;  // the iconv names of the mixed page and the DBCS page, or empty
  std::string dbcsPage_;
  std::unique_ptr<ShiftedText> mixed_;  // the mixed page's text fields
  std::unique_ptr<ShiftedText> dbcs_;   // DBCS fields
};

}  // namespace debloker::detail
