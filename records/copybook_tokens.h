// SPDX-License-Identifier: Apache-2.0
// The second step of reading a copybook: the text of its entries (records/copybook_cards.h) cut
// into words, literals and separator periods, each with the line it starts on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "records/copybook_cards.h"

namespace debloker::detail::copybook {

enum class TokenKind { kWord, kLiteral, kPeriod, kEnd };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;   // as written
  std::string upper;  // for comparing words
  int line = 0;
  // Whether the token is the word `word`, given in upper case.
  bool Is(std::string_view word) const { return kind == TokenKind::kWord && upper == word; }
};

// Cuts the joined text into words, literals and separator periods. Commas and semicolons are
// blanks, and so is embedded SQL: EXEC SQL up to END-EXEC, in any case and over any lines. A picture string is read by its own rule (NextPicture), since its commas and points
// belong to it. The source must outlive the lexer.
class Lexer {
 public:
  explicit Lexer(const Source& source) : source_(source) {}

  // The next token; after the last, a kEnd token on the source's last line, again and again.
  // A period is a separator when a blank or the end follows it; a literal runs from its quote to
  // the matching one (a doubled quote stands for one), and X'F0' and the other prefixed literals
  // (N G Z) are one literal. Refuses a literal that its line does not close, and EXEC SQL
  // without END-EXEC.
  Token Next();
  // The token Next will give, kept until then.
  const Token& Peek();
  // The word after PIC: everything up to a blank, but for a period, comma or semicolon at its
  // end, which separates. The token already peeked, if any, instead.
  Token NextPicture();

 private:
  bool SpaceAt(std::size_t i) const;
  // Moves past EXEC SQL ... END-EXEC when it starts at the current place.
  bool SkipEmbeddedSql();
  Token EndToken() const;
  Token Make(TokenKind kind, std::size_t start, std::size_t end) const;
  Token Lex();
  Token Literal(std::size_t start, std::size_t quoteAt);

  const Source& source_;
  std::size_t pos_ = 0;
  std::optional<Token> peeked_;
};

}  // namespace debloker::detail::copybook
