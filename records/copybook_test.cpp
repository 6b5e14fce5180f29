#include "records/copybook.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace debloker {
namespace {

// ---- Reading, and the layout as readable text.

Copybook ReadOk(const std::string& text) {
  Copybook book;
  CopybookError error;
  if (!ReadCopybook(text, book, error)) {
    ADD_FAILURE() << "refused: line " << error.line << ": " << error.message << "\n" << text;
  }
  return book;
}

// "line: message", or "read" when the copybook was taken.
std::string Refusal(const std::string& text) {
  Copybook book;
  CopybookError error;
  if (ReadCopybook(text, book, error)) return "read";
  return std::to_string(error.line) + ": " + error.message;
}

// One line an item, indented by its depth: name, @offset, +length, the occurrences, the flags;
// then the record's lengths and field count.
std::string Layout(const Copybook& book) {
  std::string out;
  for (const CopybookItem& item : book.items) {
    int depth = 0;
    for (int p = item.parent; p >= 0; p = book.items[p].parent) ++depth;
    out += std::string(2 * depth, ' ') + (item.name.empty() ? "-" : item.name) + " @" +
           std::to_string(item.offset) + " +" + std::to_string(item.length);
    if (item.occursMin != 1 || item.occursMax != 1) {
      out += " x";
      if (item.occursMin != item.occursMax || item.dependingOn >= 0) {
        out += std::to_string(item.occursMin) + "-";
      }
      out += std::to_string(item.occursMax);
      if (item.dependingOn >= 0) out += " on " + book.items[item.dependingOn].name;
    }
    if (item.redefines) out += " redefines";
    if (item.filler) out += " filler";
    out += "\n";
  }
  out += "length " + std::to_string(book.shortestLength) + "-" +
         std::to_string(book.longestLength) + ", fields " + std::to_string(book.fieldCount) + "\n";
  return out;
}

const char* UsageName(Usage usage) {
  switch (usage) {
    case Usage::kDisplay:
      return "display";
    case Usage::kPacked:
      return "packed";
    case Usage::kBinary:
      return "binary";
    case Usage::kNative:
      return "native";
    case Usage::kHexFloat4:
      return "float4";
    case Usage::kHexFloat8:
      return "float8";
  }
  return "?";
}

// How an elementary item holds its value: "text/display 10", "number/packed 4 d7 s2 signed".
std::string Field(const CopybookItem& item) {
  std::string out = std::string(item.category == Category::kText ? "text/" : "number/") +
                    UsageName(item.usage) + " " + std::to_string(item.length);
  if (item.category == Category::kNumber && item.digits > 0) {
    out += " d" + std::to_string(item.digits) + " s" + std::to_string(item.scale);
  }
  if (item.isSigned) out += " signed";
  if (item.signLeading) out += " leading";
  if (item.signSeparate) out += " separate";
  return out;
}

// A card image: the sequence number in columns 1-6, `text` from column 7 (its first character is
// the indicator) padded to column 72, and junk in 73-80 that would break the entry if it were read.
std::string Cards(std::initializer_list<std::string> lines) {
  std::string out;
  int number = 0;
  for (const std::string& line : lines) {
    number += 100;
    std::string card = std::to_string(1000000 + number).substr(1) + line;
    card.resize(72, ' ');
    out += card + "JUNK'.01\n";
  }
  return out;
}

// ---- Pictures and usages.

struct FieldCase {
  const char* clauses;  // of "05 F", under a record
  const char* expected;
};

class Pictures : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Pictures, GiveTheItemsValue) {
  const Copybook book = ReadOk(std::string("01 R.\n   05 F ") + GetParam().clauses + ".\n");
  ASSERT_EQ(book.items.size(), 2u);
  EXPECT_EQ(Field(book.items[1]), GetParam().expected) << GetParam().clauses;
  EXPECT_EQ(book.longestLength, book.items[1].length);
}

