// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "files/file_services.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/file_table.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/temp_directory_test.h"
#include "platform/terminal.h"
#include "settings/help_text_test.h"
#include "settings/read_settings.h"
#include "settings/run_settings.h"

namespace debloker {
namespace {

using testing::FileContents;
using testing::WriteFile;

namespace fs = std::filesystem;

// The report lines for an input IN.DAT of 800 bytes and an LRECL of 80.
const std::string kReport800 =
    "Reading from:          IN.DAT\r\n"
    "  File size:                   800\r\n"
    "Creating LRECL:                 80     VB? N  VL? N\r\n";
// The VB and VL switches are already in this report, while the BLKSIZE line is absent: the cases
// that use it with a refusal fail the block size test, which comes between the two.
const std::string kReport800Vb =
    "Reading from:          IN.DAT\r\n"
    "  File size:                   800\r\n"
    "Creating LRECL:                 80     VB? Y  VL? N\r\n";

// The heading for a size that the record length does not divide. The list of divisors follows it
// directly, so a test appends its own rows to this text and then the help text.
const std::string kFixedLengthLines =
    "Desired LRECL must divided evenly into original file size.\r\n"
    "Yours does not do this meaning either you got the LRECL wrong\r\n"
    "or the file has variable-length records or something weird w/file.\r\n"
    "Possible LRECL's (through 500):\r\n";

// The heading for a last VB block whose bytes do not make whole records. What is listed then are
// divisors of the residual, not of the file size, and the bound is 800 where the fixed-length list
// has 500.
const std::string kVbLines =
    "Desired LRECL seems to be off given your file size.  Figure in the normal 4\r\n"
    "bytes at start of both block AND record.  Incomplete file?\r\n"
    "Possible LRECL's given your blocksize (through 800):\r\n";

// 800 is 10 records of 80, so this input passes with LRECL 80. With LRECL 30 it gives 26 records
// and 20 bytes over, which is refused.
const std::string kInput800(800, 'x');
// It must not be empty: an output that was opened and cut to nothing would otherwise look the same
// as one left alone.
const std::string kOldOutput = "older contents\r\n";

// Flattens the ways out of ReadSettings into one value: a plain return, a RunEnd or a FatalError.
// A test can then compare the way, the number and the printed text without catching anything
// itself.
struct Outcome {
  enum How { kReturned, kEnded, kFatal };
  How how = kReturned;
  int code = 0;  // the exit code after kEnded, the error number after kFatal
  std::string output;
  // ReadSettings gets this member by reference, so it also holds whatever was stored before an
  // exception. The tests read it only after a run that returned.
  RunSettings settings;
};

// Each test runs in a fresh directory of its own, with relative names, as a user would.
class ReadSettingsTest : public ::testing::Test {
 protected:
  // Lists the top level only, directories included, with the spelling on disk. The set is complete
  // before it is returned, so a caller can delete entries while looping over the result.
  std::set<std::string> Names() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Every regular file below the directory, by its path relative to it, with its bytes.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
      // Directories are passed over because they have no bytes to read. An empty directory
      // therefore leaves no trace in the result, and a file in a subdirectory appears under a name
      // such as data/in.dat.
      if (!entry.is_regular_file()) continue;
      const std::string name = fs::relative(entry.path(), ".").string();
      files[name] = FileContents(name);
    }
    return files;
  }

  // A phase that ends before the output guard must neither create an output nor touch an older
  // one, even when /OVERWRITE is given: `check` runs once with in.dat alone and once with an older
  // out.txt beside it, and the directory must hold what it held before.
  template <typename Check>
  void WithAndWithoutAnOlderOutput(const std::string& label, Check check,
                                   std::size_t inputSize = kInput800.size()) {
    // The pass without an older output shows that none is created, the pass with one that it is
    // not changed. `check` runs twice, so it must start its run afresh each time and not use up
    // anything it captured.
    for (const bool withOldOutput : {false, true}) {
      // The directory is shared by the cases of one test, so an output from the case before could
      // still be here. Removing a name that does not exist is no error.
      fs::remove("out.txt");
      // This map is both the recipe for the directory and the expected result, so the two cannot
      // drift apart.
      std::map<std::string, std::string> before = {{"in.dat", std::string(inputSize, 'x')}};
      if (withOldOutput) before["out.txt"] = kOldOutput;
      for (const auto& [name, bytes] : before) WriteFile(name, bytes);
      check();
      // Names and bytes of the whole tree are compared, so a stray temporary file or a changed
      // input fails the check just as a changed output does.
      EXPECT_EQ(Files(), before) << label << (withOldOutput ? " with an older out.txt" : "");
    }
  }

  // For a line given as plain text, where blanks separate the words. Arguments that have blanks
  // inside them need JoinArguments and RunLine instead.
  Outcome Run(std::string_view tail, std::vector<std::string> keys = {}) {
    return RunLine(CommandLine(tail), std::move(keys));
  }

  // Builds the console, the keyboard and the file objects anew for each run, so no pending output,
  // unread key or open file carries over between cases. With no keys given, a question finds no
  // answer and the run ends with code 2.
  Outcome RunLine(const CommandLine& line, std::vector<std::string> keys = {}) {
    // These objects are declared before the console that is built from them, so they are destroyed
    // after it.
    Screen screen;
    NullDisplay display;
    ScriptedKeyboard keyboard(std::move(keys));
    StringSink sink;
    Console console(screen, display, keyboard, &sink, true);
    FileTable files(HostFileSystem());
    FileServices services(HostFileSystem());
    Outcome outcome;
    try {
      ReadSettings(outcome.settings, console, files, services, line);
      // A plain return promises both files open: the input as file 1 and the output as file 2. No
      // test here uses /INFO or several layouts, where the numbers would differ.
      EXPECT_TRUE(files.IsOpen(1));
      EXPECT_TRUE(files.IsOpen(2));
      // Closed here so that the tests can read, compare and delete the files afterwards.
      files.CloseAll();
    } catch (const RunEnd& end) {
      // Help, a refusal and an answer of N all arrive this way, and only the exit code tells a
      // refusal (2) from the others (0).
      outcome.how = Outcome::kEnded;
      outcome.code = end.exitCode;
    } catch (const FatalError& error) {
      outcome.how = Outcome::kFatal;
      outcome.code = error.number;
    }
    // Stands after the try block so that it runs for all three ways out. The text printed before
    // an exception is then in the sink when its bytes are taken.
    console.Show();
    outcome.output = sink.bytes();
    return outcome;
  }

