// SPDX-License-Identifier: Apache-2.0
#include "probe/record_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "probe/copybook_report.h"
#include "records/copybook_library.h"
#include "records/descriptor_words_test.h"

namespace debloker {
namespace {

using testing::WithBdw;
using testing::WithRdw;

const CodePage& Page037() {
  static const CodePage page = [] {
    CodePage built;
    std::string why;
    EXPECT_TRUE(BuildCodePage("IBM037", built, why)) << why;
    return built;
  }();
  return page;
}

// ASCII text in IBM037, by the code page's own table read backwards.
std::string E(const std::string& text) {
  static const std::map<char, char> bytes = [] {
    std::map<char, char> reverse;
    for (int b = 255; b >= 0; --b) {
      const char byte = static_cast<char>(b);
      char out[TranslateRoom(1)];
      std::int64_t notText = 0;
      const char* end = Translate(Page037(), std::string_view(&byte, 1), out, notText);
      if (end - out == 1 && static_cast<unsigned char>(out[0]) < 0x80) reverse[out[0]] = byte;
    }
    return reverse;
  }();
  std::string out;
  for (const char c : text) out += bytes.at(c);
  return out;
}

// Packed decimal bytes from their hex digits: P("0001234C").
std::string P(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

CopybookRecords Read(const std::string& text) {
  CopybookRecords records;
  CopybookError error;
  NoCopybookMembers library;
  EXPECT_TRUE(ReadCopybookRecords(text, library, records, error)) << error.line << ": "
                                                                   << error.message;
  return records;
}

struct Mapped {
  CopybookRecords copybook;
  std::vector<RecordLayout> layouts;
  RecordTypeMap map;
};

Mapped Map(const std::string& copybook, const std::vector<std::string>& records, bool fixed) {
  Mapped mapped;
  mapped.copybook = Read(copybook);
  mapped.layouts = AllLayouts(mapped.copybook);
  FieldRule rule;
  rule.codePage = &Page037();
  mapped.map = MapRecordTypes(mapped.copybook, mapped.layouts, rule, fixed,
                              [&](const RecordVisitor& visit) {
                                for (const std::string& record : records) visit(record);
                              });
  return mapped;
}

// The map's rows in short: "VALUE>LAYOUT/INVALID", a "!" after a value no layout fits.
std::string Rows(const Mapped& mapped) {
  std::string rows;
  for (const TypeValue& value : mapped.map.values) {
    rows += (rows.empty() ? "" : " ") + (value.other ? std::string("*") : value.text) + ">" +
            (value.layout < 0 ? "-" : mapped.layouts[static_cast<std::size_t>(value.layout)].name) +
            "/" + std::to_string(value.invalid) + (value.fits ? "" : "!");
  }
  return rows;
}

std::vector<std::string> Times(int count, const std::string& record) {
  return std::vector<std::string>(static_cast<std::size_t>(count), record);
}

std::vector<std::string> Joined(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const std::vector<std::string>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const char* const kThreeRecords = R"(01 HDR-REC.
   05 REC-TYPE PIC X.
   05 HDR-DATE PIC 9(8).
   05 HDR-NAME PIC X(11).
01 DTL-REC.
   05 DTL-TYPE PIC X.
   05 DTL-AMOUNT PIC S9(7)V99 COMP-3.
   05 DTL-QTY PIC 9(4).
   05 DTL-SKU PIC X(10).
01 TRL-REC.
   05 TRL-TYPE PIC X.
   05 TRL-COUNT PIC 9(6).
   05 FILLER PIC X(13).
)";

const std::string kHeader = E("H20240131ACME CORP  ");
const std::string kDetail = E("D") + P("000001234C") + E("0003SKU-0001  ");
const std::string kTrailer = E("T000005             ");
// Bytes that are no number of any layout: packed and zoned both refuse them.
const std::string kGarbage = E("X") + std::string(19, '\x5A');

struct MapCase {
  const char* name;
  std::string copybook;
  std::vector<std::string> records;
  bool fixed;
  const char* field;  // "" when none is found
  const char* rows;
  const char* words;
};

// The type field and the layout each of its values takes, over the ways a copybook writes its
// layouts and the ways the records tell them apart.
TEST(RecordTypes, FindsTheTypeFieldAndTheLayoutOfEachValue) {
  const std::vector<MapCase> cases = {
      {"several 01s, a text type field", kThreeRecords,
       Joined({{kHeader}, Times(5, kDetail), {kTrailer}}), true, "REC-TYPE",
       "D>DTL-REC/0 H>HDR-REC/0 T>TRL-REC/0",
       " /SELECT=REC-TYPE /WHEN=H:HDR-REC /WHEN=D:DTL-REC /WHEN=T:TRL-REC"},
      // A value whose bytes no layout reads without invalid values keeps the least bad.
      {"several 01s, a value no layout fits", kThreeRecords,
       Joined({{kHeader}, Times(5, kDetail), Times(2, kGarbage)}), true, "REC-TYPE",
       "D>DTL-REC/0 X>HDR-REC/2! H>HDR-REC/0",
       " /SELECT=REC-TYPE /WHEN=X,H:HDR-REC /WHEN=D:DTL-REC"},
      // The record as it is reads its data area as text: taken only when no other layout fits.
      {"REDEFINES in the record", R"(01 REC.
   05 REC-TYPE PIC X.
   05 REC-DATA PIC X(19).
   05 HDR-DATA REDEFINES REC-DATA.
      10 HDR-DATE PIC 9(8).
      10 HDR-NAME PIC X(11).
   05 DTL-DATA REDEFINES REC-DATA.
      10 DTL-AMOUNT PIC S9(7)V99 COMP-3.
      10 DTL-QTY PIC 9(4).
      10 DTL-SKU PIC X(10).
)",
       // A detail with a bad quantity still takes the detail's layout, not the text's.
       Joined({Times(3, kDetail), {E("D") + P("000001234C") + E("00X3SKU-0001  ")},
               Times(2, kHeader), {kGarbage}}),
       true, "REC-TYPE", "D>DTL-DATA/1 H>HDR-DATA/0 X>REC/0!",
       " /SELECT=REC-TYPE /WHEN=X:REC /WHEN=H:HDR-DATA /WHEN=D:DTL-DATA"},
      // A 01 that is one text field, redefined by the 01s after it, has no type field of its
      // own and is never taken while they fit.
      {"REDEFINES of the 01", R"(01 REC-AREA PIC X(20).
01 HDR REDEFINES REC-AREA.
   05 H-TYPE PIC X.
   05 H-DATE PIC 9(8).
   05 FILLER PIC X(11).
01 DTL REDEFINES REC-AREA.
   05 D-TYPE PIC X.
   05 D-AMOUNT PIC S9(7)V99 COMP-3.
   05 FILLER PIC X(14).
)",
       Joined({Times(2, kHeader), Times(3, kDetail)}), true, "H-TYPE", "D>DTL/0 H>HDR/0",
       " /SELECT=H-TYPE /WHEN=H:HDR /WHEN=D:DTL"},
      // Numbers are values by value: 2 with either positive sign is one value.
      {"a packed type field", R"(01 A-REC.
   05 A-CODE PIC S9(3) COMP-3.
   05 A-NUM PIC 9(6).
01 B-REC.
   05 B-CODE PIC S9(3) COMP-3.
   05 B-TEXT PIC X(6).
)",
       Joined({Times(4, P("001C") + E("123456")), Times(2, P("002C") + E("ABCDEF")),
               {P("002F") + E("GHIJKL")}}),
       true, "A-CODE", "1>A-REC/0 2>B-REC/0", " /SELECT=A-CODE /WHEN=1:A-REC /WHEN=2:B-REC"},
      // A company code the same in every record tells nothing; the type after it does.
      {"a constant field before the type", R"(01 A-REC.
   05 A-CO PIC X(2).
   05 A-TYPE PIC X.
   05 A-NUM PIC 9(4).
01 B-REC.
   05 B-CO PIC X(2).
   05 B-TYPE PIC X.
   05 B-TEXT PIC X(4).
)",
       Joined({Times(3, E("01A1234")), Times(3, E("01BWXYZ"))}), true, "A-TYPE",
       "A>A-REC/0 B>B-REC/0", " /SELECT=A-TYPE /WHEN=A:A-REC /WHEN=B:B-REC"},
      // Where no layout has an invalid value, the one whose text does not lie over another
      // type's binary bytes and NUL filler (every text value valid, but control characters).
      {"text over binary bytes", R"(01 REC.
   05 REC-TYPE PIC X.
   05 REC-DATA PIC X(11).
   05 NAME-DATA REDEFINES REC-DATA.
      10 NAME-ID PIC 9(4) COMP.
      10 NAME-TEXT PIC X(9).
   05 CARD-DATA REDEFINES REC-DATA.
      10 CARD-NO PIC 9(8) COMP.
      10 CARD-CVV PIC 9(3) COMP.
      10 FILLER PIC X(5).
)",
       Joined({Times(3, E("N") + P("0007") + E("ANNA SMIT")),
               Times(2, E("C") + P("0001E240") + P("007B") + std::string(5, '\0'))}),
       true, "REC-TYPE", "N>NAME-DATA/0 C>CARD-DATA/0",
       " /SELECT=REC-TYPE /WHEN=N:NAME-DATA /WHEN=C:CARD-DATA"},
      // Variable records: of layouts that both read a record without invalid values, the one
      // whose length it has.
      {"variable records, two text layouts", R"(01 SHORT-REC.
   05 S-TYPE PIC X.
   05 S-NAME PIC X(9).
01 LONG-REC.
   05 L-TYPE PIC X.
   05 L-NAME PIC X(19).
)",
       Joined({Times(2, E("ANINE CHRS")), Times(3, E("BNINETEEN CHARACTERS"))}), false, "S-TYPE",
       "B>LONG-REC/0 A>SHORT-REC/0", " /SELECT=S-TYPE /WHEN=A:SHORT-REC /WHEN=B:LONG-REC"},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Mapped mapped = Map(c.copybook, c.records, c.fixed);
    EXPECT_EQ(mapped.map.records, static_cast<std::int64_t>(c.records.size()));
    EXPECT_EQ(mapped.map.found ? mapped.map.field : std::string(), c.field);
    EXPECT_EQ(Rows(mapped), c.rows);
    EXPECT_EQ(MakeSelectCommand(mapped.map, mapped.copybook, mapped.layouts).words, c.words);
  }
}

