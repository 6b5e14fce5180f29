// SPDX-License-Identifier: Apache-2.0
// The built program on files of several record types: a copybook of several 01s read without a
// switch (its first record, the others named), /LAYOUT= by an 01 and by an item that REDEFINES
// another, /SELECT= with /WHEN= by values, by a condition name and by "*", the records no rule
// takes (their count, the first of them, exit code 1), the CSV files named after the output for
// each layout and guarded as the output is, standard output refused for them and taken for JSON
// Lines, and every refusal of the layout switches.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "settings/help_text_test.h"
#include "tests/program_runner.h"

namespace debloker::testing {
namespace {

using namespace std::string_literals;

// Text in code page 037, the page a copybook's records are read in unless /CP= names another:
// capitals, small letters, digits and the few marks these records hold.
std::string Ebcdic(std::string_view text) {
  std::string bytes;
  for (const char c : text) {
    unsigned char e = 0x40;
    if (c >= '0' && c <= '9') e = static_cast<unsigned char>(0xF0 + (c - '0'));
    if (c >= 'A' && c <= 'I') e = static_cast<unsigned char>(0xC1 + (c - 'A'));
    if (c >= 'J' && c <= 'R') e = static_cast<unsigned char>(0xD1 + (c - 'J'));
    if (c >= 'S' && c <= 'Z') e = static_cast<unsigned char>(0xE2 + (c - 'S'));
    if (c >= 'a' && c <= 'i') e = static_cast<unsigned char>(0x81 + (c - 'a'));
    if (c >= 'j' && c <= 'r') e = static_cast<unsigned char>(0x91 + (c - 'j'));
    if (c >= 's' && c <= 'z') e = static_cast<unsigned char>(0xA2 + (c - 's'));
    if (c == ',') e = 0x6B;
    if (c == '-') e = 0x60;
    bytes += static_cast<char>(e);
  }
  return bytes;
}

// An export file: a record type, then a data area that each type lays out its own way.
const std::string kExportCopybook =
    "      * One record of the export, by its type.\n"
    "       01  EXPORT-RECORD.\n"
    "           05  EXPORT-TYPE              PIC X(2).\n"
    "               88  EXPORT-IS-CUSTOMER   VALUE 'CU'.\n"
    "               88  EXPORT-IS-ORDER      VALUE 'OR' 'OX'.\n"
    "           05  EXPORT-DATA              PIC X(28).\n"
    "           05  EXPORT-CUSTOMER-DATA REDEFINES EXPORT-DATA.\n"
    "               10  CUSTOMER-ID          PIC 9(6).\n"
    "               10  CUSTOMER-NAME        PIC X(22).\n"
    "           05  EXPORT-ORDER-DATA REDEFINES EXPORT-DATA.\n"
    "               10  ORDER-ID             PIC 9(6).\n"
    "               10  ORDER-AMOUNT         PIC S9(7)V99 COMP-3.\n"
    "               10  FILLER               PIC X(17).\n";

std::string CustomerRecord(std::string_view id, std::string_view name) {
  std::string text = "CU" + std::string(id) + std::string(name);
  text.resize(30, ' ');
  return Ebcdic(text);
}

std::string OrderRecord(std::string_view type, std::string_view id, const std::string& amount) {
  return Ebcdic(std::string(type) + std::string(id)) + amount + Ebcdic(std::string(17, ' '));
}

// Two customers, an order, an order of the second kind (OX) and a record of a type no layout has.
const std::string kExportFile = CustomerRecord("000042", "SMITH, J") +
                                OrderRecord("OR", "000007", "\x00\x12\x34\x56\x7C"s) +
                                Ebcdic("ZZ" + std::string(28, ' ')) +
                                CustomerRecord("000043", "Jones") +
                                OrderRecord("OX", "000008", "\x00\x00\x00\x01\x0D"s);

const std::string kCustomerCsv =
    "EXPORT-TYPE,CUSTOMER-ID,CUSTOMER-NAME\r\n"
    "CU,42,\"SMITH, J\"\r\n"
    "CU,43,Jones\r\n";
const std::string kOrderCsv =
    "EXPORT-TYPE,ORDER-ID,ORDER-AMOUNT\r\n"
    "OR,7,12345.67\r\n"
    "OX,8,-0.10\r\n";

// A header, details and a trailer: three 01s of three lengths.
const std::string kBatchCopybook =
    "       01  HEADER-REC.\n"
    "           05  HDR-TYPE     PIC X.\n"
    "           05  HDR-DATE     PIC 9(8).\n"
    "       01  DETAIL-REC.\n"
    "           05  DTL-TYPE     PIC X.\n"
    "           05  DTL-ITEM     PIC X(6).\n"
    "           05  DTL-QTY      PIC 9(3).\n"
    "       01  TRAILER-REC.\n"
    "           05  TRL-TYPE     PIC X.\n"
    "           05  TRL-COUNT    PIC 9(5).\n";

// A copybook whose data area is redefined `count` times, REDEF-1 to REDEF-count.
std::string ManyLayouts(int count) {
  std::string text =
      "       01  MANY-REC.\n"
      "           05  KIND  PIC X(2).\n"
      "           05  AREA  PIC X(4).\n";
  for (int k = 1; k <= count; ++k) {
    text += "           05  REDEF-" + std::to_string(k) + " REDEFINES AREA PIC 9(4).\n";
  }
  return text;
}

struct LayoutRun {
  Captured run;
  std::map<std::string, std::string> files;  // every file of the directory but the inputs
};

// Runs the program on `input` as IN.DAT with the export's copybook as export.cpy, the batch's as
// batch.cpy and one of fifteen layouts as many.cpy; `before` are files there before the run.
LayoutRun RunOn(const std::string& input, const std::vector<std::string>& args, const std::string& keys = "",
          const std::map<std::string, std::string>& before = {}) {
  TempDir dir;
  dir.Write("IN.DAT", input);
  dir.Write("export.cpy", kExportCopybook);
  dir.Write("batch.cpy", kBatchCopybook);
  dir.Write("many.cpy", ManyLayouts(15));
  for (const auto& [name, bytes] : before) dir.Write(name, bytes);
  LayoutRun result;
  result.run = RunCaptured(args, dir.path(), keys);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name != "IN.DAT" && !name.ends_with(".cpy")) {
      result.files[name] = dir.Read(name);
    }
  }
  return result;
}

