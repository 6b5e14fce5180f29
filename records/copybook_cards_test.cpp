// SPDX-License-Identifier: Apache-2.0
#include "records/copybook_cards.h"

#include <gtest/gtest.h>

#include <string>

#include "records/copybook_test.h"

namespace debloker {
namespace {

using detail::copybook::ReadSource;
using detail::copybook::Source;
using testing::Cards;
using testing::Field;
using testing::Layout;
using testing::LayoutCase;
using testing::ReadOk;
using testing::Refusal;
using testing::RefusalCase;

class CardRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CardRefusals, NameTheLineThatIsWrong) {
  EXPECT_EQ(Refusal(GetParam().copybook), GetParam().expected) << GetParam().copybook;
}

// The line of each character of the text, as one digit each (the tests' copybooks are short).
std::string LineDigits(const Source& source) {
  std::string digits;
  for (const int line : source.lines) digits += static_cast<char>('0' + line % 10);
  return digits;
}

// ---- The text of the entries, as the next step reads it.

TEST(CopybookCards, FreeFormatKeepsEachLineAndDropsItsComment) {
  const Source source = ReadSource("01 R. *> the record\n  05 A PIC 'X*>'.\n");
  EXPECT_EQ(source.text, "01 R. \n  05 A PIC 'X*>'.\n");
  EXPECT_EQ(LineDigits(source),
            "1111111"
            "222222222222222222");
  EXPECT_EQ(source.lastLine, 2);
}

TEST(CopybookCards, FixedFormatTakesColumns8To72AndRunsAWordOnIntoTheLineBefore) {
  const Source source = ReadSource(
      "000100 01  REC.\n"
      "000200*ANY COMMENT\n"
      "000300     05  CUST-NA\n"
      "000400-        ME PIC X.\n");
  EXPECT_EQ(source.text, "01  REC.\n    05  CUST-NAME PIC X.\n");
  EXPECT_EQ(LineDigits(source),
            "111111111"
            "333333333333333"
            "4444444444");
  EXPECT_EQ(source.lastLine, 4);
}

TEST(CopybookCards, AContinuedLiteralTakesInTheBlanksToColumn72) {
  const Source source = ReadSource(
      "000100 01 R PIC X(80) VALUE 'AB\n"
      "000200-    'CD'.\n");
  EXPECT_EQ(source.text, "01 R PIC X(80) VALUE 'AB" + std::string(41, ' ') + "CD'.\n");
  EXPECT_EQ(LineDigits(source), std::string(65, '1') + "22222");
}

TEST(CopybookCards, ALevelNumberInColumn7StartsTheTextThere) {
  // The text area is columns 7-72: a literal continued from it takes in the blanks to column 72.
  const Source source = ReadSource(
      "      01 R PIC X(80) VALUE 'AB\n"
      "      -    'CD'.\n");
  EXPECT_EQ(source.text, "01 R PIC X(80) VALUE 'AB" + std::string(42, ' ') + "CD'.\n");
}

TEST(CopybookCards, AnEmptyCopybookEndsOnItsFirstLine) {
  const Source source = ReadSource("");
  EXPECT_EQ(source.text, "");
  EXPECT_EQ(source.lastLine, 1);
}

// ---- Fixed and free format, through the whole reader.

TEST(Copybook, FixedFormatIgnoresSequenceNumbersCommentsAndColumns73To80) {
  const std::string text = Cards({
      "*  A COMMENT THAT WOULD NOT PARSE: 'OPEN",
      "/  A NEW PAGE, 77 X.",
      " 01  REC.",
      "D    05  DEBUG-ONLY PIC X(99).",
      "d    05  DEBUG-TOO  PIC X(99).",
      "     05  A          PIC X(3).   *> a comment in the text area",
      "",
      "     05  B          PIC 9(2).",
  });
  EXPECT_EQ(Layout(ReadOk(text)), "REC @0 +5\n  A @0 +3\n  B @3 +2\nlength 5-5, fields 2\n");
  EXPECT_EQ(ReadOk(text).items[2].line, 8);
}

TEST(Copybook, FixedFormatContinuesWordsAndLiterals) {
  // The word runs on from the last character before; the literal from column 72, reopened by
  // its quote.
  const std::string text = Cards({
      " 01  REC.",
      "     05  CUSTOMER-NA",
      "-        ME PIC X(80) VALUE 'THE FIRST PART OF A LONG VALUE, THEN",
      "-    'THE REST, WITH ''QUOTES'' AND *> NO COMMENT",
      "-    '. THE END'.",
      "     05  AMOUNT PIC 9(3)V",
      "-    99 COMP-3.",
  });
  EXPECT_EQ(Layout(ReadOk(text)),
            "REC @0 +83\n  CUSTOMER-NAME @0 +80\n  AMOUNT @80 +3\nlength 83-83, fields 2\n");
  EXPECT_EQ(Field(ReadOk(text).items[2]), "number/packed 3 d5 s2");
}

TEST(Copybook, TabsExpandToTheNextColumnOfEight) {
  // A tab at column 7 leaves the indicator blank; the entry ends in column 27, and six tabs
  // after it put the junk in column 73.
  const std::string text =
      "000100\t01  REC.\n"
      "000200\t    05  A PIC X(2).\t\t\t\t\t\tJUNK'\n"
      "\t\t05 B PIC X.\n";
  EXPECT_EQ(Layout(ReadOk(text)), "REC @0 +3\n  A @0 +2\n  B @2 +1\nlength 3-3, fields 2\n");
}

TEST(Copybook, LineEndsMayBeCrLfAndTheLastMayBeMissing) {
  const std::string expected = "R @0 +3\n  A @0 +1\n  B @1 +2\nlength 3-3, fields 2\n";
  EXPECT_EQ(Layout(ReadOk("01 R.\r\n 05 A PIC X.\r\n 05 B PIC XX.")), expected);
  EXPECT_EQ(Layout(ReadOk("       01 R.\r\n       05 A PIC X.\r\n       05 B PIC XX.\r\n")),
            expected);
}

TEST(Copybook, FreeFormatHasNoColumns) {
  // Indented a few blanks, with digits and blanks in columns 1-6: still free format, and past
  // column 80 nothing is cut.
  const std::string text =
      "    01 R.   *> the record\n"
      "    05 A PIC X(3).\n"
      "*> a line of comment\n"
      "    05 B PIC X(4) VALUE 'a literal that runs well past the eightieth column, *> not a "
      "comment'.\n"
      "    05 C PIC 9.\n";
  EXPECT_EQ(Layout(ReadOk(text)),
            "R @0 +8\n  A @0 +3\n  B @3 +4\n  C @7 +1\nlength 8-8, fields 3\n");
}

// Tabs expand to at most 8 MiB of text: one tab more is refused on the line that holds it.
TEST(Copybook, TabsThatMakeMoreThan8MiBOfTextAreRefused) {
  const std::string tabs(1024 * 1024, '\t');
  EXPECT_EQ(Layout(ReadOk("01 R PIC X.\n" + std::string(8 * 1024 * 1024 - 13, ' ') + "\n")),
            "R @0 +1\nlength 1-1, fields 1\n");
  EXPECT_EQ(Refusal("01 R PIC X.\n" + tabs + "\t"),
            "2: Its tabs make the text longer than 8 MiB, too long for a copybook.");
}

// Many lines are cheap: each is a place in one buffer.
TEST(Copybook, ReadsAMillionBlankLines) {
  const std::string text = "01 R.\n" + std::string(1000000, '\n') + " 05 A PIC X.\n";
  EXPECT_EQ(Layout(ReadOk(text)), "R @0 +1\n  A @0 +1\nlength 1-1, fields 1\n");
}

// ---- Each line by its columns: the sequence area and columns 73 on, whatever they hold.

// The record every case below describes, in one form or another.
constexpr const char* kRecordAB = "R @0 +5\n  A @0 +3\n  B @3 +2\nlength 5-5, fields 2\n";

class CardForms : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CardForms, ReadTheSameRecord) {
  EXPECT_EQ(Layout(ReadOk(GetParam().copybook)), GetParam().expected) << GetParam().copybook;
}

