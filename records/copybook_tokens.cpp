// SPDX-License-Identifier: Apache-2.0
#include "records/copybook_tokens.h"

#include <string>
#include <string_view>
#include <utility>

#include "platform/text.h"
#include "records/copybook_characters.h"
#include "records/copybook_refusal.h"

namespace debloker::detail::copybook {

// Cuts the joined copybook text into tokens from left to right, with pos_ marking the first
// character not yet taken. Next and Peek both draw on Lex, which skips blanks and embedded SQL and
// then takes a period, a literal or a word; Peek parks its token in peeked_, and that token must
// be handed out before any more text is read. NextPicture reads by blanks instead, so the caller
// has to ask for it before peeking. Bad input leaves through Refuse, with the line where the
// construct starts.
Token Lexer::Next() {
  if (peeked_) {
    Token token = std::move(*peeked_);
    peeked_.reset();
    return token;
  }
  return Lex();
}

const Token& Lexer::Peek() {
  if (!peeked_) peeked_ = Lex();
  return *peeked_;
}

Token Lexer::NextPicture() {
  // The peeked token has already moved pos_ past its text, so it can't be cut again by the picture
  // rule.
  if (peeked_) return Next();
  const std::string& text = source_.text;
  while (pos_ < text.size() && IsSpace(text[pos_])) ++pos_;
  if (pos_ >= text.size()) return EndToken();
  const std::size_t start = pos_;
  while (pos_ < text.size() && !IsSpace(text[pos_])) ++pos_;
  // One separator at most is given back: "9,999.99," yields "9,999.99" and pos_ stays on the
  // comma. The word holds at least one character here, so pos_ - 1 is valid.
  if (std::string_view(".,;").find(text[pos_ - 1]) != std::string_view::npos) --pos_;
  return Make(TokenKind::kWord, start, pos_);
}

bool Lexer::SpaceAt(std::size_t i) const {
  return i >= source_.text.size() || IsSpace(source_.text[i]);
}

Token Lexer::EndToken() const {
  Token token;
  token.line = source_.lastLine;
  return token;
}

Token Lexer::Make(TokenKind kind, std::size_t start, std::size_t end) const {
  Token token;
  token.kind = kind;
  token.text = source_.text.substr(start, end - start);
  token.upper = UpperCase(token.text);
  // Indexes the line table by character, so start must lie inside the text; the end of the text
  // goes through EndToken instead.
  token.line = source_.lines[start];
  return token;
}

namespace {

// Whether `text` holds the word `word` (upper case) at `at`, in any case, with a blank or the
// end before and after it (or, after it, a period).
bool WordAt(std::string_view text, std::size_t at, std::string_view word) {
  if (at > 0 && !IsSpace(text[at - 1])) return false;
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (UpperCase(text[at + i]) != word[i]) return false;
  }
  const std::size_t end = at + word.size();
  return end == text.size() || IsSpace(text[end]) || text[end] == '.';
}

}  // namespace

bool Lexer::SkipEmbeddedSql() {
  const std::string_view text = source_.text;
  if (!WordAt(text, pos_, "EXEC")) return false;
  std::size_t at = pos_ + 4;
  while (at < text.size() && IsSpace(text[at])) ++at;
  if (!WordAt(text, at, "SQL")) return false;
  for (at += 3; at < text.size(); ++at) {
    if (WordAt(text, at, "END-EXEC")) {
      pos_ = at + 8;
      return true;
    }
  }
  // pos_ has not moved from EXEC, so the refusal names the line where the statement begins.
  Refuse(source_.lines[pos_], "EXEC SQL without END-EXEC.");
}

Token Lexer::Lex() {
  const std::string& text = source_.text;
  // Blanks or another EXEC SQL may follow an END-EXEC, so both are skipped again until no
  // statement starts here.
  do {
    while (pos_ < text.size() && (IsSpace(text[pos_]) || text[pos_] == ',' || text[pos_] == ';')) {
      ++pos_;
    }
  } while (SkipEmbeddedSql());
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

Token Lexer::Literal(std::size_t start, std::size_t quoteAt) {
  const std::string& text = source_.text;
  const char quote = text[quoteAt];
  std::size_t i = quoteAt + 1;
  for (;;) {
    if (i >= text.size() || text[i] == '\n') {
      Refuse(source_.lines[start], "Literal without a closing quote.");
    }
    if (text[i] == quote) {
      // In 'IT''S' the quote after T is followed by another, so both are stepped over and the scan
      // ends at the quote after S.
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

}  // namespace debloker::detail::copybook
