// SPDX-License-Identifier: Apache-2.0
// The built program with /QUIET: a run that succeeds shows nothing at all (no banner, report,
// progress lines or bell) and leaves the same files as without it; a refusal still shows its
// lines and the help text, a question what it needs, a fatal report its line; the exit code
// tells the rest. Each case runs with the screen redirected and no terminal, as a script runs it.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "settings/help_text_test.h"
#include "tests/program_runner.h"

namespace debloker::testing {
namespace {

using namespace std::string_literals;

// The place of a failure differs from build to build; its form does not.
std::string MaskAddress(const std::string& text) {
  static const std::regex address(" at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  return std::regex_replace(text, address, " at address XXXX:XXXX\r\n");
}

std::string Label(const std::vector<std::string>& args) {
  std::string label;
  for (const std::string& a : args) label += "[" + a + "]";
  return label;
}

// 3,000 records of 80 bytes: three progress lines' worth without /QUIET.
const std::string kRecords(240'000, 'x');
const std::string kOldOutput = "older contents\r\n";
// Two RDW records, "abcd" and a descriptor of length 2 at byte 8.
const std::string kBadRdw = "\x00\x08\x00\x00" "abcd" "\x00\x02\x00\x00"s;
// "abcd", 4 bytes of damage, "efgh": /SKIP goes on past it, exit code 1.
const std::string kDamagedRdw = "\x00\x08\x00\x00" "abcd" "\xFF\xFF\xFF\xFF" "\x00\x08\x00\x00" "efgh"s;

const std::string kPrompt = "Output file OUT.TXT already exists.\r\nOverwrite or Quit (O,Q)? ";
// Two blocks of 804 and 2 bytes at LRECL 80: the question whether to go on.
const std::string kAcceptQuestion =
    "Desired LRECL seems to be off given your file size.  Figure in the normal 4\r\n"
    "bytes at start of both block AND record.  Incomplete file?\r\n"
    "Possible LRECL's given your blocksize (through 800):\r\n"
    " 1  2  \r\n"
    "Accept anyway (Y,N)? ";
const std::string kFurtherEnd = "For example,  DEBLOKER VAR.DAT VAR.TXT /RDW /VB /CP=037\r\n";

struct Case {
  std::vector<std::string> args;
  std::string input;         // in.dat
  bool oldOutput = false;    // out.txt exists before the run
  std::string keys;          // standard input when the data is in in.dat
  int exitCode;
  std::string screen;        // standard output, or standard error when the lines go to "-"
  bool screenStartsOnly = false;  // the screen starts with `screen` and ends with kFurtherEnd
};

const Case kCases[] = {
    // Conversions that succeed: nothing on the screen, the output as without /QUIET.
    {{"in.dat", "out.txt", "80", "800", "/QUIET"}, kRecords, false, "", 0, ""},
    {{"/quiet", "in.dat", "out.txt", "80"}, kRecords, false, "", 0, ""},
    {{"in.dat", "out.txt", "80", "/OVERWRITE", "/QUIET"}, kRecords, true, "", 0, ""},
    {{"in.dat", "-", "80", "/QUIET"}, kRecords, false, "", 0, ""},
    {{"in.dat", "out.txt", "/RDW", "/QUIET"}, kBadRdw.substr(0, 8), false, "", 0, ""},
    // Records skipped and the probe: the exit code alone tells.
    {{"in.dat", "out.txt", "/RDW", "/SKIP", "/QUIET"}, kDamagedRdw, false, "", 1, ""},
    {{"in.dat", "/INFO", "/QUIET"}, kDamagedRdw, false, "", 0, ""},
    {{"in.dat", "/INFO", "/QUIET"}, kRecords.substr(0, 7), false, "", 255, ""},
    // Refusals: their lines and the help text, without the banner or the report before them.
    {{"in.dat", "/QUIET"}, kRecords, false, "", 2, "Must pass in various parameters.\r\n" + kHelp},
    {{"in.dat", "out.txt", "80", "x", "/QUIET"}, kRecords, false, "", 2,
     "Unexpected parameter \"X\"\r\n" + kHelp},
    {{"in.dat", "out.txt", "79", "/QUIET"}, kRecords.substr(0, 8000), false, "", 2,
     "Desired LRECL must divided evenly into original file size.\r\n"
     "Yours does not do this meaning either you got the LRECL wrong\r\n"
     "or the file has variable-length records or something weird w/file.\r\n"
     "Possible LRECL's (through 500):\r\n"
     " 1  2  4  5  8  10  16  20  25  32  40  50  64  80  100  125  160  200  250 \r\n"
     " 320  400  500  \r\n" + kHelp},
    {{"in.dat", "out.txt", "/RDW", "/QUIET"}, "\x00\x03\x00\x00zzzz"s, false, "", 2,
     "Bad RDW at byte 0 (00 03 00 00): length 3 is below 4\r\n", true},
    {{"in.dat", "out.txt", "80", "/SKIP", "/QUIET"}, kRecords, false, "", 2,
     "/SKIP goes on past bad descriptors: give it with /RDW or /VBS.\r\n" + kHelp, true},
    // The help asked for is shown.
    {{"/?", "/QUIET"}, "", false, "", 0, kHelp},
    // Questions: asked as without /QUIET; after the answer the run is quiet again.
    {{"in.dat", "out.txt", "80", "/QUIET"}, kRecords, true, "", 2, kPrompt},
    {{"in.dat", "out.txt", "80", "/QUIET"}, kRecords, true, "q", 0, kPrompt + "Q\r\n"},
    {{"in.dat", "out.txt", "80", "/QUIET"}, kRecords, true, "o", 0, kPrompt},
    {{"in.dat", "out.txt", "80", "804", "/VB", "/QUIET"}, kRecords.substr(0, 806), false, "y", 0,
     kAcceptQuestion + "Y\r\n"},
    {{"in.dat", "out.txt", "80", "804", "/VB", "/QUIET"}, kRecords.substr(0, 806), false, "n", 0,
     kAcceptQuestion + "N\r\n" + kHelp},
    // Fatal reports: the line, after the name that could not be opened.
    {{"missing.dat", "out.txt", "80", "/QUIET"}, kRecords, false, "", 255,
     "Reading from:          MISSING.DAT\r\n\r\n"
     "File not found in module DEBLOKER at address XXXX:XXXX\r\n"},
    {{"in.dat", "out.txt", "/RDW", "/QUIET"}, kBadRdw, false, "", 255,
     "\r\nBad RDW at byte 8 (00 02 00 00): length 2 is below 4 in module DEBLOKER at address "
     "XXXX:XXXX\r\n"},
};

// The same command line without /QUIET (in any case).
std::vector<std::string> Unquiet(const std::vector<std::string>& args) {
  std::vector<std::string> without;
  for (const std::string& a : args) {
    if (a != "/QUIET" && a != "/quiet") without.push_back(a);
  }
  return without;
}

struct Outcome {
  Captured run;
  std::map<std::string, std::string> files;
};

Outcome RunCase(const Case& c, const std::vector<std::string>& args) {
  TempDir dir;
  dir.Write("in.dat", c.input);
  if (c.oldOutput) dir.Write("out.txt", kOldOutput);
  Outcome outcome;
  outcome.run = RunCaptured(args, dir.path(), c.keys);
  for (const char* name : {"out.txt", "out.csv"}) {
    if (dir.Exists(name)) outcome.files[name] = dir.Read(name);
  }
  return outcome;
}

TEST(QuietProgram, ShowsOnlyRefusalsQuestionsAndFatalReports) {
  for (const Case& c : kCases) {
    const Outcome quiet = RunCase(c, c.args);
    const bool linesToStandardOutput = c.args.size() > 1 && c.args[1] == "-";
    const std::string screen = MaskAddress(linesToStandardOutput ? quiet.run.err : quiet.run.out);
    EXPECT_EQ(quiet.run.exitCode, c.exitCode) << Label(c.args);
    if (c.screenStartsOnly) {
      EXPECT_TRUE(screen.starts_with(c.screen) && screen.ends_with(kFurtherEnd))
          << Label(c.args) << "\n" << screen;
    } else {
      EXPECT_EQ(screen, c.screen) << Label(c.args);
    }
    // The run did the same without /QUIET: the same exit code, the same files, the same lines
    // on standard output when they go there.
    const Outcome loud = RunCase(c, Unquiet(c.args));
    EXPECT_EQ(quiet.run.exitCode, loud.run.exitCode) << Label(c.args);
    EXPECT_EQ(quiet.files, loud.files) << Label(c.args);
    if (linesToStandardOutput) {
      EXPECT_EQ(quiet.run.out, loud.run.out) << Label(c.args);
      EXPECT_EQ(quiet.run.out.size(), 3000u * 82) << Label(c.args);
    }
    // What is shown is the end of what would be shown without /QUIET: the same lines.
    const std::string loudScreen = MaskAddress(linesToStandardOutput ? loud.run.err : loud.run.out);
    if (!c.screen.empty() && c.screen.front() != '\r' && !c.args.front().starts_with("missing")) {
      EXPECT_NE(loudScreen.find(c.screen), std::string::npos) << Label(c.args) << "\n" << loudScreen;
    }
  }
}

// Without /QUIET the screen keeps its banner, report, progress and bell: the switch is no part
// of any other command line.
TEST(QuietProgram, WithoutItTheRunShowsItsReportAndRingsTheBell) {
  TempDir dir;
  dir.Write("in.dat", kRecords);
  const Captured run = RunCaptured({"in.dat", "out.txt", "80"}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.out.starts_with(kBanner)) << run.out;
  EXPECT_TRUE(run.out.ends_with("\a")) << run.out;
}

}  // namespace
}  // namespace debloker::testing
