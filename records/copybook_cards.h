// SPDX-License-Identifier: Apache-2.0
// The first step of reading a copybook: its lines as the cards they were, and out of them the
// text of the entries. A copybook is in fixed format (a sequence area in columns 1-6, an
// indicator in column 7, the entries in columns 8-72, anything from column 73) or in free format
// (the entries on the whole line); the text itself tells which. Comments go, continued words and
// literals are joined, and each character keeps the line it came from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace debloker::detail::copybook {

// The text of the entries, with the line each character came from.
struct Source {
  std::string text;        // every line's part ends with '\n', so a line end separates words
  std::vector<int> lines;  // lines[i]: the copybook line of text[i]
  int lastLine = 1;        // the copybook's last line (1 for an empty one), where its end lies
};

// The text of the entries of the copybook `text` (a byte order mark at its start, DOS
// end-of-file bytes 0x1A at its end, a CR before each LF and tabs to the next column of 8k+1
// taken as a card image has them).
//
// The copybook is in free format from its start when a line before its first directive begins
// a *> comment or a level number (one not followed by a number) in columns 1-6, or has text past
// column 80 and no * or / in column 7; otherwise in fixed format. A directive >>SOURCE [FORMAT]
// [IS] FIXED or FREE, in any case, sets the format of the lines after it.
//
// Fixed format reads every line by its columns, whatever columns 1-6 hold and however long the
// line is: it drops comment and debugging lines (indicator * / D d) and blank lines, takes
// columns 8-72 (7-72 when a level number starts in column 7) and joins a line continued by '-'
// to the one before. Both formats drop *> comments outside literals. Refuses another character
// in column 7, a continuation with no line before it, another directive than >>SOURCE, and tabs
// that make the text longer than 8 MiB.
Source ReadSource(std::string_view text);

}  // namespace debloker::detail::copybook
