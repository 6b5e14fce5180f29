// SPDX-License-Identifier: Apache-2.0
#include "settings/double_byte_settings.h"

#include "platform/code_page.h"
#include "platform/wide_text.h"
#include "records/copybook.h"
#include "settings/copybook_settings.h"
#include "settings/show_help.h"

namespace debloker {
namespace {

// Every refusal below goes through here. Being noreturn, it lets the callers go on without a
// return, so ShowHelpAfter must not come back.
[[noreturn]] void FailWith(const RunSettings& settings, Console& console, FileTable& files,
                           const std::string& line) {
  ShowHelpAfter(console, files, line, settings.helpShowsFurtherSwitches);
}

// The first DBCS field the conversion writes (not FILLER, not REDEFINES, nor under one), or
// nullptr.
const CopybookItem* WrittenDbcsField(const Copybook& book) {
  // Goes through the items in copybook order and returns a pointer into book.items, good only
  // while that vector is unchanged.
  for (const CopybookItem& item : book.items) {
    if (!item.elementary() || item.usage != Usage::kDbcs) continue;
    bool written = true;
    // Climbs from the field through its parents. One FILLER or REDEFINES on the way rules the
    // field out: a DBCS field in a group that redefines another is dropped at the second step, and
    // the search goes on with the next item.
    for (const CopybookItem* at = &item; written; ) {
      if (at->filler || at->redefines) written = false;
      // A negative parent ends the climb at the top; an index past the items ends it too, which
      // keeps the subscript below in range.
      if (at->parent < 0 || static_cast<std::size_t>(at->parent) >= book.items.size()) break;
      at = &book.items[static_cast<std::size_t>(at->parent)];
    }
    if (written) return &item;
  }
  return nullptr;
}

}  // namespace

// The code page and the copybook must be in the settings before this call, as both decide what is
// refused.
void TakeDoubleByteText(RunSettings& settings, Console& console, FileTable& files,
                        const std::optional<std::string>& word) {
  const bool fields = DecodesFields(settings);
  if (settings.codePage.mixed && !fields && !IsSet(settings.info)) {
    FailWith(settings, console, files,
             "Code page " + settings.codePageName +
                 " mixes in double-byte text: give it with /COPYBOOK=.");
  }
  if (word) {
    if (word->empty()) {
      FailWith(settings, console, files, "A DBCS code page needs a name: /DBCS=939, say.");
    }
    // Unlike the check of a mixed page above, this one holds for an /INFO run too.
    if (!fields) {
      FailWith(settings, console, files, "/DBCS= is for DBCS fields: give it with /COPYBOOK=.");
    }
    // The name as CodePageName gives it, not as typed, is both checked and stored. When the check
    // fails, the text in `why` is the line shown.
    const std::string name = CodePageName(*word);
    std::string why;
    if (!IsDoubleBytePage(name, why)) FailWith(settings, console, files, why);
    settings.dbcsPageName = name;
    // With a page named there is no need to search the copybook for DBCS fields.
    return;
  }
  // The probe shows DBCS fields without a page as such and converts nothing.
  if (!fields || settings.codePage.mixed || IsSet(settings.info)) return;
  if (const CopybookItem* field = WrittenDbcsField(settings.copybook)) {
    FailWith(settings, console, files,
             "Copybook field " + field->name + " is DBCS text: name its code page, /DBCS=939 say.");
  }
}

void ReportDoubleByteText(const RunSettings& settings, Console& console) {
  // The name is stored only once /DBCS= has passed its checks, so a run without the switch gets no
  // line.
  if (settings.dbcsPageName.empty()) return;
  console.PrintFormatted("DBCS code page:        & to UTF-8", {settings.dbcsPageName});
}

}  // namespace debloker
