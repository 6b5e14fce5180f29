// SPDX-License-Identifier: Apache-2.0
#include "records/copybook_entries.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "records/copybook_characters.h"
#include "records/copybook_refusal.h"

namespace debloker::detail::copybook {
namespace {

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
  if (word == "NATIONAL") return Usage::kNational;
  if (word == "DISPLAY-1") return Usage::kDbcs;
  if (word == "INDEX") return Usage::kIndex;
  if (word == "POINTER" || word == "POINTER-64" || word == "PROCEDURE-POINTER" ||
      word == "FUNCTION-POINTER") {
    return Usage::kPointer;
  }
  return std::nullopt;
}

// Usages a compiler knows that the layout has no decoding for.
bool IsOtherUsage(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "COMP-6", "COMPUTATIONAL-6", "COMP-X", "COMP-N", "OBJECT", "PROGRAM-POINTER"};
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

}  // namespace

std::string LevelText(int level) {
  std::string text = std::to_string(level);
  if (text.size() < 2) text.insert(text.begin(), '0');
  return text;
}

int LevelNumber(const Token& token) {
  if (token.kind == TokenKind::kWord && token.text.size() <= 2 && IsUnsignedInteger(token.text)) {
    const int level = std::stoi(token.text);
    if ((level >= 1 && level <= 49) || level == 66 || level == 77 || level == 88) return level;
  }
  return 0;
}

