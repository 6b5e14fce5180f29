// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "files/file_services.h"
#include "files/guard_output.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/file_table.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/temp_directory_test.h"
#include "platform/terminal.h"

namespace debloker {
namespace {

using testing::FileContents;
using testing::FileExists;
using testing::WriteFile;

const char kOldContents[] = "old\r\n";

// Both ends are included and each row ends in a newline, so a blank row adds a lone "\n". Trailing
// blanks are dropped, so a question without an echo ends at its question mark.
std::string Rows(const Screen& screen, int first, int last) {
  std::string text;
  for (int row = first; row <= last; ++row) text += screen.RowText(row) + "\n";
  return text;
}

// One guard run in a temporary directory that holds OUT.TXT, on an in-memory 80 x 25 screen
// with scripted keys.
class GuardTest : public ::testing::Test {
 protected:
  // The directory is a member and already entered when SetUp runs, so the relative name lands
  // inside it.
  void SetUp() override { WriteFile("OUT.TXT", kOldContents); }

  // Runs the guard after two lines of earlier output, so the prompt begins on row 3. Returns
  // whether the run ended inside it, which it must do with `exitCode`: 0 for a Q or N.
  bool Guard(std::vector<std::string> keys, std::string_view overwrite = "",
             std::int16_t fileNumber = 2, std::int16_t allowAppend = 0,
             ByteSink* redirected = nullptr, bool earlierLines = true, int exitCode = 0) {
    // The keyboard comes first because the console is built on it. Both are members and outlast
    // the call, so a test can look at the cursor or the remaining keys after the run has ended.
    keyboard_.emplace(std::move(keys));
    console_.emplace(screen_, display_, *keyboard_, redirected);
    if (earlierLines) {
      console_->PrintLine("line 1");
      console_->PrintLine("line 2");
    }
    try {
      GuardOutput(*console_, files_, services_, overwrite, "OUT.TXT", "", fileNumber, allowAppend);
    } catch (const RunEnd& end) {
      // EXPECT, since ASSERT cannot be used in a function that returns a value.
      EXPECT_EQ(end.exitCode, exitCode);
      return true;
    }
    return false;
  }

