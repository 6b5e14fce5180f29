// SPDX-License-Identifier: Apache-2.0
// ReadCopybook over arbitrary text. A refusal is the reader's normal answer and must name a line
// of the text and a sentence; a layout it gives must hold together: every item inside the longest
// record, parents before their children and knowing them, counters before their tables, the
// shortest record no longer than the longest. Every member a COPY statement names is the text
// itself, so COPY, REPLACING and REPLACE are driven too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "records/copybook.h"

using debloker::fuzz::Require;

namespace {

class SelfLibrary : public debloker::CopybookLibrary {
 public:
  explicit SelfLibrary(std::string_view text) : text_(text) {}
  bool ReadMember(const debloker::CopybookMemberName& name, std::size_t room,
                  debloker::CopybookMemberFile& member, std::string& why) override {
    if (text_.size() > room) {
      why = "too large.";
      return false;
    }
    member.file = member.identity = name.text;
    member.text = std::string(text_);
    return true;
  }

 private:
  std::string_view text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  debloker::Copybook book;
  debloker::CopybookError error;
  SelfLibrary library(text);
  if (!debloker::ReadCopybook(text, library, book, error)) {
    Require(error.line >= 1, "a refusal names a line from 1 up");
    Require(!error.message.empty() && error.message.back() == '.', "a refusal is a sentence");
    return 0;
  }
  Require(!book.items.empty(), "a layout has its record");
  Require(book.items[0].parent == -1 && book.items[0].offset == 0, "the record starts the layout");
  Require(book.items[0].length == book.longestLength, "the record is the longest length");
  Require(0 <= book.shortestLength && book.shortestLength <= book.longestLength,
          "shortest <= longest");
  Require(0 <= book.fieldCount && book.fieldCount <= static_cast<int>(book.items.size()),
          "fields are items");
  for (std::size_t i = 0; i < book.items.size(); ++i) {
    const debloker::CopybookItem& item = book.items[i];
    Require(item.length >= 0 && item.offset >= 0, "places and sizes are not negative");
    Require(item.occursMin >= 0 && item.occursMin <= item.occursMax && item.occursMax >= 1,
            "occurrences in order");
    Require(item.offset + item.length * item.occursMax <= book.longestLength,
            "an item lies within the longest record");
    if (i > 0) {
      Require(item.parent >= 0 && item.parent < static_cast<int>(i), "parents before children");
      const debloker::CopybookItem& parent = book.items[item.parent];
      bool known = false;
      for (const int child : parent.children) known = known || child == static_cast<int>(i);
      Require(known, "a parent knows its child");
      Require(item.offset >= parent.offset &&
                  item.offset + item.length * item.occursMax <= parent.offset + parent.length,
              "an item lies within its group");
    }
    if (item.dependingOn >= 0) {
      Require(item.dependingOn < static_cast<int>(i), "a counter comes before its table");
      Require(book.items[item.dependingOn].elementary(), "a counter is elementary");
    }
    if (item.elementary()) {
      Require(item.length > 0, "an elementary item has bytes");
    }
  }
  return 0;
}
