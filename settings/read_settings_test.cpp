#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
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
const std::string kReport800Vb =
    "Reading from:          IN.DAT\r\n"
    "  File size:                   800\r\n"
    "Creating LRECL:                 80     VB? Y  VL? N\r\n";

struct Outcome {
  enum How { kReturned, kEnded, kFatal };
  How how = kReturned;
  int code = 0;  // the exit code after kEnded, the error number after kFatal
  std::string output;
  RunSettings settings;
};

// Each test runs in a fresh directory of its own, with relative names, as a user would.
class ReadSettingsTest : public ::testing::Test {
 protected:
  std::set<std::string> Names() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  Outcome Run(std::string_view tail, std::vector<std::string> keys = {}) {
    Screen screen;
    NullDisplay display;
    ScriptedKeyboard keyboard(std::move(keys));
    StringSink sink;
    Console console(screen, display, keyboard, &sink, true);
    FileTable files(HostFileSystem());
    FileServices services(HostFileSystem(), files, screen);
    Outcome outcome;
    try {
      ReadSettings(outcome.settings, console, services, tail);
      EXPECT_TRUE(files.IsOpen(1));
      EXPECT_TRUE(files.IsOpen(2));
      files.CloseAll();
    } catch (const RunEnd& end) {
      outcome.how = Outcome::kEnded;
      outcome.code = end.exitCode;
    } catch (const FatalError& error) {
      outcome.how = Outcome::kFatal;
      outcome.code = error.number;
    }
    console.Show();
    outcome.output = sink.bytes();
    return outcome;
  }

 private:
  testing::TempDir directory_{testing::TempDir::kEntered};
};

struct FailureCase {
  std::string tail;
  std::string before;  // what is printed before the help text
};

TEST_F(ReadSettingsTest, EveryFailedTestPrintsItsMessageThenTheHelpText) {
  const FailureCase cases[] = {
      {"", "Must pass in various parameters.\r\n"},
      {"   ", "Must pass in various parameters.\r\n"},
      {"in.dat", "Must pass in various parameters.\r\n"},
      {"in.dat 80", "Must pass in various parameters.\r\n"},
      {"in.dat IN.DAT 80", "Input and output files must be different.\r\n"},
      {"in.dat out.txt", "Record length must be specified.\r\n"},
      {"in.dat out.txt -80", "Record length must be specified.\r\n"},
      {"in.dat out.txt &HFFFF 800", "Record length must be specified.\r\n"},
      {"in.dat out.txt 0.4", "Record length must be specified.\r\n"},
      {"in.dat out.txt third 80", "Unexpected parameter \"THIRD\"\r\n"},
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
  };
  for (const FailureCase& c : cases) {
    WriteFile("in.dat", std::string(800, 'x'));
    const Outcome outcome = Run(c.tail);
    EXPECT_EQ(outcome.how, Outcome::kEnded) << c.tail;
    EXPECT_EQ(outcome.code, 0) << c.tail;
    EXPECT_EQ(outcome.output, c.before + kHelp) << c.tail;
    EXPECT_EQ(Names(), std::set<std::string>{"in.dat"}) << c.tail;
  }
}

TEST_F(ReadSettingsTest, AFailedTestLeavesAnExistingOutputAsItWas) {
  WriteFile("in.dat", std::string(800, 'x'));
  WriteFile("out.txt", "keep\r\n");
  const Outcome outcome = Run("in.dat out.txt 30 /OVERWRITE");
  EXPECT_EQ(outcome.how, Outcome::kEnded);
  EXPECT_EQ(FileContents("out.txt"), "keep\r\n");
}

