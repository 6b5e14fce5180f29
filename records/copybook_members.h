// SPDX-License-Identifier: Apache-2.0
// The step between the cards (records/copybook_cards.h) and the words: every COPY statement
// gives way to its member's text, the member's own cards read by its own format (fixed or free,
// judged for each file), its REPLACING phrase applied; then the REPLACE statements are applied to
// the text after them. The text that comes out holds neither statement.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/copybook_cards.h"
#include "records/copybook_library.h"

namespace debloker::detail::copybook {

// All members read for one copybook together, each COPY of a member counted again: a copybook is
// some kilobytes, and this bounds what a COPY that names the wrong file can cost.
constexpr std::size_t kMostMemberBytes = 2 * 1024 * 1024;
// COPY statements nested deeper than this are refused; a member that copies itself is refused
// by name before that.
constexpr int kDeepestCopy = 32;
// The text with its members and replacements; past this much, it is no copybook.
constexpr std::size_t kLargestCopiedText = 8 * 1024 * 1024;

// Where a line of the copied text comes from.
struct LineOrigin {
  std::string file;  // the member's file as the library names it; empty for the copybook itself
  int line = 0;      // its line in that file (1 for the first)
};

class MemberExpander {
 public:
  explicit MemberExpander(CopybookLibrary& library) : library_(library) {}

  // The text of `copybook` with its COPY and REPLACE statements carried out. The copybook's own
  // characters keep their lines; a member's lines are numbered after the copybook's last line
  // and the members before it, so that every refusal's line can be traced back by Origin. A text
  // with neither statement comes back as it is. Refuses a statement it cannot read, a member the
  // library cannot give, one that copies itself, nesting deeper than kDeepestCopy, members of more
  // than kMostMemberBytes and a text longer than kLargestCopiedText.
  Source Expand(Source copybook);

  // The file and line of a line number of the text Expand gave (or of a refusal it made).
  LineOrigin Origin(int line) const;

 private:
  struct MemberLines {
    int first;  // the number of the member's line 1
    int last;
    std::string file;
  };
  struct Open {
    std::string identity;
    std::string file;
  };

  Source CopyMembers(const Source& source, int depth);
  Source ReadMember(const CopybookMemberName& name, const std::string& lead, int line, int depth);

  CopybookLibrary& library_;
  std::vector<MemberLines> members_;
  std::vector<Open> open_;  // the copybook and the members being copied, outermost first
  int copybookLast_ = 1;
  int nextLine_ = 2;
  std::size_t memberBytes_ = 0;
};

}  // namespace debloker::detail::copybook
