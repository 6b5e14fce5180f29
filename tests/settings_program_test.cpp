// The settings phase of the built program, end to end: the exact bytes on standard output, the
// exit code and what is left on disk, for the command line, the help text, the geometry tests,
// the acceptance question and the fatal errors of the phase.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "settings/help_text_test.h"
#include "tests/program_runner.h"

namespace debloker::testing {
namespace {

const std::string kBanner =
    "DEBLOKER                                                   Last revised 05/04/95\r\n"
    "Splits blocks into individual adjustable-length records\r\n";

const std::string kFixedLengthLines =
    "Desired LRECL must divided evenly into original file size.\r\n"
    "Yours does not do this meaning either you got the LRECL wrong\r\n"
    "or the file has variable-length records or something weird w/file.\r\n"
    "Possible LRECL's (through 500):\r\n";

const std::string kVbLines =
    "Desired LRECL seems to be off given your file size.  Figure in the normal 4\r\n"
    "bytes at start of both block AND record.  Incomplete file?\r\n"
    "Possible LRECL's given your blocksize (through 800):\r\n";

// The first three report lines for an input IN.DAT of 800 bytes and an LRECL of 80.
const std::string kReport800 =
    "Reading from:          IN.DAT\r\n"
    "  File size:                   800\r\n"
    "Creating LRECL:                 80     VB? N  VL? N\r\n";
const std::string kReport800Vb =
    "Reading from:          IN.DAT\r\n"
    "  File size:                   800\r\n"
    "Creating LRECL:                 80     VB? Y  VL? N\r\n";

const std::string kInput800(800, 'x');
const std::string kOldOutput = "older contents\r\n";

// The place of a failure differs from build to build; its form does not.
std::string MaskAddress(const std::string& text) {
  static const std::regex address(" at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  return std::regex_replace(text, address, " at address XXXX:XXXX\r\n");
}

std::string FatalReport(const std::string& message) {
  return "\r\n" + message + " in module DEBLOKER at address XXXX:XXXX\r\n";
}

// Every regular file below the directory, by its path relative to it, with its bytes.
std::map<std::string, std::string> FilesIn(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string name = std::filesystem::relative(entry.path(), dir.path()).string();
    files[name] = dir.Read(name);
  }
  return files;
}

struct EarlyEndCase {
  std::vector<std::string> args;
  std::string keys;      // standard input
  int exitCode;
  std::string expected;  // standard output after the banner, the failure address masked
};

// A run that ends before the output guard must neither create an output nor touch an older one,
// even when /OVERWRITE is given, so each case runs once without and once with an older out.txt.
void ExpectEarlyEnd(const EarlyEndCase& c) {
  std::string label;
  for (const std::string& a : c.args) label += "[" + a + "]";
  for (bool withOldOutput : {false, true}) {
    TempDir dir;
    std::map<std::string, std::string> before = {{"in.dat", kInput800}};
    if (withOldOutput) before["out.txt"] = kOldOutput;
    for (const auto& [name, bytes] : before) dir.Write(name, bytes);
    const ProgramResult run = RunProgram(c.args, dir.path(), c.keys);
    EXPECT_EQ(run.exitCode, c.exitCode) << label;
    EXPECT_EQ(MaskAddress(run.output), kBanner + c.expected) << label;
    EXPECT_EQ(FilesIn(dir), before) << label << (withOldOutput ? " with an older out.txt" : "");
  }
}

TEST(SettingsProgram, EveryFailedTestPrintsItsMessageThenTheHelpText) {
  const EarlyEndCase cases[] = {
      {{}, "", 0, "Must pass in various parameters.\r\n" + kHelp},
      {{"in.dat"}, "", 0, "Must pass in various parameters.\r\n" + kHelp},
      {{"in.dat", "80", "/OVERWRITE"}, "", 0, "Must pass in various parameters.\r\n" + kHelp},
      {{"in.dat", "IN.DAT", "80"}, "", 0, "Input and output files must be different.\r\n" + kHelp},
      {{"in.dat", "out.txt"}, "", 0, "Record length must be specified.\r\n" + kHelp},
      {{"in.dat", "out.txt", "-80", "800"}, "", 0, "Record length must be specified.\r\n" + kHelp},
      {{"in.dat", "out.txt", "&HFFFF"}, "", 0, "Record length must be specified.\r\n" + kHelp},
      {{"in.dat", "out.txt", "more.dat", "80", "/OVERWRITE"}, "", 0,
       "Unexpected parameter \"MORE.DAT\"\r\n" + kHelp},
      {{"in.dat", "out.txt", "80", "/vb"}, "", 0,
       kReport800Vb + "BLKSIZE required for VB data sets\r\n" + kHelp},
      {{"in.dat", "out.txt", "80", "830", "/VB", "/OVERWRITE"}, "", 0,
       kReport800Vb + "For VB data set, BLKSIZE must be even multiple of LRECL plus 4.\r\n" + kHelp},
      {{"in.dat", "out.txt", "80", "810"}, "", 0,
       kReport800 + "For non-VB data set, BLKSIZE must be even multiple of LRECL.\r\n" + kHelp},
      {{"in.dat", "out.txt", "30", "/OVERWRITE"}, "", 0,
       "Reading from:          IN.DAT\r\n"
       "  File size:                   800\r\n"
       "Creating LRECL:                 30     VB? N  VL? N\r\n"
       "BLKSIZE    30   Records per block    1   Full blocks      26\r\n" +
           kFixedLengthLines +
           " 1  2  4  5  8  10  16  20  25  32  40  50  80  100  160  200  400  \r\n" + kHelp},
      // Four blocks of 164 leave 144 bytes: less the block prefix, a residual of 140.
      {{"in.dat", "out.txt", "80", "164", "/VB", "/OVERWRITE"}, "n", 0,
       kReport800Vb + "BLKSIZE   164   Records per block    2   Full blocks       4\r\n" + kVbLines +
           " 1  2  4  5  7  10  14  20  28  35  70  140  \r\n"
           "Accept anyway (Y,N)? N\r\n" +
           kHelp},
  };
  for (const EarlyEndCase& c : cases) ExpectEarlyEnd(c);
}

TEST(SettingsProgram, HelpWordsInAnyCaseShowTheHelpTextAlone) {
  const std::vector<std::string> argLists[] = {
      {"/?"},
      {"/HELP"},
      {"HELP"},
      {"help"},
      {"/Help"},
      {"in.dat", "out.txt", "80", "/?"},
      {"in.dat", "out.txt", "80", "800", "/vb", "HeLp"},
      // The help word is taken at once: the number after it would be an overflow.
      {"/help", "99999"},
  };
  for (const auto& args : argLists) ExpectEarlyEnd({args, "", 0, kHelp});
}

TEST(SettingsProgram, AHelpWordInSeventhPlaceIsIgnored) {
  TempDir dir;
  dir.Write("in.dat", FixedRecords(10, 80));
  const ProgramResult run = RunProgram(
      {"in.dat", "out.txt", "80", "800", "/OVERWRITE", "/OVERWRITE", "help"}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  const std::string report = kBanner +
                             "Reading from:          IN.DAT\r\n"
                             "  File size:                   800\r\n"
                             "Creating LRECL:                 80     VB? N  VL? N\r\n"
                             "BLKSIZE   800   Records per block   10   Full blocks       1\r\n"
                             "Expected record count:          10\r\n"
                             "Creating:              OUT.TXT\r\n"
                             "hh:mm:ss: Begin\r\n";
  const std::string output = MaskTimes(run.output);
  EXPECT_EQ(output.substr(0, report.size()), report);
  EXPECT_EQ(output.find("Command syntax:"), std::string::npos);
  EXPECT_EQ(dir.Read("out.txt"), RecordLines(1, 10));
}

TEST(SettingsProgram, OnlyTheFirstSixWordsCount) {
  struct Case {
    std::vector<std::string> args;
    std::string lreclLine;
  };
  const Case cases[] = {
      {{"IN", "OUT", "80", "800", "/VB", "/OVERWRITE", "/VL"},
       "Creating LRECL:                 80     VB? Y  VL? N\r\n"},
      {{"IN", "OUT", "80", "800", "/VB", "/VL"},
       "Creating LRECL:                 80     VB? Y  VL? Y\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("in", kInput800);
    const ProgramResult run = RunProgram(c.args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << c.lreclLine;
    EXPECT_EQ(run.output, kBanner +
                              "Reading from:          IN\r\n"
                              "  File size:                   800\r\n" +
                              c.lreclLine +
                              "For VB data set, BLKSIZE must be even multiple of LRECL plus 4.\r\n" +
                              kHelp);
    EXPECT_FALSE(dir.Exists("out"));
    EXPECT_FALSE(dir.Exists("OUT"));
  }
}

struct DivisorCase {
  int fileSize;
  std::string lrecl;
  std::string expected;  // after the banner
};

// Each number goes onto the row only when it fits whole before column 81; a row filled to
// column 80 leaves the cursor pending, so the next number, or the closing blank, starts a row.
TEST(SettingsProgram, TheFixedLengthDivisorsWrapAtTheRightEdge) {
  const DivisorCase cases[] = {
      {55440, "13",
       "Reading from:          IN.DAT\r\n"
       "  File size:                55,440\r\n"
       "Creating LRECL:                 13     VB? N  VL? N\r\n"
       "BLKSIZE    13   Records per block    1   Full blocks   4,264\r\n" +
           kFixedLengthLines +
           " 1  2  3  4  5  6  7  8  9  10  11  12  14  15  16  18  20  21  22  24  28  30 \r\n"
           " 33  35  36  40  42  44  45  48  55  56  60  63  66  70  72  77  80  84  88  90 \r\n"
           " 99  105  110  112  120  126  132  140  144  154  165  168  176  180  198  210 \r\n"
           " 220  231  240  252  264  280  308  315  330  336  360  385  396  420  440  462 \r\n"
           " 495  \r\n"},
      // The last number ends in column 80: the closing blank takes a row of its own.
      {3600, "7",
       "Reading from:          IN.DAT\r\n"
       "  File size:                 3,600\r\n"
       "Creating LRECL:                  7     VB? N  VL? N\r\n"
       "BLKSIZE     7   Records per block    1   Full blocks     514\r\n" +
           kFixedLengthLines +
           " 1  2  3  4  5  6  8  9  10  12  15  16  18  20  24  25  30  36  40  45  48  50 \r\n"
           " 60  72  75  80  90  100  120  144  150  180  200  225  240  300  360  400  450 \r\n"
           " \r\n"},
      // The closing blank itself lands in column 80.
      {5544, "13",
       "Reading from:          IN.DAT\r\n"
       "  File size:                 5,544\r\n"
       "Creating LRECL:                 13     VB? N  VL? N\r\n"
       "BLKSIZE    13   Records per block    1   Full blocks     426\r\n" +
           kFixedLengthLines +
           " 1  2  3  4  6  7  8  9  11  12  14  18  21  22  24  28  33  36  42  44  56  63 \r\n"
           " 66  72  77  84  88  99  126  132  154  168  198  231  252  264  308  396  462  \r\n"},
  };
  for (const DivisorCase& c : cases) {
    TempDir dir;
    dir.Write("in.dat", std::string(static_cast<std::size_t>(c.fileSize), 'x'));
    const ProgramResult run = RunProgram({"in.dat", "out.txt", c.lrecl}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << c.fileSize;
    EXPECT_EQ(run.output, kBanner + c.expected + kHelp) << c.fileSize;
    EXPECT_FALSE(dir.Exists("out.txt")) << c.fileSize;
  }
}

// One block of 10,091 and 10,084 bytes more: less the block prefix, a residual of 10,080, which
// LRECL 11 does not divide.
TEST(SettingsProgram, TheVbDivisorsRunThrough800) {
  TempDir dir;
  dir.Write("in.dat", std::string(20175, 'x'));
  const ProgramResult run = RunProgram({"in.dat", "out.txt", "11", "10091", "/VB"}, dir.path(), "n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output,
            kBanner +
                "Reading from:          IN.DAT\r\n"
                "  File size:                20,175\r\n"
                "Creating LRECL:                 11     VB? Y  VL? N\r\n"
                "BLKSIZE 10091   Records per block  917   Full blocks       1\r\n" +
                kVbLines +
                " 1  2  3  4  5  6  7  8  9  10  12  14  15  16  18  20  21  24  28  30  32  35 \r\n"
                " 36  40  42  45  48  56  60  63  70  72  80  84  90  96  105  112  120  126 \r\n"
                " 140  144  160  168  180  210  224  240  252  280  288  315  336  360  420  480 \r\n"
                " 504  560  630  672  720  \r\n"
                "Accept anyway (Y,N)? N\r\n" +
                kHelp);
  EXPECT_FALSE(dir.Exists("out.txt"));
}

// 1,610 bytes in blocks of 804: two whole blocks and 2 bytes, so a residual of -2.
TEST(SettingsProgram, TheVbQuestionIsAnsweredFromStandardInput) {
  const std::string question =
      "Reading from:          IN.DAT\r\n"
      "  File size:                 1,610\r\n"
      "Creating LRECL:                 80     VB? Y  VL? N\r\n"
      "BLKSIZE   804   Records per block   10   Full blocks       2\r\n" +
      kVbLines +
      " 1  2  \r\n"
      "Accept anyway (Y,N)? ";
  const std::string accepted =
      "Y\r\n"
      "Expected record count:          20\r\n"
      "Creating:              OUT.TXT\r\n"
      "hh:mm:ss: Begin\r\n";
  struct Case {
    std::string keys;
    bool goesOn;
    std::string after;  // what follows the question; only its start when the run goes on
  };
  const Case cases[] = {
      {"xy", true, accepted},
      {"q\r\x1bY", true, accepted},
      {"n", false, "N\r\n" + kHelp},
      {"x N", false, "N\r\n" + kHelp},
      {"", false, ""},
      {"xq", false, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("in.dat", std::string(1610, 'x'));
    const ProgramResult run =
        RunProgram({"in.dat", "out.txt", "80", "804", "/VB"}, dir.path(), c.keys);
    EXPECT_EQ(run.exitCode, 0) << c.keys;
    const std::string output = MaskTimes(run.output);
    if (c.goesOn) {
      const std::string start = kBanner + question + c.after;
      EXPECT_EQ(output.substr(0, start.size()), start) << c.keys;
      EXPECT_TRUE(dir.Exists("out.txt")) << c.keys;
    } else {
      EXPECT_EQ(output, kBanner + question + c.after) << c.keys;
      EXPECT_FALSE(dir.Exists("out.txt")) << c.keys;
    }
  }
}

TEST(SettingsProgram, FatalErrorsOfThePhaseEndWithTheReport) {
  const EarlyEndCase cases[] = {
      {{"in.dat", "out.txt", "32768"}, "", 255, FatalReport("Overflow")},
      {{"in.dat", "out.txt", "80", "3000000000", "/OVERWRITE"}, "", 255, FatalReport("Overflow")},
      {{"in.dat", "out.txt", "80.5%"}, "", 255, FatalReport("Type mismatch")},
      {{"missing.dat", "out.txt", "80", "/OVERWRITE"}, "", 255,
       "Reading from:          MISSING.DAT\r\n" + FatalReport("File not found")},
      {{"nodir/in.dat", "out.txt", "80"}, "", 255,
       "Reading from:          NODIR/IN.DAT\r\n" + FatalReport("Path not found")},
      {{"D:in.dat", "out.txt", "80"}, "", 255,
       "Reading from:          D:IN.DAT\r\n" + FatalReport("Device unavailable")},
      {{"d:\\data\\in.dat", "out.txt", "80"}, "", 255,
       "Reading from:          D:\\DATA\\IN.DAT\r\n" + FatalReport("Device unavailable")},
  };
  for (const EarlyEndCase& c : cases) ExpectEarlyEnd(c);
}

// The largest LRECL there is: its field shows it in the overflow form.
TEST(SettingsProgram, TheLargestRecordLengthIsAccepted) {
  TempDir dir;
  dir.Write("in.dat", "");
  const ProgramResult run = RunProgram({"in.dat", "out.txt", "32767"}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  const std::string report = kBanner +
                             "Reading from:          IN.DAT\r\n"
                             "  File size:                     0\r\n"
                             "Creating LRECL:               %32767     VB? N  VL? N\r\n"
                             "BLKSIZE 32767   Records per block    1   Full blocks       0\r\n"
                             "Expected record count:           0\r\n"
                             "Creating:              OUT.TXT\r\n";
  EXPECT_EQ(run.output.substr(0, report.size()), report);
  EXPECT_EQ(dir.Read("out.txt"), "");
}

// Names are shown in capitals; an existing file is found whatever the letter case typed, and a
// new output is created with the spelling typed.
TEST(SettingsProgram, NamesAreShownInCapitalsAndReachTheFilesAsTyped) {
  struct Case {
    std::string input;  // where the input is, as spelled on disk
    std::vector<std::string> args;
    std::string shownIn, shownOut;
    std::string created;  // the new output, as spelled on disk
  };
  const Case cases[] = {
      {"in.dat", {"in.dat", "Out.Txt", "80"}, "IN.DAT", "OUT.TXT", "Out.Txt"},
      {"in.dat", {"IN.DAT", "OUT.TXT", "80"}, "IN.DAT", "OUT.TXT", "OUT.TXT"},
      {"data/in.dat", {"Data/In.Dat", "DATA/out.txt", "80"}, "DATA/IN.DAT", "DATA/OUT.TXT",
       "data/out.txt"},
      {"data/in.dat", {"data\\in.dat", "data\\Out.txt", "80"}, "DATA\\IN.DAT", "DATA\\OUT.TXT",
       "data/Out.txt"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::create_directory(dir / "data");
    dir.Write(c.input, FixedRecords(10, 80));
    const ProgramResult run = RunProgram(c.args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << c.created;
    const std::string report = kBanner + "Reading from:          " + c.shownIn +
                               "\r\n"
                               "  File size:                   800\r\n"
                               "Creating LRECL:                 80     VB? N  VL? N\r\n"
                               "BLKSIZE    80   Records per block    1   Full blocks      10\r\n"
                               "Expected record count:          10\r\n"
                               "Creating:              " +
                               c.shownOut + "\r\n";
    EXPECT_EQ(run.output.substr(0, report.size()), report) << c.created;
    const std::map<std::string, std::string> expected = {{c.input, FixedRecords(10, 80)},
                                                         {c.created, RecordLines(1, 10)}};
    EXPECT_EQ(FilesIn(dir), expected) << c.created;
  }
}

}  // namespace
}  // namespace debloker::testing
