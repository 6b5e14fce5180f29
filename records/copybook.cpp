// SPDX-License-Identifier: Apache-2.0
// The copybook reader's steps in order: the cards give the text of the entries
// (copybook_cards), the lexer its words (copybook_tokens), the entry reader each entry's clauses
// (copybook_entries) and the layout builder the record (copybook_layout). Here the statements
// between entries are read and the refusal of any step becomes the caller's CopybookError. The
// members of COPY statements come in between the cards and the words (copybook_members).
#include "records/copybook.h"

#include <string_view>
#include <utility>
#include <vector>

#include "records/copybook_cards.h"
#include "records/copybook_entries.h"
#include "records/copybook_layout.h"
#include "records/copybook_members.h"
#include "records/copybook_refusal.h"
#include "records/copybook_statements.h"
#include "records/copybook_tokens.h"
#include "records/record_layouts.h"

namespace debloker {
namespace {

using detail::copybook::Entry;
using detail::copybook::EntryReader;
using detail::copybook::LayoutBuilder;
using detail::copybook::Lexer;
using detail::copybook::MemberExpander;
using detail::copybook::Refuse;
using detail::copybook::Source;
using detail::copybook::Token;
using detail::copybook::TokenKind;

// Reads the entries into `builder`, which the caller then finishes.
void Read(std::string_view text, MemberExpander& members, LayoutBuilder& builder) {
  const Source source = members.Expand(detail::copybook::ReadSource(text));
  Lexer lexer(source);
  EntryReader reader(lexer);
  for (;;) {
    const Token token = lexer.Next();
    if (token.kind == TokenKind::kEnd) break;
    if (token.kind == TokenKind::kPeriod) continue;
    // The statements are carried out before the words are read; one here is text that a
    // replacement put in, which is not read again.
    if (token.Is("COPY") || token.Is("REPLACE")) {
      Refuse(token.line, token.upper +
                             " is in the text of a replacement, where statements are not "
                             "carried out.");
    }
    // Listing directives, which copybooks from the mainframe often carry.
    if (token.Is("EJECT") || token.Is("SKIP1") || token.Is("SKIP2") || token.Is("SKIP3")) {
      if (lexer.Peek().kind == TokenKind::kPeriod) lexer.Next();
      continue;
    }
    const int level = detail::copybook::LevelNumber(token);
    if (level == 0) {
      if (detail::copybook::SkipStatement(token, lexer)) continue;
      Refuse(token.line, token.text + " is not a level number.");
    }
    Entry entry;
    entry.level = level;
    entry.line = token.line;
    if (level == 66) {
      reader.ReadRenames(entry);
      builder.Renames(entry);
      continue;
    }
    if (level == 88) {
      builder.Condition(token.line);
      CopybookCondition condition;
      reader.ReadCondition(entry, condition);
      builder.KeepCondition(std::move(condition));
      continue;
    }
    builder.Start(level, token.line);
    reader.ReadDataEntry(entry);
    builder.Add(entry);
  }
}

void ReportRefusal(const detail::copybook::Refusal& refusal, const MemberExpander& members,
                   CopybookError& error) {
  const detail::copybook::LineOrigin origin = members.Origin(refusal.line);
  error = CopybookError{origin.line, refusal.message, origin.file};
}

}  // namespace

bool ReadCopybook(std::string_view text, CopybookLibrary& library, Copybook& book,
                  CopybookError& error) {
  MemberExpander members(library);
  try {
    LayoutBuilder builder;
    Read(text, members, builder);
    Copybook read;
    builder.Finish(read);
    for (CopybookItem& item : read.items) item.line = members.Origin(item.line).line;
    book = std::move(read);
    return true;
  } catch (const detail::copybook::Refusal& refusal) {
    ReportRefusal(refusal, members, error);
    return false;
  }
}

bool ReadCopybookRecords(std::string_view text, CopybookLibrary& library, CopybookRecords& out,
                         CopybookError& error) {
  MemberExpander members(library);
  try {
    LayoutBuilder builder(true);
    Read(text, members, builder);
    CopybookRecords read;
    builder.FinishAll(read);
    for (Copybook& book : read.records) {
      for (CopybookItem& item : book.items) item.line = members.Origin(item.line).line;
    }
    for (std::vector<CopybookCondition>& conditions : read.conditions) {
      for (CopybookCondition& condition : conditions) {
        condition.line = members.Origin(condition.line).line;
      }
    }
    out = std::move(read);
    return true;
  } catch (const detail::copybook::Refusal& refusal) {
    ReportRefusal(refusal, members, error);
    return false;
  }
}

bool ReadCopybook(std::string_view text, Copybook& book, CopybookError& error) {
  NoCopybookMembers none;
  return ReadCopybook(text, none, book, error);
}

}  // namespace debloker