  // Declared first and so destroyed last: the file table is gone before the directory that holds
  // its files.
  testing::TempDir directory_{testing::TempDir::kEntered};
  Screen screen_;
  NullDisplay display_;
  // Optional because the keys are known only when a test calls Guard. The console is declared
  // after the keyboard, so it is destroyed before it.
  std::optional<ScriptedKeyboard> keyboard_;
  std::optional<Console> console_;
  FileTable files_{HostFileSystem()};
  FileServices services_{HostFileSystem()};
};

TEST_F(GuardTest, OverwriteBlanksBothPromptRowsAndReplacesTheFileOnlyAtItsClose) {
  for (const std::string key : {"o", "O"}) {
    // The pass before left the file empty, so the old contents are put back for the second key.
    WriteFile("OUT.TXT", kOldContents);
    screen_ = Screen();
    EXPECT_FALSE(Guard({key})) << key;
    EXPECT_EQ(Rows(screen_, 1, 5), "line 1\nline 2\n\n\n\n") << key;
    EXPECT_EQ(console_->CursorRow(), 3);
    EXPECT_EQ(console_->CursorColumn(), 1);
    EXPECT_EQ(screen_.cursorRow(), 3);
    EXPECT_EQ(screen_.cursorColumn(), 1);
    ASSERT_TRUE(files_.IsOpen(2));
    // The guard has opened the output, but the old contents stay in place until CloseAll. Nothing
    // was written, so the file is empty after that.
    EXPECT_EQ(FileContents("OUT.TXT"), kOldContents);
    files_.CloseAll();
    EXPECT_EQ(FileContents("OUT.TXT"), "");
  }
}

TEST_F(GuardTest, QuitEchoesTheLetterAndEndsTheRunWithTheFileUntouched) {
  struct Case {
    std::string key;
    std::string screen;
  };
  // Escape is turned into Q before the echo, so it shows as Q. N is accepted too, though the
  // question does not offer it, and is echoed as itself.
  const Case cases[] = {
      {"q", "line 1\nline 2\nOutput file OUT.TXT already exists.\nOverwrite or Quit (O,Q)? Q\n\n"},
      {"Q", "line 1\nline 2\nOutput file OUT.TXT already exists.\nOverwrite or Quit (O,Q)? Q\n\n"},
      {"\x1b",
       "line 1\nline 2\nOutput file OUT.TXT already exists.\nOverwrite or Quit (O,Q)? Q\n\n"},
      {"n", "line 1\nline 2\nOutput file OUT.TXT already exists.\nOverwrite or Quit (O,Q)? N\n\n"},
      {"N", "line 1\nline 2\nOutput file OUT.TXT already exists.\nOverwrite or Quit (O,Q)? N\n\n"},
  };
  for (const Case& c : cases) {
    screen_ = Screen();
    EXPECT_TRUE(Guard({c.key})) << c.key;
    EXPECT_EQ(Rows(screen_, 1, 5), c.screen) << c.key;
    // The question stands on row 4; the echo and the line end after it bring the cursor to row 5.
    // Unlike O, these answers leave the prompt on the screen.
    EXPECT_EQ(console_->CursorRow(), 5);
    EXPECT_EQ(console_->CursorColumn(), 1);
    EXPECT_FALSE(files_.IsOpen(2));
    EXPECT_EQ(FileContents("OUT.TXT"), kOldContents);
  }
}

TEST_F(GuardTest, RefusedAppendAsksAgainInTheSamePlace) {
  // Append is not offered here, so A is rejected. The guard blanks the prompt rows for O and A
  // before it checks whether the letter is accepted, so no A is echoed and the second prompt
  // starts on row 3 again.
  EXPECT_TRUE(Guard({"a", "q"}));
  EXPECT_EQ(Rows(screen_, 1, 6),
            "line 1\nline 2\nOutput file OUT.TXT already exists.\nOverwrite or Quit (O,Q)? Q\n\n\n");
}

TEST_F(GuardTest, RejectedKeysLeaveTheirPromptsWhenOverwriteBlanksTheFirst) {
  // The prompts begin on rows 3, 5 and 7, as each rejected key is echoed and ends its line. The
  // row is noted once, before the first prompt, so the O blanks rows 3 and 4 and puts the cursor
  // there; the prompts on rows 5 to 8 stay.
  EXPECT_FALSE(Guard({"y", "x", "O"}));
  EXPECT_EQ(Rows(screen_, 1, 9),
            "line 1\n"
            "line 2\n"
            "\n"
            "\n"
            "Output file OUT.TXT already exists.\n"
            "Overwrite or Quit (O,Q)? X\n"
            "Output file OUT.TXT already exists.\n"
            "Overwrite or Quit (O,Q)?\n"
            "\n");
  EXPECT_EQ(screen_.cursorRow(), 3);
  EXPECT_EQ(screen_.cursorColumn(), 1);
  EXPECT_TRUE(files_.IsOpen(2));
}

TEST_F(GuardTest, PromptNotedOnTheLastRowBlanksOnlyThatRow) {
  keyboard_.emplace(std::vector<std::string>{"o"});
  console_.emplace(screen_, display_, *keyboard_);
  // The noted row is the last of the 25, so there is no row 26 for the second blanking, and the
  // guard skips it.
  console_->Locate(25, 1);
  GuardOutput(*console_, files_, services_, "", "OUT.TXT", "", 2, 0);
  // The line end on row 25 scrolled the window, so the question stands on row 24.
  EXPECT_EQ(Rows(screen_, 24, 25), "Overwrite or Quit (O,Q)?\n\n");
  EXPECT_EQ(screen_.cursorRow(), 25);
  EXPECT_EQ(screen_.cursorColumn(), 1);
}

TEST_F(GuardTest, RejectedKeyIsEchoedInCapitalsAndThePromptRepeatsBelow) {
  // Y means overwrite only as the switch's letter. As a key it is not among the accepted ones, so
  // the question comes again.
  EXPECT_TRUE(Guard({"y", "q"}));
  EXPECT_EQ(Rows(screen_, 3, 7),
            "Output file OUT.TXT already exists.\n"
            "Overwrite or Quit (O,Q)? Y\n"
            "Output file OUT.TXT already exists.\n"
            "Overwrite or Quit (O,Q)? Q\n"
            "\n");
}

TEST_F(GuardTest, ExtendedKeyEchoesANul) {
  // An extended key is two characters, the first a NUL. The guard uses only the first, so the H is
  // never taken for a letter, and a NUL is not among the accepted letters.
  EXPECT_TRUE(Guard({std::string("\0H", 2), "q"}));
  // The question and its closing space fill 25 columns, which puts the echo in column 26.
  EXPECT_EQ(screen_.CharAt(4, 26), 0);
  EXPECT_EQ(Rows(screen_, 4, 6),
            "Overwrite or Quit (O,Q)?\n"
            "Output file OUT.TXT already exists.\n"
            "Overwrite or Quit (O,Q)? Q\n");
}

TEST_F(GuardTest, KeyTypedAheadIsTakenAtOnceAndTheRestStays) {
  EXPECT_TRUE(Guard({"q", "x"}));
  // The guard reads only as many keys as it needs; the x is left for whatever reads next.
  EXPECT_EQ(keyboard_->remaining(), 1u);
}

// A question left unanswered is a refusal: exit code 2, so that a script sees nothing was done.
TEST_F(GuardTest, ExhaustedKeysEndTheRunWithTheFileUntouched) {
  // With no keys the run ends inside ReadKey, after the prompt is shown and before there is an
  // answer to echo or act on.
  EXPECT_TRUE(Guard({}, "", 2, 0, nullptr, true, 2));
  EXPECT_EQ(Rows(screen_, 3, 5),
            "Output file OUT.TXT already exists.\nOverwrite or Quit (O,Q)?\n\n");
  EXPECT_FALSE(files_.IsOpen(2));
  EXPECT_EQ(FileContents("OUT.TXT"), kOldContents);
}

TEST_F(GuardTest, UnreadableOutputIsStillAskedAbout) {
  // Mode 0 takes away access to the contents, not the entry itself, and the guard asks about the
  // entry.
  chmod("OUT.TXT", 0);
  EXPECT_TRUE(Guard({"q"}));
  EXPECT_EQ(Rows(screen_, 3, 4), "Output file OUT.TXT already exists.\nOverwrite or Quit (O,Q)? Q\n");
}

TEST_F(GuardTest, AppendWhenOffered) {
  // The two 0x1A bytes at the end must be gone after the append; text added behind them would give
  // other contents than those expected below.
  WriteFile("OUT.TXT", "old\r\n\x1a\x1a");
  // The rejected x pushes the second prompt to rows 5 and 6. The accepted A blanks rows 3 and 4
  // only, so the second question stays, without an echo.
  EXPECT_FALSE(Guard({"x", "a"}, "", 2, 1));
  EXPECT_EQ(Rows(screen_, 1, 7),
            "line 1\n"
            "line 2\n"
            "\n"
            "\n"
            "Output file OUT.TXT already exists.\n"
            "Overwrite, Append to, or Quit (O,A,Q)?\n"
            "\n");
  // Goes through number 2, which the guard opened for appending, so the check after the close
  // covers the whole path.
  files_.WriteLine(2, "new");
  files_.CloseAll();
  EXPECT_EQ(FileContents("OUT.TXT"), "old\r\nnew\r\n");
}

TEST_F(GuardTest, RedirectedOutputGetsThePromptAndTheEchoes) {
  struct Case {
    std::vector<std::string> keys;
    bool ends;
    std::string bytes;
  };
  const Case cases[] = {
      {{"y", "q"}, true,
       "Output file OUT.TXT already exists.\r\nOverwrite or Quit (O,Q)? Y\r\n"
       "Output file OUT.TXT already exists.\r\nOverwrite or Quit (O,Q)? Q\r\n"},
      // Blanking acts on the screen alone, so nothing follows the question.
      {{"o"}, false, "Output file OUT.TXT already exists.\r\nOverwrite or Quit (O,Q)? "},
  };
  // No earlier lines are printed, so the stream holds the guard's output alone. The screen is not
  // renewed between the cases, since only the stream is compared.
  for (const Case& c : cases) {
    StringSink sink;
    EXPECT_EQ(Guard(c.keys, "", 2, 0, &sink, false), c.ends);
    console_->Show();
    EXPECT_EQ(sink.bytes(), c.bytes);
    files_.CloseAll();
  }
}

TEST_F(GuardTest, TableOfAnswers) {
  // kUntouched means that the file is kept and the run goes on, where kEnds keeps it by ending the
  // run. kStillMissing means that no file was there and none was created.
  enum Outcome { kEnds, kReplaced, kCreated, kAppended, kDeleted, kUntouched, kStillMissing };
  const char kRefusal[] = "Output file already exists.  Specify /OVERWRITE next time";
  struct Case {
    std::string overwrite;
    bool exists;
    std::int16_t fileNumber;
    std::vector<std::string> keys;
    Outcome outcome;
    std::string firstRow;
  };
  // File number 0 asks for the decision without an open: overwriting then deletes an existing
  // file, and appending does nothing. Of a longer switch only the first letter counts, so Quit
  // acts as Q. N and Q end the run only when the file exists; for a missing one with a number they
  // open it like the others. A lower-case y matches no answer, so nothing is opened or deleted.
  const Case cases[] = {
      {"", false, 2, {}, kCreated, ""},
      {"Y", true, 2, {}, kReplaced, ""},
      {"Y", false, 2, {}, kCreated, ""},
      {"N", true, 2, {}, kEnds, kRefusal},
      {"N", false, 2, {}, kCreated, ""},
      {"Q", true, 2, {}, kEnds, ""},
      {"Quit", true, 2, {}, kEnds, ""},
      {"A", true, 2, {}, kAppended, ""},
      {"A", false, 2, {}, kCreated, ""},
      {"y", true, 2, {}, kUntouched, ""},  // a switch is taken as given, case and all
      {"", true, 0, {"o"}, kDeleted, ""},
      {"", true, 0, {"q"}, kEnds, "Output file OUT.TXT already exists."},
      {"O", true, 0, {}, kDeleted, ""},
      {"Y", true, 0, {}, kDeleted, ""},
      {"Y", false, 0, {}, kStillMissing, ""},
      {"", false, 0, {}, kStillMissing, ""},
      {"A", true, 0, {}, kUntouched, ""},
      {"N", false, 0, {}, kStillMissing, ""},
      {"N", true, 0, {}, kEnds, kRefusal},
      {"Q", true, 0, {}, kEnds, ""},
  };
  for (const Case& c : cases) {
    const std::string label = "overwrite \"" + c.overwrite + "\" exists " +
                              std::to_string(c.exists) + " file " + std::to_string(c.fileNumber);
    std::filesystem::remove("OUT.TXT");
    // The trailing 0x1A tells the outcomes apart: appending drops it, while an untouched file must
    // still have it.
    if (c.exists) WriteFile("OUT.TXT", "old\r\n\x1a");
    screen_ = Screen();
    // Without earlier lines the first message of the guard falls on row 1, where firstRow is
    // compared. It is empty when a switch answered silently and also after an o, whose prompt was
    // blanked.
    const bool ended = Guard(c.keys, c.overwrite, c.fileNumber, 0, nullptr, false);
    EXPECT_EQ(ended, c.outcome == kEnds) << label;
    EXPECT_EQ(screen_.RowText(1), c.firstRow) << label;
    // Only when the guard opened number 2 is there a place to write, so the contents show whether
    // it was opened, and whether for replacing or appending.
    if (files_.IsOpen(2)) files_.WriteLine(2, "new");
    files_.CloseAll();
    switch (c.outcome) {
      case kReplaced:
      case kCreated:
        EXPECT_EQ(FileContents("OUT.TXT"), "new\r\n") << label;
        break;
      case kAppended:
        EXPECT_EQ(FileContents("OUT.TXT"), "old\r\nnew\r\n") << label;
        break;
      case kEnds:
      case kUntouched:
        // A missing file reads as "(none)", so one that was wrongly removed shows up as a plain
        // mismatch.
        EXPECT_EQ(FileExists("OUT.TXT") ? FileContents("OUT.TXT") : "(none)",
                  c.exists ? "old\r\n\x1a" : "(none)")
            << label;
        break;
      case kDeleted:
      case kStillMissing:
        EXPECT_FALSE(FileExists("OUT.TXT")) << label;
        break;
    }
  }
}

TEST_F(GuardTest, FailureToOpenIsFatal) {
  // FileExists gives 0 for a directory, so the guard sees no existing output and goes straight to
  // the open, which fails.
  std::filesystem::create_directory("SUB");
  // No keys are needed because no question is expected.
  keyboard_.emplace(std::vector<std::string>{});
  console_.emplace(screen_, display_, *keyboard_);
  try {
    GuardOutput(*console_, files_, services_, "", "SUB", "", 2, 0);
    // Reached only when the open did not throw; without it the test would pass even if no error
    // came.
    ADD_FAILURE() << "a directory was opened for output";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.number, kPathFileAccessError);
  }
}

}  // namespace
}  // namespace debloker