 private:
  // The test framework makes a new fixture for each test, so this gives each test its own
  // directory, entered before the test body starts. The cases in one test's table share it, which
  // is why the loops clean up between them.
  testing::TempDir directory_{testing::TempDir::kEntered};
};

// One command line that must be refused or declined. The help text ends the output of every case,
// so the test adds it and the table leaves it out.
struct FailureCase {
  std::string tail;
  std::string before;  // what is printed before the help text
  // One entry for each key pressed. Only the case that reaches the VB question needs any.
  std::vector<std::string> keys = {};
  std::size_t inputSize = 800;
  int exitCode = 2;  // a refusal; a question answered N ends with 0
};

TEST_F(ReadSettingsTest, EveryFailedTestPrintsItsMessageThenTheHelpText) {
  // The block size cases show the rule in numbers. Without /VB, 810 leaves 10 when divided by 80
  // and is refused. With /VB the remainder must be 4: 800 leaves 0 and 830 leaves 30, so both
  // fail, while 84 passes. The pair 4 4 is refused too, although 4 less 4 is zero, because 4
  // divided by 4 leaves 0. For the quoted word, the text before it takes 22 columns, so 57 letters
  // and the closing quote end exactly in column 80, and 70 letters must start a new row.
  const FailureCase cases[] = {
      {"", "Must pass in various parameters.\r\n"},
      {"   ", "Must pass in various parameters.\r\n"},
      {"in.dat", "Must pass in various parameters.\r\n"},
      {"in.dat 80", "Must pass in various parameters.\r\n"},
      {"in.dat 80 /OVERWRITE", "Must pass in various parameters.\r\n"},
      {"in.dat IN.DAT 80", "Input and output files must be different.\r\n"},
      {"in.dat out.txt", "Record length must be specified.\r\n"},
      {"in.dat out.txt -80", "Record length must be specified.\r\n"},
      {"in.dat out.txt -80 800", "Record length must be specified.\r\n"},
      {"in.dat out.txt &HFFFF", "Record length must be specified.\r\n"},
      {"in.dat out.txt &HFFFF 800", "Record length must be specified.\r\n"},
      {"in.dat out.txt 0.4", "Record length must be specified.\r\n"},
      {"in.dat out.txt third 80", "Unexpected parameter \"THIRD\"\r\n"},
      {"in.dat out.txt more.dat 80 /OVERWRITE", "Unexpected parameter \"MORE.DAT\"\r\n"},
      {"in.dat out.txt 0", "Unexpected parameter \"0\"\r\n"},
      {"in.dat out.txt 80 -0", "Unexpected parameter \"-0\"\r\n"},
      {"in.dat out.txt 80 e5", "Unexpected parameter \"E5\"\r\n"},
      // The word is an item of its own: too long for the rest of the row, it starts the next.
      {"in.dat out.txt 80 " + std::string(70, 'w'),
       "Unexpected parameter \"\r\n" + std::string(70, 'W') + "\"\r\n"},
      {"in.dat out.txt 80 " + std::string(57, 'w'),
       "Unexpected parameter \"" + std::string(57, 'W') + "\"\r\n"},
      {"in.dat out.txt 80 /vb", kReport800Vb + "BLKSIZE required for VB data sets\r\n"},
      {"in.dat out.txt 80 830 /VB",
       kReport800Vb + "For VB data set, BLKSIZE must be even multiple of LRECL plus 4.\r\n"},
      {"in.dat out.txt 80 830 /VB /OVERWRITE",
       kReport800Vb + "For VB data set, BLKSIZE must be even multiple of LRECL plus 4.\r\n"},
      // Only the first six words count: /VL in seventh place is not read.
      {"in.dat out.txt 80 800 /VB /OVERWRITE /VL",
       kReport800Vb + "For VB data set, BLKSIZE must be even multiple of LRECL plus 4.\r\n"},
      {"in.dat out.txt 80 800 /VB /VL",
       "Reading from:          IN.DAT\r\n"
       "  File size:                   800\r\n"
       "Creating LRECL:                 80     VB? Y  VL? Y\r\n"
       "For VB data set, BLKSIZE must be even multiple of LRECL plus 4.\r\n"},
      {"in.dat out.txt 80 800 /VB",
       kReport800Vb + "For VB data set, BLKSIZE must be even multiple of LRECL plus 4.\r\n"},
      {"in.dat out.txt 4 4 /VB",
       "Reading from:          IN.DAT\r\n"
       "  File size:                   800\r\n"
       "Creating LRECL:                  4     VB? Y  VL? N\r\n"
       "For VB data set, BLKSIZE must be even multiple of LRECL plus 4.\r\n"},
      {"in.dat out.txt 80 810",
       kReport800 + "For non-VB data set, BLKSIZE must be even multiple of LRECL.\r\n"},
      {"in.dat out.txt 80 1,000",
       kReport800 + "For non-VB data set, BLKSIZE must be even multiple of LRECL.\r\n"},
      {"in.dat out.txt 80 84",
       kReport800 + "For non-VB data set, BLKSIZE must be even multiple of LRECL.\r\n"},
      {"in.dat out.txt 30",
       "Reading from:          IN.DAT\r\n"
       "  File size:                   800\r\n"
       "Creating LRECL:                 30     VB? N  VL? N\r\n"
       "BLKSIZE    30   Records per block    1   Full blocks      26\r\n"
           "Desired LRECL must divided evenly into original file size.\r\n"
           "Yours does not do this meaning either you got the LRECL wrong\r\n"
           "or the file has variable-length records or something weird w/file.\r\n"
           "Possible LRECL's (through 500):\r\n"
           " 1  2  4  5  8  10  16  20  25  32  40  50  80  100  160  200  400  \r\n"},
      {"in.dat out.txt 30 /OVERWRITE",
       "Reading from:          IN.DAT\r\n"
       "  File size:                   800\r\n"
       "Creating LRECL:                 30     VB? N  VL? N\r\n"
       "BLKSIZE    30   Records per block    1   Full blocks      26\r\n" +
           kFixedLengthLines +
           " 1  2  4  5  8  10  16  20  25  32  40  50  80  100  160  200  400  \r\n"},
      // Four blocks of 164 leave 144 bytes: less the block prefix, a residual of 140.
      // One record a block under /VB: the records are fixed-length, so the size must divide.
      {"in.dat out.txt 80 84 /VB",
       "Reading from:          IN.DAT\r\n"
       "  File size:                   840\r\n"
       "Creating LRECL:                 80     VB? Y  VL? N\r\n"
       "BLKSIZE    84   Records per block    1   Full blocks      10\r\n" +
           kFixedLengthLines +
           " 1  2  3  4  5  6  7  8  10  12  14  15  20  21  24  28  30  35  40  42  56  60 \r\n"
           " 70  84  105  120  140  168  210  280  420  \r\n",
       {}, 840},
      // The list ends with its bound when the bound divides the size.
      {"in.dat out.txt 3",
       "Reading from:          IN.DAT\r\n"
       "  File size:                 1,000\r\n"
       "Creating LRECL:                  3     VB? N  VL? N\r\n"
       "BLKSIZE     3   Records per block    1   Full blocks     333\r\n" +
           kFixedLengthLines + " 1  2  4  5  8  10  20  25  40  50  100  125  200  250  500  \r\n",
       {}, 1000},
      {"in.dat out.txt 80 164 /VB /OVERWRITE",
       kReport800Vb + "BLKSIZE   164   Records per block    2   Full blocks       4\r\n" + kVbLines +
           " 1  2  4  5  7  10  14  20  28  35  70  140  \r\n"
           "Accept anyway (Y,N)? N\r\n",
       {"n"}, 800, 0},
  };
  for (const FailureCase& c : cases) {
    WithAndWithoutAnOlderOutput(
        c.tail,
        [&] {
          // Captures by reference are enough, as the helper calls this before it returns. The keys
          // are copied into each run, so the second pass has the same answers as the first.
          const Outcome outcome = Run(c.tail, c.keys);
          EXPECT_EQ(outcome.how, Outcome::kEnded) << c.tail;
          EXPECT_EQ(outcome.code, c.exitCode) << c.tail;
          // The whole output is compared, so an extra line, or a message printed after the help
          // text, fails as well.
          EXPECT_EQ(outcome.output, c.before + kHelp) << c.tail;
        },
        c.inputSize);
  }
}

