// SPDX-License-Identifier: Apache-2.0
#include "records/record_layouts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/copybook_test.h"

namespace debloker {
namespace {

using testing::Layout;
using testing::LayoutCase;

// Reads `text` with NoCopybookMembers as the library. A refusal is recorded with ADD_FAILURE,
// which does not stop the test: the caller goes on with whatever `records` holds, so a test that
// indexes the result checks its size with an ASSERT first where the count matters.
CopybookRecords RecordsOk(const std::string& text) {
  CopybookRecords records;
  CopybookError error;
  NoCopybookMembers none;
  if (!ReadCopybookRecords(text, none, records, error)) {
    ADD_FAILURE() << "refused: line " << error.line << ": " << error.message << "\n" << text;
  }
  return records;
}

// Gives "LINE: MESSAGE" for a refused copybook and the plain word "read" for an accepted one, so
// both outcomes can be compared as strings with what testing::Refusal gives for ReadCopybook.
std::string RecordsRefusal(const std::string& text) {
  CopybookRecords records;
  CopybookError error;
  NoCopybookMembers none;
  if (ReadCopybookRecords(text, none, records, error)) return "read";
  return std::to_string(error.line) + ": " + error.message;
}

// Each record's layout, then its conditions: "88 NAME of ITEM: values".
std::string Dump(const CopybookRecords& records) {
  std::string out;
  // `records` and `conditions` run in parallel: conditions[r] belongs to records[r], so one index
  // serves both.
  for (std::size_t r = 0; r < records.records.size(); ++r) {
    const Copybook& book = records.records[r];
    // An unnamed record is written as "-", so that its line in the expected text is still visible.
    out += "record " + (book.recordName.empty() ? std::string("-") : book.recordName) + "\n" +
           Layout(book);
    for (const CopybookCondition& condition : records.conditions[r]) {
      // `condition.item` counts within this record's own items, so it must be looked up in `book`
      // and not in another record.
      out += "88 " + condition.name + " of " + book.items[condition.item].name + " line " +
             std::to_string(condition.line) + ":";
      for (const ConditionValue& value : condition.values) {
        // Each value gets a blank before it and a range its two ends joined: 'D' 'E' THRU 'G'
        // becomes " D E-G". SPACES is kept as a blank, so its line ends in two blanks after the
        // colon.
        out += " " + value.low;
        if (value.thru()) out += "-" + value.high;
      }
      out += "\n";
    }
  }
  return out;
}

class Records : public ::testing::TestWithParam<LayoutCase> {};

// Compares the whole dump, so a wrong offset, length, count or condition in any one record fails
// the case and shows the copybook it came from.
TEST_P(Records, EachIsLaidOutOnItsOwn) {
  EXPECT_EQ(Dump(RecordsOk(GetParam().copybook)), GetParam().expected) << GetParam().copybook;
}

// DTL-REC shows how a counted table sets the length: 1 byte of type, 1 of N and 1 to 3 entries of
// 2 bytes give 4 to 8, and T's own width stays 2. In the second case DTL-REC redefines a 9-byte
// record but is 21 bytes long (1 + 20), and HDR-REC keeps its 9. FILLER appears in the layout but
// is not among the counted fields.
INSTANTIATE_TEST_SUITE_P(
    RecordLayouts, Records,
    ::testing::Values(
        // Several records, each from offset 0 with its own lengths, counts and conditions; a
        // 77 is a record too.
        LayoutCase{R"(01 HDR-REC.
   05 REC-TYPE PIC X.
      88 IS-HEADER VALUE 'H'.
   05 HDR-DATE PIC X(8).
01 DTL-REC.
   05 DTL-TYPE PIC X.
      88 IS-DETAIL VALUES 'D' 'E' THRU 'G'.
   05 N PIC 9.
   05 T OCCURS 1 TO 3 DEPENDING ON N PIC X(2).
77 TOTAL PIC 9(4) COMP.
)",
                   R"(record HDR-REC
HDR-REC @0 +9
  REC-TYPE @0 +1
  HDR-DATE @1 +8
length 9-9, fields 2
88 IS-HEADER of REC-TYPE line 3: H
record DTL-REC
DTL-REC @0 +8
  DTL-TYPE @0 +1
  N @1 +1
  T @2 +2 x1-3 on N
length 4-8, fields 3
88 IS-DETAIL of DTL-TYPE line 7: D E-G
record TOTAL
TOTAL @0 +2
length 2-2, fields 1
)"},
        // A record that redefines the one before is a record of its own, written as one.
        LayoutCase{R"(01 HDR-REC.
   05 REC-TYPE PIC X.
   05 HDR-DATE PIC X(8).
01 DTL-REC REDEFINES HDR-REC.
   05 FILLER PIC X.
   05 DTL-AMT PIC 9(20).
01 TRL-REC REDEFINES HDR-REC PIC X(9).
)",
                   R"(record HDR-REC
HDR-REC @0 +9
  REC-TYPE @0 +1
  HDR-DATE @1 +8
length 9-9, fields 2
record DTL-REC
DTL-REC @0 +21
  - @0 +1 filler
  DTL-AMT @1 +20
length 21-21, fields 1
record TRL-REC
TRL-REC @0 +9
length 9-9, fields 1
)"},
        // The entries of a copybook without a 01 are one record, unnamed as ReadCopybook has
        // it; a condition of a group belongs to the group.
        LayoutCase{"05 KEY-AREA.\n  88 NO-KEY VALUE SPACES.\n  10 K PIC X(2).\n05 V PIC 9.\n",
                   "record -\n- @0 +3\n  KEY-AREA @0 +2\n    K @0 +2\n  V @2 +1\n"
                   "length 3-3, fields 2\n88 NO-KEY of KEY-AREA line 2:  \n"}));

