// SPDX-License-Identifier: Apache-2.0
#include "records/copybook_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/copybook_entries.h"
#include "records/copybook_refusal.h"
#include "records/copybook_test.h"

namespace debloker {
namespace {

using detail::copybook::Entry;
using detail::copybook::LayoutBuilder;
using testing::Field;
using testing::Layout;
using testing::LayoutCase;
using testing::ReadOk;
using testing::Refusal;
using testing::RefusalCase;

Entry Item(int level, int line, const std::string& name) {
  Entry entry;
  entry.level = level;
  entry.line = line;
  entry.name = name;
  entry.named = !name.empty();
  return entry;
}

Entry Elementary(int level, int line, const std::string& name, const std::string& picture) {
  Entry entry = Item(level, line, name);
  entry.hasPicture = true;
  entry.picture = picture;
  entry.pictureLine = line;
  return entry;
}

TEST(CopybookLayout, EntriesOneAfterTheOtherMakeTheRecord) {
  LayoutBuilder builder;
  builder.Start(1, 1);
  builder.Add(Item(1, 1, "R"));
  builder.Start(5, 2);
  builder.Add(Elementary(5, 2, "A", "X(3)"));
  builder.Start(5, 3);
  Entry packed = Elementary(5, 3, "B", "S9(2)");
  packed.usage = Usage::kPacked;
  packed.usageWord = "COMP-3";
  builder.Add(packed);
  builder.Start(5, 4);
  Entry table = Elementary(5, 4, "T", "X");
  table.hasOccurs = true;
  table.occursMin = 2;
  table.occursMax = 2;
  builder.Add(table);
  Copybook book;
  builder.Finish(book);
  EXPECT_EQ(Layout(book), "R @0 +7\n  A @0 +3\n  B @3 +2\n  T @5 +1 x2\nlength 7-7, fields 3\n");
  EXPECT_EQ(Field(book.items[2]), "number/packed 2 d2 s0 signed");
}

TEST(CopybookLayout, NoEntriesIsRefused) {
  LayoutBuilder builder;
  Copybook book;
  try {
    builder.Finish(book);
    ADD_FAILURE() << "finished";
  } catch (const detail::copybook::Refusal& refusal) {
    EXPECT_EQ(refusal.line, 1);
    EXPECT_EQ(refusal.message, "No data description entries.");
  }
}

// ---- Levels, groups, tables, redefinitions, through the whole reader.

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, PlaceEveryItem) {
  EXPECT_EQ(Layout(ReadOk(GetParam().copybook)), GetParam().expected) << GetParam().copybook;
}

INSTANTIATE_TEST_SUITE_P(
    Copybook, Layouts,
    ::testing::Values(
        // Nested groups and nested tables: offsets of the first occurrence.
        LayoutCase{R"(01 ORDER-REC.
   05 ORDER-ID PIC 9(8).
   05 LINES OCCURS 3 TIMES.
      10 ITEM-NO PIC X(6).
      10 QTY PIC S9(5) COMP-3.
      10 PRICES OCCURS 2.
         15 PRICE PIC 9(5)V99 COMP.
   05 TOTAL PIC S9(9)V99 COMP-3.
)",
                   R"(ORDER-REC @0 +65
  ORDER-ID @0 +8
  LINES @8 +17 x3
    ITEM-NO @8 +6
    QTY @14 +3
    PRICES @17 +4 x2
      PRICE @17 +4
  TOTAL @59 +6
length 65-65, fields 5
)"},
        // A table by its counter, and an item after it at its place in the longest record.
        LayoutCase{R"(01 INVOICE.
   05 INV-NO PIC X(4).
   05 LINE-COUNT PIC 9(2).
   05 INV-LINE OCCURS 1 TO 10 TIMES DEPENDING ON LINE-COUNT.
      10 SKU PIC X(5).
      10 AMT PIC S9(3) COMP-3.
   05 INV-TOTAL PIC 9(7).
)",
                   R"(INVOICE @0 +83
  INV-NO @0 +4
  LINE-COUNT @4 +2
  INV-LINE @6 +7 x1-10 on LINE-COUNT
    SKU @6 +5
    AMT @11 +2
  INV-TOTAL @76 +7
length 20-83, fields 5
)"},
        // A table that may be empty, and one by a count inside a fixed table; DEPENDING without
        // TO can still hold one.
        LayoutCase{R"(01 R.
   05 N PIC 99 COMP.
   05 G OCCURS 2.
      10 K PIC X.
      10 T OCCURS 0 TO 3 DEPENDING N PIC X(2).
   05 U OCCURS 4 TIMES DEPENDING ON N PIC X.
)",
                   R"(R @0 +20
  N @0 +2
  G @2 +7 x2
    K @2 +1
    T @3 +2 x0-3 on N
  U @16 +1 x1-4 on N
length 5-20, fields 4
)"},
        // A counter named with its group; keys and indexes let go.
        LayoutCase{R"(01 R.
   05 HDR.
      10 CNT PIC 9.
   05 TRL.
      10 CNT PIC 9.
   05 T OCCURS 1 TO 2 DEPENDING ON CNT OF HDR
        ASCENDING KEY IS T-KEY INDEXED BY TX TY.
      10 T-KEY PIC X.
)",
                   R"(R @0 +4
  HDR @0 +1
    CNT @0 +1
  TRL @1 +1
    CNT @1 +1
  T @2 +1 x1-2 on CNT
    T-KEY @2 +1
