#include "records/copybook.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace debloker {
namespace {

// No record the program can meet comes near this; the bound keeps every sum and product of
// lengths far from overflow.
constexpr std::int64_t kMostBytes = std::numeric_limits<std::int32_t>::max();

// A refusal travels from deep inside the reader to ReadCopybook as an exception, so that every
// step of the reading can give up in one line.
struct Refusal {
  int line;
  std::string message;
};

[[noreturn]] void Refuse(int line, std::string message) { throw Refusal{line, std::move(message)}; }

constexpr const char* kCopyRefused =
    "COPY statements are not supported; give the copybook with its members copied in.";

bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\t';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsBlankText(std::string_view text) { return std::all_of(text.begin(), text.end(), IsSpace); }
bool IsUnsignedInteger(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), IsDigit);
}
// "5" and "05" alike become "05", the way levels are written.
std::string LevelText(int level) {
  std::string text = std::to_string(level);
  if (text.size() < 2) text.insert(text.begin(), '0');
  return text;
}

// ---- The text of the entries, with the line each character came from.

struct Source {
  std::string text;        // every line's part ends with '\n', so a line end separates words
  std::vector<int> lines;  // lines[i]: the copybook line of text[i]
  int lastLine = 1;
};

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

void ReadFixed(const CardLines& lines, Source& source) {
  SourceBuilder out(source);
  // Where column 72 of the line before lies in the joined text, for a literal that runs up to it;
  // none before the first line of text.
  std::optional<std::size_t> previousEnd;
  int previousLine = 0;
  char quote = 0;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const int number = static_cast<int>(index) + 1;
    const std::string_view line = lines[index];
    if (line.size() < 8) continue;  // no text area
    const char indicator = line[6];
    if (indicator == '*' || indicator == '/' || indicator == 'D' || indicator == 'd') continue;
    const std::string_view area = line.substr(7, kTextColumns);
    if (indicator != '-') {
      if (IsBlankText(area)) continue;
      quote = 0;  // a literal left open before is reported by the word reader
      previousEnd = out.size() + kTextColumns;
      previousLine = number;
      out.Append(area, number, quote);
      continue;
    }
    const std::size_t first = area.find_first_not_of(' ');
    if (first == std::string_view::npos) continue;
    if (!previousEnd) Refuse(number, "Continuation line with no line before it.");
    std::string_view piece = area.substr(first);
    std::size_t column = first;
    if (quote != 0) {
      // The literal takes in the blanks up to column 72 of the line before; the quote at the
      // start of the continuation only reopens it.
      out.DropLineEnd();
      while (out.size() < *previousEnd) out.Push(' ', previousLine);
      if (piece.front() == quote) {
        piece.remove_prefix(1);
        ++column;
      }
    } else {
      // A word goes on directly after the last character of the line before.
      out.DropTrailingBlanks();
    }
    previousEnd = out.size() + (kTextColumns - column);
    previousLine = number;
    out.Append(piece, number, quote);
  }
}

void ReadFree(const CardLines& lines, Source& source) {
  SourceBuilder out(source);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    char quote = 0;
    out.Append(lines[index], static_cast<int>(index) + 1, quote);
  }
}

Source ReadSource(std::string_view text) {
  const CardLines lines = SplitLines(text);
  Source source;
  source.lastLine = std::max<int>(1, static_cast<int>(lines.size()));
  if (IsFixedFormat(lines)) {
    ReadFixed(lines, source);
  } else {
    ReadFree(lines, source);
  }
  return source;
}

// ---- Words.

enum class TokenKind { kWord, kLiteral, kPeriod, kEnd };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;   // as written
  std::string upper;  // for comparing words
  int line = 0;
  bool Is(std::string_view word) const { return kind == TokenKind::kWord && upper == word; }
};

// Cuts the joined text into words, literals and separator periods. Commas and semicolons are
// blanks. A picture string is read by its own rule (NextPicture), since its commas and points
// belong to it.
class Lexer {
 public:
  explicit Lexer(const Source& source) : source_(source) {}

  Token Next() {
    if (peeked_) {
      Token token = std::move(*peeked_);
      peeked_.reset();
      return token;
    }
    return Lex();
  }
  const Token& Peek() {
    if (!peeked_) peeked_ = Lex();
    return *peeked_;
  }
  // The word after PIC: everything up to a blank, but for a period, comma or semicolon at its
  // end, which separates.
  Token NextPicture() {
    if (peeked_) return Next();
    const std::string& text = source_.text;
    while (pos_ < text.size() && IsSpace(text[pos_])) ++pos_;
    if (pos_ >= text.size()) return EndToken();
    const std::size_t start = pos_;
    while (pos_ < text.size() && !IsSpace(text[pos_])) ++pos_;
    if (std::string_view(".,;").find(text[pos_ - 1]) != std::string_view::npos) --pos_;
    return Make(TokenKind::kWord, start, pos_);
  }