std::string Label(const std::vector<std::string>& args) {
  std::string label;
  for (const std::string& a : args) label += "[" + a + "]";
  return label;
}

const std::vector<std::string> kSelectByValues = {
    "IN.DAT", "out.csv", "/COPYBOOK=export.cpy", "/SELECT=EXPORT-TYPE",
    "/WHEN=CU:EXPORT-CUSTOMER-DATA", "/WHEN=OR,OX:EXPORT-ORDER-DATA"};

// The report of a run by values: the map, a file for each layout, and the record of type ZZ that
// no rule takes, reported and counted in the exit code.
TEST(LayoutsProgram, SelectByValuesWritesAFileALayoutAndReportsTheUnmatched) {
  const LayoutRun run = RunOn(kExportFile, kSelectByValues);
  EXPECT_EQ(run.run.exitCode, 1) << run.run.out;
  const std::string settings =
      "Reading from:          IN.DAT\r\n"
      "  File size:                   150\r\n"
      "Copybook:              export.cpy\r\n"
      "  Layout chosen by:    EXPORT-TYPE, 2 bytes at offset 0\r\n"
      "  Layouts:             CU -> EXPORT-CUSTOMER-DATA\r\n"
      "                       OR, OX -> EXPORT-ORDER-DATA\r\n"
      "  Record length:                30\r\n"
      "Creating LRECL:                 30     VB? N  VL? N\r\n"
      "BLKSIZE    30   Records per block    1   Full blocks       5\r\n"
      "Expected record count:           5\r\n"
      "Code page:             IBM037 to UTF-8\r\n"
      "Output:                CSV, a file a layout, each with a header row\r\n"
      "Creating:              OUT-EXPORT-CUSTOMER-DATA.CSV\r\n"
      "                       OUT-EXPORT-ORDER-DATA.CSV\r\n"
      "hh:mm:ss: Begin\r\n";
  const std::string report =
      // Every record read, the unmatched one too.
      "Records processed:               5\r\n"
      "  Layout records:                2  EXPORT-CUSTOMER-DATA\r\n"
      "                                 2  EXPORT-ORDER-DATA\r\n"
      "  Unmatched records:             1\r\n"
      "  First unmatched:     record 3 at byte 60, EXPORT-TYPE (E9 E9)\r\n"
      "  File size:                   " +
      std::to_string(kCustomerCsv.size() + kOrderCsv.size()) +
      "\r\n"
      "  Invalid values:                0\r\n"
      "  Empty values:                  0\r\n";
  const std::string out = MaskTimes(run.run.out);
  EXPECT_EQ(out.substr(0, kBanner.size() + settings.size()), kBanner + settings) << out;
  EXPECT_NE(out.find(report), std::string::npos) << out;
  // OUT itself is not made; the files keep the output's typed spelling around the layout's name.
  const std::map<std::string, std::string> files = {
      {"out-EXPORT-CUSTOMER-DATA.csv", kCustomerCsv}, {"out-EXPORT-ORDER-DATA.csv", kOrderCsv}};
  EXPECT_EQ(run.files, files);
}