length 3-4, fields 3
)"},
        // Redefining items take the place of the item they redefine; the longer one sets the size.
        LayoutCase{R"(01 R.
   05 A PIC X(4).
   05 B REDEFINES A.
      10 B1 PIC 9(2).
      10 B2 PIC X(4).
   05 C REDEFINES A PIC X(2).
   05 D PIC X.
   05 E PIC X(3).
   05 F REDEFINES E PIC X.
)",
                   R"(R @0 +10
  A @0 +4
  B @0 +6 redefines
    B1 @0 +2
    B2 @2 +4
  C @0 +2 redefines
  D @6 +1
  E @7 +3
  F @7 +1 redefines
length 10-10, fields 3
)"},
        // FILLER and entries without a name; the items below a FILLER group are left out too.
        LayoutCase{R"(01 R.
   05 FILLER PIC X(2).
   05 PIC X(3).
   05 NAMED PIC X.
   05 FILLER.
      10 INNER PIC 9.
)",
                   R"(R @0 +7
  - @0 +2 filler
  - @2 +3 filler
  NAMED @5 +1
  - @6 +1 filler
    INNER @6 +1
length 7-7, fields 1
)"},
        // Condition names are no items.
        LayoutCase{R"(01 R.
   05 STATUS-CODE PIC X.
      88 ACTIVE VALUE 'A'.
      88 CLOSED VALUES ARE 'C' 'X' THRU 'Z'.
      88 SMALL VALUE 1 THROUGH 5, 7; 9
                     11 12.
      88 NONE VALUE SPACES WHEN SET TO FALSE IS 'N'.
   05 AMT PIC 9(3) VALUE ZERO.
      88 BIG VALUE 100 THRU 999.
)",
                   R"(R @0 +4
  STATUS-CODE @0 +1
  AMT @1 +3
length 4-4, fields 2
)"},
        // Levels written without their zero.
        LayoutCase{"1 R.\n 5 A PIC X.\n 5 B.\n  7 C PIC X(2).\n 5 D PIC X.\n",
                   R"(R @0 +4
  A @0 +1
  B @1 +2
    C @1 +2
  D @3 +1
length 4-4, fields 3
)"},
        // No 01: the top-level entries are the record.
        LayoutCase{"05 A PIC X(2).\n05 B.\n   10 C PIC 9.\n",
                   R"(- @0 +3
  A @0 +2
  B @2 +1
    C @2 +1
length 3-3, fields 2
)"},
        // A single 77, and a 01 with a picture: records of one item.
        LayoutCase{"77 COUNTER PIC S9(4) COMP.\n", "COUNTER @0 +2\nlength 2-2, fields 1\n"},
        LayoutCase{"01 LINE-TEXT PIC X(80).\n", "LINE-TEXT @0 +80\nlength 80-80, fields 1\n"},
        // Records that redefine the first are read and let go, even a longer one.
        LayoutCase{R"(01 HDR-REC.
   05 REC-TYPE PIC X.
   05 HDR-DATE PIC X(8).
01 DTL-REC REDEFINES HDR-REC.
   05 FILLER PIC X.
   05 DTL-AMT PIC 9(20).
01 TRL-REC REDEFINES HDR-REC PIC X(9).
)",
                   R"(HDR-REC @0 +9
  REC-TYPE @0 +1
  HDR-DATE @1 +8