TEST(RecordLayouts, ReadCopybookStillTakesOneRecord) {
  const std::string two = "01 A PIC X.\n01 B PIC X(2).\n";
  EXPECT_EQ(testing::Refusal(two), "2: Several records: A, B; one copybook describes one record.");
  EXPECT_EQ(RecordsOk(two).records.size(), 2u);
}

// B's table is counted by N, which lies in A and not in B. Such a redefining record is dropped
// without an error and A remains, so the number of records can be smaller than the number of 01s
// in the text.
TEST(RecordLayouts, ARecordCountedByTheOneItRedefinesIsLetGo) {
  const std::string text = R"(01 A.
   05 N PIC 9.
   05 FILLER PIC X(9).
01 B REDEFINES A.
   05 FILLER PIC X.
   05 T OCCURS 1 TO 9 DEPENDING ON N PIC X.
)";
  EXPECT_EQ(testing::Refusal(text), "read");
  const CopybookRecords records = RecordsOk(text);
  ASSERT_EQ(records.records.size(), 1u);
  EXPECT_EQ(records.records[0].recordName, "A");
  // A record that cannot be read at all is refused by both alike.
  const std::string broken = "01 A.\n   05 N PIC 9.\n01 B REDEFINES A.\n   05 T PIC Q.\n";
  // Needed beside the comparison that follows: two readers that both accepted the text would give
  // "read" twice and pass as equal.
  EXPECT_NE(RecordsRefusal(broken), "read");
  EXPECT_EQ(RecordsRefusal(broken), testing::Refusal(broken));
}

