#include "records/copybook_cards.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/copybook_characters.h"
#include "records/copybook_refusal.h"

namespace debloker::detail::copybook {
namespace {

// A copybook's lines in one buffer, each a view of it: a copybook of many short lines costs four
// bytes a line beside its text, not a string each.
class CardLines {
 public:
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(start, ends_[index] - start);
  }
  std::size_t textSize() const { return text_.size(); }
  std::size_t lineSize() const { return text_.size() - (ends_.empty() ? 0 : ends_.back()); }
  void Push(char c) { text_.push_back(c); }
  // Ends the line being built, less a CR before its LF.
  void EndLine() {
    if (lineSize() > 0 && text_.back() == '\r') text_.pop_back();
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  }

 private:
  std::string text_;
  std::vector<std::uint32_t> ends_;
};

// Tabs expand a copybook's text by up to eight times; past this much, it is no copybook.
constexpr std::size_t kLargestExpandedText = 8 * 1024 * 1024;

// The copybook's lines, a CR before the LF taken off and tabs expanded to the next column of
// 8k+1, so that columns are counted as the card image had them.
CardLines SplitLines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  CardLines lines;
  for (const char c : text) {
    if (c == '\n') {
      lines.EndLine();
    } else if (c == '\t') {
      do lines.Push(' ');
      while (lines.lineSize() % 8 != 0);
    } else {
      lines.Push(c);
    }
    if (lines.textSize() > kLargestExpandedText) {
      Refuse(static_cast<int>(lines.size()) + 1,
             "Its tabs make the text longer than 8 MiB, too long for a copybook.");
    }
  }
  if (lines.lineSize() > 0) lines.EndLine();
  return lines;
}

// Fixed format when every line that is not blank has, in columns 1-6, only blanks or only digits
// (a sequence number), in column 7 (when it reaches it) a blank or one of * / - D d, and nothing
// past column 80, the end of a card; any other line makes the copybook free format. Taking the
// sequence area as all blanks or all digits, not a mix of them, keeps a free-format entry
// indented by a few blanks ("    05 A PIC X.") from losing its level number to that area.
bool IsFixedFormat(const CardLines& lines) {
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view line = lines[index];
    if (IsBlankText(line)) continue;
    std::size_t last = line.size();
    while (last > 0 && IsSpace(line[last - 1])) --last;
    if (last > 80) return false;
    const std::string_view sequence = line.substr(0, 6);
    const bool blank =
        std::all_of(sequence.begin(), sequence.end(), [](char c) { return c == ' '; });
    const bool digits = std::all_of(sequence.begin(), sequence.end(), IsDigit);
    if (!blank && !digits) return false;
    if (line.size() >= 7 && std::string_view(" */-Dd").find(line[6]) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

class SourceBuilder {
 public:
  explicit SourceBuilder(Source& source) : source_(source) {}

  // Appends a line's text, up to a *> comment outside a literal, and the line end. `quote` is the
  // literal open where the text starts (0 for none) and is left as the one open at its end.
  void Append(std::string_view text, int line, char& quote) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (quote != 0) {
        if (c == quote) quote = 0;  // a doubled quote closes and reopens: the same state
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '*' && i + 1 < text.size() && text[i + 1] == '>') {
        break;
      }
      Push(c, line);
    }
    Push('\n', line);
  }
  void Push(char c, int line) {
    source_.text.push_back(c);
    source_.lines.push_back(line);
  }
  void DropLineEnd() {
    if (!source_.text.empty() && source_.text.back() == '\n') Pop();
  }
  void DropTrailingBlanks() {
    while (!source_.text.empty() && IsSpace(source_.text.back())) Pop();
  }
  std::size_t size() const { return source_.text.size(); }

 private:
  void Pop() {
    source_.text.pop_back();
    source_.lines.pop_back();
  }
  Source& source_;
};

constexpr std::size_t kTextColumns = 65;  // columns 8-72

// Joins fixed-format lines: each line's text area, one after the other, a continuation line run
// on into the line before it.
class FixedReader {
 public:
  explicit FixedReader(Source& source) : out_(source) {}

  void Read(const CardLines& lines) {
    for (std::size_t index = 0; index < lines.size(); ++index) {
      const int number = static_cast<int>(index) + 1;
      const std::string_view line = lines[index];
      if (line.size() < 8) continue;  // no text area
      const char indicator = line[6];
      if (indicator == '*' || indicator == '/' || indicator == 'D' || indicator == 'd') continue;
      const std::string_view area = line.substr(7, kTextColumns);
      if (indicator == '-') {
        Continue(area, number);
      } else if (!IsBlankText(area)) {
        Begin(area, number);
      }
    }
  }

 private:
  // A line that starts afresh.
  void Begin(std::string_view area, int number) {
    quote_ = 0;  // a literal left open before is reported by the word reader
    previousEnd_ = out_.size() + kTextColumns;
    previousLine_ = number;
    out_.Append(area, number, quote_);
  }

  // A continuation line: the text from its first character that is not blank goes on from the
  // line before.
  void Continue(std::string_view area, int number) {
    const std::size_t first = area.find_first_not_of(' ');
    if (first == std::string_view::npos) return;
    if (!previousEnd_) Refuse(number, "Continuation line with no line before it.");
    std::string_view piece = area.substr(first);
    std::size_t column = first;
    if (quote_ != 0) {
      // The literal takes in the blanks up to column 72 of the line before; the quote at the
      // start of the continuation only reopens it.
      out_.DropLineEnd();
      while (out_.size() < *previousEnd_) out_.Push(' ', previousLine_);
      if (piece.front() == quote_) {
        piece.remove_prefix(1);
        ++column;
      }
    } else {
      // A word goes on directly after the last character of the line before.
      out_.DropTrailingBlanks();
    }
    previousEnd_ = out_.size() + (kTextColumns - column);
    previousLine_ = number;
    out_.Append(piece, number, quote_);
  }

  SourceBuilder out_;
  // Where column 72 of the line before lies in the joined text, for a literal that runs up to it;
  // none before the first line of text.
  std::optional<std::size_t> previousEnd_;
  int previousLine_ = 0;
  char quote_ = 0;
};

void ReadFree(const CardLines& lines, Source& source) {
  SourceBuilder out(source);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    char quote = 0;
    out.Append(lines[index], static_cast<int>(index) + 1, quote);
  }
}

}  // namespace

Source ReadSource(std::string_view text) {
  const CardLines lines = SplitLines(text);
  Source source;
  source.lastLine = std::max<int>(1, static_cast<int>(lines.size()));
  if (IsFixedFormat(lines)) {
    FixedReader(source).Read(lines);
  } else {
    ReadFree(lines, source);
  }
  return source;
}

}  // namespace debloker::detail::copybook