length 9-9, fields 2
)"},
        // A table in a redefining item counted by the first record's item.
        LayoutCase{R"(01 A.
   05 N PIC 9.
   05 FILLER PIC X(9).
01 B REDEFINES A.
   05 FILLER PIC X.
   05 T OCCURS 1 TO 9 DEPENDING ON N PIC X.
)",
                   R"(A @0 +10
  N @0 +1
  - @1 +9 filler
length 10-10, fields 1
)"}));

TEST(Copybook, GroupUsageAndSignReachTheirItems) {
  const Copybook book = ReadOk(R"(01 R.
   05 G USAGE COMP-3.
      10 P1 PIC S9(5).
      10 P2 PIC 9(4) USAGE DISPLAY.
      10 G2.
         15 P3 PIC 9(2).
   05 H SIGN LEADING SEPARATE.
      10 S1 PIC S9(3).
      10 S2 PIC 9(3).
      10 S3 PIC S9(3) COMP.
      10 S4 PIC S9(3) SIGN TRAILING.
   05 F COMP-1.
      10 F1.
      10 F2 USAGE COMP-2.
)");
  std::vector<std::string> fields;
  for (const CopybookItem& item : book.items) {
    if (item.elementary()) fields.push_back(item.name + " " + Field(item));
  }
  EXPECT_EQ(fields,
            (std::vector<std::string>{
                "P1 number/packed 3 d5 s0 signed", "P2 number/display 4 d4 s0",
                "P3 number/packed 2 d2 s0", "S1 number/display 4 d3 s0 signed leading separate",
                "S2 number/display 3 d3 s0", "S3 number/binary 2 d3 s0 signed",
                "S4 number/display 3 d3 s0 signed", "F1 number/float4 4", "F2 number/float8 8"}));
  EXPECT_EQ(book.longestLength, 3 + 4 + 2 + 4 + 3 + 2 + 3 + 4 + 8);
}

TEST(Copybook, RecordsTheLineOfEachEntryAndTheRecordName) {
  const Copybook book = ReadOk("\n01 Cust-Rec.\n   05 Cust-Name\n      PIC X.\n   05 B PIC X.\n");
  EXPECT_EQ(book.recordName, "Cust-Rec");
  ASSERT_EQ(book.items.size(), 3u);
  EXPECT_EQ(book.items[0].line, 2);
  EXPECT_EQ(book.items[1].name, "Cust-Name");
  EXPECT_EQ(book.items[1].line, 3);
  EXPECT_EQ(book.items[2].line, 5);
  EXPECT_EQ(book.items[0].children, (std::vector<int>{1, 2}));
  EXPECT_EQ(book.items[2].parent, 0);
  EXPECT_EQ(ReadOk("05 A PIC X.\n").recordName, "");
  EXPECT_EQ(ReadOk("77 A PIC X.\n").recordName, "A");
}

// ---- SYNCHRONIZED: slack bytes before each SYNC item that its offset from the record's start
// puts off its boundary, in the group of the item before it; slack bytes at the end of a table's
// occurrences to make their length a multiple of the largest boundary in them. The record
// lengths are those GnuCOBOL gives by LENGTH OF (with -fbinary-size=2-4-8, the mainframe's
// sizes of binary items), and so are the offsets of the elementary items outside tables.

class SyncLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SyncLayouts, PutSlackBytesBeforeTheItems) {
  EXPECT_EQ(Layout(ReadOk(GetParam().copybook)), GetParam().expected) << GetParam().copybook;
}