// No field of few values: the best single layout, by /LAYOUT=; a field whose values all take
// one layout tells none apart.
TEST(RecordTypes, WithoutATypeFieldTheBestSingleLayout) {
  const std::string copybook = R"(01 A-REC.
   05 A-KEY PIC 9(4).
   05 A-NUM PIC 9(4).
01 B-REC.
   05 B-KEY PIC 9(4).
   05 B-TEXT PIC X(4).
)";
  std::vector<std::string> distinct;
  for (int key = 1; key <= 100; ++key) {
    distinct.push_back(E(std::string(key < 10 ? "000" : key < 100 ? "00" : "0") +
                         std::to_string(key) + "1234"));
  }
  // Both the key and the number after it have two values here.
  const std::vector<std::string> oneLayout =
      Joined({Times(5, E("00011234")), Times(5, E("00025678"))});
  for (const auto& [records, qualified] : {std::pair{distinct, 0}, std::pair{oneLayout, 2}}) {
    const Mapped mapped = Map(copybook, records, true);
    EXPECT_FALSE(mapped.map.found);
    EXPECT_EQ(mapped.map.qualified, qualified);
    ASSERT_GE(mapped.map.single, 0);
    EXPECT_EQ(mapped.layouts[static_cast<std::size_t>(mapped.map.single)].name, "A-REC");
    EXPECT_EQ(MakeSelectCommand(mapped.map, mapped.copybook, mapped.layouts).words,
              " /LAYOUT=A-REC");
  }
}

