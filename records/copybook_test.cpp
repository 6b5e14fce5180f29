// SPDX-License-Identifier: Apache-2.0
// The copybook reader as a whole: copybooks as they come, and the statements between entries.
#include "records/copybook.h"

#include <gtest/gtest.h>

#include <string>

#include "records/copybook_test.h"

namespace debloker {
namespace {

using testing::Cards;
using testing::Field;
using testing::Layout;
using testing::ReadOk;
using testing::Refusal;
using testing::RefusalCase;

// A customer master record, the way one is kept on the mainframe.
TEST(Copybook, ReadsAMainframeCopybook) {
  // Each string starts at the indicator column of its card: an asterisk marks a comment, D a
  // debugging line and a hyphen the continuation of a literal. The literal of CM-REMARKS runs over
  // two cards and holds a period, which must not end the entry.
  const std::string text = Cards({
      "*****************************************************************",
      "*  CUSTMAST - CUSTOMER MASTER RECORD                            *",
      "*  1998-03-14  DATES NOW CCYYMMDD                               *",
      "*****************************************************************",
      " 01  CUST-MASTER-REC.",
      "     05  CM-KEY.",
      "         10  CM-BRANCH           PIC 9(3).",
      "         10  CM-ACCT-NO          PIC 9(7).",
      "     05  CM-REC-TYPE             PIC X.",
      "         88  CM-ACTIVE           VALUE 'A'.",
      "         88  CM-CLOSED           VALUES 'C' 'X'.",
      "     05  CM-NAME                 PIC X(30).",
      "     05  CM-OPEN-DATE            PIC 9(8).",
      "     05  CM-OPEN-DATE-R REDEFINES CM-OPEN-DATE.",
      "         10  CM-OPEN-CCYY        PIC 9(4).",
      "         10  CM-OPEN-MM          PIC 99.",
      "         10  CM-OPEN-DD          PIC 99.",
      "     05  CM-BALANCE              PIC S9(9)V99 COMP-3.",
      "     05  CM-CREDIT-LIMIT         PIC S9(7)    COMP-3 VALUE ZERO.",
      "     05  CM-LAST-TXN-TIME        PIC S9(8)    COMP.",
      "D    05  CM-DEBUG-FLAG           PIC X.",
      "     05  FILLER                  PIC X(5).",
      "     05  CM-REMARKS              PIC X(40) VALUE 'NONE ON FILE. CALL",
      "-        'THE BRANCH'.",
      "     05  CM-PHONE-COUNT          PIC S9(4)    COMP.",
      "     05  CM-PHONES OCCURS 0 TO 3 TIMES",
      "                   DEPENDING ON CM-PHONE-COUNT",
      "                   INDEXED BY CM-PX.",
      "         10  CM-PHONE-TYPE       PIC X.",
      "             88  CM-PHONE-MOBILE VALUE 'M'.",
      "         10  CM-PHONE-NO         PIC X(15).",
  });
  const Copybook book = ReadOk(text);
  EXPECT_EQ(book.recordName, "CUST-MASTER-REC");
  // The redefinition starts again at 41, so CM-BALANCE follows at 49 as if it were not there. The
  // debugging line adds no byte: CM-LAST-TXN-TIME ends at 63, where the filler begins. The table
  // of phones starts at 110 with 16 bytes an entry, which gives 110 bytes for none and 110 + 3 *
  // 16 = 158 for three. Of the 15 named elementary items, the three inside the redefinition are
  // left out of the count of fields, which leaves 12. Level 88 names are not listed.
  EXPECT_EQ(Layout(book), R"(CUST-MASTER-REC @0 +158
  CM-KEY @0 +10
    CM-BRANCH @0 +3
    CM-ACCT-NO @3 +7
  CM-REC-TYPE @10 +1
  CM-NAME @11 +30
  CM-OPEN-DATE @41 +8
  CM-OPEN-DATE-R @41 +8 redefines
    CM-OPEN-CCYY @41 +4
    CM-OPEN-MM @45 +2
    CM-OPEN-DD @47 +2
  CM-BALANCE @49 +6
  CM-CREDIT-LIMIT @55 +4
  CM-LAST-TXN-TIME @59 +4
  - @63 +5 filler
  CM-REMARKS @68 +40
  CM-PHONE-COUNT @108 +2
  CM-PHONES @110 +16 x0-3 on CM-PHONE-COUNT
    CM-PHONE-TYPE @110 +1
    CM-PHONE-NO @111 +15
length 110-158, fields 12
)");
  EXPECT_EQ(book.items[1].line, 6);
  // The last item is CM-PHONE-NO. Its line is right only if the debugging card, the continuation
  // card and the level 88 entries are counted as well.
  EXPECT_EQ(book.items.back().line, 31);
}

TEST(Copybook, ReadsAFreeFormatCopybook) {
  // The text begins in the first column and one line runs far past column 80, which a card layout
  // would cut off. The *> inside the literal of ol-notes must stay part of the literal, or the
  // rest of that entry would be lost.
  const std::string text = R"(*> Order line record
01 order-line.
   05 ol-order-id        pic x(10).        *> the order's key
   05 ol-line-no         pic 9(3) comp-3.
   05 ol-product.
      10 ol-sku          pic x(12).
      10 ol-qty          pic s9(5)v99 comp-3 value zero.
   05 ol-unit-price      pic s9(7)v99 usage is packed-decimal.
   05 ol-discount-pct    pic sv999 sign is leading separate character.
   05 ol-status          pic x.
      88 ol-open         value "O".
      88 ol-done         values "D" "X".
   05 ol-notes           pic x(200) value "a note past the eightieth column is fine; *> is no comment in a literal".
   05 ol-shipped-date    pic 9(8) comp.
)";
  const Copybook book = ReadOk(text);
  EXPECT_EQ(book.recordName, "order-line");
  // The packed items set the offsets: 3 digits take 2 bytes, 7 take 4 and 9 take 5. Without a
  // table of varying size the shortest and longest lengths are both 242.
  EXPECT_EQ(Layout(book), R"(order-line @0 +242
  ol-order-id @0 +10
  ol-line-no @10 +2
  ol-product @12 +16
    ol-sku @12 +12
    ol-qty @24 +4
  ol-unit-price @28 +5
  ol-discount-pct @33 +4
  ol-status @37 +1
  ol-notes @38 +200
  ol-shipped-date @238 +4
length 242-242, fields 9
)");
  // Item 7 is ol-discount-pct, counting the record and the group ol-product. All three digits
  // stand after the V, so the scale equals the digits, and the separate sign makes the length 3 +
  // 1 = 4.
  EXPECT_EQ(Field(book.items[7]), "number/display 4 d3 s3 signed leading separate");
}

// ---- Refusals: the line and the sentence.

// What the reader refuses between entries: the line and the sentence.
class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NameTheLineAndTheWord) {
  EXPECT_EQ(Refusal(GetParam().copybook), GetParam().expected) << GetParam().copybook;
}