TEST_F(ReadSettingsTest, AFailedTestLeavesAnExistingOutputAsItWas) {
  WriteFile("in.dat", std::string(800, 'x'));
  WriteFile("out.txt", "keep\r\n");
  // 800 bytes are 26 records of 30 and 20 bytes over. /OVERWRITE takes away the question about the
  // output, so only the order of the steps, geometry first and output second, keeps the old
  // contents.
  const Outcome outcome = Run("in.dat out.txt 30 /OVERWRITE");
  EXPECT_EQ(outcome.how, Outcome::kEnded);
  EXPECT_EQ(FileContents("out.txt"), "keep\r\n");
}

TEST_F(ReadSettingsTest, HelpWordsInAnyCaseShowOnlyTheHelpText) {
  // Two of these lines have the help word in sixth place, the last one that is read. In seventh
  // place it is ignored, as the next test shows. The slash is optional and the letter case does
  // not matter.
  const std::string tails[] = {"/?",
                               "help",
                               "/Help",
                               "HELP",
                               "/HELP",
                               "in.dat out.txt 80 /?",
                               "in.dat out.txt 80 /vb /vl /help",
                               "in.dat out.txt 80 800 /vb HeLp",
                               // The help word is taken at once: the number after it would be an
                               // overflow.
                               "  HELP 99999",
                               "/help 99999"};
  // The first loop runs in an empty directory: the lines that name in.dat still show the help text
  // and not a failure to find the file, so the help word is answered before the input is opened.
  for (const std::string& tail : tails) {
    const Outcome outcome = Run(tail);
    EXPECT_EQ(outcome.how, Outcome::kEnded) << tail;
    EXPECT_EQ(outcome.code, 0) << tail;
    EXPECT_EQ(outcome.output, kHelp) << tail;
  }
  // Checked before the second loop, which puts files of its own into the directory.
  EXPECT_TRUE(Names().empty());
  for (const std::string& tail : tails) {
    WithAndWithoutAnOlderOutput(tail, [&] { EXPECT_EQ(Run(tail).output, kHelp) << tail; });
  }
}

// A run that passes every test: the report, the settings it leaves and the output it creates
// (empty until the conversion writes to it), with nothing else in the directory.
TEST_F(ReadSettingsTest, AGoodRunReportsAndCreatesTheOutputAsTyped) {
  // A line that passes, with the size of its input. The size is given for each case because it
  // must suit the record and block length.
  struct Case {
    std::string tail;
    std::size_t inputSize;
    std::string report;
    std::int16_t recsPerBlock;
    std::int64_t fullBlocks;
    std::string vl, overwrite;
  };
  // The counts follow from the sizes. 8,000 bytes in blocks of 800 are 10 blocks of 10 records, so
  // 100 are expected. With /VB, a block of 804 is a prefix of 4 and 10 records of 80, so 8,040
  // bytes give the same 100. An empty input gives no blocks and no records and is still accepted.
  const Case cases[] = {
      {"in.dat out.txt 80 800", 8000,
       "Reading from:          IN.DAT\r\n"
       "  File size:                 8,000\r\n"
       "Creating LRECL:                 80     VB? N  VL? N\r\n"
       "BLKSIZE   800   Records per block   10   Full blocks      10\r\n"
       "Expected record count:         100\r\n"
       "Creating:              OUT.TXT\r\n",
       10, 10, "N", ""},
      // Words beyond the sixth are ignored: /VL in seventh place, and a help word there.
      {"in.dat out.txt 80 804 /VB /OVERWRITE /VL", 8040,
       "Reading from:          IN.DAT\r\n"
       "  File size:                 8,040\r\n"
       "Creating LRECL:                 80     VB? Y  VL? N\r\n"
       "BLKSIZE   804   Records per block   10   Full blocks      10\r\n"
       "Expected record count:         100\r\n"
       "Creating:              OUT.TXT\r\n",
       10, 10, "N", "Y"},
      {"in.dat out.txt 80 800 /OVERWRITE /OVERWRITE help", 800,
       "Reading from:          IN.DAT\r\n"
       "  File size:                   800\r\n"
       "Creating LRECL:                 80     VB? N  VL? N\r\n"
       "BLKSIZE   800   Records per block   10   Full blocks       1\r\n"
       "Expected record count:          10\r\n"
       "Creating:              OUT.TXT\r\n",
       10, 1, "N", "Y"},
      // The largest LRECL there is: its field shows it in the overflow form.
      {"in.dat out.txt 32767", 0,
       "Reading from:          IN.DAT\r\n"
       "  File size:                     0\r\n"
       "Creating LRECL:               %32767     VB? N  VL? N\r\n"
       "BLKSIZE 32767   Records per block    1   Full blocks       0\r\n"
       "Expected record count:           0\r\n"
       "Creating:              OUT.TXT\r\n",
       1, 0, "N", ""},
  };
  for (const Case& c : cases) {
    // An out.txt from the case before would raise the overwrite question, and with no keys to
    // answer it the run would not return.
    for (const std::string& name : Names()) fs::remove(name);
    WriteFile("in.dat", std::string(c.inputSize, 'x'));
    const Outcome outcome = Run(c.tail);
    // Stops the test on failure, since the settings checked below mean nothing after a run that
    // did not return.
    ASSERT_EQ(outcome.how, Outcome::kReturned) << c.tail;
    EXPECT_EQ(outcome.output, c.report) << c.tail;
    const RunSettings& s = outcome.settings;
    EXPECT_EQ(s.inFile, "IN.DAT") << c.tail;
    EXPECT_EQ(s.outFile, "OUT.TXT") << c.tail;
    EXPECT_EQ(s.fileSize, static_cast<std::int64_t>(c.inputSize)) << c.tail;
    EXPECT_EQ(s.recsPerBlock, c.recsPerBlock) << c.tail;
    EXPECT_EQ(s.fullBlocks, c.fullBlocks) << c.tail;
    // The two switches have different values when they are not given: VL is "N", while overwrite
    // stays empty.
    EXPECT_EQ(s.vl, c.vl) << c.tail;
    EXPECT_EQ(s.overwrite, c.overwrite) << c.tail;
    // On disk the output has the lower case that was typed, although the settings and the report
    // show it in capitals.
    EXPECT_EQ(Names(), (std::set<std::string>{"in.dat", "out.txt"})) << c.tail;
    EXPECT_EQ(FileContents("out.txt"), "") << c.tail;
  }
}