// The members of the test copybooks' COPY statements, from one folder.
class FolderMembers : public CopybookLibrary {
 public:
  explicit FolderMembers(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // Tries the name as it stands, then with .cpy, then with .CPY, and takes the first file that
  // opens. On failure `member` is left as it was and `why` names the member. The size argument is
  // unnamed because the lookup does not depend on it.
  bool ReadMember(const CopybookMemberName& name, std::size_t, CopybookMemberFile& member,
                  std::string& why) override {
    for (const char* suffix : {"", ".cpy", ".CPY"}) {
      const std::filesystem::path path = folder_ / (name.text + suffix);
      // Binary mode keeps the line ends as they are in the file, so the reader sees the same bytes
      // on every platform.
      std::ifstream in(path, std::ios::binary);
      if (!in) continue;
      std::ostringstream text;
      text << in.rdbuf();
      // The braces fill the member in the order of its declaration: the short file name, the full
      // path, then the text.
      member = {path.filename().string(), path.string(), text.str()};
      return true;
    }
    why = "no file " + name.text + ".";
    return false;
  }

 private:
  std::filesystem::path folder_;
};

// Writes more of a record than Layout does: each item's source line, the form and picture of the
// elementary ones, and the level 66 renames with their places. Two copybooks that differ only in
// one of these still compare as different.
std::string Fields(const Copybook& book) {
  std::string out = Layout(book) + "record " + book.recordName + "\n";
  for (const CopybookItem& item : book.items) {
    // A group has no form or picture to show, so only its name and line are written.
    out += item.name + " line " + std::to_string(item.line) + " " +
           (item.elementary() ? testing::Field(item) + " " + item.picture : std::string()) + "\n";
  }
  for (const CopybookRename& rename : book.renames) {
    out += "66 " + rename.name + " @" + std::to_string(rename.offset) + " +" +
           std::to_string(rename.length) + "\n";
  }
  return out;
}

// The first record of every copybook the other tests read is what ReadCopybook gives.
TEST(RecordLayouts, TheFirstRecordIsReadCopybooks) {
  const std::filesystem::path root = DEBLOKER_SOURCE_DIR;
  std::vector<std::filesystem::path> files = {root / "samples" / "orders.cpy"};
  // directory_iterator does not go into subfolders, which is why copylib is listed beside its
  // parent folder. It throws when a folder is missing, so a moved folder fails the test instead of
  // shrinking it.
  for (const char* folder : {"tests/cobol", "tests/cobol/copylib", "fuzz/corpus/fuzz_copybook"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  int compared = 0;
  for (const std::filesystem::path& file : files) {
    // Keeps .cpy and .CPY files and those without an extension; other files in these folders are
    // not read as copybooks.
    if (file.extension() != ".cpy" && file.extension() != ".CPY" && file.extension() != "") {
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // COPY statements are resolved from copylib whichever folder the copybook itself came from,
    // and both readers below share this library.
    FolderMembers library(root / "tests" / "cobol" / "copylib");
    Copybook book;
    CopybookError error;
    CopybookRecords records;
    CopybookError recordsError;
    const bool one = ReadCopybook(text.str(), library, book, error);
    const bool all = ReadCopybookRecords(text.str(), library, records, recordsError);
    if (!one) {
      // The one refusal in which the two readers may differ: ReadCopybookRecords is meant to
      // accept several records, so there is no single-record result to compare with.
      if (error.message.starts_with("Several records")) continue;
      // Any other refusal must come from both readers with the same message. The error's line is
      // not compared here.
      EXPECT_FALSE(all) << file;
      EXPECT_EQ(recordsError.message, error.message) << file;
      continue;
    }
    // An ASSERT, because records[0] is read next and would not exist after a refusal.
    ASSERT_TRUE(all) << file << ": " << recordsError.message;
    EXPECT_EQ(Fields(records.records[0]), Fields(book)) << file;
    ++compared;
  }
  // Guards against a loop that passes because it compared nothing, as when the files are all
  // refused or filtered out.
  EXPECT_GE(compared, 6);
}

// Each layout: its name, record, field count and the elementary items it writes.
std::string Layouts(const std::vector<RecordLayout>& layouts) {
  std::string out;
  for (const RecordLayout& layout : layouts) {
    out += (layout.name.empty() ? std::string("-") : layout.name) + " (" +
           std::to_string(layout.record) + ", " + std::to_string(layout.book.fieldCount) + "):";
    const std::vector<CopybookItem>& items = layout.book.items;
    for (const CopybookItem& item : items) {
      bool written = item.elementary();
      // Walks from the item up through its parents until the index is negative. One redefining or
      // FILLER ancestor is enough to leave the item out: W2 has a name, but its group is a FILLER,
      // so it is not written. The starting index comes from the item's address, so `item` must
      // stay a reference into the vector and not become a copy.
      for (int p = static_cast<int>(&item - items.data()); p >= 0 && written; p = items[p].parent) {
        written = !items[p].redefines && !items[p].filler;
      }
      if (written) out += " " + item.name;
    }
    out += "\n";
  }
  return out;
}

class AllLayoutsOf : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(AllLayoutsOf, PutEachRedefiningItemInPlace) {
  const CopybookRecords records = RecordsOk(GetParam().copybook);
  const std::vector<RecordLayout> layouts = AllLayouts(records);
  EXPECT_EQ(Layouts(layouts), GetParam().expected) << GetParam().copybook;
  // Places and lengths are the record's in every layout.
  for (const RecordLayout& layout : layouts) {
    const Copybook& book = records.records[static_cast<std::size_t>(layout.record)];
    // Must hold before the loop below, which uses one index for both item lists.
    ASSERT_EQ(layout.book.items.size(), book.items.size());
    EXPECT_EQ(layout.book.shortestLength, book.shortestLength);
    EXPECT_EQ(layout.book.longestLength, book.longestLength);
    for (std::size_t i = 0; i < book.items.size(); ++i) {
      // A layout changes which items are written and never where they lie, so a record can be
      // decoded by any layout of its record with the same offsets.
      EXPECT_EQ(layout.book.items[i].offset, book.items[i].offset);
    }
  }
}

// In the first case the three definitions fill the same 10 bytes: X(10); 8 + 2; and 5 packed bytes
// (9 digits and a sign) + 5. REC-END therefore stays at offset 11 in all three layouts. In the
// nested case Y replaces X inside AREA-B, which itself replaces AREA-A, so its line has Y1, Y2 and
// Z but nothing of P. Layouts come in the copybook's order, the plain record first.
INSTANTIATE_TEST_SUITE_P(
    RecordLayouts, AllLayoutsOf,
    ::testing::Values(
        // A data area redefined once for each record type.
        LayoutCase{R"(01 REC.
   05 REC-TYPE PIC X.
   05 REC-DATA PIC X(10).
   05 HDR-DATA REDEFINES REC-DATA.
      10 HDR-DATE PIC X(8).
      10 FILLER PIC X(2).
   05 DTL-DATA REDEFINES REC-DATA.
      10 DTL-AMT PIC S9(7)V99 COMP-3.
      10 DTL-QTY PIC 9(5).
   05 REC-END PIC X.
)",
                   "REC (0, 3): REC-TYPE REC-DATA REC-END\n"
                   "HDR-DATA (0, 3): REC-TYPE HDR-DATE REC-END\n"
                   "DTL-DATA (0, 4): REC-TYPE DTL-AMT DTL-QTY REC-END\n"},
        // Nested: an item redefined inside a redefining group brings the group with it; one
        // inside the first definition leaves it as it is; a redefining FILLER and what it holds
        // write nothing and are no layouts.
        LayoutCase{R"(01 REC.
   05 TYPE-CODE PIC X.
   05 AREA-A.
      10 P PIC X(2).
      10 Q REDEFINES P PIC 9(2).
      10 FILLER PIC X(4).
   05 AREA-B REDEFINES AREA-A.
      10 X PIC X(3).
      10 Y REDEFINES X.
         15 Y1 PIC 9.
         15 Y2 PIC 9(2).
      10 Z PIC X(3).
   05 FILLER REDEFINES AREA-A.
      10 W PIC X(6).
      10 W2 REDEFINES W PIC 9(6).
)",
                   "REC (0, 2): TYPE-CODE P\n"
                   "Q (0, 2): TYPE-CODE Q\n"
                   "AREA-B (0, 3): TYPE-CODE X Z\n"
                   "Y (0, 4): TYPE-CODE Y1 Y2 Z\n"},
        // Several records, one redefining the other, and one without a 01.
        LayoutCase{R"(01 HDR.
   05 H-TYPE PIC X.
   05 H-DATE PIC X(8).
   05 H-NUM REDEFINES H-DATE PIC 9(8).
01 DTL REDEFINES HDR.
   05 D-TYPE PIC X.
   05 D-AMT PIC 9(5).
)",
                   "HDR (0, 2): H-TYPE H-DATE\n"
                   "H-NUM (0, 2): H-TYPE H-NUM\n"
                   "DTL (1, 2): D-TYPE D-AMT\n"},
        LayoutCase{"05 A PIC X.\n05 B REDEFINES A PIC 9.\n", "- (0, 1): A\nB (0, 1): B\n"}));

// REC-B redefines BODY in both records, so the name fits two layouts and is refused instead of the
// first being taken. The sentence repeats the name as typed and lists every layout, REC-B twice; a
// layout that is found carries the copybook's spelling.
TEST(RecordLayouts, FindLayoutByNameInAnyCase) {
  const CopybookRecords records = RecordsOk(R"(01 REC-A.
   05 T PIC X.
   05 BODY PIC X(4).
   05 REC-B REDEFINES BODY PIC 9(4).
01 REC-C.
   05 T PIC X.
   05 BODY PIC X(2).
   05 REC-B REDEFINES BODY PIC 9(2).
)");
  struct Case {
    const char* name;
    const char* expected;  // the layout's name and record, or the sentence
  };
  for (const Case& c : {
           Case{"rec-c", "REC-C 1"},
           Case{"REC-A", "REC-A 0"},
           Case{"REC-X", "No layout REC-X; the layouts are REC-A, REC-B, REC-C, REC-B."},
           Case{"Rec-B", "2 layouts are called Rec-B; the layouts are REC-A, REC-B, REC-C, REC-B."},
       }) {
    RecordLayout layout;
    std::string why;
    const std::string got = FindLayout(records, c.name, layout, why)
                                ? layout.name + " " + std::to_string(layout.record)
                                : why;
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The selector's tests: records in EBCDIC (code page 037), written from text where they are text.
namespace selector {

// Built at the first call and kept for the rest of the program, so the reference stays valid for
// every test.
const CodePage& Page037() {
  static const CodePage page = [] {
    CodePage built;
    std::string why;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a lambda that returns a CodePage.
    EXPECT_TRUE(BuildCodePage("IBM037", built, why)) << why;
    return built;
  }();
  return page;
}

// Turns the page round: for each character it searches the 256 bytes for the one that translates
// to it, and takes the lowest if there are several. A character without such a byte adds nothing,
// so test text must keep to characters the page has or the later fields shift.
std::string Ebcdic(std::string_view text) {
  const CodePage& page = Page037();
  std::string out;
  for (const char c : text) {
    for (int b = 0; b < 256; ++b) {
      // Only bytes whose translation is a single UTF-8 byte can match, and the low 8 bits of the
      // entry then hold the whole character.
      if (page.length[b] == 1 && static_cast<char>(page.utf8[b] & 0xFF) == c) {
        out += static_cast<char>(b);
        break;
      }
    }
  }
  return out;
}

// Several 01s: the type at the top of one, under a group in another, as FILLER in a third.
constexpr const char* kTypes = R"(01 HDR-REC.
   05 REC-TYPE PIC X.
      88 IS-HEADER VALUE 'H'.
      88 IS-EMPTY VALUES SPACE LOW-VALUE.
   05 HDR-DATE PIC X(8).
01 DTL-REC.
   05 DTL-HEAD.
      10 DTL-TYPE PIC X.
         88 IS-DETAIL VALUES 'D' 'E' THRU 'G'.
      10 FILLER PIC X(3).
   05 DTL-AMT PIC S9(5)V99 COMP-3.
   05 DTL-LIST OCCURS 2 PIC X.
01 TRL-REC.
   05 FILLER PIC X.
   05 TRL-COUNT PIC 9(5).
01 SHORT-REC PIC X.
01 TAB-REC.
   05 TAB-N PIC 9.
   05 TAB-T OCCURS 1 TO 3 DEPENDING ON TAB-N PIC X.
   05 TAB-END PIC X.
)";

// A type code redefined, numbers zoned, packed and binary.
constexpr const char* kNumbers = R"(01 REC.
   05 REC-KIND PIC 9(2).
      88 PRIMARY VALUES 1 THRU 5.
      88 NO-KIND VALUE SPACES.
   05 REC-DATA PIC X(6).
   05 ALT-DATA REDEFINES REC-DATA.
      10 ALT-N PIC 9(6).
01 PACKED-A.
   05 PK PIC S9(3) COMP-3.
      88 PK-HIGH VALUE 500 THRU 999.
   05 FILLER PIC X(4).
01 PACKED-B.
   05 PK-B PIC S9(3) COMP-3.
   05 BIN-B REDEFINES PK-B PIC S9(4) COMP.
   05 FILLER PIC 9(4).
01 BIN-C.
   05 BIN PIC 9(4) COMP.
   05 FLOAT-F COMP-1.
01 LONG-REC.
   05 LONG-KEY PIC X(12).
   05 FILLER PIC X.
)";

CopybookRecords Read(const char* text) { return RecordsOk(text); }

struct SelectorCase {
  const char* copybook;
  const char* field;
  std::vector<WhenRule> rules;
  // The index counts in `chosen`, which follows the order in which the rules first name a layout
  // and not the copybook's order; -1 means that no rule takes the record.
  std::vector<std::pair<std::string, int>> records;  // a record and the index chosen
};

class Choices : public ::testing::TestWithParam<SelectorCase> {};

TEST_P(Choices, TakeEachRecordsLayoutByItsValue) {
  const SelectorCase& c = GetParam();
  const CopybookRecords records = Read(c.copybook);
  RecordSelector selector;
  std::vector<RecordLayout> chosen;
  std::string why;
  // An ASSERT, since Choose has no meaning on a selector whose Build failed.
  ASSERT_TRUE(RecordSelector::Build(records, c.field, c.rules, Page037(), NumberForms::kByPage,
                                    selector, chosen, why))
      << why;
  // Twice: the second time from the values seen; and a copy chooses as the original does.
  RecordSelector copy = selector;
  // The copy is made before the first Choose, so each of the two selectors starts with no values
  // seen and fills its own table in round 0.
  for (int round = 0; round < 2; ++round) {
    for (const auto& [record, expected] : c.records) {
      EXPECT_EQ(selector.Choose(record), expected) << c.field << " round " << round;
      EXPECT_EQ(copy.Choose(record), expected) << c.field << " copy";
    }
  }
}

// Takes ints so that bytes above 0x7F can be written without a narrowing error, and appends one at
// a time so that 0x00 stays in the string instead of ending it.
std::string Hex(std::initializer_list<int> bytes) {
  std::string out;
  for (const int b : bytes) out += static_cast<char>(b);
  return out;
}

// A packed field holds two digits a byte and the sign in the last half byte: 01 2C is +12, 00 1D
// is -1 and 99 9F is 999. 49 9C is 499, just below PK-HIGH's 500, so no rule takes it; 00 11 ends
// in 1, which is no sign, so it is no number. For REC-KIND, "+8.0" takes the bytes of "08" because
// numbers compare by value, while 06 lies outside PRIMARY's 1 to 5. Text is compared with its
// case, so "d" is not "D".
INSTANTIATE_TEST_SUITE_P(
    RecordSelector, Choices,
    ::testing::Values(
        // By condition names, with a THRU range, and by a value; unmatched gives -1.
        SelectorCase{kTypes,
                     "rec-type",
                     {{{"IS-HEADER"}, "HDR-REC"}, {{"IS-DETAIL"}, "dtl-rec"}, {{"T"}, "TRL-REC"}},
                     {{Ebcdic("H20240101"), 0},
                      {Ebcdic("Dxxx") + Hex({0, 0, 0, 0x1C}) + "ab", 1},
                      {Ebcdic("F"), 1},
                      {Ebcdic("T00012"), 2},
                      {Ebcdic("X"), -1},
                      {Ebcdic("d"), -1},
                      {"", -1}}},
        // The same field named under a group, the other layouts in another order; "*" takes the
        // rest, a record too short too; blanks and LOW-VALUES by the condition of another
        // layout's item at that place.
        SelectorCase{kTypes,
                     "DTL-TYPE",
                     {{{"D", "E"}, "DTL-REC"}, {{"*"}, "TRL-REC"}, {{"IS-EMPTY", "H"}, "HDR-REC"}},
                     {{Ebcdic("D"), 0},
                      {Ebcdic("F"), 1},
                      {Ebcdic("H"), 2},
                      {Ebcdic(" "), 2},
                      {Hex({0}), 2},
                      {"", 1}}},
        // Zoned numbers by value, a redefining item's layout; not a number: -1, or "*".
        SelectorCase{kNumbers,
                     "REC-KIND",
                     {{{"PRIMARY"}, "REC"}, {{"07", "+8.0", "9"}, "ALT-DATA"}},
                     {{Ebcdic("01"), 0},
                      {Ebcdic("05"), 0},
                      {Ebcdic("07"), 1},
                      {Ebcdic("08"), 1},
                      {Ebcdic("09"), 1},
                      {Ebcdic("06"), -1},
                      {Ebcdic("AB"), -1},
                      {Ebcdic("  "), -1}}},
        SelectorCase{kNumbers,
                     "REC-KIND",
                     {{{"NO-KIND", "0"}, "REC"}, {{"*"}, "ALT-DATA"}},
                     {{Ebcdic("  "), 0}, {Ebcdic("00"), 0}, {Ebcdic("AB"), 1}, {Ebcdic("3"), 1}}},
        // Packed decimal: by value and by a range, a sign F as good as C.
        SelectorCase{kNumbers,
                     "PK",
                     {{{"-1", "12", "PK-HIGH"}, "PACKED-A"}, {{"0"}, "PACKED-B"}},
                     {{Hex({0x00, 0x1D}), 0},
                      {Hex({0x01, 0x2C}), 0},
                      {Hex({0x50, 0x0C}), 0},
                      {Hex({0x99, 0x9F}), 0},
                      {Hex({0x49, 0x9C}), -1},
                      {Hex({0x00, 0x0C}), 1},
                      {Hex({0x00, 0x0F}), 1},
                      {Hex({0x00, 0x11}), -1}}},
        // Text longer than 8 bytes, kept by its bytes; trailing blanks trimmed.
        SelectorCase{kNumbers,
                     "LONG-KEY",
                     {{{"CUSTOMER", "ACCOUNT-NUM"}, "LONG-REC"}},
                     {{Ebcdic("CUSTOMER    "), 0},
                      {Ebcdic("ACCOUNT-NUM "), 0},
                      {Ebcdic("CUSTOMER   X"), -1},
                      {Ebcdic("ACCOUNT-NUMB"), -1}}}));

// Many values of one binary field, more than the first table holds: each chosen as a fresh
// selector chooses it, before and after the table grows.
TEST(RecordSelector, ManyValuesKeepTheirChoice) {
  const CopybookRecords records = Read(kNumbers);
  RecordSelector selector;
  std::vector<RecordLayout> chosen;
  std::string why;
  // The second layout is BIN-B and not PACKED-B: at the first two bytes PACKED-B as it stands has
  // a COMP-3 item, and only the layout with BIN-B in its place has a COMP item there, as BIN
  // needs.
  ASSERT_TRUE(RecordSelector::Build(records, "BIN",
                                    {{{"1", "500", "9999"}, "BIN-C"}, {{"*"}, "BIN-B"}}, Page037(),
                                    NumberForms::kByPage, selector, chosen, why))
      << why;
  for (int round = 0; round < 2; ++round) {
    // Steps of 7 below 20000 give 2858 different keys. Round 0 meets each for the first time while
    // the table grows; round 1 asks for them again.
    for (int v = 0; v < 20000; v += 7) {
      // The high byte goes first: 700 becomes 02 BC.
      const std::string record = Hex({v >> 8, v & 0xFF});
      const int expected = v == 1 || v == 500 || v == 9999 ? 0 : 1;
      // ASSERT stops at the first wrong value, where EXPECT could report thousands.
      ASSERT_EQ(selector.Choose(record), expected) << v;
    }
  }
  EXPECT_EQ(selector.field().offset, 0);
  EXPECT_EQ(selector.field().length, 2);
  // `item` points into `chosen`, so that vector must still be alive and unchanged here.
  EXPECT_EQ(selector.field().item->name, "BIN");
}

// Four rules give three lines: the last names "dtl-rec", which is the DTL-REC of the first, so its
// Y joins that line under the copybook's spelling. IS-DETAIL is accepted for REC-TYPE although
// DTL-REC declares it on DTL-TYPE, the item at the same place.
TEST(RecordSelector, MapListsEachLayoutsValues) {
  const CopybookRecords records = Read(kTypes);
  RecordSelector selector;
  std::vector<RecordLayout> chosen;
  std::string why;
  ASSERT_TRUE(RecordSelector::Build(
      records, "REC-TYPE",
      {{{"IS-DETAIL", "X"}, "DTL-REC"}, {{"IS-EMPTY"}, "HDR-REC"}, {{"*"}, "TRL-REC"},
       {{"Y"}, "dtl-rec"}},
      Page037(), NumberForms::kByPage, selector, chosen, why))
      << why;
  EXPECT_EQ(selector.MapLines(),
            (std::vector<std::string>{"IS-DETAIL ('D', 'E' THRU 'G'), X, Y -> DTL-REC",
                                      "IS-EMPTY (SPACE, LOW-VALUE) -> HDR-REC", "* -> TRL-REC"}));
  // Checks the count before chosen[0] is read. DTL-REC comes first because the first rule names
  // it, though HDR-REC is first in the copybook.
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_EQ(chosen[0].name, "DTL-REC");
}

struct SelectorRefusal {
  const char* copybook;
  const char* field;
  std::vector<WhenRule> rules;
  const char* expected;
};

class SelectorRefusals : public ::testing::TestWithParam<SelectorRefusal> {};

TEST_P(SelectorRefusals, SayWhy) {
  const SelectorRefusal& c = GetParam();
  RecordSelector selector;
  std::vector<RecordLayout> chosen;
  std::string why;
  // The records are a temporary that lives until this whole expression ends, which covers the call
  // to Build.
  EXPECT_FALSE(RecordSelector::Build(Read(c.copybook), c.field, c.rules, Page037(),
                                     NumberForms::kByPage, selector, chosen, why));
  EXPECT_EQ(why, c.expected);
}

// The sentences count bytes from 1 while SelectorField::offset counts from 0: HDR-DATE at offset 1
// with length 8 is "bytes 2-9". DTL-REC has a 3-byte FILLER at that place, so it does not fit.
// TRL-COUNT needs bytes 2-6, and SHORT-REC has one. H is named twice because IS-HEADER stands for
// 'H', which the first rule already gives. IS-NOTHING is first tried as a condition, then as a
// text value, and its 10 characters cannot fit a 1-byte field; for the numeric REC-KIND the same
// kind of mistake is reported as not a number.
INSTANTIATE_TEST_SUITE_P(
    RecordSelector, SelectorRefusals,
    ::testing::Values(
        SelectorRefusal{kTypes, "NOPE", {{{"H"}, "HDR-REC"}, {{"D"}, "DTL-REC"}},
                        "No field NOPE in HDR-REC, DTL-REC."},
        SelectorRefusal{kTypes, "DTL-HEAD", {{{"D"}, "DTL-REC"}},
                        "Field DTL-HEAD is a group, not an elementary item."},
        SelectorRefusal{kNumbers, "FLOAT-F", {{{"1"}, "BIN-C"}},
                        "Field FLOAT-F is neither text nor a DISPLAY, COMP or COMP-3 number."},
        SelectorRefusal{kTypes, "DTL-LIST", {{{"A"}, "DTL-REC"}},
                        "Field DTL-LIST has no fixed place: it lies in or after a table."},
        SelectorRefusal{kTypes, "TAB-END", {{{"A"}, "TAB-REC"}},
                        "Field TAB-END has no fixed place: it lies in or after a table."},
        SelectorRefusal{kTypes, "HDR-DATE", {{{"A"}, "HDR-REC"}, {{"B"}, "DTL-REC"}},
                        "DTL-REC has no field of HDR-DATE's usage at bytes 2-9."},
        SelectorRefusal{kNumbers, "PK", {{{"1"}, "PACKED-A"}, {{"2"}, "BIN-C"}},
                        "BIN-C has no field of PK's usage at bytes 1-2."},
        SelectorRefusal{kTypes, "TRL-COUNT", {{{"1"}, "TRL-REC"}, {{"2"}, "SHORT-REC"}},
                        "Field TRL-COUNT lies past the end of SHORT-REC."},
        SelectorRefusal{kTypes, "REC-TYPE", {{{"H"}, "HDR"}},
                        "No layout HDR; the layouts are HDR-REC, DTL-REC, TRL-REC, SHORT-REC, "
                        "TAB-REC."},
        SelectorRefusal{kTypes, "REC-TYPE", {{{"H", "D"}, "HDR-REC"}, {{"IS-HEADER"}, "DTL-REC"}},
                        "Value H is named twice."},
        SelectorRefusal{kTypes, "REC-TYPE", {{{"*"}, "HDR-REC"}, {{"*"}, "DTL-REC"}},
                        "* is given twice."},
        SelectorRefusal{kTypes, "REC-TYPE", {{{"IS-NOTHING"}, "HDR-REC"}},
                        "Value IS-NOTHING is longer than REC-TYPE and is none of its conditions."},
        SelectorRefusal{kNumbers, "REC-KIND", {{{"IS-HEADER"}, "REC"}},
                        "Value IS-HEADER is not a number, nor a condition of REC-KIND."},
        SelectorRefusal{kTypes, "REC-TYPE", {{{}, "HDR-REC"}},
                        "The rule for HDR-REC names no values."}));

}  // namespace selector

}  // namespace
}  // namespace debloker