// Values the shell or the list would take apart: quoted, or named by a condition of the field,
// or by "*".
TEST(RecordTypes, ValuesAreTypedAsTheShellTakesThem) {
  const std::string copybook = R"(01 HDR-REC.
   05 REC-TYPE PIC X(3).
      88 NO-TYPE VALUE SPACES.
   05 HDR-DATE PIC 9(8).
01 DTL-REC.
   05 DTL-TYPE PIC X(3).
   05 DTL-AMOUNT PIC S9(7)V99 COMP-3.
   05 FILLER PIC X(3).
01 TRL-REC.
   05 TRL-TYPE PIC X(3).
   05 TRL-TEXT PIC X(8).
)";
  const std::vector<std::string> records =
      Joined({Times(4, E("D 1") + P("000001234C") + E("   ")), Times(2, E("   20240131")),
              {E("T,1ABCDEFGH")}});
  const Mapped mapped = Map(copybook, records, true);
  EXPECT_EQ(Rows(mapped), "D 1>DTL-REC/0 >HDR-REC/0 T,1>TRL-REC/0");
  const SelectCommand command = MakeSelectCommand(mapped.map, mapped.copybook, mapped.layouts);
  EXPECT_EQ(command.words,
            " /SELECT=REC-TYPE /WHEN=NO-TYPE:HDR-REC '/WHEN=D 1:DTL-REC' '/WHEN=*:TRL-REC'");
  EXPECT_EQ(command.conditions, std::vector<std::string>{"NO-TYPE"});
  ASSERT_EQ(command.byStar.size(), 1u);
  EXPECT_EQ(command.byStar[0]->text, "T,1");
  EXPECT_EQ(ShellWord("/WHEN=it's:X"), "'/WHEN=it'\\''s:X'");
}

