// The built program with the line rules given beyond the six words: records in a code page
// written as UTF-8 (/CP=, /EBCDIC), lines ended by LF alone (/LF), trailing blanks kept (/KEEP),
// the words that answer at once (--help, --version), and command lines without any of them,
// which must convert exactly as they always did.
//
// The lines expected of EBCDIC records are made by the system's iconv command, record by record,
// from the record's bytes without their trailing 0x40: the program's table comes from the same C
// library, but through its own code, so the two must agree byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/version.h"
#include "settings/help_text_test.h"
#include "tests/program_runner.h"

namespace debloker::testing {
namespace {

using namespace std::string_literals;

// The page of help that follows the help text once a word beyond the six is given.
const std::string kFurtherHelp =
    "Further switches, anywhere on the line (they take none of the six places):\r\n"
    "  /RDW         records of any length, each led by its RDW (lrecl optional)\r\n"
    "  /RDW /VB     blocks led by BDWs, holding RDW-led records (blksize optional)\r\n"
    "  /VBS         as /RDW /VB, with records spanned over segments\r\n"
    "  /RDW=form    records led by the data's length: DATA (2 bytes BE, 2 zero), BE4,\r\n"
    "               LE4, BE2, DATALE (2 zero, 2 bytes LE);\r\n"
    "               /RDW=LE is /RDW little-endian\r\n"
    "  /SKIP        go on past bad descriptors (exit code 1 when any was skipped)\r\n"
    "  /BINARY      a byte 0x1A is data, not the end of the input\r\n"
    "  /PARTIAL     FB, /VB, /VL: the last record may be short, a final 0x1A dropped\r\n"
    "  /CP=name     the records are text in that code page (037, 1047, IBM500, ...),\r\n"
    "               written as UTF-8; /EBCDIC is /CP=037\r\n"
    "  /LF          lines end with LF alone        /KEEP   trailing blanks are kept\r\n"
    "  /INFO        tell what the file is and the command that converts it\r\n"
    "  -            infile: standard input; outfile: standard output (screen: stderr)\r\n"
    "  /RAW         read a file that starts like gzip, bzip2, xz or zstd as it is\r\n"
    "  /COPYBOOK=f  each record decoded field by field by the COBOL copybook f: CSV,\r\n"
    "               or JSON Lines with /JSON (code page 037 unless /CP= names one)\r\n"
    "  /COPYLIB=d:d the folders where COPY finds members, after the copybook's own\r\n"
    "  /DBCS=name   PIC G and DISPLAY-1 fields are in that DBCS code page (930, 939,\r\n"
    "               1390, 1399, ...); /CP=930 and the like read SO/SI text in PIC X\r\n"
    "  /IBM /NATIVE COMP-5, COMP-1, COMP-2 as a mainframe writes them (big-endian,\r\n"
    "               hexadecimal) or as an ASCII machine does (little-endian, IEEE)\r\n"
    "  /LAYOUT=name each record decoded by that 01, or by an item that REDEFINES one\r\n"
    "  /SELECT=fld  each record decoded by the layout that the value of its field fld\r\n"
    "  /WHEN=v:name picks: values v,v,... (or an 88's name, or * for any other) pick\r\n"
    "               layout name, a /WHEN= each; CSV: a file a layout, OUT-name.CSV\r\n"
    "  /SPLITS=n    list n or fewer ranges of the file, each starting where a record\r\n"
    "               starts, as START LENGTH lines on standard output (no outfile)\r\n"
    "  /RANGE=s,l   convert only the records that start in bytes s to s+l-1\r\n"
    "  /HEADER      the CSV header row written, /NOHEADER not (by default only in\r\n"
    "               the range from byte 0)\r\n"
    "  --help, -h   this help; --version, -V the program's version\r\n"
    "Exit codes:    0 done, help, Q or N; 1 /SKIP skipped or records unmatched;\r\n"
    "               2 refused or no answer; 141 the reader of standard output went\r\n"
    "               away; 255 fatal error\r\n"
    "For example,  DEBLOKER VAR.DAT VAR.TXT /RDW /VB /CP=037\r\n";

constexpr char kEbcdicBlank = '\x40';

// Records of text in code page 037, written out byte by byte so that the test holds no table of
// its own; what each says is beside it.
const std::vector<std::string> kEbcdicTexts = {
    // "AB", a 0x1A (a control character in IBM037, U+0092), "CD": first, so that a 0x1A taken
    // for the end of the input would lose every record after it.
    "\xC1\xC2\x1A\xC3\xC4"s,
    // "Hello World 123"
    "\xC8\x85\x93\x93\x96\x40\xE6\x96\x99\x93\x84\x40\xF1\xF2\xF3"s,
    // "Müller, Zürich"
    "\xD4\xDC\x93\x93\x85\x99\x6B\x40\xE9\xDC\x99\x89\x83\x88"s,
    // nothing: a record of blanks alone
    ""s,
    // "Peña é à ç £9"
    "\xD7\x85\x49\x81\x40\x51\x40\x44\x40\x48\x40\xB1\xF9"s,
    // "  007": leading blanks stay
    "\x40\x40\xF0\xF0\xF7"s,
    // "X" and a 0x1A as the last byte before the blanks
    "\xE7\x1A"s,
    // "Straße 5; ÄÖÜ"
    "\xE2\xA3\x99\x81\x59\x85\x40\xF5\x5E\x40\x63\xEC\xFC"s,
};

// The record without its trailing EBCDIC blanks.
std::string TrimEbcdic(std::string record) {
  const std::size_t end = record.find_last_not_of(kEbcdicBlank);
  record.resize(end == std::string::npos ? 0 : end + 1);
  return record;
}

// What `iconv -f IBM037 -t UTF-8` makes of the bytes; the same bytes are converted once.
std::string Iconv(const std::string& bytes) {
  static std::map<std::string, std::string> converted;
  if (const auto found = converted.find(bytes); found != converted.end()) return found->second;
  TempDir dir;
  dir.Write("record", bytes);
  std::string command = "iconv -f IBM037 -t UTF-8 '";
  command += dir / "record";
  command += '\'';
  std::FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  converted[bytes] = text;
  return text;
}

bool HaveIconv() { return std::system("iconv -f IBM037 -t UTF-8 </dev/null >/dev/null 2>&1") == 0; }

// The lines the program must make of the records with /CP=037: each record without its trailing
// 0x40, converted by iconv, then CR LF.
std::string ExpectedLines(const std::vector<std::string>& records) {
  std::string lines;
  for (const std::string& record : records) {
    lines += Iconv(TrimEbcdic(record));
    lines += "\r\n";
  }
  return lines;
}

std::string Padded(std::string record, std::size_t length, char blank = kEbcdicBlank) {
  record.resize(length, blank);
  return record;
}

// The records of an FB file of `lrecl`-byte records.
std::vector<std::string> FixedRecordsOf(const std::string& bytes, std::size_t lrecl) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at + lrecl <= bytes.size(); at += lrecl) {
    records.push_back(bytes.substr(at, lrecl));
  }
  return records;
}