INSTANTIATE_TEST_SUITE_P(
    Copybook, CardForms,
    ::testing::Values(
        // A comment line of 84 columns, a banner of * from column 1.
        LayoutCase{"      * Licensed under the terms in the file LICENSE, which comes with this "
                   "source.\n"
                   "*****************************************\n"
                   "       01 R.\n"
                   "           05 A PIC X(3).\n"
                   "           05 B PIC 9(2).\n",
                   kRecordAB},
        // Five digits, text and * in the sequence area, and text in columns 73-80.
        LayoutCase{"12345  01 R.\n"
                   "ABC123     05 A PIC X(3).\n"
                   "**         05 B PIC 9(2).                                          "
                   "     CHG00001\n",
                   kRecordAB},
        // The level number in column 7, where the indicator stands, and a DOS end-of-file byte.
        LayoutCase{"      01 R.\n"
                   "      * a comment\n"
                   "          05 A PIC X(3).\n"
                   "      05 B PIC 9(2).\n\x1A",
                   kRecordAB},
        // Sequence numbers of two digits are no level numbers: each is followed by one.
        LayoutCase{"    10 01 R.\n"
                   "    20    05 A PIC X(3).\n"
                   "    30    05 B PIC 9(2).\n",
                   kRecordAB},
        // A line with text past column 80 that is no comment: free format.
        LayoutCase{"       01 R.\n"
                   "           05 A PIC X(3).\n"
                   "           05 B                                                            "
                   "      PIC 9(2).\n",
                   kRecordAB},
        // Free format by its directive: a literal past column 72 stays whole.
        LayoutCase{">>SOURCE FORMAT IS FREE\n"
                   "       01 R.\n"
                   "           05 A PIC X(3).\n"
                   "           05 B PIC 9(2) VALUE                                  12.\n",
                   kRecordAB},
        LayoutCase{"      >>source free  *> the rest is free\n"
                   "01 R.\n"
                   "   05 A PIC X(3).\n"
                   "   05 B PIC 9(2).\n",
                   kRecordAB},
        // Free, then fixed from the directive on.
        LayoutCase{"01 R.\n"
                   ">>SOURCE FIXED\n"
                   "000300     05 A PIC X(3).                                               IGNORED.\n"
                   "000400     05 B PIC 9(2).\n",
                   kRecordAB},
        // The end of a literal continued from a line whose level starts in column 7 is column 72.
        LayoutCase{"      01 R.\n"
                   "      05 A PIC X(3).\n"
                   "      05 B PIC 9(2) VALUE 'a long literal\n"
                   "      -    ' to the end'.\n",
                   kRecordAB}));