INSTANTIATE_TEST_SUITE_P(
    Copybook, SyncLayouts,
    ::testing::Values(
        // Every usage SYNC moves, at an offset off its boundary (GnuCOBOL: 62 bytes).
        LayoutCase{R"(01 R.
   05 A PIC X.
   05 G.
      10 B PIC S9(4) COMP SYNC.
   05 C PIC X(3).
   05 D PIC S9(9) COMP SYNC.
   05 E PIC S9(12) COMP SYNC.
   05 F COMP-1 SYNC.
   05 H COMP-2 SYNC.
   05 I USAGE INDEX SYNC.
   05 K PIC X.
   05 L PIC S9(2) COMP SYNC.
   05 M PIC X.
   05 N PIC 9(5) COMP-5 SYNC.
   05 O PIC X SYNC.
   05 Q PIC S9(3) COMP-3 SYNC.
   05 S PIC S9(4) BINARY SYNC.
)",
                   R"(R @0 +62
  A @0 +1
  G @2 +2 slack 1
    B @2 +2
  C @4 +3
  D @8 +4 slack 1
  E @16 +8 slack 4
  F @24 +4
  H @32 +8 slack 4
  I @40 +4
  K @44 +1
  L @46 +2 slack 1
  M @48 +1
  N @52 +4 slack 3
  O @56 +1
  Q @57 +2
  S @60 +2 slack 1
length 62-62, fields 15
)"},
        // Slack bytes in the group of the item before: inside it, or before a group the SYNC
        // item begins; SYNC on a level 01 group reaches all its items; an item on its boundary
        // takes none.
        LayoutCase{R"(01 FIELD-A SYNC.
   05 FIELD-B PIC X(5).
   05 FIELD-C.
      10 FIELD-D PIC XX.
      10 FIELD-E COMP PIC S9(6).
   05 FIELD-M PIC X(2).
   05 FIELD-O.
      10 FIELD-P COMP PIC S9(6).
   05 FIELD-Q PIC S9(4) COMP.
)",
                   R"(FIELD-A @0 +22
  FIELD-B @0 +5
  FIELD-C @5 +7
    FIELD-D @5 +2
    FIELD-E @8 +4 slack 1
  FIELD-M @12 +2
  FIELD-O @16 +4 slack 2
    FIELD-P @16 +4
  FIELD-Q @20 +2
length 22-22, fields 6
)"},
        // A table: the slack bytes of its first occurrence are in every one, and each occurrence
        // ends in the slack bytes that make its length a multiple of 4 (1 + 10 x 16 bytes).
        LayoutCase{R"(01 WORK-RECORD.
   05 WORK-CODE PIC X.
   05 COMP-TABLE OCCURS 10 TIMES.
      10 COMP-TYPE PIC X.
      10 COMP-PAY PIC S9(4)V99 COMP SYNC.
      10 COMP-HRS PIC S9(3) COMP SYNC.
      10 COMP-NAME PIC X(5).
)",
                   R"(WORK-RECORD @0 +161
  WORK-CODE @0 +1
  COMP-TABLE @1 +16 x10 tail 2
    COMP-TYPE @1 +1
    COMP-PAY @4 +4 slack 2
    COMP-HRS @8 +2
    COMP-NAME @10 +5
length 161-161, fields 5
)"},
        // Tables whose occurrences need no slack at the end, or whose SYNC item begins them
        // (the slack bytes then lie before the table), as GnuCOBOL lays them out (65 bytes
        // with the one after).
        LayoutCase{R"(01 R.
   05 A PIC X(4).
   05 T OCCURS 3.
      10 TA PIC X(3).
      10 TB PIC S9(9) COMP SYNC.
   05 V PIC X.
   05 P OCCURS 2.
      10 PB COMP-2 SYNC.
      10 PC PIC X.
      10 PD PIC S9(4) COMP SYNC.
   05 Z PIC X.
)",
                   R"(R @0 +65
  A @0 +4
  T @4 +8 x3
    TA @4 +3
    TB @8 +4 slack 1
  V @28 +1
  P @32 +16 x2 slack 3 tail 4
    PB @32 +8
    PC @40 +1
    PD @42 +2 slack 1
  Z @64 +1