std::string Joined(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& record : records) bytes += record;
  return bytes;
}

// A descriptor word: a big-endian length that counts itself, then two zero bytes.
std::string Descriptor(std::size_t length) {
  return {static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), '\0', '\0'};
}

// The sample generator's EBCDIC FB file of `records` records of `lrecl` bytes, as bytes.
std::string GeneratedEbcdic(int lrecl, int records) {
  TempDir dir;
  std::string command = DEBLOKER_MAKE_SAMPLE;
  command += " ebcdic " + std::to_string(lrecl) + " " + std::to_string(lrecl * 10) + " " +
             std::to_string(records) + " '" + (dir / "sample.dat") + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return dir.Read("sample.dat");
}

// Eighty-byte EBCDIC records: the texts above, then the generator's records of names, cities,
// amounts and remarks with their accented letters.
std::vector<std::string> EbcdicRecords80() {
  std::vector<std::string> records;
  for (const std::string& text : kEbcdicTexts) records.push_back(Padded(text, 80));
  // A record of text to its last byte, with no blank to trim.
  records.push_back(std::string(79, '\xC1') + "\x63");
  for (const std::string& record : FixedRecordsOf(GeneratedEbcdic(80, 100), 80)) {
    records.push_back(record);
  }
  return records;
}

TEST(CodePageProgram, EbcdicLayoutsGiveTheLinesIconvMakes) {
  if (!HaveIconv()) GTEST_SKIP() << "no iconv command with IBM037";
  const std::vector<std::string> records = EbcdicRecords80();
  ASSERT_EQ(records.size(), 109u);
  const std::string expected = ExpectedLines(records);
  // The accented letters are two bytes each in UTF-8; the 0x1A is U+0092.
  ASSERT_EQ(expected.substr(0, 32), "AB\xC2\x92" "CD\r\nHello World 123\r\nM\xC3\xBC" "ller");

  // FB: the records back to back.
  const std::string fb = Joined(records);

  // /VB described by LRECL 84 and BLKSIZE 844: ten records of 84 bytes (an RDW of 84 and the 80
  // bytes) to a block led by its BDW, the last block holding the nine that are left.
  std::string vb;
  for (std::size_t first = 0; first < records.size(); first += 10) {
    const std::size_t count = std::min<std::size_t>(10, records.size() - first);
    vb += Descriptor(4 + 84 * count);
    for (std::size_t i = first; i < first + count; ++i) vb += Descriptor(84) + records[i];
  }

  // /RDW: each record's text with 0 to 3 blanks after it, led by its RDW; among them records
  // whose RDW holds a 0x1A (22 bytes of data), a 0x40 (60), an EBCDIC LF 0x25 (33) and NEL 0x15
  // (17), bytes that mean something in the text and nothing in a descriptor word.
  std::vector<std::string> rdwData;
  for (std::size_t i = 0; i < records.size(); ++i) {
    rdwData.push_back(TrimEbcdic(records[i]) + std::string(i % 4, kEbcdicBlank));
  }
  for (const std::size_t length : {22u, 60u, 33u, 17u}) {
    rdwData.push_back(records[1].substr(0, 16) + records[20].substr(0, length - 16));
  }
  std::string rdw;
  for (const std::string& data : rdwData) rdw += Descriptor(data.size() + 4) + data;

  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> args;
    std::string lines;
  } cases[] = {
      {"FB", fb, {"in.dat", "out.txt", "80", "800", "/CP=037"}, expected},
      {"VB", vb, {"in.dat", "out.txt", "84", "844", "/VB", "/CP=037"}, expected},
      {"RDW", rdw, {"in.dat", "out.txt", "/RDW", "/CP=037"}, ExpectedLines(rdwData)},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in.dat", c.input);
    const ProgramResult run = RunProgram(c.args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find("Code page:             IBM037 to UTF-8\r\n"), std::string::npos)
        << c.name << "\n" << run.output;
    EXPECT_EQ(dir.Read("out.txt"), c.lines) << c.name;
  }
}

