// SPDX-License-Identifier: Apache-2.0
#include "run/run_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "console/console.h"
#include "files/file_services.h"
#include "platform/file_system.h"
#include "platform/file_table.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/temp_directory_test.h"
#include "records/fixed_records_test.h"
#include "platform/terminal.h"

namespace debloker {
namespace {

using testing::WriteFile;

// A host file system on which every search for one file fails, as if it had gone: `lost` is the
// last component of its path, as the host spells it.
class LosingFileSystem : public FileSystem {
 public:
  std::string lost;
  int Stat(const std::string& path, FileInfo& info) override {
    const std::string_view last = std::string_view(path).substr(path.find_last_of('/') + 1);
    if (!lost.empty() && last == lost) return ENOENT;
    return FileSystem::Stat(path, info);
  }
};

// A whole run in a temporary directory on the in-memory 80 x 25 screen, with a clock that reads
// 09:15:02.00 at the start and later times after it.
class RunDriverTest : public ::testing::Test {
 protected:
  int Run(std::string_view commandTail, std::deque<TimeOfDay> times) {
    ScriptedClock clock(std::move(times));
    FileTable files(fs_);
    FileServices services(fs_);
    Console console(screen_, display_, keyboard_);
    return RunDebloker(console, files, services, clock, commandTail);
  }

  testing::TempDir directory_{testing::TempDir::kEntered};
  LosingFileSystem fs_;
  Screen screen_;
  NullDisplay display_;
  ScriptedKeyboard keyboard_;
};

TEST_F(RunDriverTest, TypicalRunOnTheScreen) {
  WriteFile("in.dat", testing::FixedRecords(100, 80));
  // Start, Begin line, closing report: 2 min 30 s later.
  EXPECT_EQ(Run("in.dat out.txt 80 800", {{9, 15, 2, 0}, {9, 15, 2, 10}, {9, 17, 32, 0}}), 0);
  EXPECT_EQ(screen_.Text(),
            "DEBLOKER                                                   Last revised 05/04/95\n"
            "Splits blocks into individual adjustable-length records\n"
            "Reading from:          IN.DAT\n"
            "  File size:                 8,000\n"
            "Creating LRECL:                 80     VB? N  VL? N\n"
            "BLKSIZE   800   Records per block   10   Full blocks      10\n"
            "Expected record count:         100\n"
            "Creating:              OUT.TXT\n"
            "\n\n\n\n\n\n\n\n\n\n"
            "09:15:02: Begin\n"
            "Records processed:             100\n"
            "  File size:                   492\n"
            "09:17:32  Processing time (in mins):       2\n"
            "\n\n\n");
  EXPECT_EQ(screen_.cursorRow(), 23);
}

TEST_F(RunDriverTest, ProgressLineOnRowTwentyThenTheReportBelowIt) {
  WriteFile("in.dat", testing::FixedRecords(2500, 10));
  EXPECT_EQ(Run("in.dat out.txt 10 100", {{10, 0, 0, 0}}), 0);
  EXPECT_EQ(screen_.RowText(20), "10:00:00: Record       2,000");
  EXPECT_EQ(screen_.RowText(21), "Records processed:           2,500");
  EXPECT_EQ(screen_.RowText(22), "  File size:                16,393");
}

// The input has 8,000 bytes and the output 492, so the closing report's size shows which it took.
TEST_F(RunDriverTest, FailedSearchForTheOutputShowsTheBytesWritten) {
  WriteFile("in.dat", testing::FixedRecords(100, 80));
  fs_.lost = "out.txt";
  EXPECT_EQ(Run("in.dat out.txt 80", {{10, 0, 0, 0}}), 0);
  EXPECT_EQ(screen_.RowText(4), "  File size:                 8,000");
  EXPECT_EQ(screen_.RowText(21), "  File size:                   492");
  // The output's name no longer reaches it: the size came from the open file, the bytes written.
  FileServices services(fs_);
  std::int16_t status = -1;
  services.FindFirst(std::string("OUT.TXT\0", 8), "out.txt", 0, status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(testing::FileContents("out.txt").size(), 492u);
}

TEST_F(RunDriverTest, FatalErrorAfterSomeBlocksKeepsTheirLines) {
  std::string input = testing::FixedRecords(30, 80);
  input[2 * 800] = 0x1A;
  WriteFile("in.dat", input);
  EXPECT_EQ(Run("in.dat out.txt 80 800", {{10, 0, 0, 0}}), 255);
  EXPECT_EQ(screen_.RowText(20), "");
  EXPECT_TRUE(screen_.RowText(21).starts_with(
      "Input past end of file in module DEBLOKER at address "));
  std::ifstream in("out.txt", std::ios::binary);
  std::ostringstream lines;
  lines << in.rdbuf();
  EXPECT_EQ(lines.str().size(), 9u * 4 + 11u * 5);  // R1..R9, R10..R20, each with CR LF
}

}  // namespace
}  // namespace debloker