length 65-65, fields 8
)"},
        // A counted table: each occurrence padded to 4 bytes; its shortest record keeps the
        // slack bytes of its one occurrence, and those before the item after it.
        LayoutCase{R"(01 R.
   05 N PIC 9.
   05 T OCCURS 1 TO 3 DEPENDING ON N.
      10 TA PIC X.
      10 TB PIC S9(4) COMP SYNC.
   05 Z PIC S9(9) COMP SYNC.
)",
                   R"(R @0 +20
  N @0 +1
  T @1 +4 x1-3 on N tail 1
    TA @1 +1
    TB @2 +2
  Z @16 +4 slack 3
length 12-20, fields 4
)"}));

// Records, levels, tables and redefinitions the layout refuses: the line and the sentence.
class LayoutRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LayoutRefusals, NameTheLineAndTheWord) {
  EXPECT_EQ(Refusal(GetParam().copybook), GetParam().expected) << GetParam().copybook;
}

INSTANTIATE_TEST_SUITE_P(
    Copybook, LayoutRefusals,
    ::testing::Values(
        // One record.
        RefusalCase{"01 CUST-REC.\n   05 A PIC X.\n01 ORDER-REC.\n   05 B PIC X.\n",
                    "3: Several records: CUST-REC, ORDER-REC; one copybook describes one record."},
        RefusalCase{"01 A PIC X.\n01 B REDEFINES A PIC X.\n01 C PIC X.\n77 D PIC X.\n",
                    "3: Several records: A, C, D; one copybook describes one record."},
        RefusalCase{"77 A PIC X.\n77 B PIC X.\n",
                    "2: Several records: A, B; one copybook describes one record."},
        RefusalCase{"05 A PIC X.\n01 B PIC X.\n",
                    "2: Several records: A, B; one copybook describes one record."},
        // Usages that do not fit the picture.
        RefusalCase{"01 R.\n 05 A COMP-1\n   PIC 9(4).\n", "3: COMP-1 takes no PICTURE."},
        RefusalCase{"01 R.\n 05 A INDEX PIC 9(4).\n", "2: INDEX takes no PICTURE."},
        RefusalCase{"01 R.\n 05 A PIC X(8) USAGE POINTER.\n", "2: POINTER takes no PICTURE."},
        RefusalCase{"01 R.\n 05 A INDEX SIGN LEADING.\n",
                    "2: SIGN is given for A, which is not a signed DISPLAY number."},
        RefusalCase{"01 R.\n 05 G USAGE COMP-2.\n  10 F PIC 9.\n", "3: COMP-2 takes no PICTURE."},
        RefusalCase{"01 R.\n 05 A.\n 05 B PIC X.\n", "2: A has no PICTURE."},
        RefusalCase{"01 R.\n 05 B PIC X.\n 05 A VALUE SPACE.\n", "3: A has no PICTURE."},
        RefusalCase{"01 R.\n 05 FLAGS.\n   88 FLAG-ON VALUE 'Y'.\n 05 B PIC X.\n",
                    "2: FLAGS has no PICTURE."},
        RefusalCase{"01 R.\n 05 FILLER VALUE SPACE.\n", "2: FILLER has no PICTURE."},
        RefusalCase{"01 R.\n 05 A PIC 9(3)\n   SIGN LEADING.\n",
                    "3: SIGN is given for A, which is not a signed DISPLAY number."},
        RefusalCase{"01 R.\n 05 A PIC S9(3) COMP SIGN LEADING.\n",
                    "2: SIGN is given for A, which is not a signed DISPLAY number."},
        // Tables.
        RefusalCase{"01 R.\n 05 T OCCURS 1 TO 5\n   DEPENDING ON N PIC X.\n 05 N PIC 9.\n",
                    "3: OCCURS DEPENDING ON N: N is not an earlier numeric item."},
        RefusalCase{"01 R.\n 05 N PIC X.\n 05 T OCCURS 1 TO 5 DEPENDING ON N PIC X.\n",
                    "3: OCCURS DEPENDING ON N: N is not an earlier numeric item."},
        RefusalCase{"01 R.\n 05 N.\n  10 M PIC 9.\n 05 T OCCURS 1 TO 5 DEPENDING ON N PIC X.\n",
                    "4: OCCURS DEPENDING ON N: N is not an earlier numeric item."},
        RefusalCase{"01 R.\n 05 T OCCURS 1 TO 3 DEPENDING ON N.\n  10 N PIC 9.\n",
                    "2: OCCURS DEPENDING ON N: N is not an earlier numeric item."},
        RefusalCase{
            "01 R.\n 05 G OCCURS 2.\n  10 N PIC 9.\n 05 T OCCURS 1 TO 3 DEPENDING ON N PIC X.\n",
            "4: OCCURS DEPENDING ON N: N lies in a table."},
        RefusalCase{"01 R.\n 05 A.\n  10 N PIC 9.\n 05 B.\n  10 N PIC 9.\n"
                    " 05 T OCCURS 1 TO 3 DEPENDING ON N PIC X.\n",
                    "6: OCCURS DEPENDING ON N: more than one item is called N."},
        RefusalCase{
            "01 R.\n 05 A.\n  10 N PIC 9.\n 05 T OCCURS 1 TO 3 DEPENDING ON N OF B PIC X.\n",
            "4: OCCURS DEPENDING ON N OF B: N OF B is not an earlier numeric item."},
        RefusalCase{"01 R OCCURS 3.\n 05 A PIC X.\n", "1: OCCURS is not allowed at level 01."},
        RefusalCase{"77 A PIC X\n   OCCURS 3.\n", "2: OCCURS is not allowed at level 77."},
        RefusalCase{"01 R.\n 05 A PIC X(2000000000).\n 05 B PIC X(2000000000).\n",
                    "3: B makes the record longer than 2147483647 bytes."},
        RefusalCase{"01 R.\n 05 T OCCURS 99999 PIC X(99999).\n",
                    "2: T makes the record longer than 2147483647 bytes."},
        // Redefinitions.
        RefusalCase{"01 R.\n 05 A PIC X.\n 05 B PIC X.\n 05 C REDEFINES A PIC X.\n",
                    "4: REDEFINES A: A is not the entry before it at level 05."},
        RefusalCase{"01 R.\n 05 A.\n  10 A1 PIC X.\n  10 B\n   REDEFINES A PIC X.\n",
                    "5: REDEFINES A: A is not the entry before it at level 10."},
        RefusalCase{"01 A PIC X.\n01 B REDEFINES Z PIC X.\n",
                    "2: REDEFINES Z: Z is not the entry before it at level 01."},
        RefusalCase{"01 A PIC X.\n77 B REDEFINES A PIC X.\n",
                    "2: REDEFINES A: A is not the entry before it at level 77."},
        // Levels.
        RefusalCase{"01 R.\n 05 A.\n  10 B PIC X.\n 07 C PIC X.\n",
                    "4: Level 07 matches none of the open levels 01, 05, 10."},
        RefusalCase{"01 R.\n 05 A.\n  10 B PIC X.\n 3 C PIC X.\n",
                    "4: Level 03 matches none of the open levels 01, 05, 10."},
        RefusalCase{"05 A PIC X.\n03 B PIC X.\n",
                    "2: Level 03 matches none of the open levels 05."},
        RefusalCase{"01 R.\n 05 A PIC X.\n  10 B PIC X.\n",
                    "3: Level 10 under A, which has a PICTURE."},
        RefusalCase{"01 R PIC X(2).\n 05 B PIC X.\n", "2: Level 05 under R, which has a PICTURE."},
        RefusalCase{"77 A PIC X.\n 05 B PIC X.\n", "2: Level 05 follows a level 77 item."},
        RefusalCase{"88 X VALUE 1.\n", "1: Level 88 comes before any data item."}));

