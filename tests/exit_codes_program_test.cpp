// The built program's exit codes and what it prints with them, over every number form the
// command line describes, every refusal of the settings phase and both questions: 0 for a normal
// end, the help asked for and an answer Q or N; 2 for a refusal and a question that the keys ran
// out before; 255 for a fatal error, a number that overflows or has a mark it does not fit
// included. Each number runs through the whole program, the look at the file names that chooses
// the screen before the run included. Arguments with blanks, a number that names a file and -V
// are here too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/version.h"
#include "settings/help_text_test.h"
#include "tests/program_runner.h"

namespace debloker::testing {
namespace {

std::string Label(const std::vector<std::string>& args) {
  std::string label;
  for (const std::string& a : args) label += "[" + a + "]";
  return label;
}

// The place of a failure differs from build to build; its form does not.
std::string MaskAddress(const std::string& text) {
  static const std::regex address(" at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  return std::regex_replace(text, address, " at address XXXX:XXXX\r\n");
}

std::string FatalReport(const std::string& message) {
  return "\r\n" + message + " in module DEBLOKER at address XXXX:XXXX\r\n";
}

// Every regular file of the directory with its bytes.
std::map<std::string, std::string> FilesIn(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string name = std::filesystem::relative(entry.path(), dir.path()).string();
    files[name] = dir.Read(name);
  }
  return files;
}

const std::string kInput800(800, 'x');
const std::string kOldOutput = "older contents\r\n";

const std::string kReport800 =
    "Reading from:          IN.DAT\r\n"
    "  File size:                   800\r\n"
    "Creating LRECL:                 80     VB? N  VL? N\r\n";
const std::string kReport800Vb =
    "Reading from:          IN.DAT\r\n"
    "  File size:                   800\r\n"
    "Creating LRECL:                 80     VB? Y  VL? N\r\n";

// Each number form the command line describes, as the record length or the block size of an
// empty input, which passes every test: the report shows the value each was read as.
TEST(ExitCodesProgram, EveryDescribedNumberFormIsReadAsItsValue) {
  struct Case {
    std::vector<std::string> numbers;
    std::string lrecl;    // the 4 positions of the LRECL line's field
    std::string blksize;  // the 5 positions of the BLKSIZE line's first field
    std::string perBlock;
  };
  const Case cases[] = {
      {{"80"}, "  80", "   80", "   1"},
      {{"12AB"}, "  12", "   12", "   1"},
      {{"12.DAT"}, "  12", "   12", "   1"},
      {{"1,000"}, "   1", "    1", "   1"},
      {{"8E1"}, "  80", "   80", "   1"},
      {{"8.0E+1"}, "  80", "   80", "   1"},
      {{"800D-1"}, "  80", "   80", "   1"},
      {{"1D2"}, " 100", "  100", "   1"},
      // An exponent letter without digits is an exponent of 0.
      {{"80E"}, "  80", "   80", "   1"},
      {{"+80"}, "  80", "   80", "   1"},
      {{"&H50"}, "  80", "   80", "   1"},
      {{"&h50"}, "  80", "   80", "   1"},
      {{"&O120"}, "  80", "   80", "   1"},
      {{"&120"}, "  80", "   80", "   1"},
      {{"80%"}, "  80", "   80", "   1"},
      {{"80&"}, "  80", "   80", "   1"},
      {{"80!"}, "  80", "   80", "   1"},
      {{"80#"}, "  80", "   80", "   1"},
      {{"80@"}, "  80", "   80", "   1"},
      {{"80.5!"}, "  80", "   80", "   1"},
      // Halves go to the even neighbour.
      {{"110.5"}, " 110", "  110", "   1"},
      {{"111.5"}, " 112", "  112", "   1"},
      {{"32767"}, "%32767", "32767", "   1"},
      {{"32767%"}, "%32767", "32767", "   1"},
      // A tab is no separator: 80, a tab and 0 read as 800.
      {{"80\t0"}, " 800", "  800", "   1"},
      // A number that rounds to 0 leaves the record length to the next.
      {{"0.4", "80"}, "  80", "   80", "   1"},
      {{"0.5", "80"}, "  80", "   80", "   1"},
      {{"80", "&H320"}, "  80", "  800", "  10"},
      {{"80", "1600&"}, "  80", " 1600", "  20"},
      {{"80", "8E2"}, "  80", "  800", "  10"},
      {{"80", "-800"}, "  80", " -800", " -10"},
      {{"80", "800", "1600"}, "  80", " 1600", "  20"},
      // The largest block size; its quotient wraps to 16 bits, and the field shows it rounded.
      {{"1", "2147483647&"}, "   1", "% 2147E+06", "  -1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"in.dat", "out.txt"};
    args.insert(args.end(), c.numbers.begin(), c.numbers.end());
    TempDir dir;
    dir.Write("in.dat", "");
    const Captured run = RunCaptured(args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << Label(args) << "\n" << run.out;
    const std::string report = kBanner +
                               "Reading from:          IN.DAT\r\n"
                               "  File size:                     0\r\n"
                               "Creating LRECL:               " +
                               c.lrecl + "     VB? N  VL? N\r\nBLKSIZE " + c.blksize +
                               "   Records per block " + c.perBlock +
                               "   Full blocks       0\r\n"
                               "Expected record count:           0\r\n"
                               "Creating:              OUT.TXT\r\n";
    EXPECT_EQ(run.out.substr(0, report.size()), report) << Label(args);
    EXPECT_EQ(dir.Read("out.txt"), "") << Label(args);
  }
}

// A number that overflows or has a mark it does not fit ends the run with the fatal-error
// report, in whichever of the six places it stands, and creates or touches nothing.
TEST(ExitCodesProgram, ANumberThatCannotBeReadIsAFatalErrorInAnyPlace) {
  const struct {
    std::string word;
    std::string message;
  } cases[] = {
      {"1D400", "Overflow"},
      {"1E400", "Overflow"},
      {"1D309", "Overflow"},
      {"1E309", "Overflow"},
      {"&HFFFFFFFFF", "Overflow"},
      {"&H100000000", "Overflow"},
      {"&O77777777777", "Overflow"},
      {"&777777777777", "Overflow"},
      // Too large for both fields, though not for a double.
      {"1234567890123456789012", "Overflow"},
      {"3000000000", "Overflow"},
      {"1.5%", "Type mismatch"},
      {"80.5%", "Type mismatch"},
      {"99999%", "Type mismatch"},
      {"-32769%", "Type mismatch"},
      {"80E%", "Type mismatch"},
      {"2147483648&", "Type mismatch"},
      {"800.0&", "Type mismatch"},
      {"9223372036854775808@", "Type mismatch"},
      {"1.5@", "Type mismatch"},
  };
  const std::vector<std::string> others = {"in.dat", "out.txt", "80", "/OVERWRITE", "VL"};
  for (const auto& c : cases) {
    for (std::size_t place = 0; place <= others.size(); ++place) {
      std::vector<std::string> args = others;
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(place), c.word);
      for (const bool withOldOutput : {false, true}) {
        TempDir dir;
        dir.Write("in.dat", kInput800);
        if (withOldOutput) dir.Write("out.txt", kOldOutput);
        const std::map<std::string, std::string> before = FilesIn(dir);
        const Captured run = RunCaptured(args, dir.path());
        EXPECT_EQ(run.exitCode, 255) << Label(args);
        EXPECT_EQ(MaskAddress(run.out), kBanner + FatalReport(c.message)) << Label(args);
        EXPECT_EQ(run.err, "") << Label(args);
        EXPECT_EQ(FilesIn(dir), before) << Label(args);
      }
    }
  }
  // With the lines going to standard output, the screen and so the report go to standard error.
  TempDir dir;
  dir.Write("in.dat", kInput800);
  const Captured piped = RunCaptured({"in.dat", "-", "80", "1E400"}, dir.path());
  EXPECT_EQ(piped.exitCode, 255);
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(MaskAddress(piped.err), kBanner + FatalReport("Overflow"));
}

// Numbers in range that overflow the record length alone, the first number's field.
TEST(ExitCodesProgram, ARecordLengthPast32767IsAnOverflow) {
  for (const std::string word : {"32768", "99999", "32767.5", "&H10000", "2147483647&"}) {
    TempDir dir;
    dir.Write("in.dat", kInput800);
    const Captured run = RunCaptured({"in.dat", "out.txt", word}, dir.path());
    EXPECT_EQ(run.exitCode, 255) << word;
    EXPECT_EQ(MaskAddress(run.out), kBanner + FatalReport("Overflow")) << word;
    EXPECT_FALSE(dir.Exists("out.txt")) << word;
  }
}

// Every refusal of the settings phase: its lines, the help text (with the page of the further
// switches when one was given), exit code 2, and no output created or touched.
TEST(ExitCodesProgram, EveryRefusalEndsWithExitCodeTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string before;  // what stands between the banner and the help text
    bool further;        // the further page follows the help text
  };
  const Case cases[] = {
      {{}, "Must pass in various parameters.\r\n", false},
      {{"", " "}, "Must pass in various parameters.\r\n", false},
      {{"in.dat"}, "Must pass in various parameters.\r\n", false},
      {{"in.dat", "80"}, "Must pass in various parameters.\r\n", false},
      {{"in.dat", "IN.DAT", "80"}, "Input and output files must be different.\r\n", false},
      {{"in.dat", "out.txt"}, "Record length must be specified.\r\n", false},
      {{"in.dat", "out.txt", "-80"}, "Record length must be specified.\r\n", false},
      {{"in.dat", "out.txt", "&HFFFF"}, "Record length must be specified.\r\n", false},
      {{"in.dat", "out.txt", "&H8000", "800"}, "Record length must be specified.\r\n", false},
      {{"in.dat", "out.txt", "third", "80"}, "Unexpected parameter \"THIRD\"\r\n", false},
      {{"in.dat", "out.txt", "80", "e5"}, "Unexpected parameter \"E5\"\r\n", false},
      {{"in.dat", "out.txt", "80", "/OVERWRIT"}, "Unexpected parameter \"/OVERWRIT\"\r\n", false},
      {{"in.dat", "out.txt", "80", "/THREADS=0"}, "Unexpected parameter \"/THREADS=0\"\r\n", false},
      {{"in.dat", "out.txt", "80", "/vb"}, kReport800Vb + "BLKSIZE required for VB data sets\r\n",
       false},
      {{"in.dat", "out.txt", "80", "830", "/VB"},
       kReport800Vb + "For VB data set, BLKSIZE must be even multiple of LRECL plus 4.\r\n", false},
      {{"in.dat", "out.txt", "80", "810"},
       kReport800 + "For non-VB data set, BLKSIZE must be even multiple of LRECL.\r\n", false},
      {{"in.dat", "out.txt", "30", "/OVERWRITE"},
       "Reading from:          IN.DAT\r\n"
       "  File size:                   800\r\n"
       "Creating LRECL:                 30     VB? N  VL? N\r\n"
       "BLKSIZE    30   Records per block    1   Full blocks      26\r\n"
       "Desired LRECL must divided evenly into original file size.\r\n"
       "Yours does not do this meaning either you got the LRECL wrong\r\n"
       "or the file has variable-length records or something weird w/file.\r\n"
       "Possible LRECL's (through 500):\r\n"
       " 1  2  4  5  8  10  16  20  25  32  40  50  80  100  160  200  400  \r\n",
       false},
      {{"in.dat", "out.txt", "--rdw"}, "Switches start with /, not -: for --rdw write /RDW.\r\n",
       true},
      {{"in.dat", "out.txt", "80", "/CP=XYZ"}, "Code page XYZ is not known.\r\n", true},
      {{"in.dat", "out.txt", "80", "/CP="}, "A code page needs a name: /CP=037, say.\r\n", true},
      {{"in.dat", "out.txt", "/COPYBOOK=missing.cpy"},
       "Copybook missing.cpy cannot be read: No such file or directory.\r\n", true},
      {{"in.dat", "out.txt", "/RDW=BE2", "/VB"},
       "/RDW=BE2 is for records alone: give it without /VB or /VBS.\r\n", true},
      {{"in.dat", "out.txt", "80", "/SKIP"},
       "/SKIP goes on past bad descriptors: give it with /RDW or /VBS.\r\n", true},
      {{"in.dat", "out.txt", "/RDW", "/PARTIAL"},
       "/PARTIAL is for records at fixed offsets: give it without /RDW or /VBS.\r\n", true},
  };
  for (const Case& c : cases) {
    for (const bool withOldOutput : {false, true}) {
      TempDir dir;
      dir.Write("in.dat", kInput800);
      if (withOldOutput) dir.Write("out.txt", kOldOutput);
      const std::map<std::string, std::string> before = FilesIn(dir);
      const Captured run = RunCaptured(c.args, dir.path());
      EXPECT_EQ(run.exitCode, 2) << Label(c.args);
      const std::string expected = kBanner + c.before + kHelp;
      EXPECT_EQ(run.out.substr(0, expected.size()), expected) << Label(c.args);
      const std::string rest =
          run.out.size() > expected.size() ? run.out.substr(expected.size()) : "";
      if (c.further) {
        EXPECT_TRUE(rest.starts_with("Further switches")) << Label(c.args) << "\n" << rest;
      } else {
        EXPECT_EQ(rest, "") << Label(c.args);
      }
      EXPECT_EQ(FilesIn(dir), before) << Label(c.args);
    }
  }
}

// The words of a file converted in parts: each refusal once, with its line, exit code 2 and no
// file made; /SPLITS= shows its screen on standard error, its ranges alone on standard output.
TEST(ExitCodesProgram, TheWordsOfAFileInPartsRefuseWhatTheyCannotDo) {
  const std::string cpy = "/COPYBOOK=rec.cpy";
  const struct {
    std::vector<std::string> args;
    std::string line;  // the refusal's line, or the last line of a run that is no refusal
    int exitCode;
    std::string out;   // standard output when the screen goes to standard error
  } cases[] = {
      {{"in.dat", "/SPLITS=0", "80"},
       "/SPLITS=0 needs a count of ranges, 1 to 10,000: /SPLITS=16, say.", 2, ""},
      {{"in.dat", "/SPLITS=10001", "80"},
       "/SPLITS=10001 needs a count of ranges, 1 to 10,000: /SPLITS=16, say.", 2, ""},
      {{"in.dat", "out.txt", "80", "/RANGE=5"},
       "/RANGE=5 needs a start and a length in bytes: /RANGE=0,27920.", 2, ""},
      {{"in.dat", "out.txt", "80", "/RANGE=0,0"},
       "/RANGE=0,0 needs a start and a length in bytes: /RANGE=0,27920.", 2, ""},
      {{"in.dat", "/SPLITS=4", "80", "/RANGE=0,80"},
       "/SPLITS= lists the ranges, converting nothing: give it without /RANGE=.", 2, ""},
      {{"in.dat", "/SPLITS=4", "/INFO"},
       "/SPLITS= lists the ranges, converting nothing: give it without /INFO.", 2, ""},
      {{"in.dat", "/INFO", "/RANGE=0,80"},
       "/RANGE= converts part of a file: give it without /INFO.", 2, ""},
      {{"in.dat", "out.txt", cpy, "/HEADER", "/NOHEADER"},
       "/HEADER and /NOHEADER: give one of them.", 2, ""},
      {{"in.dat", "out.txt", "80", "/HEADER"},
       "/HEADER is for the CSV header row: give it with /COPYBOOK=.", 2, ""},
      {{"in.dat", "out.txt", "80", "/NOHEADER"},
       "/NOHEADER is for the CSV header row: give it with /COPYBOOK=.", 2, ""},
      {{"in.dat", "out.txt", "80", "/SPLITS=4"},
       "/SPLITS= lists the ranges on standard output: give no output file.", 2, ""},
      {{"-", "/SPLITS=4", "80"},
       "/SPLITS= needs a regular file, read where it lies: not a stream.", 2, ""},
      {{"-", "out.txt", "80", "/RANGE=0,80"},
       "/RANGE= needs a regular file, read where it lies: not a stream.", 2, ""},
      {{"in.dat", "out.txt", "80", "/RANGE=800,80"},
       "/RANGE= starts at byte 800, past the file's end (800 bytes).", 2, ""},
      {{"in.dat", "out.txt", "80", "160", "/RANGE=200,80"},
       "/RANGE= starts at byte 200, inside a block: blocks start at 160 and 320.", 2, ""},
      {{"in.dat", "/SPLITS=3", "80", "160"}, "Ranges listed:                   3", 0,
       "0 320\n320 320\n640 160\n"},
      {{"in.dat", "/SPLITS=2"}, "Layout found:          none; /INFO tells what the file is", 255,
       ""},
      {{"in.dat", "-", "80", "160", "/RANGE=320,100"}, "Records processed:               2", 0,
       std::string(80, 'x') + "\r\n" + std::string(80, 'x') + "\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in.dat", kInput800);
    dir.Write("rec.cpy", "       01 REC.\n          05 F PIC X(80).\n");
    const std::map<std::string, std::string> before = FilesIn(dir);
    const Captured run = RunCaptured(c.args, dir.path(), kInput800);
    EXPECT_EQ(run.exitCode, c.exitCode) << Label(c.args);
    const bool toError =
        c.args[1] == "-" || std::any_of(c.args.begin(), c.args.end(), [](const std::string& a) {
          return a.starts_with("/SPLITS=");
        });
    const std::string& screen = toError ? run.err : run.out;
    EXPECT_NE(screen.find(c.line + "\r\n"), std::string::npos) << Label(c.args) << "\n" << screen;
    if (toError) {
      EXPECT_EQ(run.out, c.out) << Label(c.args);
    }
    EXPECT_EQ(FilesIn(dir), before) << Label(c.args);
  }
}

// The help asked for is no refusal: exit code 0, anywhere among the six words; the GNU-style
// words add the further page, which ends with the table of exit codes.
TEST(ExitCodesProgram, TheHelpAskedForEndsWithExitCodeZero) {
  const std::string exitCodes =
      "Exit codes:    0 done, help, Q or N; 1 /SKIP skipped or records unmatched;\r\n"
      "               2 refused or no answer; 141 the reader of standard output went\r\n"
      "               away; 255 fatal error\r\n"
      "For example,  DEBLOKER VAR.DAT VAR.TXT /RDW /VB /CP=037\r\n";
  const struct {
    std::vector<std::string> args;
    bool further;
  } cases[] = {
      {{"/?"}, false},
      {{"/HELP"}, false},
      {{"HELP"}, false},
      {{"help"}, false},
      {{"in.dat", "out.txt", "80", "/?"}, false},
      {{"in.dat", "/help", "99999"}, false},
      {{"-h"}, true},
      {{"-H"}, true},
      {{"--help"}, true},
      {{"in.dat", "out.txt", "80", "--help"}, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in.dat", kInput800);
    const Captured run = RunCaptured(c.args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << Label(c.args);
    EXPECT_EQ(run.out.substr(0, kBanner.size() + kHelp.size()), kBanner + kHelp) << Label(c.args);
    if (c.further) {
      EXPECT_TRUE(run.out.ends_with(exitCodes)) << Label(c.args) << "\n" << run.out;
    } else {
      EXPECT_EQ(run.out.size(), kBanner.size() + kHelp.size()) << Label(c.args);
    }
    EXPECT_FALSE(dir.Exists("out.txt")) << Label(c.args);
  }
}

TEST(ExitCodesProgram, DashCapitalVIsTheVersion) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-V"}, {"--version"}, {"in.dat", "out.txt", "80", "-V"}}) {
    TempDir dir;
    const Captured run = RunCaptured(args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << Label(args);
    EXPECT_EQ(run.out, "debloker " + std::string(kVersion) + "\n") << Label(args);
  }
}

// A question whose keys run out before an answer ends with exit code 2 and leaves the output as
// it was; a Q or an N typed ends with 0, the user's choice.
TEST(ExitCodesProgram, AQuestionLeftUnansweredEndsWithExitCodeTwo) {
  const std::string prompt = "Output file OUT.TXT already exists.\r\nOverwrite or Quit (O,Q)? ";
  const struct {
    std::string keys;
    int exitCode;
    std::string after;  // what follows the prompt
  } overwrite[] = {
      {"", 2, ""},
      {"xy", 2, "X\r\n" + prompt + "Y\r\n" + prompt},
      {"q", 0, "Q\r\n"},
      {"N", 0, "N\r\n"},
      {"\x1b", 0, "Q\r\n"},
  };
  for (const auto& c : overwrite) {
    TempDir dir;
    dir.Write("in.dat", kInput800);
    dir.Write("out.txt", kOldOutput);
    const Captured run = RunCaptured({"in.dat", "out.txt", "80"}, dir.path(), c.keys);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.keys;
    EXPECT_TRUE(run.out.ends_with("Creating:              OUT.TXT\r\n" + prompt + c.after))
        << c.keys << "\n" << run.out;
    EXPECT_EQ(dir.Read("out.txt"), kOldOutput) << c.keys;
  }

  // The data on standard input and no terminal to take keys from: no answer can come.
  TempDir fed;
  fed.Write("out.txt", kOldOutput);
  const Captured noTerminal = RunCaptured({"-", "out.txt", "80"}, fed.path(), kInput800);
  EXPECT_EQ(noTerminal.exitCode, 2);
  EXPECT_TRUE(noTerminal.out.ends_with(prompt)) << noTerminal.out;
  EXPECT_EQ(fed.Read("out.txt"), kOldOutput);

  // Two blocks of 804 and 2 bytes: a residual of -2, and the question whether to go on.
  const std::string accept = "Accept anyway (Y,N)? ";
  const struct {
    std::string keys;
    int exitCode;
    std::string after;
  } vb[] = {
      {"", 2, ""},
      {"xq", 2, ""},
      {"n", 0, "N\r\n" + kHelp},
  };
  for (const auto& c : vb) {
    TempDir dir;
    dir.Write("in.dat", std::string(1610, 'x'));
    const Captured run = RunCaptured({"in.dat", "out.txt", "80", "804", "/VB"}, dir.path(), c.keys);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.keys;
    EXPECT_TRUE(run.out.ends_with(" 1  2  \r\n" + accept + c.after)) << c.keys << "\n" << run.out;
    EXPECT_FALSE(dir.Exists("out.txt")) << c.keys;
  }
}

// One argument with blanks in it is one word, a name, wherever it stands and whatever it begins
// with; arguments without blanks are cut as they always were.
TEST(ExitCodesProgram, AnArgumentWithBlanksIsOneName) {
  TempDir dir;
  dir.Write("my in.dat", FixedRecords(10, 80));
  const Captured run = RunCaptured({"80", "my in.dat", "2024 out.txt"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const std::string report = kBanner +
                             "Reading from:          MY IN.DAT\r\n"
                             "  File size:                   800\r\n"
                             "Creating LRECL:                 80     VB? N  VL? N\r\n"
                             "BLKSIZE    80   Records per block    1   Full blocks      10\r\n"
                             "Expected record count:          10\r\n"
                             "Creating:              2024 OUT.TXT\r\n"
                             "hh:mm:ss: Begin\r\n";
  EXPECT_EQ(MaskTimes(run.out).substr(0, report.size()), report);
  EXPECT_EQ(dir.Read("2024 out.txt"), RecordLines(1, 10));

  const Captured third = RunCaptured({"my in.dat", "out.txt", "80 800"}, dir.path());
  EXPECT_EQ(third.exitCode, 2);
  EXPECT_EQ(third.out, kBanner + "Unexpected parameter \"80 800\"\r\n" + kHelp);
  EXPECT_FALSE(dir.Exists("out.txt"));
}

// A word taken as a number that names a file as well: a line says so and how to name the file.
TEST(ExitCodesProgram, ANumberThatNamesAFileSaysHowToNameIt) {
  TempDir dir;
  dir.Write("20240115.dat", FixedRecords(10, 80));
  const Captured number = RunCaptured({"20240115.dat", "out.txt", "80"}, dir.path());
  EXPECT_EQ(number.exitCode, 255);
  EXPECT_EQ(MaskAddress(number.out),
            kBanner +
                "Taken as a number:     20240115.DAT; the file of that name is ./20240115.DAT\r\n" +
                FatalReport("Overflow"));
  EXPECT_FALSE(dir.Exists("out.txt"));

  const Captured named = RunCaptured({"./20240115.dat", "out.txt", "80"}, dir.path());
  EXPECT_EQ(named.exitCode, 0);
  EXPECT_TRUE(named.out.starts_with(kBanner + "Reading from:          ./20240115.DAT\r\n"))
      << named.out;
  EXPECT_EQ(dir.Read("out.txt"), RecordLines(1, 10));

  // Without such a file the same words give what they always gave.
  TempDir empty;
  const Captured plain = RunCaptured({"20240115.dat", "out.txt", "80"}, empty.path());
  EXPECT_EQ(plain.exitCode, 255);
  EXPECT_EQ(MaskAddress(plain.out), kBanner + FatalReport("Overflow"));
}

}  // namespace
}  // namespace debloker::testing
