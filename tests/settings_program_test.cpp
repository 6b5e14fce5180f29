// SPDX-License-Identifier: Apache-2.0
// The settings phase of the built program, end to end: what only the real process shows. The
// arguments joined into the command line, the exit codes, standard output and standard input as
// the report's and the questions' streams, and what is left on disk. The phase's cases in full
// are the table tests of settings/read_settings_test.cpp.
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

const std::string kVbLines =
    "Desired LRECL seems to be off given your file size.  Figure in the normal 4\r\n"
    "bytes at start of both block AND record.  Incomplete file?\r\n"
    "Possible LRECL's given your blocksize (through 800):\r\n";

// The first three report lines for an input IN.DAT of 800 bytes, an LRECL of 80 and /VB.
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

// A refusal ends with exit code 2; the answer N to the question ends with 0, as the user chose.
TEST(SettingsProgram, AFailedTestEndsTheRunWithExitCodeTwo) {
  const EarlyEndCase cases[] = {
      // No arguments at all: an empty command line.
      {{}, "", 2, "Must pass in various parameters.\r\n" + kHelp},
      {{"in.dat", "IN.DAT", "80"}, "", 2, "Input and output files must be different.\r\n" + kHelp},
      // Four blocks of 164 leave 144 bytes: less the block prefix, a residual of 140. The answer
      // comes from standard input.
      {{"in.dat", "out.txt", "80", "164", "/VB", "/OVERWRITE"}, "n", 0,
       kReport800Vb + "BLKSIZE   164   Records per block    2   Full blocks       4\r\n" + kVbLines +
           " 1  2  4  5  7  10  14  20  28  35  70  140  \r\n"
           "Accept anyway (Y,N)? N\r\n" +
           kHelp},
  };
  for (const EarlyEndCase& c : cases) ExpectEarlyEnd(c);
}

TEST(SettingsProgram, HelpWordsShowTheHelpTextAloneAndEndWithZero) {
  const std::vector<std::string> argLists[] = {
      {"/?"},
      {"help"},
      // The help word is taken at once: the number after it would be an overflow, exit code 255.
      {"/help", "99999"},
  };
  for (const auto& args : argLists) ExpectEarlyEnd({args, "", 0, kHelp});
}

// The arguments are joined with one blank each into the command line that the words are cut
// from: an empty argument adds only a blank, and a word in seventh place (a help word here) is
// ignored. The names typed reach their files: the lines go into the output as it was spelled.
// (An argument with blanks in it is one name: see exit_codes_program_test.cpp.)
TEST(SettingsProgram, TheArgumentsAreJoinedIntoTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string created;
  };
  const Case cases[] = {
      {{"in.dat", "", "Out.Txt", "", "80", "800"}, "Out.Txt"},
      {{"in.dat", "out.txt", "80", "800", "/OVERWRITE", "/OVERWRITE", "help"}, "out.txt"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    TempDir dir;
    dir.Write("in.dat", FixedRecords(10, 80));
    const ProgramResult run = RunProgram(c.args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << label;
    const std::string report = kBanner +
                               "Reading from:          IN.DAT\r\n"
                               "  File size:                   800\r\n"
                               "Creating LRECL:                 80     VB? N  VL? N\r\n"
                               "BLKSIZE   800   Records per block   10   Full blocks       1\r\n"
                               "Expected record count:          10\r\n"
                               "Creating:              OUT.TXT\r\n"
                               "hh:mm:ss: Begin\r\n";
    const std::string output = MaskTimes(run.output);
    EXPECT_EQ(output.substr(0, report.size()), report) << label;
    EXPECT_EQ(output.find("Command syntax:"), std::string::npos) << label;
    const std::map<std::string, std::string> expected = {{"in.dat", FixedRecords(10, 80)},
                                                         {c.created, RecordLines(1, 10)}};
    EXPECT_EQ(FilesIn(dir), expected) << label;
  }
}

// Every byte of standard input is a key: a CR or an Escape is refused like any other key but Y
// and N, and an input at its end ends the run.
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
    int exitCode;       // 2 when the keys run out before an answer
  };
  const Case cases[] = {
      {"q\r\x1bY", true, accepted, 0},
      {"x N", false, "N\r\n" + kHelp, 0},
      {"", false, "", 2},
      {"xq", false, "", 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("in.dat", std::string(1610, 'x'));
    const ProgramResult run =
        RunProgram({"in.dat", "out.txt", "80", "804", "/VB"}, dir.path(), c.keys);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.keys;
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

TEST(SettingsProgram, FatalErrorsOfThePhaseEndWithTheReportAndExitCode255) {
  const EarlyEndCase cases[] = {
      {{"in.dat", "out.txt", "32768"}, "", 255, FatalReport("Overflow")},
      {{"missing.dat", "out.txt", "80", "/OVERWRITE"}, "", 255,
       "Reading from:          MISSING.DAT\r\n" + FatalReport("File not found")},
  };
  for (const EarlyEndCase& c : cases) ExpectEarlyEnd(c);
}

}  // namespace
}  // namespace debloker::testing