// ---- RENAMES (level 66): a name for bytes of the record, which allocates nothing.

// The layout, then each level 66 entry: its name, @offset, +length, the items it spans.
std::string WithRenames(const Copybook& book) {
  std::string out = Layout(book);
  for (const CopybookRename& rename : book.renames) {
    out += "66 " + rename.name + " @" + std::to_string(rename.offset) + " +" +
           std::to_string(rename.length) + " " + book.items[rename.first].name;
    if (rename.last != rename.first) out += " thru " + book.items[rename.last].name;
    out += " line " + std::to_string(rename.line) + "\n";
  }
  return out;
}

class Renames : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Renames, AllocateNothing) {
  EXPECT_EQ(WithRenames(ReadOk(GetParam().copybook)), GetParam().expected)
      << GetParam().copybook;
}

INSTANTIATE_TEST_SUITE_P(
    CopybookLayout, Renames,
    ::testing::Values(
        LayoutCase{"01 R.\n"
                   "   05 A PIC X(3).\n"
                   "   05 G.\n"
                   "      10 B PIC 9(2).\n"
                   "      10 C PIC S9(5) COMP-3.\n"
                   "   05 D PIC X(4).\n"
                   "66 A-TO-B RENAMES A THRU B.\n"
                   "66 THE-G RENAMES G.\n"
                   "66 C-AND-D RENAMES C OF G THROUGH D.\n",
                   "R @0 +12\n  A @0 +3\n  G @3 +5\n    B @3 +2\n    C @5 +3\n  D @8 +4\n"
                   "length 12-12, fields 4\n"
                   "66 A-TO-B @0 +5 A thru B line 7\n"
                   "66 THE-G @3 +5 G line 8\n"
                   "66 C-AND-D @5 +7 C thru D line 9\n"},
        // The record that redefines the first may have its own; only the first's are kept.
        LayoutCase{"01 R.\n   05 A PIC X(2).\n66 S RENAMES A.\n"
                   "01 Q REDEFINES R.\n   05 B PIC X(2).\n66 T RENAMES B.\n",
                   "R @0 +2\n  A @0 +2\nlength 2-2, fields 1\n66 S @0 +2 A line 3\n"}));

