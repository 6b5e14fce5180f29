// SPDX-License-Identifier: Apache-2.0
#include "records/copybook_statements.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "records/copybook_refusal.h"

namespace debloker::detail::copybook {
namespace {

constexpr const char* kProgram = "the file is a program, not a copybook.";

// The verbs a procedure's sentences begin with; none is a level number or a data name a
// copybook could start an entry with.
bool IsProcedureVerb(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "ACCEPT",   "ADD",     "CALL",       "CLOSE",    "COMPUTE", "CONTINUE", "DELETE",
      "DISPLAY",  "DIVIDE",  "EVALUATE",   "EXIT",     "GO",      "GOBACK",   "IF",
      "INITIALIZE", "INSPECT", "MERGE",    "MOVE",     "MULTIPLY", "OPEN",    "PERFORM",
      "READ",     "RELEASE", "RETURN",     "REWRITE",  "SEARCH",  "SET",      "SORT",
      "START",    "STOP",    "STRING",     "SUBTRACT", "UNSTRING", "WRITE"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// The words up to and with the next period; `what` names the statement for the refusal when
// the copybook ends first.
void SkipToPeriod(const Token& first, Lexer& lexer, const std::string& what) {
  for (;;) {
    const Token token = lexer.Next();
    if (token.kind == TokenKind::kPeriod) return;
    if (token.kind == TokenKind::kEnd) {
      Refuse(first.line, what + " without a period at the end of the copybook.");
    }
  }
}

}  // namespace

bool SkipStatement(const Token& token, Lexer& lexer) {
  if (token.kind != TokenKind::kWord) return false;
  if (token.Is("FD") || token.Is("SD")) {
    SkipToPeriod(token, lexer, token.upper + " entry");
    return true;
  }
  if (token.Is("PROGRAM-ID")) {
    if (lexer.Peek().kind == TokenKind::kPeriod) lexer.Next();
    SkipToPeriod(token, lexer, "PROGRAM-ID");
    return true;
  }
  const Token& next = lexer.Peek();
  if (next.Is("DIVISION") || next.Is("SECTION")) {
    if (token.Is("PROCEDURE")) Refuse(token.line, "PROCEDURE DIVISION: " + std::string(kProgram));
    lexer.Next();
    return true;
  }
  if (IsProcedureVerb(token.upper)) {
    Refuse(token.line, token.text + " is a verb of a procedure: " + kProgram);
  }
  return false;
}

}  // namespace debloker::detail::copybook