TEST(CodePageProgram, TheBundledEbcdicSampleBecomesReadable) {
  if (!HaveIconv()) GTEST_SKIP() << "no iconv command with IBM037";
  TempDir dir;
  const std::string sample = FileContents(std::string(DEBLOKER_SAMPLES) + "/ebcdic80.dat");
  ASSERT_EQ(sample.size(), 9600u);
  dir.Write("ebcdic80.dat", sample);
  const ProgramResult run = RunProgram({"ebcdic80.dat", "ebcdic80.txt", "80", "/CP=037"},
                                       dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string lines = dir.Read("ebcdic80.txt");
  EXPECT_EQ(lines, ExpectedLines(FixedRecordsOf(sample, 80)));
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1),
            "00000001 M\xC3\xBCller     Boston     7919.01 paid 12% (net)\r\n");
}

TEST(CodePageProgram, LineEndsAndTrailingBlanksAloneAndTogether) {
  // Records of 8 bytes. Without a code page the blank is 0x20 alone: an '@' (0x40) is text.
  const std::string ascii = Padded("AB  C@", 8, ' ') + std::string(8, ' ');
  // The same in code page 037, where 0x40 is the blank and 0x7C the '@'; an 'É' makes two bytes.
  const std::string ebcdic = "\xC1\xC2\x40\x40\xC3\x7C\x71\x40"s + std::string(8, kEbcdicBlank);
  const struct {
    std::vector<std::string> switches;
    std::string asciiLines;
    std::string ebcdicLines;  // with /CP=037 as well
  } cases[] = {
      {{}, "AB  C@\r\n\r\n", "AB  C@\xC3\x89\r\n\r\n"},
      {{"/LF"}, "AB  C@\n\n", "AB  C@\xC3\x89\n\n"},
      {{"/KEEP"}, "AB  C@  \r\n        \r\n", "AB  C@\xC3\x89 \r\n        \r\n"},
      {{"/LF", "/KEEP"}, "AB  C@  \n        \n", "AB  C@\xC3\x89 \n        \n"},
      {{"/keep", "/lf"}, "AB  C@  \n        \n", "AB  C@\xC3\x89 \n        \n"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const std::string& s : c.switches) name += s + " ";
    for (const bool translated : {false, true}) {
      TempDir dir;
      dir.Write("in.dat", translated ? ebcdic : ascii);
      std::vector<std::string> args = {"in.dat", "out.txt", "8"};
      args.insert(args.begin() + 1, c.switches.begin(), c.switches.end());
      if (translated) args.push_back("/CP=037");
      const ProgramResult run = RunProgram(args, dir.path());
      EXPECT_EQ(run.exitCode, 0) << name << translated << "\n" << run.output;
      EXPECT_NE(run.output.find("Records processed:               2\r\n"), std::string::npos)
          << name << translated << "\n" << run.output;
      EXPECT_EQ(dir.Read("out.txt"), translated ? c.ebcdicLines : c.asciiLines)
          << name << translated;
    }
  }
}