TEST_F(ReadSettingsTest, HelpWordsInAnyCaseShowOnlyTheHelpText) {
  const std::string tails[] = {"/?", "help", "/Help", "HELP", "in.dat out.txt 80 /?",
                               "in.dat out.txt 80 /vb /vl /help", "  HELP 99999"};
  for (const std::string& tail : tails) {
    const Outcome outcome = Run(tail);
    EXPECT_EQ(outcome.how, Outcome::kEnded) << tail;
    EXPECT_EQ(outcome.code, 0) << tail;
    EXPECT_EQ(outcome.output, kHelp) << tail;
  }
  EXPECT_TRUE(Names().empty());
}

TEST_F(ReadSettingsTest, AGoodRunReportsAndCreatesTheOutputAsTyped) {
  WriteFile("in.dat", std::string(8000, 'x'));
  const Outcome outcome = Run("in.dat out.txt 80 800");
  EXPECT_EQ(outcome.how, Outcome::kReturned);
  EXPECT_EQ(outcome.output,
            "Reading from:          IN.DAT\r\n"
            "  File size:                 8,000\r\n"
            "Creating LRECL:                 80     VB? N  VL? N\r\n"
            "BLKSIZE   800   Records per block   10   Full blocks      10\r\n"
            "Expected record count:         100\r\n"
            "Creating:              OUT.TXT\r\n");
  const RunSettings& s = outcome.settings;
  EXPECT_EQ(s.inFile, "IN.DAT");
  EXPECT_EQ(s.outFile, "OUT.TXT");
  EXPECT_EQ(s.fileSize, 8000);
  EXPECT_EQ(s.recsPerBlock, 10);
  EXPECT_EQ(s.fullBlocks, 10);
  EXPECT_EQ(Names(), (std::set<std::string>{"in.dat", "out.txt"}));
}

TEST_F(ReadSettingsTest, WordsBeyondTheSixthAreIgnored) {
  WriteFile("in.dat", std::string(8040, 'x'));
  const Outcome outcome = Run("in.dat out.txt 80 804 /VB /OVERWRITE /VL");
  ASSERT_EQ(outcome.how, Outcome::kReturned);
  EXPECT_EQ(outcome.output,
            "Reading from:          IN.DAT\r\n"
            "  File size:                 8,040\r\n"
            "Creating LRECL:                 80     VB? Y  VL? N\r\n"
            "BLKSIZE   804   Records per block   10   Full blocks      10\r\n"
            "Expected record count:         100\r\n"
            "Creating:              OUT.TXT\r\n");
  EXPECT_EQ(outcome.settings.vl, "N");
  EXPECT_EQ(outcome.settings.overwrite, "Y");
}

struct GeometryCase {
  std::string tail;
  std::int16_t lrecl;
  std::int32_t blksize;
  std::int16_t recsPerBlock;
  std::string vb, vl, overwrite;
};

// An empty input passes every test, so these show how the words are read.
TEST_F(ReadSettingsTest, WordsBecomeSwitchesNumbersAndNames) {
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
    WriteFile("in.dat", "");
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
    EXPECT_EQ(s.fullBlocks, 0) << c.tail;
    EXPECT_TRUE(fs::exists("out.txt")) << c.tail;
  }
}

struct FatalCase {
  std::string tail;
  int number;
  std::string output;
};

TEST_F(ReadSettingsTest, BadNumbersAndAMissingInputAreFatal) {
  WriteFile("in.dat", std::string(800, 'x'));
  const FatalCase cases[] = {
      {"in.dat out.txt 32768", kOverflow, ""},
      {"in.dat out.txt 99999", kOverflow, ""},
      {"in.dat out.txt 80 3000000000", kOverflow, ""},
      {"in.dat out.txt 1E309", kOverflow, ""},
      {"in.dat out.txt 80 &H100000000", kOverflow, ""},
      {"in.dat out.txt 80.5%", kTypeMismatch, ""},
      {"in.dat out.txt 80 40000%", kTypeMismatch, ""},
      {"missing.dat out.txt 80", kFileNotFound, "Reading from:          MISSING.DAT\r\n"},
  };
  for (const FatalCase& c : cases) {
    const Outcome outcome = Run(c.tail);
    EXPECT_EQ(outcome.how, Outcome::kFatal) << c.tail;
    EXPECT_EQ(outcome.code, c.number) << c.tail;
    EXPECT_EQ(outcome.output, c.output) << c.tail;
    EXPECT_EQ(Names(), std::set<std::string>{"in.dat"}) << c.tail;
  }
}

