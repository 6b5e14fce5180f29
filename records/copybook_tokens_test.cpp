// SPDX-License-Identifier: Apache-2.0
#include "records/copybook_tokens.h"

#include <gtest/gtest.h>

#include <string>

#include "records/copybook_cards.h"
#include "records/copybook_refusal.h"
#include "records/copybook_test.h"

namespace debloker {
namespace {

using detail::copybook::Lexer;
using detail::copybook::Source;
using detail::copybook::Token;
using detail::copybook::TokenKind;
using testing::Refusal;

// The text as the cards give it, each character on the line its line ends count to.
Source SourceOf(const std::string& text) {
  Source source;
  source.text = text;
  int line = 1;
  for (const char c : text) {
    source.lines.push_back(line);
    // Counted after the push, so a line end belongs to the line it closes.
    if (c == '\n') ++line;
  }
  // A final line end opens no new line: "01 R.\n" leaves the counter at 2, but its last line is 1.
  source.lastLine = text.ends_with('\n') ? line - 1 : line;
  return source;
}

// Literals get a prefix so that the expected text tells them from words; their quotes stay, as the
// token keeps its text as written.
std::string Describe(const Token& token) {
  switch (token.kind) {
    case TokenKind::kWord:
      return token.text;
    case TokenKind::kLiteral:
      return "lit " + token.text;
    case TokenKind::kPeriod:
      return "period";
    case TokenKind::kEnd:
      break;
  }
  return "end";
}

// Every token up to the end, and the end.
std::string Tokens(const std::string& text) {
  const Source source = SourceOf(text);
  // The lexer holds a reference to the source, so the source is a named local that outlives it.
  Lexer lexer(source);
  std::string out;
  for (;;) {
    const Token token = lexer.Next();
    out += Describe(token);
    if (token.kind == TokenKind::kEnd) return out;
    out += ", ";
  }
}

struct TokenCase {
  const char* text;
  const char* expected;
};

// Each case is a text and its whole token list, joined by commas and closed by "end", so a missing
// or extra token shows up as well as a wrong one.
class Tokenising : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenising, CutsWordsLiteralsAndPeriods) {
  EXPECT_EQ(Tokens(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    CopybookTokens, Tokenising,
    ::testing::Values(TokenCase{"", "end"}, TokenCase{"01 R.\n", "01, R, period, end"},
                      TokenCase{"A.", "A, period, end"}, TokenCase{"A.B", "A.B, end"},
                      TokenCase{"PIC 9.99.\n", "PIC, 9.99, period, end"},
                      TokenCase{"A,B;C", "A, B, C, end"},
                      TokenCase{"VALUE 'IT''S' X'F1' n\"A\"",
                                "VALUE, lit 'IT''S', lit X'F1', lit n\"A\", end"},
                      TokenCase{"AB'C'", "AB, lit 'C', end"}));

TEST(CopybookTokens, APictureKeepsItsCommasAndPoints) {
  const Source source = SourceOf("PIC 9,999.99, X.\n");
  Lexer lexer(source);
  EXPECT_EQ(lexer.Next().text, "PIC");
  // Asked for before any Peek: the ordinary rule would stop at the first comma and give "9". The
  // comma after the picture is left in the text, and the Peek below skips it as a blank.
  EXPECT_EQ(lexer.NextPicture().text, "9,999.99");
  EXPECT_EQ(lexer.Peek().text, "X");
  // Takes the token that Peek kept, so X comes once and the period is next.
  EXPECT_EQ(lexer.Next().text, "X");
  EXPECT_EQ(lexer.Next().kind, TokenKind::kPeriod);
}

TEST(CopybookTokens, TokensKeepTheirLineAndTheEndIsOnTheLastLine) {
  const Source source = SourceOf("01 r.\n\n 05\n");
  Lexer lexer(source);
  const Token record = lexer.Next();
  EXPECT_EQ(record.line, 1);
  const Token name = lexer.Next();
  EXPECT_EQ(name.text, "r");
  EXPECT_EQ(name.upper, "R");
  EXPECT_TRUE(name.Is("R"));
  // Takes the period, so that the token checked next is 05, beyond the empty second line.
  lexer.Next();
  EXPECT_EQ(lexer.Next().line, 3);
  EXPECT_EQ(lexer.Next().kind, TokenKind::kEnd);
  // Asking again after the end must give the same line, 3, and not run past the line table.
  EXPECT_EQ(lexer.Next().line, 3);
}

TEST(CopybookTokens, ALiteralItsLineDoesNotCloseIsRefusedOnTheLineItStarts) {
  const Source source = SourceOf("A\n'BC\nD'\n");
  Lexer lexer(source);
  lexer.Next();
  try {
    lexer.Next();
    ADD_FAILURE() << "read";
  } catch (const detail::copybook::Refusal& refusal) {
    EXPECT_EQ(refusal.line, 2);
    EXPECT_EQ(refusal.message, "Literal without a closing quote.");
  }
}

// ---- Through the whole reader.

TEST(Copybook, ALiteralItsLineDoesNotCloseIsRefused) {
  // The reader must report the lexer's refusal as its own error, with line and message unchanged.
  // The period after ABC is inside the open literal and so ends no entry.
  EXPECT_EQ(Refusal("01 R.\n 05 A PIC X VALUE 'ABC.\n"), "2: Literal without a closing quote.");
}

}  // namespace
}  // namespace debloker