// The report of several layouts, as the screen shows it.
TEST(RecordTypes, TheReportOfSeveralLayouts) {
  const Mapped mapped =
      Map(kThreeRecords, Joined({{kHeader}, Times(5, kDetail), Times(2, kGarbage)}), true);
  const SelectCommand command = MakeSelectCommand(mapped.map, mapped.copybook, mapped.layouts);
  ProbeResult result;
  result.layout = ProbeLayout::kFixed;
  result.fileSize = 160;
  const std::vector<std::string> expected = {
      "Copybook layouts:      3, a line each (/LAYOUT=NAME /INFO lists one's fields)",
      "  HDR-REC                                20 bytes     3 fields",
      "  DTL-REC                                20 bytes     4 fields",
      "  TRL-REC                                20 bytes     2 fields",
      "First record:          20 bytes, as HDR-REC:",
      "  REC-TYPE              H                       C8",
      "  HDR-DATE              20240131                F2 F0 F2 F4 F0 F1 F3 F1",
      "  HDR-NAME              ACME CORP               C1 C3 D4 C5 40 C3 D6 D9 D7 40 40",
      "Fit to the copybook:   160 bytes are 8 records of 20",
      "Records decoded:       8 under every layout",
      "Type field:            REC-TYPE at 0, 1 byte, 3 values",
      "  Value          Records  Layout                     Invalid values",
      "  D                    5  DTL-REC                               0",
      "  X                    2  HDR-REC                               2  none fits",
      "  H                    1  HDR-REC                               0",
  };
  EXPECT_EQ(LayoutsReport(mapped.layouts, mapped.map, command, Page037(), result, 0),
            expected);
  for (const std::string& line : expected) EXPECT_LE(line.size(), 80u) << line;
}

// The records of the bytes read, as each layout found cuts them.
TEST(RecordTypes, TheRecordsOfTheBytesRead) {
  struct Case {
    ProbeLayout layout;
    std::string bytes;
    std::vector<std::string> records;
  };
  const std::vector<Case> cases = {
      {ProbeLayout::kFixed, "AAAABBBBCC", {"AAAA", "BBBB", "CC"}},
      {ProbeLayout::kRecords, WithRdw("XYZ") + WithRdw("Q") + WithRdw("PQR").substr(0, 5),
       {"XYZ", "Q"}},
      {ProbeLayout::kBlocks, WithBdw(WithRdw("PQ") + WithRdw("R")), {"PQ", "R"}},
      {ProbeLayout::kSpanned, WithBdw(WithRdw("AB", 1) + WithRdw("CD", 2) + WithRdw("E")),
       {"ABCD", "E"}},
      {ProbeLayout::kText, "AB\nCD\n", {}},
  };
  for (const Case& c : cases) {
    ProbeResult result;
    result.layout = c.layout;
    std::vector<std::string> seen;
    const std::int64_t count =
        VisitRecords(result, c.bytes, 4, [&](std::string_view r) { seen.emplace_back(r); });
    EXPECT_EQ(seen, c.records);
    EXPECT_EQ(count, static_cast<std::int64_t>(c.records.size()));
  }
}

}  // namespace
}  // namespace debloker
