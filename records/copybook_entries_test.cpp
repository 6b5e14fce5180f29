// SPDX-License-Identifier: Apache-2.0
#include "records/copybook_entries.h"

#include <gtest/gtest.h>

#include <string>

#include "records/copybook_cards.h"
#include "records/copybook_test.h"
#include "records/copybook_tokens.h"

namespace debloker {
namespace {

using detail::copybook::Entry;
using detail::copybook::EntryReader;
using detail::copybook::LevelNumber;
using detail::copybook::LevelText;
using detail::copybook::Lexer;
using detail::copybook::ReadSource;
using detail::copybook::Source;
using detail::copybook::Token;
using testing::Refusal;
using testing::RefusalCase;

// What the entry gave, in the order of its fields: "name pic P usage U sign leading separate
// occurs M-N on D redefines R"; "-" for no name.
std::string Describe(const Entry& entry) {
  // An entry called FILLER and one with no name at all both come out as "-": the cases "05 FILLER
  // PIC X(2)" and "05 PIC X" expect the same start.
  std::string out = entry.named ? entry.name : "-";
  if (entry.hasPicture) out += " pic " + entry.picture;
  // The stored word is shown rather than the enum value, so a case also pins its spelling:
  // packed-decimal in the entry is expected as PACKED-DECIMAL.
  if (entry.usage) out += " usage " + entry.usageWord;
  if (entry.hasSign) {
    // The std::string is needed because both operands would otherwise be character pointers, which
    // cannot be added.
    out += std::string(" sign ") + (entry.signLeading ? "leading" : "trailing");
    if (entry.signSeparate) out += " separate";
  }
  if (entry.hasOccurs) {
    // Both bounds are shown even when they agree, so OCCURS 3 reads 3-3, while OCCURS 4 DEPENDING
    // N reads 1-4 because the fewest defaults to one.
    out += " occurs " + std::to_string(entry.occursMin) + "-" + std::to_string(entry.occursMax);
    // dependingOn holds the name and its qualifiers as separate parts and only tells whether there
    // is a counter; dependingText has the wording to show, such as "N OF G".
    if (!entry.dependingOn.empty()) out += " on " + entry.dependingText;
  }
  if (entry.hasRedefines) out += " redefines " + entry.redefinesText;
  return out;
}

// The first data entry of the text, read after its level number.
std::string FirstEntry(const std::string& text) {
  const Source source = ReadSource(text);
  Lexer lexer(source);
  Entry entry;
  // The level has to be taken off the lexer first, since ReadDataEntry begins with what follows
  // it.
  const Token level = lexer.Next();
  entry.level = LevelNumber(level);
  entry.line = level.line;
  EntryReader(lexer).ReadDataEntry(entry);
  return Describe(entry);
}

// Shared by the data entry and the condition suites; `expected` is in the notation of the suite
// that uses it. The pointers refer to string literals, which outlive the tests.
struct EntryCase {
  const char* entry;
  const char* expected;
};

// Entries are read here without a LayoutBuilder, so a case may be one that the layout would
// refuse: "05 G." has neither picture nor children, and "REDEFINES a" has no item before it.
class Entries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(Entries, GiveTheirClausesAsWritten) {
  // The entry is added to the failure message because the generated test names tell the cases
  // apart only by an index.
  EXPECT_EQ(FirstEntry(GetParam().entry), GetParam().expected) << GetParam().entry;
}

// Clauses may come in another order than Describe prints them: in "OCCURS 4 DEPENDING N PIC X" the
// picture is written last and shown first. VALUE, INDEXED BY, the key, JUST, BLANK and GLOBAL are
// read past without a trace in the result, so these cases show that they do not disturb the
// clauses around them.
INSTANTIATE_TEST_SUITE_P(
    CopybookEntries, Entries,
    ::testing::Values(EntryCase{"05 A PIC S9(3)V99 COMP-3.", "A pic S9(3)V99 usage COMP-3"},
                      EntryCase{"05 Amt PICTURE IS s9 USAGE IS packed-decimal.",
                                "Amt pic s9 usage PACKED-DECIMAL"},
                      EntryCase{"05 FILLER PIC X(2) VALUE SPACES.", "- pic X(2)"},
                      EntryCase{"05 PIC X VALUE 'A'.", "- pic X"}, EntryCase{"05 G.", "G"},
                      EntryCase{"05 S PIC S9 SIGN IS LEADING SEPARATE CHARACTER.",
                                "S pic S9 sign leading separate"},
                      EntryCase{"05 S PIC S9 TRAILING.", "S pic S9 sign trailing"},
                      EntryCase{"05 T OCCURS 3 TIMES INDEXED BY TX.", "T occurs 3-3"},
                      EntryCase{"05 T OCCURS 2 TO 9 TIMES DEPENDING ON N OF G ASCENDING KEY IS K.",
                                "T occurs 2-9 on N OF G"},
                      EntryCase{"05 U OCCURS 4 DEPENDING N PIC X.", "U pic X occurs 1-4 on N"},
                      EntryCase{"05 B REDEFINES a PIC X JUST RIGHT BLANK ZERO GLOBAL.",
                                "B pic X redefines a"}));

TEST(CopybookEntries, AConditionIsReadUpToItsPeriod) {
  const Source source = ReadSource("88 ON-FLAG VALUES 'Y' 'N' THRU 'Z'. 05 B PIC X.\n");
  Lexer lexer(source);
  Entry entry;
  entry.level = LevelNumber(lexer.Next());
  // Set by hand because the level's token, which carries the line, is not kept.
  entry.line = 1;
  CopybookCondition condition;
  EntryReader(lexer).ReadCondition(entry, condition);
  // The reader advances the lexer it was given, so the next token shows where it stopped: just
  // past the period, at the level of the following entry on the same line.
  EXPECT_EQ(lexer.Next().text, "05");
  EXPECT_EQ(condition.name, "ON-FLAG");
  // An assertion that ends the test, as the lines below index both values. Three literals make two
  // values because 'N' THRU 'Z' is one range.
  ASSERT_EQ(condition.values.size(), 2u);
  EXPECT_EQ(condition.values[0].low, "Y");
  EXPECT_FALSE(condition.values[0].thru());
  EXPECT_EQ(condition.values[1].low, "N");
  EXPECT_EQ(condition.values[1].high, "Z");
}

// A condition's values as read: each "low" or "low-high", with n (numeric), f (fill) and r (raw)
// when set; raw bytes in hexadecimal.
class ConditionValues : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ConditionValues, KeepTheirLiteralsAndKinds) {
  const Source source = ReadSource(std::string(GetParam().entry) + "\n");
  Lexer lexer(source);
  Entry entry;
  entry.level = LevelNumber(lexer.Next());
  entry.line = 1;
  CopybookCondition condition;
  EntryReader(lexer).ReadCondition(entry, condition);
  const auto shown = [](const ConditionValue& value, const std::string& text) {
    // Only raw values need hexadecimal, as their bytes may be unprintable, such as 00 for
    // LOW-VALUES.
    if (!value.raw) return text;
    std::string hex;
    for (const char c : text) {
      // Where char is signed, byte C1 is negative and the shift would give a negative index; as
      // unsigned it is 193, and 193 >> 4 is 12, the digit C.
      hex += "0123456789ABCDEF"[static_cast<unsigned char>(c) >> 4];
      // No cast is needed here: the mask leaves 0 to 15 even for a negative char, so C1 gives 1.
      hex += "0123456789ABCDEF"[c & 0x0F];
    }
    return hex;
  };
  std::string out;
  for (const ConditionValue& value : condition.values) {
    if (!out.empty()) out += " ";
    out += shown(value, value.low);
    if (value.thru()) {
      out += '-';
      out += shown(value, value.high);
    }
    if (value.numeric) out += " n";
    if (value.fill) out += " f";
    if (value.raw) out += " r";
    out += ";";
  }
  EXPECT_EQ(out, GetParam().expected) << GetParam().entry;
}

// A doubled quote stands for one. In "-2.5 n" the hyphen is the literal's own sign, while in "7-+9
// n" it joins the ends of a range. SPACE gives "  f;": the first blank is the value, the second
// precedes the flag. ZEROES is both numeric and a fill. The literal after WHEN SET TO FALSE is not
// among the values, so only A is left.
INSTANTIATE_TEST_SUITE_P(
    Copybook, ConditionValues,
    ::testing::Values(EntryCase{"88 A VALUE 'it''s' \"q\"\"\".", "it's; q\";"},
                      EntryCase{"88 A VALUES ARE 1 THRU 5, -2.5 7 THROUGH +9.",
                                "1-5 n; -2.5 n; 7-+9 n;"},
                      EntryCase{"88 A VALUE SPACE ZEROES QUOTE.", "  f; 0 n f; \" f;"},
                      EntryCase{"88 A VALUE LOW-VALUES HIGH-VALUE NULL.",
                                "00 f r; FF f r; 00 f r;"},
                      EntryCase{"88 A VALUE X'c1F0' ALL '*' ALL X'FF'.", "C1F0 r; * f; FF f r;"},
                      EntryCase{"88 A VALUE 'A' WHEN SET TO FALSE IS 'B'.", "A;"}));

TEST(CopybookEntries, LevelsAreOneOrTwoDigits) {
  EXPECT_EQ(LevelText(1), "01");
  EXPECT_EQ(LevelText(77), "77");
  // Gives the level number of the text's first token; the " A." makes it look like the start of an
  // entry.
  const auto level = [](const std::string& word) {
    const Source source = ReadSource(word + " A.");
    return LevelNumber(Lexer(source).Next());
  };
  EXPECT_EQ(level("01"), 1);
  EXPECT_EQ(level("5"), 5);
  EXPECT_EQ(level("49"), 49);
  // Zero means "not a level", which cannot clash with a real one. Group levels end at 49, and
  // above that only 66, 77 and 88 count.
  EXPECT_EQ(level("50"), 0);
  EXPECT_EQ(level("66"), 66);
  EXPECT_EQ(level("77"), 77);
  EXPECT_EQ(level("88"), 88);
  EXPECT_EQ(level("0"), 0);
  // The number of digits matters as well as the value: 01 is level 1 but 001 is none. Nor is a
  // quoted literal, even with the right digits inside.
  EXPECT_EQ(level("001"), 0);
  EXPECT_EQ(level("'01'"), 0);
}

// Clauses the entry reader refuses: the line and the sentence.
class EntryRefusals : public ::testing::TestWithParam<RefusalCase> {};

// These cases are whole copybooks, so that the line number can be checked along with the sentence.
TEST_P(EntryRefusals, NameTheLineAndTheWord) {
  EXPECT_EQ(Refusal(GetParam().copybook), GetParam().expected) << GetParam().copybook;
}

INSTANTIATE_TEST_SUITE_P(
    Copybook, EntryRefusals,
    ::testing::Values(
        // What the layout cannot hold.
        RefusalCase{"01 R.\n   05 A PIC 9 COMP SYNC\n      SYNCHRONIZED RIGHT.\n",
                    "3: SYNCHRONIZED is given twice."},
        RefusalCase{"01 R.\n   05 A USAGE COMP-6.\n", "2: USAGE COMP-6 is not supported."},
        RefusalCase{"01 R.\n   05 A\n  PROGRAM-POINTER.\n",
                    "3: USAGE PROGRAM-POINTER is not supported."},
        RefusalCase{"01 R.\n   05 A INDEX POINTER.\n", "2: USAGE is given twice."},
        RefusalCase{"01 R.\n   05 A USAGE IS FOO.\n", "2: FOO is not a usage."},
        RefusalCase{"01 R.\n   05 A USAGE.\n", "2: USAGE needs a usage word."},
        // Pictures.
        RefusalCase{"01 R.\n 05 A PIC .\n", "2: PIC needs a picture string."},
        RefusalCase{"01 R.\n 05 A PIC X PICTURE X.\n", "2: PICTURE is given twice."},
        RefusalCase{"01 R.\n 05 A PIC 9 COMP COMP-3.\n", "2: USAGE is given twice."},
        // Signs.
        RefusalCase{"01 R.\n 05 A PIC S9 SIGN IS SEPARATE.\n",
                    "2: SIGN needs LEADING or TRAILING."},
        RefusalCase{"01 R.\n 05 A PIC S9 LEADING TRAILING.\n", "2: SIGN is given twice."},
        // Tables.
        RefusalCase{"01 R.\n 05 A OCCURS 1 TO 5 PIC X.\n", "2: OCCURS 1 TO 5 needs DEPENDING ON."},
        RefusalCase{"01 R.\n 05 N PIC 9.\n 05 A OCCURS 5 TO 2 DEPENDING ON N PIC X.\n",
                    "3: OCCURS 5 TO 2: the most is below the fewest."},
        RefusalCase{"01 R.\n 05 A OCCURS 0 PIC X.\n",
                    "2: OCCURS 0: a table needs at least one entry."},
        RefusalCase{"01 R.\n 05 A OCCURS X.\n", "2: OCCURS needs a number, not X."},
        RefusalCase{"01 R.\n 05 A OCCURS 99999999999.\n", "2: OCCURS 99999999999 is too large."},
        RefusalCase{"01 R.\n 05 A OCCURS 2 DEPENDING ON PIC X.\n",
                    "2: DEPENDING ON needs the name of an item."},
        RefusalCase{"01 R.\n 05 A OCCURS 3 INDEXED BY.\n", "2: INDEXED needs a name."},
        // Redefinitions.
        RefusalCase{"01 R.\n 05 FILLER PIC X.\n 05 C REDEFINES FILLER PIC X.\n",
                    "3: REDEFINES needs the name of an item."},
        // Levels.
        RefusalCase{"01 R.\n 05 'A' PIC X.\n", "2: 'A' is not a data name."},
        RefusalCase{"01 R.\n 05 A- PIC X.\n", "2: A- is not a data name."},
        // Entries and their words.
        RefusalCase{"01 R.\n 05 A PIC X", "2: Entry without a period at the end of the copybook."},
        RefusalCase{"01 R.\n 05 A PIC X VALUE 'A'\n",
                    "2: Entry without a period at the end of the copybook."},
        RefusalCase{"01 R.\n 05 A PIC X\n 05 B PIC X.\n",
                    "3: Entry without a period before level 05."},
        RefusalCase{"01 R.\n 05 A PIC 9 VALUE 1\n 05 B PIC X.\n",
                    "3: Entry without a period before level 05."},
        RefusalCase{"1 R.\n 5 A PIC X\n 5 B PIC X.\n",
                    "3: Entry without a period before level 05."},
        RefusalCase{"01 R.\n 05 A PIC X FOO.\n", "2: FOO is not a data description clause."},
        RefusalCase{"01 R.\n 05 A PIC X VALUE .\n", "2: VALUE without a literal."},
        RefusalCase{"01 R.\n 05 A PIC X VALUE ALL 5.\n", "2: ALL needs a literal."},
        RefusalCase{"01 R.\n 05 A PIC 9 BLANK WHEN SPACE.\n", "2: BLANK needs WHEN ZERO."},
        RefusalCase{"01 R PIC X.\n   88 FLAG.\n", "2: Condition FLAG has no VALUE."},
        RefusalCase{"01 R PIC X.\n   88 FLAG VALUE 'Y'\n",
                    "2: Entry without a period at the end of the copybook."}));

}  // namespace
}  // namespace debloker