INSTANTIATE_TEST_SUITE_P(
    Copybook, Refusals,
    ::testing::Values(
        // Nothing to read.
        RefusalCase{"", "1: No data description entries."},
        RefusalCase{"      * only a comment\n\n", "1: No data description entries."},
        RefusalCase{"*> only a comment\n", "1: No data description entries."},
        // A copybook read on its own has no members to copy (records/copybook_members_test.cpp
        // gives it some); a REPLACE statement is no entry.
        RefusalCase{"COPY CUSTREC.\n", "1: COPY CUSTREC: no members can be read here."},
        RefusalCase{"01 R.\n   05 A PIC X.\n   COPY X.\n", "3: COPY X: no members can be read here."},
        RefusalCase{"REPLACE ==A== BY ==B==.\n", "1: No data description entries."},
        // What the layout cannot hold.
        RefusalCase{"01 R.\n   05 A PIC X.\n   05 B RENAMES A.\n",
                    "3: RENAMES is a clause of a level 66 entry only."},
        // Levels.
        RefusalCase{"01 R.\n 50 A PIC X.\n", "2: 50 is not a level number."},
        RefusalCase{"01 R.\n CUST-NAME PIC X.\n", "2: CUST-NAME is not a level number."}));

}  // namespace
}  // namespace debloker
