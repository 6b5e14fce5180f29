// The first step of reading a copybook: its lines as the cards they were, and out of them the
// text of the entries. A copybook is in fixed format (a sequence number in columns 1-6, an
// indicator in column 7, the entries in columns 8-72, anything in 73-80) or in free format (the
// entries on the whole line); the text itself tells which. Comments go, continued words and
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

// The text of the entries of the copybook `text` (a byte order mark at its start, a CR before
// each LF and tabs to the next column of 8k+1 taken as a card image has them). Fixed format drops
// the sequence and identification areas, comment and debugging lines (indicator * / D d) and
// blank lines, and joins a line continued by '-' to the one before; both formats drop *> comments
// outside literals. Refuses a continuation with no line before it, and tabs that make the text
// longer than 8 MiB.
Source ReadSource(std::string_view text);

}  // namespace debloker::detail::copybook