// A refusal names the line that is wrong, not the first.
INSTANTIATE_TEST_SUITE_P(
    Copybook, CardRefusals,
    ::testing::Values(
        RefusalCase{"000100 01 R.\n000200X    05 A PIC X.\n",
                    "2: Column 7 holds X, which is no indicator; a copybook in free format says so "
                    "with >>SOURCE FORMAT IS FREE."},
        RefusalCase{"       01 R.\n000200\x01    05 A PIC X.\n",
                    "2: Column 7 holds the byte 0x01, which is no indicator; a copybook in free "
                    "format says so with >>SOURCE FORMAT IS FREE."},
        RefusalCase{"      * an 84-column comment line does not make the file free format................\n"
                    "000200 01 R.\n"
                    "000300    05 A PIC X(3)\n"
                    "000400    05 B PIC 9(2).\n",
                    "4: Entry without a period before level 05."},
        RefusalCase{">>SOURCE FORMAT IS VARIABLE\n01 R PIC X.\n",
                    "1: >>SOURCE FORMAT IS VARIABLE: the source format is FIXED or FREE."},
        RefusalCase{"01 R PIC X.\n>>IF X DEFINED\n",
                    "2: The compiler directive >>IF is not supported."}));

TEST(Copybook, AContinuationLineNeedsALineBeforeIt) {
  EXPECT_EQ(Refusal("000100-    CONTINUED\n000200 01 R PIC X.\n"),
            "1: Continuation line with no line before it.");
}

}  // namespace
}  // namespace debloker
