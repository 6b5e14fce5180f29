// SPDX-License-Identifier: Apache-2.0
#include "records/copybook_cards.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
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
  // The end-of-file byte of DOS text files.
  while (text.ends_with('\x1A')) text.remove_suffix(1);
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

enum class Format { kFixed, kFree };

constexpr std::size_t kSequenceColumns = 6;  // columns 1-6
constexpr std::size_t kCardColumns = 80;

// Where the line's first character that is not blank stands (0 for column 1); the line's size
// when it is blank.
std::size_t FirstText(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && IsSpace(line[at])) ++at;
  return at;
}

// How many digits the text begins with.
std::size_t Digits(std::string_view text) {
  std::size_t count = 0;
  while (count < text.size() && IsDigit(text[count])) ++count;
  return count;
}

// The words of a compiler directive (the line's text after ">>", upper case, up to a *>
// comment), when the line is one: its first character that is not blank is the ">>", or, in
// fixed format, the first after the sequence area.
std::optional<std::vector<std::string>> Directive(std::string_view line, Format format) {
  std::size_t at = FirstText(line);
  if (!line.substr(at).starts_with(">>") && format == Format::kFixed &&
      line.size() > kSequenceColumns) {
    at = kSequenceColumns + FirstText(line.substr(kSequenceColumns));
  }
  if (!line.substr(at).starts_with(">>")) return std::nullopt;
  std::string_view rest = line.substr(at + 2);
  if (const std::size_t comment = rest.find("*>"); comment != std::string_view::npos) {
    rest = rest.substr(0, comment);
  }
  std::vector<std::string> words;
  while (!rest.empty()) {
    rest.remove_prefix(FirstText(rest));
    std::size_t end = 0;
    while (end < rest.size() && !IsSpace(rest[end])) ++end;
    if (end > 0) words.push_back(UpperCase(rest.substr(0, end)));
    rest.remove_prefix(end);
  }
  return words;
}

// The format a >>SOURCE directive sets; refuses any other directive, which the reader does not
// carry out.
Format DirectiveFormat(const std::vector<std::string>& words, int number) {
  if (words.empty() || words[0] != "SOURCE") {
    Refuse(number, "The compiler directive >>" + (words.empty() ? std::string() : words[0]) +
                       " is not supported.");
  }
  std::size_t at = 1;
  if (at < words.size() && words[at] == "FORMAT") ++at;
  if (at < words.size() && words[at] == "IS") ++at;
  if (at + 1 == words.size() && words[at] == "FIXED") return Format::kFixed;
  if (at + 1 == words.size() && words[at] == "FREE") return Format::kFree;
  std::string all = ">>";
  for (const std::string& word : words) all += (all.size() == 2 ? "" : " ") + word;
  Refuse(number, all + ": the source format is FIXED or FREE.");
}

// Whether the line could only be a line of free format:
// - it begins, in columns 1-6, a comment (*>) or an entry: a level number of one or two digits,
//   not followed by a number as a sequence number "    10" is by the level of its entry;
// - or column 7 holds no indicator, blank or digit while columns 1-6 are not a sequence number
//   of six digits ("COPY X.", "   VALUE 1."), or a digit that goes on a word ending in column 6;
// - or, not being a comment line (* or / in column 7), it has text past column 80, the end of a
//   card.
bool ShowsFreeFormat(std::string_view line) {
  const std::size_t first = FirstText(line);
  if (first >= line.size()) return false;
  if (first < kSequenceColumns) {
    const std::string_view text = line.substr(first);
    if (text.starts_with("*>")) return true;
    const std::size_t digits = Digits(text);
    if (digits >= 1 && digits <= 2 &&
        (digits == text.size() || IsSpace(text[digits]) || text[digits] == '.')) {
      const std::string_view after = text.substr(digits);
      const std::string_view next = after.substr(FirstText(after));
      const std::size_t nextDigits = Digits(next);
      if (nextDigits == 0 || (nextDigits < next.size() && !IsSpace(next[nextDigits]))) return true;
    }
  }
  if (line.size() <= kSequenceColumns) return false;
  const char indicator = line[kSequenceColumns];
  if (!IsSpace(indicator) && !IsDigit(indicator) &&
      std::string_view("*/-Dd").find(indicator) == std::string_view::npos &&
      Digits(line) < kSequenceColumns) {
    return true;
  }
  // A level number in column 7 stands after a blank or a sequence number; a digit that goes on a
  // word of columns 1-6 ("COPY M1.") is free format's text.
  const char before = line[kSequenceColumns - 1];
  if (IsDigit(indicator) && !IsSpace(before) && Digits(line) < kSequenceColumns &&
      (std::isalpha(static_cast<unsigned char>(before)) != 0 || before == '-')) {
    return true;
  }
  const bool comment = indicator == '*' || indicator == '/';
  return !comment && line.size() > kCardColumns && !IsBlankText(line.substr(kCardColumns));
}