 private:
  bool SpaceAt(std::size_t i) const { return i >= source_.text.size() || IsSpace(source_.text[i]); }
  Token EndToken() const {
    Token token;
    token.line = source_.lastLine;
    return token;
  }
  Token Make(TokenKind kind, std::size_t start, std::size_t end) const {
    Token token;
    token.kind = kind;
    token.text = source_.text.substr(start, end - start);
    token.upper = UpperCase(token.text);
    token.line = source_.lines[start];
    return token;
  }
  Token Lex() {
    const std::string& text = source_.text;
    while (pos_ < text.size() && (IsSpace(text[pos_]) || text[pos_] == ',' || text[pos_] == ';')) {
      ++pos_;
    }
    if (pos_ >= text.size()) return EndToken();
    const std::size_t start = pos_;
    const char c = text[pos_];
    if (c == '.' && SpaceAt(pos_ + 1)) {
      ++pos_;
      return Make(TokenKind::kPeriod, start, pos_);
    }
    if (c == '\'' || c == '"') return Literal(start, pos_);
    while (pos_ < text.size()) {
      const char d = text[pos_];
      if (IsSpace(d) || d == ',' || d == ';' || (d == '.' && SpaceAt(pos_ + 1))) break;
      if (d == '\'' || d == '"') {
        // X'F0', and the national and other prefixed literals, are one literal.
        if (pos_ - start == 1 &&
            std::string_view("XxNnGgZz").find(text[start]) != std::string_view::npos) {
          return Literal(start, pos_);
        }
        break;
      }
      ++pos_;
    }
    return Make(TokenKind::kWord, start, pos_);
  }
  Token Literal(std::size_t start, std::size_t quoteAt) {
    const std::string& text = source_.text;
    const char quote = text[quoteAt];
    std::size_t i = quoteAt + 1;
    for (;;) {
      if (i >= text.size() || text[i] == '\n') {
        Refuse(source_.lines[start], "Literal without a closing quote.");
      }
      if (text[i] == quote) {
        if (i + 1 < text.size() && text[i + 1] == quote) {
          i += 2;
          continue;
        }
        break;
      }
      ++i;
    }
    pos_ = i + 1;
    return Make(TokenKind::kLiteral, start, pos_);
  }

  const Source& source_;
  std::size_t pos_ = 0;
  std::optional<Token> peeked_;
};

// ---- Words of the data description entry.

std::optional<Usage> UsageOf(std::string_view word) {
  if (word == "DISPLAY") return Usage::kDisplay;
  if (word == "COMP" || word == "COMPUTATIONAL" || word == "COMP-4" || word == "COMPUTATIONAL-4" ||
      word == "BINARY") {
    return Usage::kBinary;
  }
  if (word == "COMP-3" || word == "COMPUTATIONAL-3" || word == "PACKED-DECIMAL") {
    return Usage::kPacked;
  }
  if (word == "COMP-5" || word == "COMPUTATIONAL-5") return Usage::kNative;
  if (word == "COMP-1" || word == "COMPUTATIONAL-1") return Usage::kHexFloat4;
  if (word == "COMP-2" || word == "COMPUTATIONAL-2") return Usage::kHexFloat8;
  return std::nullopt;
}

// Usages a compiler knows that the layout has no decoding for.
bool IsOtherUsage(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "INDEX",  "POINTER", "NATIONAL",         "DISPLAY-1",         "COMP-6", "COMPUTATIONAL-6",
      "COMP-X", "COMP-N",  "FUNCTION-POINTER", "PROCEDURE-POINTER", "OBJECT", "PROGRAM-POINTER"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// Words that begin a clause, or belong to one, and so cannot be a data name.
bool IsKeyword(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "PIC",      "PICTURE",   "USAGE",     "IS",        "ARE",      "VALUE",     "VALUES",
      "OCCURS",   "TO",        "TIMES",     "DEPENDING", "ON",       "ASCENDING", "DESCENDING",
      "KEY",      "INDEXED",   "BY",        "REDEFINES", "SIGN",     "LEADING",   "TRAILING",
      "SEPARATE", "CHARACTER", "JUSTIFIED", "JUST",      "RIGHT",    "BLANK",     "WHEN",
      "ZERO",     "ZEROS",     "ZEROES",    "GLOBAL",    "EXTERNAL", "SYNC",      "SYNCHRONIZED",
      "RENAMES",  "THRU",      "THROUGH",   "COPY",      "REPLACE",  "OF",        "IN",
      "ALL",      "FILLER"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords) ||
         UsageOf(word) || IsOtherUsage(word);
}

// Letters, digits, hyphens (and underscores, which some compilers take), not at either end a
// hyphen, at least one letter.
bool IsDataName(const Token& token) {
  if (token.kind != TokenKind::kWord || IsKeyword(token.upper)) return false;
  const std::string& w = token.text;
  if (w.front() == '-' || w.back() == '-') return false;
  bool letter = false;
  for (const char c : w) {
    if (IsLetter(c)) {
      letter = true;
    } else if (!IsDigit(c) && c != '-' && c != '_') {
      return false;
    }
  }
  return letter;
}