TEST_F(ReadSettingsTest, TheFixedLengthDivisorsWrapAtTheRightEdge) {
  WriteFile("in.dat", std::string(720720, 'x'));
  const Outcome outcome = Run("in.dat out.txt 17");
  EXPECT_EQ(outcome.how, Outcome::kEnded);
  EXPECT_EQ(outcome.output,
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
            " 390  396  420  429  440  455  462  468  495  \r\n" +
                kHelp);
}

// The VB divisors of a residual of 5040, then the question answered with y.
TEST_F(ReadSettingsTest, TheVbDivisorsWrapAndYesGoesOn) {
  WriteFile("in.dat", std::string(10097, 'x'));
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

struct QuestionCase {
  std::vector<std::string> keys;
  Outcome::How how;
  std::string after;  // what follows the question
};

// 1,610 bytes in blocks of 804: two whole blocks and 2 bytes, so a residual of -2.
TEST_F(ReadSettingsTest, TheVbQuestionTakesOnlyYOrN) {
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
  const std::string accepted =
      "Y\r\n"
      "Expected record count:          20\r\n"
      "Creating:              OUT.TXT\r\n";
  const QuestionCase cases[] = {
      {{"x", std::string("\0Y", 2), "", "y"}, Outcome::kReturned, accepted},
      {{"Y"}, Outcome::kReturned, accepted},
      {{"n"}, Outcome::kEnded, "N\r\n" + kHelp},
      {{"q", "N", "y"}, Outcome::kEnded, "N\r\n" + kHelp},
      {{}, Outcome::kEnded, ""},
      {{"x", "yes"}, Outcome::kEnded, ""},
  };
  for (const QuestionCase& c : cases) {
    WriteFile("in.dat", std::string(1610, 'x'));
    fs::remove("out.txt");
    const Outcome outcome = Run("in.dat out.txt 80 804 /VB", c.keys);
    EXPECT_EQ(outcome.how, c.how) << c.after;
    EXPECT_EQ(outcome.code, 0) << c.after;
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
    const Outcome outcome = Run("in.dat out.txt 80 804 /VB");
    EXPECT_EQ(outcome.how, Outcome::kReturned) << size;
    EXPECT_EQ(outcome.output.find("Accept anyway"), std::string::npos) << size;
  }
}

// A sparse input of 3,000,000,000 bytes: past 2 GiB, where 32-bit sizes turn negative.
TEST_F(ReadSettingsTest, SizesPastTwoGibibytesStayWhole) {
  constexpr std::uintmax_t kSize = 3'000'000'000;
  WriteFile("in.dat", "");
  fs::resize_file("in.dat", kSize);

  const Outcome fixed = Run("in.dat out.txt 80 800");
  ASSERT_EQ(fixed.how, Outcome::kReturned);
  EXPECT_EQ(fixed.output,
            "Reading from:          IN.DAT\r\n"
            "  File size:           %3,000,000,000\r\n"
            "Creating LRECL:                 80     VB? N  VL? N\r\n"
            "BLKSIZE   800   Records per block   10   Full blocks %3,750,000\r\n"
            "Expected record count:  37,500,000\r\n"
            "Creating:              OUT.TXT\r\n");
  EXPECT_EQ(fixed.settings.fileSize, 3'000'000'000);
  EXPECT_EQ(fixed.settings.fullBlocks, 3'750'000);

  // 3,731,343 blocks of 804 leave 228 bytes, so a residual of 224.
  fs::remove("out.txt");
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