INSTANTIATE_TEST_SUITE_P(
    CopybookRenames, LayoutRefusals,
    ::testing::Values(
        RefusalCase{"66 S RENAMES A.\n", "1: Level 66 comes before any data item."},
        RefusalCase{"77 A PIC X.\n66 S RENAMES A.\n", "2: Level 66 follows a level 77 item."},
        RefusalCase{"01 R.\n 05 A PIC X.\n66 S RENAMES Z.\n",
                    "3: RENAMES Z: Z is not an item of the record."},
        RefusalCase{"01 R.\n 05 G.\n  10 A PIC X.\n 05 H.\n  10 A PIC X.\n66 S RENAMES A.\n",
                    "6: RENAMES A: more than one item is called A."},
        RefusalCase{"01 R.\n 05 A PIC X.\n66 S RENAMES R.\n",
                    "3: RENAMES R: R is the record itself."},
        RefusalCase{"01 R.\n 05 T OCCURS 2.\n  10 A PIC X.\n66 S RENAMES A.\n",
                    "4: RENAMES A: A lies in a table."},
        RefusalCase{"01 R.\n 05 A PIC X.\n 05 B PIC X.\n66 S RENAMES B THRU A.\n",
                    "4: RENAMES B THRU A: A does not come after B."},
        RefusalCase{"01 R.\n 05 G.\n  10 A PIC X.\n66 S RENAMES G THRU A.\n",
                    "4: RENAMES G THRU A: A lies in G."},
        RefusalCase{"01 R.\n 05 A PIC X.\n66 S A.\n", "3: Level 66 S needs RENAMES."},
        RefusalCase{"01 R.\n 05 A PIC X.\n66 S RENAMES A PIC X.\n",
                    "3: PIC is not a data description clause."},
        RefusalCase{"01 R.\n 05 A PIC X.\n66 S RENAMES A\n",
                    "3: Entry without a period at the end of the copybook."}));

}  // namespace
}  // namespace debloker