// Names are shown in capitals; an existing file is found whatever the letter case typed, and a
// new output is created with the spelling typed.
TEST_F(ReadSettingsTest, NamesAreShownInCapitalsAndReachTheFilesAsTyped) {
  struct Case {
    std::string input;  // where the input is, as spelled on disk
    std::string tail;
    std::string shownIn, shownOut;
    std::string created;  // the new output, as spelled on disk
  };
  // An existing part of a path is matched whatever its case, and only the new last part keeps the
  // typed spelling: DATA/out.txt lands in data as out.txt. A backslash separates directories just
  // as a slash does, but the report shows it as it was typed.
  const Case cases[] = {
      {"in.dat", "in.dat Out.Txt 80", "IN.DAT", "OUT.TXT", "Out.Txt"},
      {"in.dat", "IN.DAT OUT.TXT 80", "IN.DAT", "OUT.TXT", "OUT.TXT"},
      {"data/in.dat", "Data/In.Dat DATA/out.txt 80", "DATA/IN.DAT", "DATA/OUT.TXT",
       "data/out.txt"},
      {"data/in.dat", "data\\in.dat data\\Out.txt 80", "DATA\\IN.DAT", "DATA\\OUT.TXT",
       "data/Out.txt"},
  };
  for (const Case& c : cases) {
    // This goes first because fs::remove in the next loop fails on a directory that is not empty.
    fs::remove_all("data");
    for (const std::string& name : Names()) fs::remove(name);
    // Made for every case, used or not. Files() lists no directories, so an empty one does not
    // disturb the comparison.
    fs::create_directory("data");
    WriteFile(c.input, kInput800);
    const Outcome outcome = Run(c.tail);
    EXPECT_EQ(outcome.how, Outcome::kReturned) << c.tail;
    EXPECT_EQ(outcome.output, "Reading from:          " + c.shownIn +
                                  "\r\n"
                                  "  File size:                   800\r\n"
                                  "Creating LRECL:                 80     VB? N  VL? N\r\n"
                                  "BLKSIZE    80   Records per block    1   Full blocks      10\r\n"
                                  "Expected record count:          10\r\n"
                                  "Creating:              " +
                                  c.shownOut + "\r\n")
        << c.tail;
    // One comparison covers both files: the input keeps its bytes, and the output is new, empty
    // and spelled as expected, with nothing else beside them.
    const std::map<std::string, std::string> expected = {{c.input, kInput800}, {c.created, ""}};
    EXPECT_EQ(Files(), expected) << c.tail;
  }
}

// What the settings must hold after a given line. The integer widths matter, because some cases
// reach the limits of 16 bits.
struct GeometryCase {
  std::string tail;
  // Fractions are rounded, with a half going to the even neighbour: 110.5 becomes 110 and 111.5
  // becomes 112. 0.5 and 0.4 become 0, which leaves the record length unset, so the next number on
  // the line takes its place.
  std::int16_t lrecl;
  // The first number that gives a record length fills LRECL, and each later one replaces the block
  // size, so 80 800 1600 ends with 1600. With no second number it equals LRECL. A negative value
  // is kept: -800 is a multiple of 80 and passes.
  std::int32_t blksize;
  // Only 16 bits wide, so large quotients wrap around: LRECL 1 with BLKSIZE 40000 gives 40000 -
  // 65536 = -25536.
  std::int16_t recsPerBlock;
  std::string vb, vl, overwrite;
};