TEST(CodePageProgram, PackedAndBinaryFieldsAreCountedAsControlCharacters) {
  // Records of 20 bytes in code page 037:
  //   "AMOUNT " and a packed-decimal +12345 (12 34 5C): 0x12 is U+0012 and 0x34 U+0094, both
  //     control characters; 0x5C is an '*';
  //   "COUNT " and a binary 300 (00 00 01 2C): U+0000, U+0000, U+0001 and U+008C, four;
  //   "TOTAL 5": text alone, none.
  const std::string packed = Padded("\xC1\xD4\xD6\xE4\xD5\xE3\x40\x12\x34\x5C"s, 20);
  const std::string binary = Padded("\xC3\xD6\xE4\xD5\xE3\x40\x00\x00\x01\x2C"s, 20);
  const std::string text = Padded("\xE3\xD6\xE3\xC1\xD3\x40\xF5"s, 20);
  TempDir dir;
  dir.Write("in.dat", packed + binary + packed + text + binary + packed);
  const ProgramResult run = RunProgram({"in.dat", "out.txt", "20", "/CP=037"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string packedLine = "AMOUNT \x12\xC2\x94*\r\n";
  const std::string binaryLine = "COUNT \0\0\x01\xC2\x8C\r\n"s;
  const std::string textLine = "TOTAL 5\r\n";
  const std::string lines =
      packedLine + binaryLine + packedLine + textLine + binaryLine + packedLine;
  EXPECT_EQ(dir.Read("out.txt"), lines);
  EXPECT_EQ(lines.size(), 74u);
  // Three packed fields of 2 and two binary fields of 4.
  EXPECT_NE(MaskTimes(run.output)
                .find("hh:mm:ss: Begin\r\n"
                      "Records processed:               6\r\n"
                      "  File size:                    74\r\n"
                      "  Control characters:           14\r\n"
                      "hh:mm:ss  Processing time (in mins):       0\r\n"
                      "\a"),
            std::string::npos)
      << run.output;
}

TEST(CodePageProgram, TheScreenNamesTheLineRulesInForce) {
  TempDir dir;
  dir.Write("in.dat", std::string(40, kEbcdicBlank));
  const ProgramResult run =
      RunProgram({"/KEEP", "in.dat", "/CP=37", "out.txt", "/LF", "20", "40"}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(MaskTimes(run.output),
            kBanner +
                "Reading from:          IN.DAT\r\n"
                "  File size:                    40\r\n"
                "Creating LRECL:                 20     VB? N  VL? N\r\n"
                "BLKSIZE    40   Records per block    2   Full blocks       1\r\n"
                "Expected record count:           2\r\n"
                "Code page:             IBM037 to UTF-8\r\n"
                "Line end:              LF\r\n"
                "Trailing blanks:       kept\r\n"
                "Creating:              OUT.TXT\r\n"
                "hh:mm:ss: Begin\r\n"
                "Records processed:               2\r\n"
                "  File size:                    42\r\n"
                "  Control characters:            0\r\n"
                "hh:mm:ss  Processing time (in mins):       0\r\n"
                "\a");
  EXPECT_EQ(dir.Read("out.txt"), std::string(20, ' ') + "\n" + std::string(20, ' ') + "\n");
}

TEST(CodePageProgram, EachLineRuleIsNamedOnlyWhenGiven) {
  const struct {
    std::vector<std::string> switches;
    std::string rules;  // the lines between the record count and "Creating:"
  } cases[] = {
      {{"/CP=37"}, "Code page:             IBM037 to UTF-8\r\n"},
      {{"/CP=037"}, "Code page:             IBM037 to UTF-8\r\n"},
      {{"/EBCDIC"}, "Code page:             IBM037 to UTF-8\r\n"},
      {{"/ebcdic"}, "Code page:             IBM037 to UTF-8\r\n"},
      {{"/CP=1047"}, "Code page:             IBM1047 to UTF-8\r\n"},
      {{"/cp=ibm500"}, "Code page:             IBM500 to UTF-8\r\n"},
      {{"/CP=IBM273"}, "Code page:             IBM273 to UTF-8\r\n"},
      // Of several code pages the last counts.
      {{"/CP=500", "/EBCDIC"}, "Code page:             IBM037 to UTF-8\r\n"},
      {{"/LF"}, "Line end:              LF\r\n"},
      {{"/KEEP"}, "Trailing blanks:       kept\r\n"},
      {{"/LF", "/CP=37"}, "Code page:             IBM037 to UTF-8\r\nLine end:              LF\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in.dat", std::string(40, kEbcdicBlank));
    std::vector<std::string> args = {"in.dat", "out.txt", "20"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    const ProgramResult run = RunProgram(args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << c.rules;
    std::string fragment = "Expected record count:           2\r\n";
    fragment += c.rules;
    fragment += "Creating:              OUT.TXT\r\n";
    EXPECT_NE(run.output.find(fragment), std::string::npos) << c.rules << run.output;
    EXPECT_TRUE(dir.Exists("out.txt")) << c.rules;
  }
  // The layouts read by their descriptor words name them after their own lines.
  TempDir dir;
  dir.Write("in.dat", Descriptor(7) + "\xC1\xC2\xC3");
  const ProgramResult run = RunProgram({"in.dat", "out.txt", "/RDW", "/EBCDIC", "/LF"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Longest record:            32,760 (RDW limit)\r\n"
                            "Code page:             IBM037 to UTF-8\r\n"
                            "Line end:              LF\r\n"
                            "Creating:              OUT.TXT\r\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(dir.Read("out.txt"), "ABC\n");
}

TEST(CodePageProgram, CodePagesThatCannotBeReadAreRefusedWithTheHelp) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"in.dat", "out.txt", "80", "/CP=XYZ"}, "Code page XYZ is not known.\r\n"},
      {{"in.dat", "out.txt", "80", "/cp=xyz"}, "Code page XYZ is not known.\r\n"},
      {{"in.dat", "out.txt", "80", "/CP="}, "A code page needs a name: /CP=037, say.\r\n"},
      {{"/CP=IBM930", "in.dat", "out.txt", "80"},
       "Code page IBM930 mixes in double-byte text: give it with /COPYBOOK=.\r\n"},
      {{"in.dat", "out.txt", "80", "/CP=UTF-8"},
       "Code page UTF-8 is not a single-byte code page.\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in.dat", std::string(160, kEbcdicBlank));
    const ProgramResult run = RunProgram(c.args, dir.path());
    EXPECT_EQ(run.exitCode, 2) << c.line;
    EXPECT_EQ(run.output, kBanner + c.line + kHelp + kFurtherHelp);
    EXPECT_FALSE(dir.Exists("out.txt")) << c.line;
    EXPECT_FALSE(dir.Exists("OUT.TXT")) << c.line;
  }
}

TEST(CodePageProgram, HelpShowsTheFurtherPage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--HELP"}, {"in.dat", "out.txt", "80", "--help"}}) {
    TempDir dir;
    dir.Write("in.dat", std::string(80, 'x'));
    const ProgramResult run = RunProgram(args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << args.size();
    EXPECT_EQ(run.output, kBanner + kHelp + kFurtherHelp);
    EXPECT_FALSE(dir.Exists("out.txt"));
  }
  // The help asked for with the older words stays as it was, without the further page.
  TempDir dir;
  const ProgramResult older = RunProgram({"/?"}, dir.path());
  EXPECT_EQ(older.output, kBanner + kHelp);
}

TEST(CodePageProgram, VersionIsOneLineBeforeAnythingElse) {
  std::string line = "debloker ";
  line += kVersion;
  line += '\n';
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"--Version"}, {"-V"}, {"-v"},
        {"in.dat", "out.txt", "80", "--version"}, {"--help", "--version"}, {"-h", "-V"}}) {
    TempDir dir;
    dir.Write("in.dat", std::string(80, 'x'));
    const ProgramResult run = RunProgram(args, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, line);
    EXPECT_FALSE(dir.Exists("out.txt"));
  }
  EXPECT_TRUE(std::regex_match(line, std::regex("debloker [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << line;
}

TEST(CodePageProgram, DescribedCommandLinesConvertAsBefore) {
  // The generator's FB sample, as the six words describe it.
  TempDir dir;
  std::string command = DEBLOKER_MAKE_SAMPLE;
  command += " --lines fb 80 800 100 '" + (dir / "in.dat") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const ProgramResult run = RunProgram({"in.dat", "out.txt", "80", "800"}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(MaskTimes(run.output),
            Fixed80RunTranscript("3,185"));
  std::string lines;
  for (const char byte : dir.Read("in.dat.lines")) {
    if (byte == '\n') lines += '\r';
    lines += byte;
  }
  EXPECT_EQ(dir.Read("out.txt"), lines);

  // An EBCDIC file without /CP=: its bytes go through untouched, 0x40 is no blank to trim, and
  // the report has no line of control characters.
  TempDir ebcdicDir;
  const std::string ebcdic = GeneratedEbcdic(80, 120);
  ebcdicDir.Write("in.dat", ebcdic);
  const ProgramResult raw = RunProgram({"in.dat", "out.txt", "80", "800"}, ebcdicDir.path());
  EXPECT_EQ(raw.exitCode, 0);
  EXPECT_EQ(MaskTimes(raw.output),
            kBanner +
                "Reading from:          IN.DAT\r\n"
                "  File size:                 9,600\r\n"
                "Creating LRECL:                 80     VB? N  VL? N\r\n"
                "BLKSIZE   800   Records per block   10   Full blocks      12\r\n"
                "Expected record count:         120\r\n"
                "Creating:              OUT.TXT\r\n"
                "hh:mm:ss: Begin\r\n"
                "Records processed:             120\r\n"
                "  File size:                 9,840\r\n"
                "hh:mm:ss  Processing time (in mins):       0\r\n"
                "\a");
  std::string untouched;
  for (const std::string& record : FixedRecordsOf(ebcdic, 80)) untouched += record + "\r\n";
  EXPECT_EQ(ebcdicDir.Read("out.txt"), untouched);
}

}  // namespace
}  // namespace debloker::testing