INSTANTIATE_TEST_SUITE_P(
    Copybook, Pictures,
    ::testing::Values(
        FieldCase{"PIC X", "text/display 1"}, FieldCase{"PIC X(10)", "text/display 10"},
        FieldCase{"PIC A(3)", "text/display 3"}, FieldCase{"PIC x(4)", "text/display 4"},
        FieldCase{"PIC XXBXX", "text/display 5"}, FieldCase{"PIC X(2)/X(2)0", "text/display 6"},
        FieldCase{"PICTURE IS X(7)", "text/display 7"}, FieldCase{"PIC IS XX", "text/display 2"},
        FieldCase{"PIC 9", "number/display 1 d1 s0"},
        FieldCase{"PIC 9(5)", "number/display 5 d5 s0"},
        FieldCase{"PIC 99V99", "number/display 4 d4 s2"},
        FieldCase{"PIC S9(5)", "number/display 5 d5 s0 signed"},
        FieldCase{"PIC S9(5) SIGN LEADING SEPARATE",
                  "number/display 6 d5 s0 signed leading separate"},
        FieldCase{"PIC S9(3) SIGN IS TRAILING SEPARATE CHARACTER",
                  "number/display 4 d3 s0 signed separate"},
        FieldCase{"PIC S9(3) LEADING", "number/display 3 d3 s0 signed leading"},
        FieldCase{"PIC S9(3) TRAILING", "number/display 3 d3 s0 signed"},
        FieldCase{"PIC 9(3)V99", "number/display 5 d5 s2"},
        FieldCase{"PIC SV9(4)", "number/display 4 d4 s4 signed"},
        FieldCase{"PIC 9(3)PP", "number/display 3 d3 s-2"},
        FieldCase{"PIC 99PPV", "number/display 2 d2 s-2"},
        FieldCase{"PIC PPP99", "number/display 2 d2 s5"},
        FieldCase{"PIC VPP99", "number/display 2 d2 s4"},
        FieldCase{"PIC SP(3)9", "number/display 1 d1 s4 signed"},
        FieldCase{"PIC 9(31)", "number/display 31 d31 s0"},
        FieldCase{"PIC 9(5)V9(26)", "number/display 31 d31 s26"},
        FieldCase{"PIC S9(7) COMP-3", "number/packed 4 d7 s0 signed"},
        FieldCase{"PIC 9(6) PACKED-DECIMAL", "number/packed 4 d6 s0"},
        FieldCase{"PIC S9 USAGE COMPUTATIONAL-3", "number/packed 1 d1 s0 signed"},
        FieldCase{"PIC S9(31) USAGE IS COMP-3", "number/packed 16 d31 s0 signed"},
        FieldCase{"PIC 9 COMP", "number/binary 2 d1 s0"},
        FieldCase{"PIC S9(4) COMP", "number/binary 2 d4 s0 signed"},
        FieldCase{"PIC S9(5) BINARY", "number/binary 4 d5 s0 signed"},
        FieldCase{"PIC 9(9) COMP-4", "number/binary 4 d9 s0"},
        FieldCase{"PIC 9(10) COMPUTATIONAL", "number/binary 8 d10 s0"},
        FieldCase{"PIC S9(16)V99 COMPUTATIONAL-4", "number/binary 8 d18 s2 signed"},
        FieldCase{"PIC 9(4) COMP-5", "number/native 2 d4 s0"},
        FieldCase{"PIC S9(9) COMPUTATIONAL-5", "number/native 4 d9 s0 signed"},
        FieldCase{"PIC S9(18) COMP-5", "number/native 8 d18 s0 signed"},
        FieldCase{"COMP-1", "number/float4 4"},
        FieldCase{"USAGE COMPUTATIONAL-1", "number/float4 4"},
        FieldCase{"USAGE IS COMP-2", "number/float8 8"},
        FieldCase{"COMPUTATIONAL-2", "number/float8 8"}, FieldCase{"PIC ZZ9.99", "text/display 6"},
        FieldCase{"PIC Z,ZZ9.99-", "text/display 9"}, FieldCase{"PIC 9,999", "text/display 5"},
        FieldCase{"PIC $$$,$$9.99CR", "text/display 12"}, FieldCase{"PIC 9(5)DB", "text/display 7"},
        FieldCase{"PIC ***,**9.99", "text/display 10"}, FieldCase{"PIC +9(3)", "text/display 4"},
        FieldCase{"PIC 99/99/99", "text/display 8"}, FieldCase{"PIC 9(3)B9(3)0", "text/display 8"},
        FieldCase{"PIC Z(4)V99", "text/display 6"}, FieldCase{"PIC ZZZPP", "text/display 3"},
        FieldCase{"PIC 9(3) BLANK WHEN ZERO", "number/display 3 d3 s0"},
        FieldCase{"PIC X(5) JUSTIFIED RIGHT", "text/display 5"},
        FieldCase{"PIC X(5) JUST", "text/display 5"},
        FieldCase{"PIC X(5) VALUE 'AB''C'", "text/display 5"},
        FieldCase{"PIC X(5) VALUE \"a\"\"b\"", "text/display 5"},
        FieldCase{"PIC X(3) VALUE X'F1F2F3'", "text/display 3"},
        FieldCase{"PIC X(4) VALUE ALL '*'", "text/display 4"},
        FieldCase{"PIC X(4) VALUES ARE SPACES GLOBAL", "text/display 4"},
        FieldCase{"PIC X(4) VALUE IS HIGH-VALUES EXTERNAL", "text/display 4"},
        FieldCase{"PIC S9(3)V9 VALUE -12.5", "number/display 4 d4 s1 signed"},
        FieldCase{"PIC 9(3), VALUE ZEROES; USAGE DISPLAY", "number/display 3 d3 s0"}));