// An empty input passes every test, so these show how the words are read.
TEST_F(ReadSettingsTest, WordsBecomeSwitchesNumbersAndNames) {
  // A carriage return or a zero byte ends the line, so the word third after it is not seen. A tab
  // separates nothing: 80, a tab and 0 read as 800. Numbers may be written as 8E1 (80) or &H320
  // (800), and 12.DAT counts as 12 because of how it begins. VB and VL work with or without the
  // slash, in any place among the words.
  const GeometryCase cases[] = {
      {"in.dat out.txt 80", 80, 80, 1, "N", "N", ""},
      {"in.dat out.txt 80\r third", 80, 80, 1, "N", "N", ""},
      {std::string("in.dat out.txt 80\0 third", 24), 80, 80, 1, "N", "N", ""},
      {"in.dat    out.txt   0.4 80", 80, 80, 1, "N", "N", ""},
      {"0.5 in.dat 110.5 out.txt", 110, 110, 1, "N", "N", ""},
      {"in.dat out.txt 111.5", 112, 112, 1, "N", "N", ""},
      {"in.dat out.txt 8E1 &H320", 80, 800, 10, "N", "N", ""},
      {"in.dat out.txt 80 800 1600", 80, 1600, 20, "N", "N", ""},
      {"12.DAT in.dat out.txt", 12, 12, 1, "N", "N", ""},
      {"in.dat out.txt 80\t0", 800, 800, 1, "N", "N", ""},
      {"in.dat out.txt 32767", 32767, 32767, 1, "N", "N", ""},
      {"in.dat out.txt 80 -800", 80, -800, -10, "N", "N", ""},
      {"in.dat out.txt 1 40000", 1, 40000, -25536, "N", "N", ""},
      {"vb in.dat /vl out.txt 80 84", 80, 84, 1, "Y", "Y", ""},
      {"in.dat out.txt /overwrite 80 /VL VL", 80, 80, 1, "N", "Y", "Y"},
      {"in.dat out.txt 80 4 /VB", 80, 4, 0, "Y", "N", ""},
  };
  for (const GeometryCase& c : cases) {
    // No bytes means no remainder for any record length, so odd block sizes get past the size test
    // and their values can be inspected.
    WriteFile("in.dat", "");
    // The case before created this file, and leaving it would bring up the overwrite question in
    // the lines without /OVERWRITE.
    fs::remove("out.txt");
    const Outcome outcome = Run(c.tail);
    ASSERT_EQ(outcome.how, Outcome::kReturned) << c.tail << '\n' << outcome.output;
    const RunSettings& s = outcome.settings;
    EXPECT_EQ(s.lrecl, c.lrecl) << c.tail;
    EXPECT_EQ(s.blksize, c.blksize) << c.tail;
    EXPECT_EQ(s.recsPerBlock, c.recsPerBlock) << c.tail;
    EXPECT_EQ(s.vb, c.vb) << c.tail;
    EXPECT_EQ(s.vl, c.vl) << c.tail;
    EXPECT_EQ(s.overwrite, c.overwrite) << c.tail;
    // Holds for every case, as an empty input has no full block whatever the block size, a
    // negative one included.
    EXPECT_EQ(s.fullBlocks, 0) << c.tail;
    EXPECT_TRUE(fs::exists("out.txt")) << c.tail;
  }
}

// An argument with blanks in it is one word and a name, even where it begins like a number or
// a switch; its blanks reach the file system. Blanks between arguments separate as they did.
TEST_F(ReadSettingsTest, AnArgumentWithBlanksIsOneName) {
  WriteFile("my in.dat", kInput800);
  // The second argument begins with 80 but is taken whole as the output name. The record length
  // comes from the third argument, which has no blank.
  const Outcome outcome = RunLine(JoinArguments({{"my in.dat", "80 Out.txt", "80"}}));
  ASSERT_EQ(outcome.how, Outcome::kReturned) << outcome.output;
  EXPECT_EQ(outcome.output,
            "Reading from:          MY IN.DAT\r\n"
            "  File size:                   800\r\n"
            "Creating LRECL:                 80     VB? N  VL? N\r\n"
            "BLKSIZE    80   Records per block    1   Full blocks      10\r\n"
            "Expected record count:          10\r\n"
            "Creating:              80 OUT.TXT\r\n");
  EXPECT_EQ(outcome.settings.inFileTyped, "my in.dat");
  EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"my in.dat", kInput800},
                                                          {"80 Out.txt", ""}}));

  // Cleared so that the check of the names after the second run can show that the refused line
  // created nothing.
  fs::remove("80 Out.txt");
  // As a switch and a number, /VB 80 would have been accepted in some form. As one name it is the
  // third on the line, so the run is refused.
  const Outcome third = RunLine(JoinArguments({{"my in.dat", "out.txt", "/VB 80", "80"}}));
  EXPECT_EQ(third.how, Outcome::kEnded);
  EXPECT_EQ(third.code, 2);
  EXPECT_EQ(third.output, "Unexpected parameter \"/VB 80\"\r\n" + kHelp);
  EXPECT_EQ(Names(), std::set<std::string>{"my in.dat"});
}

// A word read as a number that also names a file gets a line that says so, before the number
// is stored, which may end the run. Without such a file the lines are as they always were.
TEST_F(ReadSettingsTest, ANumberThatNamesAFileSaysSo) {
  struct Case {
    std::string tail;
    // A trailing slash is the loop's signal to create a directory instead of a file.
    std::string file;  // the file beside in.dat, "2024/" a directory
    Outcome::How how;
    // Only the beginning is compared, because the rest of the output differs with how the run goes
    // on and is covered by other tests.
    std::string start;  // the start of what is printed
  };
  // The line about the number comes first in each way out. 20240115 is too large for a record
  // length and is fatal there. As a block size it fits, but leaves 35 when divided by 80 and is
  // refused. 12.dat taken as a number leaves the line with one name only. Writing ./12.dat makes
  // the word a name, which is how a user gets at such a file. A word worth zero, such as 0, is a
  // name already, so 0 0 80 gives the same name twice.
  const Case cases[] = {
      {"20240115.dat out.txt 80", "20240115.dat", Outcome::kFatal,
       "Taken as a number:     20240115.DAT; the file of that name is ./20240115.DAT\r\n"},
      // The file is found whatever the letter case typed, as an input is.
      {"in.dat out.txt 80 20240115.DAT", "20240115.dat", Outcome::kEnded,
       "Taken as a number:     20240115.DAT; the file of that name is ./20240115.DAT\r\n"},
      {"in.dat 12.dat 80", "12.dat", Outcome::kEnded,
       "Taken as a number:     12.DAT; the file of that name is ./12.DAT\r\n"
       "Must pass in various parameters.\r\n"},
      {"in.dat out.txt 80", "80", Outcome::kReturned,
       "Taken as a number:     80; the file of that name is ./80\r\n"
       "Reading from:          IN.DAT\r\n"},
      {"in.dat ./12.dat 80 /OVERWRITE", "12.dat", Outcome::kReturned,
       "Reading from:          IN.DAT\r\n"},
      // A directory is no file, and a word that is no number needs no line.
      {"in.dat 2024 80", "2024/", Outcome::kEnded, "Must pass in various parameters.\r\n"},
      {"0 0 80", "0", Outcome::kEnded, "Input and output files must be different.\r\n"},
  };
  for (const Case& c : cases) {
    // remove_all and not remove, so that a directory is taken away along with anything in it.
    for (const std::string& name : Names()) fs::remove_all(name);
    WriteFile("in.dat", kInput800);
    if (c.file.ends_with('/')) {
      fs::create_directory(c.file);
    } else {
      WriteFile(c.file, kInput800);
    }
    const Outcome outcome = Run(c.tail);
    EXPECT_EQ(outcome.how, c.how) << c.tail;
    // An output shorter than the expected start just compares as unequal, since taking a substring
    // from position 0 does not throw.
    EXPECT_EQ(outcome.output.substr(0, c.start.size()), c.start) << c.tail;
  }
  // No such file: the lines of the run, byte for byte.
  for (const std::string& name : Names()) fs::remove_all(name);
  WriteFile("in.dat", kInput800);
  // The same line as a case in the table, now without the file 12.dat: the extra line must be gone
  // and everything else unchanged.
  const Outcome plain = Run("in.dat 12.dat 80");
  EXPECT_EQ(plain.output, "Must pass in various parameters.\r\n" + kHelp);
}