bool IsFigurative(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "ZERO",      "ZEROS",      "ZEROES", "SPACE",  "SPACES", "HIGH-VALUE", "HIGH-VALUES",
      "LOW-VALUE", "LOW-VALUES", "QUOTE",  "QUOTES", "NULL",   "NULLS"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

bool IsNumber(std::string_view word) {
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
  bool digit = false;
  bool point = false;
  for (const char c : word) {
    if (IsDigit(c)) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// A count of OCCURS; a count beyond any record is refused here, before it is multiplied.
std::int32_t Count(const Token& token, std::string_view clause) {
  if (token.kind != TokenKind::kWord || !IsUnsignedInteger(token.text)) {
    Refuse(token.line, std::string(clause) + " needs a number, not " +
                           (token.kind == TokenKind::kEnd ? std::string("the end") : token.text) +
                           ".");
  }
  std::int64_t value = 0;
  for (const char c : token.text) {
    value = value * 10 + (c - '0');
    if (value > kMostBytes)
      Refuse(token.line, std::string(clause) + " " + token.text + " is too large.");
  }
  return static_cast<std::int32_t>(value);
}

// ---- One data description entry as written.

struct Entry {
  int level = 0;
  int line = 0;
  std::string name;  // empty for FILLER or no name
  bool named = false;

  bool hasPicture = false;
  std::string picture;
  int pictureLine = 0;

  std::optional<Usage> usage;
  std::string usageWord;

  bool hasSign = false;
  bool signLeading = false;
  bool signSeparate = false;
  int signLine = 0;

  bool hasOccurs = false;
  int occursLine = 0;
  std::int32_t occursMin = 1;
  std::int32_t occursMax = 1;
  std::vector<std::string> dependingOn;  // the name and its qualifiers, upper case
  std::string dependingText;             // as written, for messages
  int dependingLine = 0;

  bool hasRedefines = false;
  std::string redefines;  // upper case
  std::string redefinesText;
  int redefinesLine = 0;
};

class EntryReader {
 public:
  explicit EntryReader(Lexer& lexer) : lexer_(lexer) {}

  // The clauses of an entry whose level number has been read, up to its period.
  void ReadDataEntry(Entry& entry) {
    const Token& first = lexer_.Peek();
    if (first.Is("FILLER")) {
      lexer_.Next();
    } else if (first.kind == TokenKind::kWord && !IsKeyword(first.upper) && !IsLevelLike(first)) {
      if (!IsDataName(first)) Refuse(first.line, first.text + " is not a data name.");
      entry.name = first.text;
      entry.named = true;
      lexer_.Next();
    } else if (first.kind == TokenKind::kLiteral) {
      Refuse(first.line, first.text + " is not a data name.");
    }
    for (;;) {
      Token token = lexer_.Next();
      if (token.kind == TokenKind::kPeriod) return;
      NoEnd(token, entry);
      Clause(token, entry);
    }
  }

  // A condition name's entry (level 88): its name and values, read and let go.
  void ReadCondition(const Entry& entry) {
    const Token name = lexer_.Next();
    NoEnd(name, entry);
    if (!IsDataName(name)) Refuse(name.line, name.text + " is not a condition name.");
    bool values = false;
    for (;;) {
      Token token = lexer_.Next();
      if (token.kind == TokenKind::kPeriod) break;
      NoEnd(token, entry);
      if (token.Is("VALUE") || token.Is("VALUES")) {
        Values(token, true);
        values = true;
      } else if (token.Is("WHEN") || token.Is("SET") || token.Is("TO") || token.Is("FALSE")) {
        // WHEN SET TO FALSE IS literal
        if (token.Is("FALSE")) Values(token, true);
      } else {
        NotAClause(token);
      }
    }
    if (!values) Refuse(entry.line, "Condition " + name.text + " has no VALUE.");
  }

 private:
  static bool IsLevelLike(const Token& token) {
    return token.kind == TokenKind::kWord && token.text.size() <= 2 &&
           IsUnsignedInteger(token.text);
  }
  void NoEnd(const Token& token, const Entry& entry) {
    if (token.kind == TokenKind::kEnd) {
      Refuse(entry.line, "Entry without a period at the end of the copybook.");
    }
  }
  [[noreturn]] void NotAClause(const Token& token) {
    if (IsLevelLike(token)) {
      Refuse(token.line,
             "Entry without a period before level " + LevelText(std::stoi(token.text)) + ".");
    }
    Refuse(token.line, token.text + " is not a data description clause.");
  }
  void Twice(bool already, const Token& token, std::string_view clause) {
    if (already) Refuse(token.line, std::string(clause) + " is given twice.");
  }

  void Clause(const Token& token, Entry& entry) {
    const std::string& w = token.upper;
    if (token.kind != TokenKind::kWord) NotAClause(token);
    if (w == "PIC" || w == "PICTURE") {
      Twice(entry.hasPicture, token, "PICTURE");
      Token picture = lexer_.NextPicture();
      if (picture.Is("IS")) picture = lexer_.NextPicture();
      if (picture.kind != TokenKind::kWord || picture.text.empty()) {
        Refuse(token.line, token.upper + " needs a picture string.");
      }
      entry.hasPicture = true;
      entry.picture = picture.text;
      entry.pictureLine = picture.line;
    } else if (w == "USAGE") {
      if (lexer_.Peek().Is("IS")) lexer_.Next();
      const Token usage = lexer_.Next();
      if (usage.kind != TokenKind::kWord) Refuse(token.line, "USAGE needs a usage word.");
      if (!UsageOf(usage.upper) && !IsOtherUsage(usage.upper)) {
        Refuse(usage.line, usage.text + " is not a usage.");
      }
      SetUsage(usage, entry);
    } else if (UsageOf(w) || IsOtherUsage(w)) {
      SetUsage(token, entry);
    } else if (w == "SIGN" || w == "LEADING" || w == "TRAILING") {
      Twice(entry.hasSign, token, "SIGN");
      Token where = token;
      if (w == "SIGN") {
        if (lexer_.Peek().Is("IS")) lexer_.Next();
        where = lexer_.Next();
        if (!where.Is("LEADING") && !where.Is("TRAILING")) {
          Refuse(token.line, "SIGN needs LEADING or TRAILING.");
        }
      }
      entry.hasSign = true;
      entry.signLine = token.line;
      entry.signLeading = where.Is("LEADING");
      if (lexer_.Peek().Is("SEPARATE")) {
        lexer_.Next();
        entry.signSeparate = true;
        if (lexer_.Peek().Is("CHARACTER")) lexer_.Next();
      }
    } else if (w == "OCCURS") {
      Twice(entry.hasOccurs, token, "OCCURS");
      Occurs(token, entry);
    } else if (w == "REDEFINES") {
      Twice(entry.hasRedefines, token, "REDEFINES");
      const Token name = lexer_.Next();
      if (!IsDataName(name)) Refuse(token.line, "REDEFINES needs the name of an item.");
      entry.hasRedefines = true;
      entry.redefines = name.upper;
      entry.redefinesText = name.text;
      entry.redefinesLine = name.line;
    } else if (w == "VALUE" || w == "VALUES") {
      Values(token, false);
    } else if (w == "JUSTIFIED" || w == "JUST") {
      if (lexer_.Peek().Is("RIGHT")) lexer_.Next();
    } else if (w == "BLANK") {
      if (lexer_.Peek().Is("WHEN")) lexer_.Next();
      const Token zero = lexer_.Next();
      if (!zero.Is("ZERO") && !zero.Is("ZEROS") && !zero.Is("ZEROES")) {
        Refuse(token.line, "BLANK needs WHEN ZERO.");
      }
    } else if (w == "GLOBAL" || w == "EXTERNAL") {
      // Where the program keeps the storage; the layout is the same.
    } else if (w == "SYNC" || w == "SYNCHRONIZED") {
      Refuse(token.line, w + " is not supported.");
    } else if (w == "RENAMES") {
      Refuse(token.line, "RENAMES (level 66) is not supported.");
    } else if (w == "COPY") {
      Refuse(token.line, kCopyRefused);
    } else if (w == "REPLACE") {
      Refuse(token.line, "REPLACE statements are not supported.");
    } else {
      NotAClause(token);
    }
  }

  void SetUsage(const Token& token, Entry& entry) {
    if (IsOtherUsage(token.upper))
      Refuse(token.line, "USAGE " + token.upper + " is not supported.");
    Twice(entry.usage.has_value(), token, "USAGE");
    entry.usage = UsageOf(token.upper);
    entry.usageWord = token.upper;
  }

  void Occurs(const Token& occurs, Entry& entry) {
    entry.hasOccurs = true;
    entry.occursLine = occurs.line;
    const Token first = lexer_.Next();
    const std::int32_t fewest = Count(first, "OCCURS");
    std::int32_t most = fewest;
    bool range = false;
    if (lexer_.Peek().Is("TO")) {
      lexer_.Next();
      most = Count(lexer_.Next(), "OCCURS " + first.text + " TO");
      range = true;
    }
    if (lexer_.Peek().Is("TIMES")) lexer_.Next();
    if (lexer_.Peek().Is("DEPENDING")) {
      lexer_.Next();
      if (lexer_.Peek().Is("ON")) lexer_.Next();
      Token name = lexer_.Next();
      if (!IsDataName(name)) Refuse(occurs.line, "DEPENDING ON needs the name of an item.");
      entry.dependingLine = name.line;
      entry.dependingText = name.text;
      entry.dependingOn.push_back(name.upper);
      while (lexer_.Peek().Is("OF") || lexer_.Peek().Is("IN")) {
        const Token of = lexer_.Next();
        name = lexer_.Next();
        if (!IsDataName(name)) Refuse(of.line, of.upper + " needs the name of a group.");
        entry.dependingText += " " + of.upper + " " + name.text;
        entry.dependingOn.push_back(name.upper);
      }
    } else if (range) {
      Refuse(occurs.line,
             "OCCURS " + first.text + " TO " + std::to_string(most) + " needs DEPENDING ON.");
    }
    if (range) {
      if (most < 1 || most < fewest) {
        Refuse(occurs.line, "OCCURS " + first.text + " TO " + std::to_string(most) +
                                ": the most is below the fewest.");
      }
      entry.occursMin = fewest;
      entry.occursMax = most;
    } else {
      if (fewest < 1) Refuse(occurs.line, "OCCURS 0: a table needs at least one entry.");
      // A counted table without a TO may still come down to one entry.
      entry.occursMin = entry.dependingOn.empty() ? fewest : 1;
      entry.occursMax = fewest;
    }
    // Keys and indexes matter to the program's searches only.
    for (;;) {
      const Token& next = lexer_.Peek();
      if (next.Is("ASCENDING") || next.Is("DESCENDING")) {
        const Token order = lexer_.Next();
        if (lexer_.Peek().Is("KEY")) lexer_.Next();
        if (lexer_.Peek().Is("IS")) lexer_.Next();
        Names(order);
      } else if (next.Is("INDEXED")) {
        const Token indexed = lexer_.Next();
        if (lexer_.Peek().Is("BY")) lexer_.Next();
        Names(indexed);
      } else {
        break;
      }
    }
  }
  void Names(const Token& clause) {
    if (!IsDataName(lexer_.Peek())) Refuse(clause.line, clause.upper + " needs a name.");
    while (IsDataName(lexer_.Peek())) lexer_.Next();
  }

  // VALUE literals: read and let go. A data item has one value; a condition has a list of them,
  // and ranges. For a data item a further bare number of at most two digits is taken as the
  // next entry's level, so that a missing period is reported there.
  void Values(const Token& clause, bool list) {
    if (lexer_.Peek().Is("IS") || lexer_.Peek().Is("ARE")) lexer_.Next();
    if (!Value()) Refuse(clause.line, clause.upper + " without a literal.");
    for (;;) {
      if (lexer_.Peek().Is("THRU") || lexer_.Peek().Is("THROUGH")) {
        const Token thru = lexer_.Next();
        if (!Value()) Refuse(thru.line, thru.upper + " without a literal.");
        continue;
      }
      if (!list && IsLevelLike(lexer_.Peek())) return;
      if (!Value()) return;
    }
  }
  bool Value() {
    const Token& next = lexer_.Peek();
    if (next.kind == TokenKind::kLiteral) {
      lexer_.Next();
      return true;
    }
    if (next.kind != TokenKind::kWord) return false;
    if (next.Is("ALL")) {
      const Token all = lexer_.Next();
      const Token& what = lexer_.Peek();
      if (what.kind != TokenKind::kLiteral && !IsFigurative(what.upper)) {
        Refuse(all.line, "ALL needs a literal.");
      }
      lexer_.Next();
      return true;
    }
    if (IsFigurative(next.upper) || IsNumber(next.text)) {
      lexer_.Next();
      return true;
    }
    return false;
  }

  Lexer& lexer_;
};

// ---- Pictures.

struct Symbol {
  char c;  // upper case; 'C' is CR, 'D' is DB
  std::int64_t count;
};

std::string SymbolText(char c) {
  if (c == 'C') return "CR";
  if (c == 'D') return "DB";
  return std::string(1, c);
}

// The elementary item's category, length, digits, scale and sign from its picture and usage.
void ReadPicture(const std::string& picture, int line, Usage usage, const std::string& usageWord,
                 CopybookItem& item) {
  const std::string pic = "PIC " + picture;
  const std::string upper = UpperCase(picture);
  std::vector<Symbol> symbols;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    const char c = upper[i];
    if (c == '(') {
      std::size_t close = upper.find(')', i + 1);
      if (symbols.empty() || symbols.back().c == 'C' || symbols.back().c == 'D' ||
          close == std::string::npos || close == i + 1 ||
          !IsUnsignedInteger(std::string_view(upper).substr(i + 1, close - i - 1))) {
        Refuse(line, pic + ": a repetition needs a count from 1 up.");
      }
      std::int64_t count = 0;
      for (std::size_t k = i + 1; k < close; ++k) {
        count = count * 10 + (upper[k] - '0');
        if (count > kMostBytes) Refuse(line, pic + " is too long.");
      }
      if (count == 0) Refuse(line, pic + ": a repetition needs a count from 1 up.");
      total += count - 1;
      if (total > kMostBytes) Refuse(line, pic + " is too long.");
      symbols.back().count += count - 1;
      i = close;
      continue;
    }
    if ((c == 'C' && i + 1 < upper.size() && upper[i + 1] == 'R') ||
        (c == 'D' && i + 1 < upper.size() && upper[i + 1] == 'B')) {
      symbols.push_back({c, 1});
      ++i;
    } else if (std::string_view("XA9SVPZ*+-,.B0/$").find(c) != std::string_view::npos) {
      symbols.push_back({c, 1});
    } else {
      Refuse(line, pic + ": " + std::string(1, picture[i]) + " is not a picture character.");
    }
    ++total;
  }

  const auto count = [&](char c) {
    std::int64_t n = 0;
    for (const Symbol& s : symbols) n += s.c == c ? s.count : 0;
    return n;
  };
  const auto find = [&](std::string_view set) {
    for (const Symbol& s : symbols) {
      if (set.find(s.c) != std::string_view::npos) return s.c;
    }
    return '\0';
  };
  const bool display = usage == Usage::kDisplay;
  const auto textItem = [&](std::int64_t length) {
    if (!display) Refuse(line, pic + " is not numeric and cannot be " + usageWord + ".");
    item.category = Category::kText;
    item.length = length;
  };

  if (const char alpha = find("XA")) {
    if (const char other = find("9SVPZ*+-,.$CD")) {
      Refuse(line, pic + " mixes " + SymbolText(other) + " with " + SymbolText(alpha) + ".");
    }
    textItem(total);
    return;
  }
  if (find("Z*+-,.B0/$CD")) {
    // An edited number: text as the picture lays it out. V and P take no place in it.
    if (find("S")) Refuse(line, pic + ": S does not go with editing characters.");
    if (count('V') > 1) Refuse(line, pic + " has two V.");
    if (count('.') > 1) Refuse(line, pic + " has two decimal points.");
    for (std::size_t k = 0; k < symbols.size(); ++k) {
      const char c = symbols[k].c;
      if ((c == 'C' || c == 'D') && k + 1 != symbols.size()) {
        Refuse(line, pic + ": " + SymbolText(c) + " must come last.");
      }
    }
    textItem(total + count('C') + count('D') - count('V') - count('P'));
    return;
  }

  // A number: [S], 9s with at most one V, and P positions at one end of the digits.
  for (std::size_t k = 0; k < symbols.size(); ++k) {
    if (symbols[k].c == 'S' && (k != 0 || symbols[k].count != 1)) {
      Refuse(line, pic + ": S is not first.");
    }
  }
  if (count('V') > 1) Refuse(line, pic + " has two V.");
  const std::int64_t digits = count('9');
  if (digits == 0) Refuse(line, pic + " has no 9.");
  std::size_t firstDigit = symbols.size();
  std::size_t lastDigit = 0;
  std::optional<std::size_t> point;
  for (std::size_t k = 0; k < symbols.size(); ++k) {
    if (symbols[k].c == '9') {
      firstDigit = std::min(firstDigit, k);
      lastDigit = k;
    }
    if (symbols[k].c == 'V') point = k;
  }
  bool pLeft = false;
  bool pRight = false;
  for (std::size_t k = 0; k < symbols.size(); ++k) {
    if (symbols[k].c != 'P') continue;
    if (k < firstDigit) {
      pLeft = true;
    } else if (k > lastDigit) {
      pRight = true;
    } else {
      pLeft = pRight = true;
    }
  }
  if (pLeft && pRight) Refuse(line, pic + ": P must stand at one end of the digits.");
  const std::int64_t scaling = count('P');
  std::int64_t scale = 0;
  if (pLeft || pRight) {
    // The assumed point lies beyond the P positions: a V, if written, must stand there.
    for (std::size_t k = 0; point && k < symbols.size(); ++k) {
      if (symbols[k].c == 'P' && (pLeft ? k < *point : k > *point)) {
        Refuse(line, pic + ": V and P are out of order.");
      }
    }
    scale = pLeft ? scaling + digits : -scaling;
  } else if (point) {
    for (std::size_t k = *point + 1; k < symbols.size(); ++k) scale += symbols[k].count;
  }

  const bool binary = usage == Usage::kBinary || usage == Usage::kNative;
  const int most = binary ? 18 : 31;
  if (digits > most) {
    Refuse(line, pic + " has " + std::to_string(digits) + " digits; " + usageWord + " holds " +
                     std::to_string(most) + " at most.");
  }
  item.category = Category::kNumber;
  item.digits = static_cast<int>(digits);
  item.scale = static_cast<int>(scale);
  item.isSigned = count('S') > 0;
  switch (usage) {
    case Usage::kDisplay:
      item.length = digits;
      break;
    case Usage::kPacked:
      item.length = digits / 2 + 1;
      break;
    default:
      item.length = digits <= 4 ? 2 : digits <= 9 ? 4 : 8;
      break;
  }
}

// ---- Items into records.

// What an entry gave that the item does not keep, for its own resolution and its children's.
struct Notes {
  std::optional<Usage> usage;
  std::string usageWord;
  bool hasSign = false;
  bool signLeading = false;
  bool signSeparate = false;
  int signLine = 0;
  bool hasPicture = false;
  std::string pictureText;
  int pictureLine = 0;
  int redefined = -1;  // the item this one redefines
};

// One record: the items of a 01 (or 77) and everything under it, or of the entries of a copybook
// without a 01 under an unnamed group.
struct Tree {
  std::vector<CopybookItem> items;
  std::vector<Notes> notes;
  std::vector<int> open;  // the item last read and the groups it lies in, innermost last
  bool implicit = false;  // items[0] is the unnamed group of a copybook without a 01
  bool redefining = false;
};

class Builder {
 public:
  // Starts the entry of a data item at `level` (1-49, 77): closes what its level ends and finds
  // its group.
  void Start(int level, int line) {
    if (level == 1 || level == 77) {
      FinishTree();
      tree_.emplace();
      NewItem(level, line, -1);
      return;
    }
    if (!tree_) {
      tree_.emplace();
      tree_->implicit = true;
      NewItem(1, line, -1);
      bases_.push_back({"", line});
    }
    Tree& tree = *tree_;
    if (tree.items[0].level == 77) {
      Refuse(line, "Level " + LevelText(level) + " follows a level 77 item.");
    }
    const std::vector<int> before = tree.open;
    bool closed = false;
    while (StackLevel(tree.open.back()) > level) {
      Close(tree.open.back());
      tree.open.pop_back();
      closed = true;
    }
    if (StackLevel(tree.open.back()) == level) {
      Close(tree.open.back());
      tree.open.pop_back();
    } else if (closed) {
      std::string levels;
      for (const int index : before) {
        if (tree.implicit && index == 0) continue;
        levels += (levels.empty() ? "" : ", ") + LevelText(tree.items[index].level);
      }
      Refuse(line,
             "Level " + LevelText(level) + " matches none of the open levels " + levels + ".");
    }
    const int parent = tree.open.back();
    if (tree.notes[parent].hasPicture) {
      Refuse(line, "Level " + LevelText(level) + " under " + Name(tree.items[parent]) +
                       ", which has a PICTURE.");
    }
    NewItem(level, line, parent);
  }

  // A condition name (level 88) belongs to the item before it.
  void Condition(int line) {
    if (!tree_) Refuse(line, "Level 88 comes before any data item.");
  }

  // The clauses of the entry started last.
  void Add(const Entry& entry) {
    Tree& tree = *tree_;
    const int index = tree.open.back();
    CopybookItem& item = tree.items[index];
    Notes& notes = tree.notes[index];
    item.name = entry.name;
    item.filler = !entry.named;
    notes.usage = entry.usage;
    notes.usageWord = entry.usageWord;
    notes.hasSign = entry.hasSign;
    notes.signLeading = entry.signLeading;
    notes.signSeparate = entry.signSeparate;
    notes.signLine = entry.signLine;
    notes.hasPicture = entry.hasPicture;
    notes.pictureText = entry.picture;
    notes.pictureLine = entry.pictureLine;
    item.picture = entry.picture;

    if (index == 0) {
      AddRecord(entry, tree);
    } else {
      if (tree.implicit && index == tree.items[0].children.front() && bases_.size() == 1) {
        bases_.front().name = Name(item);
      }
      if (entry.hasRedefines) Redefine(entry, tree, index);
    }
    if (entry.hasOccurs) {
      item.occursMin = entry.occursMin;
      item.occursMax = entry.occursMax;
      if (!entry.dependingOn.empty()) item.dependingOn = Counter(entry, tree, index);
    }
    // An item with a picture is elementary whatever follows; reading it now reports a wrong
    // picture before anything that comes after it.
    if (entry.hasPicture) Resolve(tree, index);
  }

  // Ends the reading: the first record's layout, unless there is none or more than one.
  void Finish(Copybook& book) {
    FinishTree();
    if (!main_) Refuse(1, "No data description entries.");
    if (bases_.size() > 1) {
      std::string names;
      for (const Base& base : bases_) names += (names.empty() ? "" : ", ") + base.name;
      Refuse(bases_[1].line, "Several records: " + names + "; one copybook describes one record.");
    }
    Tree& tree = *main_;
    book.items = std::move(tree.items);
    book.recordName = tree.implicit ? std::string() : book.items[0].name;
    book.fieldCount = 0;
    for (std::size_t i = 0; i < book.items.size(); ++i) {
      if (book.items[i].elementary() && !LeftOut(book.items, i)) {
        ++book.fieldCount;
      }
    }
    book.longestLength = book.items[0].length;
    book.shortestLength = shortest_;
  }

 private:
  struct Base {
    std::string name;
    int line;
  };

  static std::string Name(const CopybookItem& item) {
    return item.name.empty() ? std::string("FILLER") : item.name;
  }
  // Whether the item is left out of the output: it is FILLER or REDEFINES another, or lies in
  // such an item.
  static bool LeftOut(const std::vector<CopybookItem>& items, std::size_t index) {
    for (int i = static_cast<int>(index); i >= 0; i = items[i].parent) {
      if (items[i].redefines || items[i].filler) return true;
    }
    return false;
  }
  int StackLevel(int index) const {
    return tree_->implicit && index == 0 ? 0 : tree_->items[index].level;
  }
  void NewItem(int level, int line, int parent) {
    Tree& tree = *tree_;
    CopybookItem item;
    item.level = level;
    item.line = line;
    item.parent = parent;
    const int index = static_cast<int>(tree.items.size());
    if (parent >= 0) tree.items[parent].children.push_back(index);
    tree.items.push_back(std::move(item));
    tree.notes.emplace_back();
    tree.open.push_back(index);
  }

  void AddRecord(const Entry& entry, Tree& tree) {
    const CopybookItem& item = tree.items[0];
    if (entry.hasOccurs) {
      Refuse(entry.occursLine, "OCCURS is not allowed at level " + LevelText(item.level) + ".");
    }
    if (entry.hasRedefines) {
      // A record that redefines the one before it is read and let go: the first is the layout.
      if (!lastBase_ || lastBase_->level != item.level || lastBase_->name != entry.redefines) {
        Refuse(entry.redefinesLine,
               "REDEFINES " + entry.redefinesText + ": " + entry.redefinesText +
                   " is not the entry before it at level " + LevelText(item.level) + ".");
      }
      tree.redefining = true;
      tree.items[0].redefines = true;
      return;
    }
    bases_.push_back({Name(item), item.line});
    lastBase_ = LastBase{item.level, UpperCase(item.name)};
    if (item.name.empty()) lastBase_->name.clear();
  }

  // The item redefined is the one before at the same level, other items that redefine it aside.
  void Redefine(const Entry& entry, Tree& tree, int index) {
    const std::vector<int>& siblings = tree.items[tree.items[index].parent].children;
    int target = -1;
    for (std::size_t k = siblings.size() - 1; k-- > 0;) {
      if (!tree.items[siblings[k]].redefines) {
        target = siblings[k];
        break;
      }
    }
    if (target < 0 || tree.items[target].filler ||
        UpperCase(tree.items[target].name) != entry.redefines) {
      Refuse(entry.redefinesLine, "REDEFINES " + entry.redefinesText + ": " + entry.redefinesText +
                                      " is not the entry before it at level " +
                                      LevelText(entry.level) + ".");
    }
    tree.items[index].redefines = true;
    tree.notes[index].redefined = target;
  }

  // The counter of an OCCURS DEPENDING ON: an elementary number read before the table, outside
  // any table. A record that redefines the first may count by the first's items.
  int Counter(const Entry& entry, Tree& tree, int index) {
    const std::string head = "OCCURS DEPENDING ON " + entry.dependingText + ": ";
    const auto matches = [&](const Tree& in, int before) {
      std::vector<int> found;
      for (int i = 0; i < before; ++i) {
        if (UpperCase(in.items[i].name) != entry.dependingOn[0] || in.items[i].filler) continue;
        std::size_t q = 1;
        for (int p = in.items[i].parent; p >= 0 && q < entry.dependingOn.size();
             p = in.items[p].parent) {
          if (UpperCase(in.items[p].name) == entry.dependingOn[q]) ++q;
        }
        if (q == entry.dependingOn.size()) found.push_back(i);
      }
      return found;
    };
    const Tree* in = &tree;
    std::vector<int> found = matches(tree, index);
    if (found.empty() && tree.redefining && main_) {
      in = &*main_;
      found = matches(*main_, static_cast<int>(main_->items.size()));
    }
    if (found.size() > 1) {
      Refuse(entry.dependingLine,
             head + "more than one item is called " + entry.dependingText + ".");
    }
    if (found.empty() || !in->items[found[0]].elementary() ||
        in->items[found[0]].category != Category::kNumber) {
      Refuse(entry.dependingLine, head + entry.dependingText + " is not an earlier numeric item.");
    }
    for (int p = found[0]; p >= 0; p = in->items[p].parent) {
      if (in->items[p].occursMax > 1 || in->items[p].dependingOn >= 0) {
        Refuse(entry.dependingLine, head + entry.dependingText + " lies in a table.");
      }
    }
    // The index only means something in the record kept; a redefining record is let go.
    return in == &tree ? found[0] : 0;
  }

  // An item closed by the entry after it: elementary when nothing came under it.
  void Close(int index) {
    Tree& tree = *tree_;
    if (tree.items[index].elementary() && !tree.notes[index].hasPicture) Resolve(tree, index);
  }

  // An elementary item's value: the usage and sign given on it or on the nearest group above.
  void Resolve(Tree& tree, int index) {
    CopybookItem& item = tree.items[index];
    const Notes& own = tree.notes[index];
    Usage usage = Usage::kDisplay;
    std::string usageWord = "DISPLAY";
    const Notes* sign = nullptr;
    bool usageFound = false;
    for (int p = index; p >= 0; p = tree.items[p].parent) {
      const Notes& notes = tree.notes[p];
      if (!usageFound && notes.usage) {
        usage = *notes.usage;
        usageWord = notes.usageWord;
        usageFound = true;
      }
      if (!sign && notes.hasSign) sign = &notes;
    }
    item.usage = usage;
    const bool floating = usage == Usage::kHexFloat4 || usage == Usage::kHexFloat8;
    if (own.hasPicture) {
      if (floating) Refuse(own.pictureLine, usageWord + " takes no PICTURE.");
      ReadPicture(own.pictureText, own.pictureLine, usage, usageWord, item);
    } else if (floating) {
      item.category = Category::kNumber;
      item.length = usage == Usage::kHexFloat4 ? 4 : 8;
    } else {
      Refuse(item.line, Name(item) + " has no PICTURE.");
    }
    const bool signable = item.isSigned && usage == Usage::kDisplay;
    if (own.hasSign && !signable) {
      Refuse(own.signLine,
             "SIGN is given for " + Name(item) + ", which is not a signed DISPLAY number.");
    }
    if (sign && signable) {
      item.signLeading = sign->signLeading;
      item.signSeparate = sign->signSeparate;
      if (item.signSeparate) ++item.length;
    }
  }

  // The record ends: every item closed, then the places and sizes.
  void FinishTree() {
    if (!tree_) return;
    Tree& tree = *tree_;
    while (!tree.open.empty()) {
      Close(tree.open.back());
      tree.open.pop_back();
    }
    Place(tree, 0, 0);
    std::vector<std::int64_t> fewest(tree.items.size(), 0);
    const std::int64_t shortest = Shortest(tree, 0, fewest);
    if (!main_ && !tree.redefining) {
      main_ = std::move(tree);
      shortest_ = shortest;
    }
    tree_.reset();
  }

  // Places the item at `offset` with every table at its most; gives the bytes of all its
  // occurrences.
  static std::int64_t Place(Tree& tree, int index, std::int64_t offset) {
    CopybookItem& item = tree.items[index];
    item.offset = offset;
    if (!item.elementary()) {
      std::int64_t next = offset;
      for (const int child : item.children) {
        const int redefined = tree.notes[child].redefined;
        const std::int64_t at = redefined >= 0 ? tree.items[redefined].offset : next;
        const std::int64_t end = at + Place(tree, child, at);
        next = redefined >= 0 ? std::max(next, end) : end;
        if (next > kMostBytes) TooLong(tree.items[child]);
      }
      item.length = next - offset;
    }
    const std::int64_t all = item.length * item.occursMax;
    if (offset + all > kMostBytes) TooLong(item);
    return all;
  }
  [[noreturn]] static void TooLong(const CopybookItem& item) {
    Refuse(item.line,
           Name(item) + " makes the record longer than " + std::to_string(kMostBytes) + " bytes.");
  }

  // The same with every DEPENDING ON table at its fewest; `at` keeps the places found, relative
  // to the group, for the items that redefine them.
  static std::int64_t Shortest(const Tree& tree, int index, std::vector<std::int64_t>& at) {
    const CopybookItem& item = tree.items[index];
    std::int64_t length = item.length;
    if (!item.elementary()) {
      std::int64_t next = 0;
      for (const int child : item.children) {
        const int redefined = tree.notes[child].redefined;
        at[child] = redefined >= 0 ? at[redefined] : next;
        const std::int64_t end = at[child] + Shortest(tree, child, at);
        next = redefined >= 0 ? std::max(next, end) : end;
      }
      length = next;
    }
    return length * (item.dependingOn >= 0 ? item.occursMin : item.occursMax);
  }

  struct LastBase {
    int level;
    std::string name;  // upper case; empty for FILLER
  };

  std::optional<Tree> tree_;  // the record being read
  std::optional<Tree> main_;  // the first record, once read
  std::int64_t shortest_ = 0;
  std::vector<Base> bases_;  // the records that redefine none before them
  std::optional<LastBase> lastBase_;
};

int LevelNumber(const Token& token) {
  if (token.kind == TokenKind::kWord && token.text.size() <= 2 && IsUnsignedInteger(token.text)) {
    const int level = std::stoi(token.text);
    if ((level >= 1 && level <= 49) || level == 66 || level == 77 || level == 88) return level;
  }
  return 0;
}

void Read(std::string_view text, Copybook& book) {
  const Source source = ReadSource(text);
  Lexer lexer(source);
  EntryReader reader(lexer);
  Builder builder;
  for (;;) {
    const Token token = lexer.Next();
    if (token.kind == TokenKind::kEnd) break;
    if (token.kind == TokenKind::kPeriod) continue;
    if (token.Is("COPY")) {
      Refuse(token.line, kCopyRefused);
    }
    if (token.Is("REPLACE")) Refuse(token.line, "REPLACE statements are not supported.");
    // Listing directives, which copybooks from the mainframe often carry.
    if (token.Is("EJECT") || token.Is("SKIP1") || token.Is("SKIP2") || token.Is("SKIP3")) {
      if (lexer.Peek().kind == TokenKind::kPeriod) lexer.Next();
      continue;
    }
    const int level = LevelNumber(token);
    if (level == 0) Refuse(token.line, token.text + " is not a level number.");
    Entry entry;
    entry.level = level;
    entry.line = token.line;
    if (level == 66) Refuse(token.line, "RENAMES (level 66) is not supported.");
    if (level == 88) {
      builder.Condition(token.line);
      reader.ReadCondition(entry);
      continue;
    }
    builder.Start(level, token.line);
    reader.ReadDataEntry(entry);
    builder.Add(entry);
  }
  builder.Finish(book);
}

}  // namespace

bool ReadCopybook(std::string_view text, Copybook& book, CopybookError& error) {
  try {
    Copybook read;
    Read(text, read);
    book = std::move(read);
    return true;
  } catch (const Refusal& refusal) {
    error = CopybookError{refusal.line, refusal.message};
    return false;
  }
}

}  // namespace debloker