void EntryReader::ReadDataEntry(Entry& entry) {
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

void EntryReader::ReadCondition(const Entry& entry, CopybookCondition& condition) {
  const Token name = lexer_.Next();
  NoEnd(name, entry);
  if (!IsDataName(name)) Refuse(name.line, name.text + " is not a condition name.");
  condition.name = name.text;
  condition.line = entry.line;
  bool values = false;
  for (;;) {
    Token token = lexer_.Next();
    if (token.kind == TokenKind::kPeriod) break;
    NoEnd(token, entry);
    if (token.Is("VALUE") || token.Is("VALUES")) {
      Values(token, true, &condition.values);
      values = true;
    } else if (token.Is("WHEN") || token.Is("SET") || token.Is("TO") || token.Is("FALSE")) {
      // WHEN SET TO FALSE IS literal: what SET moves to the item, not a value of the condition
      if (token.Is("FALSE")) Values(token, true);
    } else {
      NotAClause(token);
    }
  }
  if (!values) Refuse(entry.line, "Condition " + name.text + " has no VALUE.");
}

bool EntryReader::IsLevelLike(const Token& token) {
  return token.kind == TokenKind::kWord && token.text.size() <= 2 && IsUnsignedInteger(token.text);
}

void EntryReader::NoEnd(const Token& token, const Entry& entry) {
  if (token.kind == TokenKind::kEnd) {
    Refuse(entry.line, "Entry without a period at the end of the copybook.");
  }
}

void EntryReader::NotAClause(const Token& token) {
  if (IsLevelLike(token)) {
    Refuse(token.line,
           "Entry without a period before level " + LevelText(std::stoi(token.text)) + ".");
  }
  Refuse(token.line, token.text + " is not a data description clause.");
}

void EntryReader::Twice(bool already, const Token& token, std::string_view clause) {
  if (already) Refuse(token.line, std::string(clause) + " is given twice.");
}

// One clause, from the word that begins it.
void EntryReader::Clause(const Token& token, Entry& entry) {
  const std::string& w = token.upper;
  if (token.kind != TokenKind::kWord) NotAClause(token);
  if (w == "PIC" || w == "PICTURE") {
    PictureClause(token, entry);
  } else if (w == "USAGE") {
    UsageClause(token, entry);
  } else if (UsageOf(w) || IsOtherUsage(w)) {
    SetUsage(token, entry);
  } else if (w == "SIGN" || w == "LEADING" || w == "TRAILING") {
    SignClause(token, entry);
  } else if (w == "OCCURS") {
    Twice(entry.hasOccurs, token, "OCCURS");
    OccursClause(token, entry);
  } else if (w == "REDEFINES") {
    RedefinesClause(token, entry);
  } else if (w == "VALUE" || w == "VALUES") {
    Values(token, false);
  } else if (w == "JUSTIFIED" || w == "JUST") {
    if (lexer_.Peek().Is("RIGHT")) lexer_.Next();
  } else if (w == "BLANK") {
    BlankClause(token);
  } else if (w == "GLOBAL" || w == "EXTERNAL") {
    // Where the program keeps the storage; the layout is the same.
  } else if (w == "SYNC" || w == "SYNCHRONIZED") {
    SynchronizedClause(token, entry);
  } else if (w == "RENAMES") {
    Refuse(token.line, "RENAMES is a clause of a level 66 entry only.");
  } else if (w == "COPY") {
    Refuse(token.line, kCopyRefused);
  } else if (w == "REPLACE") {
    Refuse(token.line, kReplaceRefused);
  } else {
    NotAClause(token);
  }
}

void EntryReader::PictureClause(const Token& token, Entry& entry) {
  Twice(entry.hasPicture, token, "PICTURE");
  Token picture = lexer_.NextPicture();
  if (picture.Is("IS")) picture = lexer_.NextPicture();
  if (picture.kind != TokenKind::kWord || picture.text.empty()) {
    Refuse(token.line, token.upper + " needs a picture string.");
  }
  entry.hasPicture = true;
  entry.picture = picture.text;
  entry.pictureLine = picture.line;
}

void EntryReader::UsageClause(const Token& token, Entry& entry) {
  if (lexer_.Peek().Is("IS")) lexer_.Next();
  const Token usage = lexer_.Next();
  if (usage.kind != TokenKind::kWord) Refuse(token.line, "USAGE needs a usage word.");
  if (!UsageOf(usage.upper) && !IsOtherUsage(usage.upper)) {
    Refuse(usage.line, usage.text + " is not a usage.");
  }
  SetUsage(usage, entry);
}

void EntryReader::SetUsage(const Token& token, Entry& entry) {
  if (IsOtherUsage(token.upper)) Refuse(token.line, "USAGE " + token.upper + " is not supported.");
  Twice(entry.usage.has_value(), token, "USAGE");
  entry.usage = UsageOf(token.upper);
  entry.usageWord = token.upper;
}

// SIGN IS LEADING or TRAILING, or either word alone, then SEPARATE CHARACTER if so.
void EntryReader::SignClause(const Token& token, Entry& entry) {
  Twice(entry.hasSign, token, "SIGN");
  Token where = token;
  if (token.upper == "SIGN") {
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
}

// SYNCHRONIZED or SYNC, then LEFT or RIGHT if so: the boundary is the same either way.
void EntryReader::SynchronizedClause(const Token& token, Entry& entry) {
  Twice(entry.synchronized, token, "SYNCHRONIZED");
  entry.synchronized = true;
  if (lexer_.Peek().Is("LEFT") || lexer_.Peek().Is("RIGHT")) lexer_.Next();
}

void EntryReader::RedefinesClause(const Token& token, Entry& entry) {
  Twice(entry.hasRedefines, token, "REDEFINES");
  const Token name = lexer_.Next();
  if (!IsDataName(name)) Refuse(token.line, "REDEFINES needs the name of an item.");
  entry.hasRedefines = true;
  entry.redefines = name.upper;
  entry.redefinesText = name.text;
  entry.redefinesLine = name.line;
}

void EntryReader::BlankClause(const Token& token) {
  if (lexer_.Peek().Is("WHEN")) lexer_.Next();
  const Token zero = lexer_.Next();
  if (!zero.Is("ZERO") && !zero.Is("ZEROS") && !zero.Is("ZEROES")) {
    Refuse(token.line, "BLANK needs WHEN ZERO.");
  }
}

// OCCURS n TIMES, or m TO n TIMES DEPENDING ON a counter, then its keys and indexes.
void EntryReader::OccursClause(const Token& occurs, Entry& entry) {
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
    DependingOn(occurs, entry);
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
  KeysAndIndexes();
}

// DEPENDING ON a name, qualified by OF or IN the groups it lies in.
void EntryReader::DependingOn(const Token& occurs, Entry& entry) {
  const Token depending = lexer_.Next();
  if (lexer_.Peek().Is("ON")) lexer_.Next();
  if (!IsDataName(lexer_.Peek())) Refuse(occurs.line, "DEPENDING ON needs the name of an item.");
  entry.dependingLine = QualifiedName(depending, entry.dependingOn, entry.dependingText);
}

// A name and the groups that qualify it (OF or IN each), upper case into `names` and as written
// into `text`; gives the line of the name. `clause` is the word before, for the refusal.
int EntryReader::QualifiedName(const Token& clause, std::vector<std::string>& names,
                               std::string& text) {
  Token name = lexer_.Next();
  if (!IsDataName(name)) Refuse(clause.line, clause.upper + " needs the name of an item.");
  const int line = name.line;
  text = name.text;
  names.push_back(name.upper);
  while (lexer_.Peek().Is("OF") || lexer_.Peek().Is("IN")) {
    const Token of = lexer_.Next();
    name = lexer_.Next();
    if (!IsDataName(name)) Refuse(of.line, of.upper + " needs the name of a group.");
    text += " " + of.upper + " " + name.text;
    names.push_back(name.upper);
  }
  return line;
}

void EntryReader::ReadRenames(Entry& entry) {
  const Token name = lexer_.Next();
  NoEnd(name, entry);
  if (!IsDataName(name)) Refuse(name.line, name.text + " is not a data name.");
  entry.name = name.text;
  entry.named = true;
  const Token renames = lexer_.Next();
  NoEnd(renames, entry);
  if (!renames.Is("RENAMES")) Refuse(entry.line, "Level 66 " + name.text + " needs RENAMES.");
  entry.renamesLine = QualifiedName(renames, entry.renames, entry.renamesText);
  if (lexer_.Peek().Is("THRU") || lexer_.Peek().Is("THROUGH")) {
    const Token thru = lexer_.Next();
    QualifiedName(thru, entry.renamesThru, entry.renamesThruText);
  }
  const Token end = lexer_.Next();
  if (end.kind == TokenKind::kPeriod) return;
  NoEnd(end, entry);
  NotAClause(end);
}

// Keys and indexes matter to the program's searches only: read and let go.
void EntryReader::KeysAndIndexes() {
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

void EntryReader::Names(const Token& clause) {
  if (!IsDataName(lexer_.Peek())) Refuse(clause.line, clause.upper + " needs a name.");
  while (IsDataName(lexer_.Peek())) lexer_.Next();
}

// VALUE literals, into `values` when given (a condition's), else read and let go. A data item has
// one value; a condition has a list of them, and ranges. For a data item a further bare number of
// at most two digits is taken as the next entry's level, so that a missing period is reported
// there.
void EntryReader::Values(const Token& clause, bool list, std::vector<ConditionValue>* values) {
  if (lexer_.Peek().Is("IS") || lexer_.Peek().Is("ARE")) lexer_.Next();
  ConditionValue value;
  if (!Value(&value.low, &value)) Refuse(clause.line, clause.upper + " without a literal.");
  for (;;) {
    if (lexer_.Peek().Is("THRU") || lexer_.Peek().Is("THROUGH")) {
      const Token thru = lexer_.Next();
      ConditionValue high;
      if (!Value(&value.high, &high)) Refuse(thru.line, thru.upper + " without a literal.");
      continue;
    }
    if (values != nullptr) values->push_back(value);
    if (!list && IsLevelLike(lexer_.Peek())) return;
    value = {};
    if (!Value(&value.low, &value)) return;
  }
}

namespace {

// A literal's text: between its quotes, a doubled quote standing for one; an X literal's bytes
// from its hexadecimal digits (`raw`). The lexer has checked the closing quote.
std::string LiteralText(const Token& token, bool& raw) {
  const std::string& w = token.text;
  const bool prefixed = w.front() != '\'' && w.front() != '"';
  const char quote = w[prefixed ? 1 : 0];
  const std::string_view inside(w.data() + (prefixed ? 2 : 1), w.size() - (prefixed ? 3 : 2));
  std::string text;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    text += inside[i];
    if (inside[i] == quote) ++i;
  }
  raw = prefixed && (w.front() == 'X' || w.front() == 'x');
  if (!raw) return text;
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const auto digit = [](char c) {
      return c <= '9' ? c - '0' : (UpperCase(c) - 'A' + 10) & 0x0F;
    };
    bytes += static_cast<char>(digit(text[i]) << 4 | digit(text[i + 1]));
  }
  return bytes;
}

// A figurative constant as the text it fills a field with; LOW-VALUE, HIGH-VALUE and NULL as the
// byte (`raw`).
std::string FigurativeText(std::string_view word, bool& raw) {
  raw = false;
  if (word.starts_with("ZERO")) return "0";
  if (word.starts_with("SPACE")) return " ";
  if (word.starts_with("QUOTE")) return "\"";
  raw = true;
  return std::string(1, word.starts_with("HIGH") ? '\xFF' : '\0');
}

}  // namespace

// One literal, figurative constant, number or ALL literal, taken when the next token is one; its
// value into `text` and the kind of value into `value` when given.
bool EntryReader::Value(std::string* text, ConditionValue* value) {
  ConditionValue kind;
  std::string read;
  const Token& next = lexer_.Peek();
  if (next.kind == TokenKind::kLiteral) {
    read = LiteralText(lexer_.Next(), kind.raw);
  } else if (next.kind != TokenKind::kWord) {
    return false;
  } else if (next.Is("ALL")) {
    const Token all = lexer_.Next();
    const Token& what = lexer_.Peek();
    if (what.kind != TokenKind::kLiteral && !IsFigurative(what.upper)) {
      Refuse(all.line, "ALL needs a literal.");
    }
    const Token word = lexer_.Next();
    read = word.kind == TokenKind::kLiteral ? LiteralText(word, kind.raw)
                                            : FigurativeText(word.upper, kind.raw);
    kind.fill = true;
  } else if (IsFigurative(next.upper)) {
    read = FigurativeText(lexer_.Next().upper, kind.raw);
    kind.fill = true;
    kind.numeric = read == "0";
  } else if (IsNumber(next.text)) {
    read = lexer_.Next().text;
    kind.numeric = true;
  } else {
    return false;
  }
  if (text != nullptr) *text = std::move(read);
  if (value != nullptr) {
    value->numeric = kind.numeric;
    value->fill = kind.fill;
    value->raw = kind.raw;
  }
  return true;
}

}  // namespace debloker::detail::copybook