TEST(FileNamesOfTest, NumbersThatEndTheRunAreNoNames) {
  // The values are out of reach in different ways: 1E400 for a double, 99999% for 16 bits, nine
  // hexadecimal digits for 32 bits, and 2147483648& by one for a signed 32-bit number. They stand
  // before, between and after the names, which must still come out in the order typed.
  for (const std::string tail :
       {"in.dat out.txt 80 1E400", "1E400 in.dat out.txt", "in.dat 99999% out.txt 80",
        "&HFFFFFFFFF in.dat 80.5% out.txt 2147483648&",
        "in.dat out.txt 80 1234567890123456789012"}) {
    const CommandFileNames names = FileNamesOf(tail);
    EXPECT_EQ(names.in, "IN.DAT") << tail;
    EXPECT_EQ(names.out, "OUT.TXT") << tail;
  }
  // An argument with a blank is a name even if it begins with digits, so 12 in.dat is the input
  // here and not the number 12.
  const CommandFileNames held = FileNamesOf(JoinArguments({{"12 in.dat", "80", "Out 2.txt"}}));
  EXPECT_EQ(held.in, "12 IN.DAT");
  EXPECT_EQ(held.inTyped, "12 in.dat");
  EXPECT_EQ(held.out, "OUT 2.TXT");
  EXPECT_EQ(held.outTyped, "Out 2.txt");
}

// The file of a layout: the layout's name joins the output's name before its extension, which is
// the last dot's part of the last component only.
TEST(LayoutFileNameTest, TheLayoutGoesBeforeTheExtension) {
  // A dot in a directory name does not count, after either kind of slash. A dot that begins the
  // last component starts no extension, so .csv gets the layout's name at its end. A dot that ends
  // the name is an empty extension and stays last: out. becomes out-, the layout and the dot. The
  // letter case of the output name is kept.
  const struct {
    const char* out;
    const char* expected;
  } cases[] = {
      {"OUT.CSV", "OUT-EXPORT-CUSTOMER-DATA.CSV"},
      {"out.csv", "out-EXPORT-CUSTOMER-DATA.csv"},
      {"OUT", "OUT-EXPORT-CUSTOMER-DATA"},
      {"a.b.csv", "a.b-EXPORT-CUSTOMER-DATA.csv"},
      {"dir.x/out", "dir.x/out-EXPORT-CUSTOMER-DATA"},
      {"dir.x\\out", "dir.x\\out-EXPORT-CUSTOMER-DATA"},
      {"dir/.csv", "dir/.csv-EXPORT-CUSTOMER-DATA"},
      {"out.", "out-EXPORT-CUSTOMER-DATA."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LayoutFileName(c.out, "EXPORT-CUSTOMER-DATA"), c.expected) << c.out;
  }
}

// The letter case does not matter, so -v counts as well as -V, and the word may stand after the
// names and numbers of a complete line.
TEST(AsksForVersionTest, VersionOrDashCapitalVAnywhere) {
  EXPECT_TRUE(AsksForVersion(CommandLine("-V")));
  EXPECT_TRUE(AsksForVersion(CommandLine("in.dat out.txt 80 --Version")));
  EXPECT_TRUE(AsksForVersion(CommandLine("in.dat -v")));
  EXPECT_FALSE(AsksForVersion(CommandLine("in.dat out.txt 80")));
  // An argument with blanks is a name, not a switch.
  EXPECT_FALSE(AsksForVersion(JoinArguments({{"--version x"}})));
}

// One line that ends with a FatalError. The output is what was printed before the error, and
// unlike a refusal it has no help text after it.
struct FatalCase {
  std::string tail;
  int number;
  std::string output;
};

TEST_F(ReadSettingsTest, BadNumbersAndAMissingInputAreFatal) {
  // Bad numbers fail while the words are read, before anything is printed; a bad input name fails
  // only after its report line. The limits are 32767 for a record length and a signed 32-bit value
  // for a block size, so 32768 and 3000000000 overflow. A % suffix on a number that is not whole
  // or is too large, 80.5% or 40000%, is a type mismatch instead. A file that is not there, a
  // directory that is not there and a drive letter each have their own error number.
  const FatalCase cases[] = {
      {"in.dat out.txt 32768", kOverflow, ""},
      {"in.dat out.txt 99999", kOverflow, ""},
      {"in.dat out.txt 80 3000000000", kOverflow, ""},
      {"in.dat out.txt 80 3000000000 /OVERWRITE", kOverflow, ""},
      {"in.dat out.txt 1E309", kOverflow, ""},
      {"in.dat out.txt 80 &H100000000", kOverflow, ""},
      {"in.dat out.txt 80.5%", kTypeMismatch, ""},
      {"in.dat out.txt 80 40000%", kTypeMismatch, ""},
      {"missing.dat out.txt 80", kFileNotFound, "Reading from:          MISSING.DAT\r\n"},
      {"missing.dat out.txt 80 /OVERWRITE", kFileNotFound,
       "Reading from:          MISSING.DAT\r\n"},
      {"nodir/in.dat out.txt 80", kPathNotFound, "Reading from:          NODIR/IN.DAT\r\n"},
      {"D:in.dat out.txt 80", kDeviceUnavailable, "Reading from:          D:IN.DAT\r\n"},
      {"d:\\data\\in.dat out.txt 80", kDeviceUnavailable,
       "Reading from:          D:\\DATA\\IN.DAT\r\n"},
  };
  for (const FatalCase& c : cases) {
    // Even where the line names another input, in.dat lies in the directory and must be left as it
    // was.
    WithAndWithoutAnOlderOutput(c.tail, [&] {
      const Outcome outcome = Run(c.tail);
      EXPECT_EQ(outcome.how, Outcome::kFatal) << c.tail;
      EXPECT_EQ(outcome.code, c.number) << c.tail;
      EXPECT_EQ(outcome.output, c.output) << c.tail;
    });
  }
}

// A file size with a record length that does not divide it, so that the list of divisors is
// printed.
struct DivisorCase {
  std::size_t fileSize;
  std::string tail;
  std::string expected;  // before the help text
};