// The format the copybook starts in: free when a line before its first directive could only be
// a line of free format (ShowsFreeFormat), fixed otherwise. Each line is then read by the columns
// of fixed format whatever its sequence area holds and however long it is.
Format StartFormat(const CardLines& lines) {
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (Directive(lines[index], Format::kFixed)) break;
    if (ShowsFreeFormat(lines[index])) return Format::kFree;
  }
  return Format::kFixed;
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

constexpr std::size_t kLastTextColumn = 72;
constexpr std::size_t kTextColumns = 65;  // columns 8-72

// The text area from the column at `from` (0 for column 1) to column 72.
std::string_view TextArea(std::string_view line, std::size_t from) {
  return line.substr(from, kLastTextColumn - from);
}

// Joins fixed-format lines: each line's text area, one after the other, a continuation line run
// on into the line before it.
class FixedReader {
 public:
  explicit FixedReader(Source& source) : out_(source) {}

  // One line: column 7 its indicator, columns 8-72 its text (columns 7-72 for a line whose
  // level number starts in column 7); the sequence area and everything from column 73 are
  // ignored whatever they hold.
  void Line(std::string_view line, int number) {
    if (line.size() <= kSequenceColumns) return;  // no indicator, no text
    const char indicator = line[kSequenceColumns];
    if (indicator == '*' || indicator == '/' || indicator == 'D' || indicator == 'd') return;
    if (indicator == '-') {
      Continue(TextArea(line, kSequenceColumns + 1), number);
    } else if (IsSpace(indicator) || IsDigit(indicator)) {
      const std::size_t from = IsDigit(indicator) ? kSequenceColumns : kSequenceColumns + 1;
      const std::string_view area = TextArea(line, from);
      if (!IsBlankText(area)) Begin(area, kLastTextColumn - from, number);
    } else {
      const auto byte = static_cast<unsigned char>(indicator);
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", byte);
      Refuse(number, "Column 7 holds " +
                         (byte > ' ' && byte < 0x7F ? std::string(1, indicator)
                                                    : "the byte " + std::string(hex)) +
                         ", which is no indicator; a copybook in free format says so with "
                         ">>SOURCE FORMAT IS FREE.");
    }
  }

  // A line in free format comes between: no continuation runs on into the line before it.
  void Break() {
    previousEnd_.reset();
    quote_ = 0;
  }

 private:
  // A line that starts afresh, its text area `width` columns wide.
  void Begin(std::string_view area, std::size_t width, int number) {
    quote_ = 0;  // a literal left open before is reported by the word reader
    previousEnd_ = out_.size() + width;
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

}  // namespace

Source ReadSource(std::string_view text) {
  const CardLines lines = SplitLines(text);
  Source source;
  source.lastLine = std::max<int>(1, static_cast<int>(lines.size()));
  Format format = StartFormat(lines);
  FixedReader fixed(source);
  SourceBuilder free(source);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const int number = static_cast<int>(index) + 1;
    const std::string_view line = lines[index];
    if (const auto words = Directive(line, format)) {
      format = DirectiveFormat(*words, number);
      fixed.Break();
    } else if (format == Format::kFree) {
      char quote = 0;
      free.Append(line, number, quote);
      fixed.Break();
    } else {
      fixed.Line(line, number);
    }
  }
  return source;
}

}  // namespace debloker::detail::copybook