TEST(Copybook, KeepsThePictureAsWritten) {
  const Copybook book = ReadOk("01 R.\n 05 A PIC s9(3)v99 comp-3.\n 05 B PIC Z,ZZ9.99.\n");
  EXPECT_EQ(book.items[1].picture, "s9(3)v99");
  EXPECT_EQ(book.items[2].picture, "Z,ZZ9.99");
}

// ---- Levels, groups, tables, redefinitions.

struct LayoutCase {
  const char* copybook;
  const char* expected;
};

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

// ---- Fixed and free format.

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

// A customer master record, the way one is kept on the mainframe.
TEST(Copybook, ReadsAMainframeCopybook) {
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
  EXPECT_EQ(book.items.back().line, 31);
}

TEST(Copybook, ReadsAFreeFormatCopybook) {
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
  EXPECT_EQ(Field(book.items[7]), "number/display 4 d3 s3 signed leading separate");
}

// ---- Refusals: the line and the sentence.

struct RefusalCase {
  const char* copybook;
  const char* expected;
};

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
        // What the layout cannot hold.
        RefusalCase{"01 R.\n   05 A PIC X\n      SYNC.\n", "3: SYNC is not supported."},
        RefusalCase{"01 R.\n   05 A PIC X SYNCHRONIZED RIGHT.\n",
                    "2: SYNCHRONIZED is not supported."},
        RefusalCase{"COPY CUSTREC.\n",
                    "1: COPY statements are not supported; give the copybook with its members "
                    "copied in."},
        RefusalCase{"01 R.\n   05 A PIC X.\n   COPY X.\n",
                    "3: COPY statements are not supported; give the copybook with its members "
                    "copied in."},
        RefusalCase{"REPLACE ==A== BY ==B==.\n", "1: REPLACE statements are not supported."},
        RefusalCase{"01 R.\n   05 A PIC X.\n   66 B RENAMES A.\n",
                    "3: RENAMES (level 66) is not supported."},
        RefusalCase{"01 R.\n   05 A USAGE INDEX.\n", "2: USAGE INDEX is not supported."},
        RefusalCase{"01 R.\n   05 A\n  POINTER.\n", "3: USAGE POINTER is not supported."},
        RefusalCase{"01 R.\n   05 A USAGE IS FOO.\n", "2: FOO is not a usage."},
        RefusalCase{"01 R.\n   05 A USAGE.\n", "2: USAGE needs a usage word."},
        // One record.
        RefusalCase{"01 CUST-REC.\n   05 A PIC X.\n01 ORDER-REC.\n   05 B PIC X.\n",
                    "3: Several records: CUST-REC, ORDER-REC; one copybook describes one record."},
        RefusalCase{"01 A PIC X.\n01 B REDEFINES A PIC X.\n01 C PIC X.\n77 D PIC X.\n",
                    "3: Several records: A, C, D; one copybook describes one record."},
        RefusalCase{"77 A PIC X.\n77 B PIC X.\n",
                    "2: Several records: A, B; one copybook describes one record."},
        RefusalCase{"05 A PIC X.\n01 B PIC X.\n",
                    "2: Several records: A, B; one copybook describes one record."},
        // Pictures.
        RefusalCase{"01 R.\n 05 A PIC S9(5)V9V9.\n", "2: PIC S9(5)V9V9 has two V."},
        RefusalCase{"01 R.\n 05 A\n   PIC 9S9.\n", "3: PIC 9S9: S is not first."},
        RefusalCase{"01 R.\n 05 A PIC SS9.\n", "2: PIC SS9: S is not first."},
        RefusalCase{"01 R.\n 05 A PIC X9.\n", "2: PIC X9 mixes 9 with X."},
        RefusalCase{"01 R.\n 05 A PIC A(2)V9.\n", "2: PIC A(2)V9 mixes V with A."},
        RefusalCase{"01 R.\n 05 A PIC XXZ.\n", "2: PIC XXZ mixes Z with X."},
        RefusalCase{"01 R.\n 05 A PIC 9P9.\n",
                    "2: PIC 9P9: P must stand at one end of the digits."},
        RefusalCase{"01 R.\n 05 A PIC P9P.\n",
                    "2: PIC P9P: P must stand at one end of the digits."},
        RefusalCase{"01 R.\n 05 A PIC PPV9.\n", "2: PIC PPV9: V and P are out of order."},
        RefusalCase{"01 R.\n 05 A PIC 9VPP.\n", "2: PIC 9VPP: V and P are out of order."},
        RefusalCase{"01 R.\n 05 A PIC SV.\n", "2: PIC SV has no 9."},
        RefusalCase{"01 R.\n 05 A PIC 9(32).\n",
                    "2: PIC 9(32) has 32 digits; DISPLAY holds 31 at most."},
        RefusalCase{"01 R.\n 05 A PIC S9(30)V99 COMP-3.\n",
                    "2: PIC S9(30)V99 has 32 digits; COMP-3 holds 31 at most."},
        RefusalCase{"01 R.\n 05 A PIC 9(19) COMP.\n",
                    "2: PIC 9(19) has 19 digits; COMP holds 18 at most."},
        RefusalCase{"01 R.\n 05 A PIC S9(19) COMP-5.\n",
                    "2: PIC S9(19) has 19 digits; COMP-5 holds 18 at most."},
        RefusalCase{"01 R.\n 05 A PIC X(0).\n",
                    "2: PIC X(0): a repetition needs a count from 1 up."},
        RefusalCase{"01 R.\n 05 A PIC X(5.\n", "2: PIC X(5: a repetition needs a count from 1 up."},
        RefusalCase{"01 R.\n 05 A PIC (5)X.\n",
                    "2: PIC (5)X: a repetition needs a count from 1 up."},
        RefusalCase{"01 R.\n 05 A PIC 9(Z).\n",
                    "2: PIC 9(Z): a repetition needs a count from 1 up."},
        RefusalCase{"01 R.\n 05 A PIC X(99999999999).\n", "2: PIC X(99999999999) is too long."},
        RefusalCase{"01 R.\n 05 A PIC N(5).\n", "2: PIC N(5): N is not a picture character."},
        RefusalCase{"01 R.\n 05 A PIC 9C.\n", "2: PIC 9C: C is not a picture character."},
        RefusalCase{"01 R.\n 05 A PIC 9CR9.\n", "2: PIC 9CR9: CR must come last."},
        RefusalCase{"01 R.\n 05 A PIC S9.99.\n",
                    "2: PIC S9.99: S does not go with editing characters."},
        RefusalCase{"01 R.\n 05 A PIC 9.9.9.\n", "2: PIC 9.9.9 has two decimal points."},
        RefusalCase{"01 R.\n 05 A PIC Z9VV9.\n", "2: PIC Z9VV9 has two V."},
        RefusalCase{"01 R.\n 05 A PIC .\n", "2: PIC needs a picture string."},
        RefusalCase{"01 R.\n 05 A PIC X PICTURE X.\n", "2: PICTURE is given twice."},
        RefusalCase{"01 R.\n 05 A PIC 9 COMP COMP-3.\n", "2: USAGE is given twice."},
        // Usages that do not fit the picture.
        RefusalCase{"01 R.\n 05 A PIC X(5) COMP-3.\n",
                    "2: PIC X(5) is not numeric and cannot be COMP-3."},
        RefusalCase{"01 R.\n 05 A PIC ZZ9 BINARY.\n",
                    "2: PIC ZZ9 is not numeric and cannot be BINARY."},
        RefusalCase{"01 R.\n 05 G COMP.\n  10 A PIC X.\n",
                    "3: PIC X is not numeric and cannot be COMP."},
        RefusalCase{"01 R.\n 05 A COMP-1\n   PIC 9(4).\n", "3: COMP-1 takes no PICTURE."},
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
        RefusalCase{"01 R.\n 05 A PIC S9 SIGN IS SEPARATE.\n",
                    "2: SIGN needs LEADING or TRAILING."},
        RefusalCase{"01 R.\n 05 A PIC S9 LEADING TRAILING.\n", "2: SIGN is given twice."},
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
        RefusalCase{"01 R.\n 05 A PIC X(2000000000).\n 05 B PIC X(2000000000).\n",
                    "3: B makes the record longer than 2147483647 bytes."},
        RefusalCase{"01 R.\n 05 T OCCURS 99999 PIC X(99999).\n",
                    "2: T makes the record longer than 2147483647 bytes."},
        // Redefinitions.
        RefusalCase{"01 R.\n 05 A PIC X.\n 05 B PIC X.\n 05 C REDEFINES A PIC X.\n",
                    "4: REDEFINES A: A is not the entry before it at level 05."},
        RefusalCase{"01 R.\n 05 A.\n  10 A1 PIC X.\n  10 B\n   REDEFINES A PIC X.\n",
                    "5: REDEFINES A: A is not the entry before it at level 10."},
        RefusalCase{"01 R.\n 05 FILLER PIC X.\n 05 C REDEFINES FILLER PIC X.\n",
                    "3: REDEFINES needs the name of an item."},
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
        RefusalCase{"88 X VALUE 1.\n", "1: Level 88 comes before any data item."},
        RefusalCase{"01 R.\n 50 A PIC X.\n", "2: 50 is not a level number."},
        RefusalCase{"01 R.\n CUST-NAME PIC X.\n", "2: CUST-NAME is not a level number."},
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
        RefusalCase{"01 R.\n 05 A PIC X VALUE 'ABC.\n", "2: Literal without a closing quote."},
        RefusalCase{"01 R.\n 05 A PIC X VALUE .\n", "2: VALUE without a literal."},
        RefusalCase{"01 R.\n 05 A PIC X VALUE ALL 5.\n", "2: ALL needs a literal."},
        RefusalCase{"01 R.\n 05 A PIC 9 BLANK WHEN SPACE.\n", "2: BLANK needs WHEN ZERO."},
        RefusalCase{"01 R PIC X.\n   88 FLAG.\n", "2: Condition FLAG has no VALUE."},
        RefusalCase{"01 R PIC X.\n   88 FLAG VALUE 'Y' PIC X.\n",
                    "2: PIC is not a data description clause."},
        RefusalCase{"01 R PIC X.\n   88 FLAG VALUE 'Y'\n",
                    "2: Entry without a period at the end of the copybook."},
        RefusalCase{"000100-    CONTINUED\n000200 01 R PIC X.\n",
                    "1: Continuation line with no line before it."}));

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

}  // namespace
}  // namespace debloker