// Each number goes onto the row only when it fits whole before column 81; a row filled to
// column 80 leaves the cursor pending, so the next number, or the closing blank, starts a row.
TEST_F(ReadSettingsTest, TheFixedLengthDivisorsWrapAtTheRightEdge) {
  // A number takes its digits and a blank on either side. In the first row for 720,720, nine
  // numbers of one digit use 27 columns and thirteen of two digits use 52, which makes 79, so 28
  // needs a new row. In the last row for 3,600, five numbers of four columns and twelve of five
  // make exactly 80, which pushes the closing blank down. For 5,544 the last row comes to 24 + 55
  // = 79, and the blank still fits.
  const DivisorCase cases[] = {
      {720720, "in.dat out.txt 17",
       "Reading from:          IN.DAT\r\n"
       "  File size:               720,720\r\n"
       "Creating LRECL:                 17     VB? N  VL? N\r\n"
       "BLKSIZE    17   Records per block    1   Full blocks  42,395\r\n"
       "Desired LRECL must divided evenly into original file size.\r\n"
       "Yours does not do this meaning either you got the LRECL wrong\r\n"
       "or the file has variable-length records or something weird w/file.\r\n"
       "Possible LRECL's (through 500):\r\n"
       " 1  2  3  4  5  6  7  8  9  10  11  12  13  14  15  16  18  20  21  22  24  26 \r\n"
       " 28  30  33  35  36  39  40  42  44  45  48  52  55  56  60  63  65  66  70  72 \r\n"
       " 77  78  80  84  88  90  91  99  104  105  110  112  117  120  126  130  132 \r\n"
       " 140  143  144  154  156  165  168  176  180  182  195  198  208  210  220  231 \r\n"
       " 234  240  252  260  264  273  280  286  308  312  315  330  336  360  364  385 \r\n"
       " 390  396  420  429  440  455  462  468  495  \r\n"},
      {55440, "in.dat out.txt 13",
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
      {3600, "in.dat out.txt 7",
       "Reading from:          IN.DAT\r\n"
       "  File size:                 3,600\r\n"
       "Creating LRECL:                  7     VB? N  VL? N\r\n"
       "BLKSIZE     7   Records per block    1   Full blocks     514\r\n" +
           kFixedLengthLines +
           " 1  2  3  4  5  6  8  9  10  12  15  16  18  20  24  25  30  36  40  45  48  50 \r\n"
           " 60  72  75  80  90  100  120  144  150  180  200  225  240  300  360  400  450 \r\n"
           " \r\n"},
      // The closing blank itself lands in column 80.
      {5544, "in.dat out.txt 13",
       "Reading from:          IN.DAT\r\n"
       "  File size:                 5,544\r\n"
       "Creating LRECL:                 13     VB? N  VL? N\r\n"
       "BLKSIZE    13   Records per block    1   Full blocks     426\r\n" +
           kFixedLengthLines +
           " 1  2  3  4  6  7  8  9  11  12  14  18  21  22  24  28  33  36  42  44  56  63 \r\n"
           " 66  72  77  84  88  99  126  132  154  168  198  231  252  264  308  396  462  \r\n"},
  };
  for (const DivisorCase& c : cases) {
    // Each case writes over the input of the one before. No output needs clearing, because each of
    // these runs is refused before one is created.
    WriteFile("in.dat", std::string(c.fileSize, 'x'));
    const Outcome outcome = Run(c.tail);
    EXPECT_EQ(outcome.how, Outcome::kEnded) << c.fileSize;
    EXPECT_EQ(outcome.code, 2) << c.fileSize;
    EXPECT_EQ(outcome.output, c.expected + kHelp) << c.fileSize;
    EXPECT_EQ(Names(), std::set<std::string>{"in.dat"}) << c.fileSize;
  }
}

// The VB divisors of a residual of 5040, then the question answered with y.
TEST_F(ReadSettingsTest, TheVbDivisorsWrapAndYesGoesOn) {
  WriteFile("in.dat", std::string(10097, 'x'));
  // One block of 5,053 leaves 5,044 bytes, and less the prefix of 4 that is 5,040, which 11 does
  // not divide. After the y the run goes on with whole records only: 459 in the full block and 458
  // in the rest make the 917 expected. The list stops at 720 because the next divisor, 840, is
  // past the bound of 800.
  const Outcome outcome = Run("in.dat out.txt 11 5053 /VB", {"y"});
  EXPECT_EQ(outcome.how, Outcome::kReturned);
  EXPECT_EQ(outcome.output,
            "Reading from:          IN.DAT\r\n"
            "  File size:                10,097\r\n"
            "Creating LRECL:                 11     VB? Y  VL? N\r\n"
            "BLKSIZE  5053   Records per block  459   Full blocks       1\r\n"
            "Desired LRECL seems to be off given your file size.  Figure in the normal 4\r\n"
            "bytes at start of both block AND record.  Incomplete file?\r\n"
            "Possible LRECL's given your blocksize (through 800):\r\n"
            " 1  2  3  4  5  6  7  8  9  10  12  14  15  16  18  20  21  24  28  30  35  36 \r\n"
            " 40  42  45  48  56  60  63  70  72  80  84  90  105  112  120  126  140  144 \r\n"
            " 168  180  210  240  252  280  315  336  360  420  504  560  630  720  \r\n"
            "Accept anyway (Y,N)? Y\r\n"
            "Expected record count:         917\r\n"
            "Creating:              OUT.TXT\r\n");
}

// One block of 10,091 and 10,084 bytes more: less the block prefix, a residual of 10,080, which
// LRECL 11 does not divide.
TEST_F(ReadSettingsTest, TheVbDivisorsRunThrough800) {
  WriteFile("in.dat", std::string(20175, 'x'));
  // 10,080 divided by 11 leaves 4, so the question comes. The numbers from 504 to 720 in the list
  // show that the bound of 500 for fixed-length records does not apply here.
  const Outcome outcome = Run("in.dat out.txt 11 10091 /VB", {"n"});
  EXPECT_EQ(outcome.how, Outcome::kEnded);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.output,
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
  // An answer of N comes before the output is opened, so the input is still alone in the
  // directory.
  EXPECT_EQ(Names(), std::set<std::string>{"in.dat"});
}

// A series of keys given to the VB question and what must come of it. The text before the question
// is the same for every case, so only the part after it is kept here.
struct QuestionCase {
  // An entry counts as an answer only when it is the single letter y or n in either case. An empty
  // entry, the word yes, and a zero byte followed by Y are passed over like any other key.
  std::vector<std::string> keys;
  Outcome::How how;
  std::string after;  // what follows the question
  int exitCode = 0;   // after kEnded: 0 for N, 2 when the keys ran out first
};

// 1,610 bytes in blocks of 804: two whole blocks and 2 bytes, so a residual of -2.
TEST_F(ReadSettingsTest, TheVbQuestionTakesOnlyYOrN) {
  // Ends right after the question without a line end, as the answer is shown on the same row. The
  // residual is negative, and its divisors are listed by size without the sign: 1 and 2.
  const std::string before =
      "Reading from:          IN.DAT\r\n"
      "  File size:                 1,610\r\n"
      "Creating LRECL:                 80     VB? Y  VL? N\r\n"
      "BLKSIZE   804   Records per block   10   Full blocks       2\r\n"
      "Desired LRECL seems to be off given your file size.  Figure in the normal 4\r\n"
      "bytes at start of both block AND record.  Incomplete file?\r\n"
      "Possible LRECL's given your blocksize (through 800):\r\n"
      " 1  2  \r\n"
      "Accept anyway (Y,N)? ";
  // The answer is shown as a capital whichever case was pressed. The two stray bytes add no
  // record: two blocks of 10 give the 20 expected.
  const std::string accepted =
      "Y\r\n"
      "Expected record count:          20\r\n"
      "Creating:              OUT.TXT\r\n";
  // The first valid answer settles it, so the y after N is not used. When the keys run out,
  // nothing more is printed, not even the help text, and the code is 2 where an N gives 0.
  const QuestionCase cases[] = {
      {{"x", std::string("\0Y", 2), "", "y"}, Outcome::kReturned, accepted},
      {{"Y"}, Outcome::kReturned, accepted},
      {{"x", "y"}, Outcome::kReturned, accepted},
      {{"q", "\r", "\x1b", "Y"}, Outcome::kReturned, accepted},
      {{"n"}, Outcome::kEnded, "N\r\n" + kHelp},
      {{"q", "N", "y"}, Outcome::kEnded, "N\r\n" + kHelp},
      {{"x", " ", "N"}, Outcome::kEnded, "N\r\n" + kHelp},
      {{}, Outcome::kEnded, "", 2},
      {{"x", "q"}, Outcome::kEnded, "", 2},
      {{"x", "yes"}, Outcome::kEnded, "", 2},
  };
  for (const QuestionCase& c : cases) {
    WriteFile("in.dat", std::string(1610, 'x'));
    // A case that was accepted leaves an output behind, which would bring a second question into
    // the next run and spoil the check that a declined run creates none.
    fs::remove("out.txt");
    const Outcome outcome = Run("in.dat out.txt 80 804 /VB", c.keys);
    EXPECT_EQ(outcome.how, c.how) << c.after;
    EXPECT_EQ(outcome.code, c.exitCode) << c.after;
    EXPECT_EQ(outcome.output, before + c.after);
    EXPECT_EQ(fs::exists("out.txt"), c.how == Outcome::kReturned) << c.after;
  }
}

TEST_F(ReadSettingsTest, VbInputOfWholeBlocksOrAFullLastBlockAsksNothing) {
  // 804 + 4 + 2 x 80: a last block of two whole records.
  const std::int64_t sizes[] = {0, 804, 1608, 968};
  for (std::int64_t size : sizes) {
    WriteFile("in.dat", std::string(static_cast<std::size_t>(size), 'x'));
    fs::remove("out.txt");
    // No keys are given, so a question of any kind would end the run with code 2 and fail the next
    // check.
    const Outcome outcome = Run("in.dat out.txt 80 804 /VB");
    EXPECT_EQ(outcome.how, Outcome::kReturned) << size;
    EXPECT_EQ(outcome.output.find("Accept anyway"), std::string::npos) << size;
  }
}

// A sparse input of 3,000,000,000 bytes: past 2 GiB, where 32-bit sizes turn negative.
TEST_F(ReadSettingsTest, SizesPastTwoGibibytesStayWhole) {
  constexpr std::uintmax_t kSize = 3'000'000'000;
  WriteFile("in.dat", "");
  // Extending an empty file sets the size without writing the bytes, so the test needs neither the
  // memory nor the time for 3 GB of data.
  fs::resize_file("in.dat", kSize);

  // 3,000,000,000 bytes in blocks of 800 are 3,750,000 blocks, and 10 records in each make
  // 37,500,000. The size has more digits than its field in the report, so it is shown in full with
  // a percent sign before it. The block count overflows its own field in the same way.
  const Outcome fixed = Run("in.dat out.txt 80 800");
  ASSERT_EQ(fixed.how, Outcome::kReturned);
  EXPECT_EQ(fixed.output,
            "Reading from:          IN.DAT\r\n"
            "  File size:           %3,000,000,000\r\n"
            "Creating LRECL:                 80     VB? N  VL? N\r\n"
            "BLKSIZE   800   Records per block   10   Full blocks %3,750,000\r\n"
            "Expected record count:  37,500,000\r\n"
            "Creating:              OUT.TXT\r\n");
  // Checked apart from the report, since the size and the block count must be kept in 64 bits and
  // not only print correctly.
  EXPECT_EQ(fixed.settings.fileSize, 3'000'000'000);
  EXPECT_EQ(fixed.settings.fullBlocks, 3'750'000);

  // 3,731,343 blocks of 804 leave 228 bytes, so a residual of 224.
  fs::remove("out.txt");
  // 224 divided by 80 leaves 64, so the question is asked. A size cut to 32 bits would give
  // another residual, and with it another list of divisors.
  const Outcome vb = Run("in.dat out.txt 80 804 /VB", {"n"});
  EXPECT_EQ(vb.how, Outcome::kEnded);
  EXPECT_EQ(vb.output,
            "Reading from:          IN.DAT\r\n"
            "  File size:           %3,000,000,000\r\n"
            "Creating LRECL:                 80     VB? Y  VL? N\r\n"
            "BLKSIZE   804   Records per block   10   Full blocks %3,731,343\r\n"
            "Desired LRECL seems to be off given your file size.  Figure in the normal 4\r\n"
            "bytes at start of both block AND record.  Incomplete file?\r\n"
            "Possible LRECL's given your blocksize (through 800):\r\n"
            " 1  2  4  7  8  14  16  28  32  56  112  224  \r\n"
            "Accept anyway (Y,N)? N\r\n" +
                kHelp);
  EXPECT_FALSE(fs::exists("out.txt"));
}

}  // namespace
}  // namespace debloker