// The same layouts chosen by condition names and by "*", which takes every value no other rule
// does: nothing is left unmatched, exit code 0. An output without an extension gets the layout's
// name at its end.
TEST(LayoutsProgram, ConditionNamesAndTheRestChooseAsValuesDo) {
  const LayoutRun run = RunOn(kExportFile, {"IN.DAT", "OUT", "/COPYBOOK=export.cpy", "/select=export-type",
                                      "/WHEN=EXPORT-IS-CUSTOMER:EXPORT-CUSTOMER-DATA",
                                      "/WHEN=*:EXPORT-ORDER-DATA"});
  EXPECT_EQ(run.run.exitCode, 0) << run.run.out;
  const std::string out = MaskTimes(run.run.out);
  EXPECT_NE(out.find("  Unmatched records:             0\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("First unmatched"), std::string::npos) << out;
  EXPECT_NE(out.find("Creating:              OUT-EXPORT-CUSTOMER-DATA\r\n"
                     "                       OUT-EXPORT-ORDER-DATA\r\n"),
            std::string::npos)
      << out;
  ASSERT_EQ(run.files.size(), 2u);
  EXPECT_EQ(run.files.at("OUT-EXPORT-CUSTOMER-DATA"), kCustomerCsv);
  // The ZZ record goes to the orders, whatever its bytes make of them.
  EXPECT_TRUE(run.files.at("OUT-EXPORT-ORDER-DATA").starts_with("EXPORT-TYPE,ORDER-ID,ORDER-AMOUNT\r\n"
                                                                 "OR,7,12345.67\r\nZZ,"));
}

// A copybook of several 01s is read without a switch: its first record decodes, and the settings
// name the others and the switches that choose them. /LAYOUT= names an 01 or a redefining item in
// any case; the records are then all decoded by it.
TEST(LayoutsProgram, OneLayoutForEveryRecord) {
  const LayoutRun first = RunOn(Ebcdic("H20270103H20270104"), {"IN.DAT", "OUT.CSV", "/COPYBOOK=batch.cpy"});
  EXPECT_EQ(first.run.exitCode, 0) << first.run.out;
  EXPECT_NE(first.run.out.find("Copybook:              batch.cpy\r\n"
                               "  Record:              HEADER-REC\r\n"
                               "  Other records:       DETAIL-REC, TRAILER-REC\r\n"
                               "  Chosen by:           /LAYOUT=NAME, or /SELECT=FIELD with "
                               "/WHEN=VALUES:NAME\r\n"
                               "  Fields:                        2\r\n"
                               "  Record length:                 9\r\n"
                               "Creating LRECL:                  9"),
            std::string::npos)
      << first.run.out;
  EXPECT_EQ(first.files.at("OUT.CSV"), "HDR-TYPE,HDR-DATE\r\nH,20270103\r\nH,20270104\r\n");

  const LayoutRun detail = RunOn(Ebcdic("DWIDGET012DGADGET003"),
                           {"IN.DAT", "OUT.CSV", "/COPYBOOK=batch.cpy", "/Layout=detail-rec"});
  EXPECT_EQ(detail.run.exitCode, 0) << detail.run.out;
  EXPECT_NE(detail.run.out.find("  Record:              DETAIL-REC\r\n"
                                "  Fields:                        3\r\n"
                                "  Record length:                10\r\n"),
            std::string::npos)
      << detail.run.out;
  EXPECT_EQ(detail.files.at("OUT.CSV"), "DTL-TYPE,DTL-ITEM,DTL-QTY\r\nD,WIDGET,12\r\nD,GADGET,3\r\n");

  const std::string customers = CustomerRecord("000042", "SMITH, J") + CustomerRecord("000043", "Jones");
  const LayoutRun redefined = RunOn(customers, {"IN.DAT", "OUT.CSV", "/COPYBOOK=export.cpy",
                                          "/LAYOUT=Export-Customer-Data"});
  EXPECT_EQ(redefined.run.exitCode, 0) << redefined.run.out;
  EXPECT_NE(redefined.run.out.find("  Record:              EXPORT-RECORD\r\n"
                                   "  Layout:              EXPORT-CUSTOMER-DATA\r\n"
                                   "  Fields:                        3\r\n"
                                   "  Record length:                30\r\n"),
            std::string::npos)
      << redefined.run.out;
  EXPECT_EQ(redefined.files.at("OUT.CSV"), kCustomerCsv);
}

// An existing file of a layout is asked about, as an existing output is, each in turn: Q leaves
// it and makes no other; O and /OVERWRITE replace it.
TEST(LayoutsProgram, AnExistingLayoutFileIsGuarded) {
  const std::string old = "older contents\r\n";
  const std::map<std::string, std::string> before = {{"out-EXPORT-ORDER-DATA.csv", old}};
  const std::string prompt =
      "Output file OUT-EXPORT-ORDER-DATA.CSV already exists.\r\nOverwrite or Quit (O,Q)? ";
  const struct {
    std::vector<std::string> extra;
    std::string keys;
    int exitCode;
    bool asked;
    bool replaced;
  } cases[] = {
      {{}, "q", 0, true, false},
      {{}, "", 2, true, false},
      {{}, "o", 1, true, true},
      {{"/OVERWRITE"}, "", 1, false, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = kSelectByValues;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const LayoutRun run = RunOn(kExportFile, args, c.keys, before);
    EXPECT_EQ(run.run.exitCode, c.exitCode) << Label(args) << c.keys;
    EXPECT_EQ(run.run.out.find(prompt) != std::string::npos, c.asked) << run.run.out;
    EXPECT_EQ(run.files.at("out-EXPORT-ORDER-DATA.csv"), c.replaced ? kOrderCsv : old) << c.keys;
  }
}

// Every existing layout file is asked about before any is opened: an O for the first and a Q
// for the second leave both as they were.
TEST(LayoutsProgram, AQuitAtALaterLayoutFileLeavesTheEarlierOnes) {
  const std::string old = "older contents\r\n";
  const std::map<std::string, std::string> before = {{"out-EXPORT-CUSTOMER-DATA.csv", old},
                                                     {"out-EXPORT-ORDER-DATA.csv", old}};
  const LayoutRun run = RunOn(kExportFile, kSelectByValues, "oq", before);
  EXPECT_EQ(run.run.exitCode, 0) << run.run.out;
  EXPECT_NE(run.run.out.find("Output file OUT-EXPORT-ORDER-DATA.CSV already exists."),
            std::string::npos)
      << run.run.out;
  EXPECT_EQ(run.files, before);
}

// CSV of several layouts cannot be standard output; JSON Lines of them can, each object naming
// its layout first, and the screen goes to standard error.
TEST(LayoutsProgram, StandardOutputTakesJsonLinesOfSeveralLayouts) {
  std::vector<std::string> args = kSelectByValues;
  args[1] = "-";
  const LayoutRun csv = RunOn(kExportFile, args);
  EXPECT_EQ(csv.run.exitCode, 2);
  EXPECT_EQ(csv.run.out, "");
  EXPECT_TRUE(csv.run.err.starts_with(
      kBanner + "CSV of 2 layouts is a file for each, not standard output: use /JSON.\r\n" + kHelp))
      << csv.run.err;
  EXPECT_TRUE(csv.files.empty());

  args.push_back("/JSON");
  args.push_back("/LF");
  const LayoutRun json = RunOn(kExportFile, args);
  EXPECT_EQ(json.run.exitCode, 1) << json.run.err;
  EXPECT_EQ(json.run.out,
            "{\"layout\":\"EXPORT-CUSTOMER-DATA\",\"EXPORT-TYPE\":\"CU\",\"EXPORT-CUSTOMER-DATA\":"
            "{\"CUSTOMER-ID\":42,\"CUSTOMER-NAME\":\"SMITH, J\"}}\n"
            "{\"layout\":\"EXPORT-ORDER-DATA\",\"EXPORT-TYPE\":\"OR\",\"EXPORT-ORDER-DATA\":"
            "{\"ORDER-ID\":7,\"ORDER-AMOUNT\":12345.67}}\n"
            "{\"layout\":\"EXPORT-CUSTOMER-DATA\",\"EXPORT-TYPE\":\"CU\",\"EXPORT-CUSTOMER-DATA\":"
            "{\"CUSTOMER-ID\":43,\"CUSTOMER-NAME\":\"Jones\"}}\n"
            "{\"layout\":\"EXPORT-ORDER-DATA\",\"EXPORT-TYPE\":\"OX\",\"EXPORT-ORDER-DATA\":"
            "{\"ORDER-ID\":8,\"ORDER-AMOUNT\":-0.10}}\n");
  EXPECT_NE(json.run.err.find("Output:                JSON Lines, an object a record, its layout "
                              "first\r\nCreating:              standard output\r\n"),
            std::string::npos)
      << json.run.err;
  EXPECT_TRUE(json.files.empty());
}

// Every refusal of the layout switches: its line, then the help and the further page, exit code
// 2, and no file made.
TEST(LayoutsProgram, EveryRefusalOfTheLayoutSwitches) {
  const std::string copybook = "/COPYBOOK=export.cpy";
  const std::string select = "/SELECT=EXPORT-TYPE";
  const std::string when = "/WHEN=CU:EXPORT-CUSTOMER-DATA";
  // Fifteen layouts, one more than CSV has files for.
  std::vector<std::string> fifteen = {"/COPYBOOK=many.cpy", "/SELECT=KIND"};
  for (int k = 1; k <= 15; ++k) {
    fifteen.push_back("/WHEN=" + std::to_string(10 + k) + ":REDEF-" + std::to_string(k));
  }
  const struct {
    std::vector<std::string> words;
    std::string line;
  } cases[] = {
      {{copybook, when}, "/WHEN= names the layout for values of a field: give /SELECT=FIELD with it."},
      {{copybook, select},
       "/SELECT=EXPORT-TYPE needs the layouts of its values: /WHEN=VALUES:LAYOUT."},
      {{copybook, "/LAYOUT=EXPORT-RECORD", select, when},
       "/LAYOUT= decodes every record by one layout: give it without /SELECT=."},
      // With a record length: without a copybook one is needed first.
      {{"30", "/LAYOUT=EXPORT-RECORD"},
       "/LAYOUT= chooses among a copybook's layouts: give /COPYBOOK=FILE."},
      {{"30", select, when}, "/SELECT= chooses among a copybook's layouts: give /COPYBOOK=FILE."},
      {{copybook, "/LAYOUT="}, "/LAYOUT= needs a layout's name: /LAYOUT=CUSTOMER-REC, say."},
      {{copybook, "/SELECT=", when}, "/SELECT= needs a field's name: /SELECT=REC-TYPE, say."},
      {{copybook, select, "/WHEN=CU"},
       "/WHEN=CU needs values, a colon and a layout: /WHEN=C1,C2:CUSTOMER-REC, say."},
      {{copybook, select, when, "/WHEN=OR:"},
       "/WHEN=OR: needs values, a colon and a layout: /WHEN=C1,C2:CUSTOMER-REC, say."},
      {{copybook, "/LAYOUT=EXPORT-NOTHING"}, "/LAYOUT=EXPORT-NOTHING: No layout EXPORT-NOTHING; the layouts are "
       "EXPORT-RECORD, EXPORT-CUSTOMER-DATA, EXPORT-ORDER-DATA."},
      {{copybook, "/SELECT=EXPORT-KIND", when},
       "/SELECT=EXPORT-KIND: No field EXPORT-KIND in EXPORT-CUSTOMER-DATA."},
      {{copybook, select, "/WHEN=CU:EXPORT-NOTHING"},
       "/SELECT=EXPORT-TYPE: No layout EXPORT-NOTHING; the layouts are EXPORT-RECORD, "
       "EXPORT-CUSTOMER-DATA, EXPORT-ORDER-DATA."},
      {{copybook, select, when, "/WHEN=OR,CU:EXPORT-ORDER-DATA"},
       "/SELECT=EXPORT-TYPE: Value CU is named twice."},
      {fifteen, "The rules name 15 layouts; CSV writes a file for each, 14 at most: use /JSON."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"IN.DAT", "OUT.CSV"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const LayoutRun run = RunOn(kExportFile, args);
    EXPECT_EQ(run.run.exitCode, 2) << Label(args);
    const std::string expected = kBanner + c.line + "\r\n" + kHelp + "Further switches";
    EXPECT_EQ(run.run.out.substr(0, expected.size()), expected) << Label(args);
    EXPECT_TRUE(run.files.empty()) << Label(args);
  }
}

}  // namespace
}  // namespace debloker::testing
