// SPDX-License-Identifier: Apache-2.0
#include <cerrno>
#include <chrono>
#include <deque>
#include <string>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/console_test_doubles.h"
#include "console/fatal_report.h"
#include "platform/file_system.h"
#include "platform/file_table.h"
#include "platform/temp_directory_test.h"

namespace debloker {
namespace {

using testing::CountingDisplay;
using testing::FailingSink;

// Passed as the last argument of ReportFatal so that a test doesn't sit through a real delay.
constexpr std::chrono::milliseconds kNoPause{0};

// Gives the reads it was handed and notes each call: "D" for Discard, "R" for a read, and the
// number of times the display was shown before the type-ahead was emptied.
class RecordingKeyboard final : public Keyboard {
 public:
  // Keeps a reference to the display, so the display must be declared first and outlive the
  // keyboard.
  RecordingKeyboard(const CountingDisplay& display, std::deque<KeyRead> reads)
      : display_(display), reads_(std::move(reads)) {}
  KeyRead ReadKey(int) override {
    log += 'R';
    // Once the reads are used up the keyboard reports kExhausted; calling front() on an empty
    // deque would be undefined, and a wait for a key would have nothing to end it.
    if (reads_.empty()) return KeyRead{KeyRead::kExhausted, {}};
    KeyRead read = reads_.front();
    reads_.pop_front();
    return read;
  }
  void Discard() override {
    log += 'D';
    showsBeforeDiscard = display_.shows;
  }
  std::string log;
  int showsBeforeDiscard = 0;

 private:
  const CountingDisplay& display_;
  std::deque<KeyRead> reads_;
};

// No key yet, which keeps a wait going, unlike kExhausted, which ends it.
const KeyRead kNoKey{KeyRead::kNone, {}};
const KeyRead kSomeKey{KeyRead::kKey, "x"};

TEST(FatalReport, RedirectedOutputGetsTheReportAlone) {
  struct Case {
    int number;
    Site site;
    const char* text;  // the message when it is not the number's own
    std::string expected;
  };
  const Case cases[] = {
      {kDiskFull, {0x1A2B, 0x3C4D}, "", "\r\nDisk full in module DEBLOKER at address 1A2B:3C4D\r\n"},
      {kIllegalFunctionCall, {0x0000, 0xFFFF}, "",
       "\r\nIllegal function call in module DEBLOKER at address 0000:FFFF\r\n"},
      {kPathFileAccessError, {0x00AB, 0x0C0D}, "",
       "\r\nPath/File access error in module DEBLOKER at address 00AB:0C0D\r\n"},
      {99, {0xBEEF, 0x0001}, "", "\r\nUnprintable error in module DEBLOKER at address BEEF:0001\r\n"},
      {kBadDescriptor, {0x0102, 0x0304}, "Bad RDW at byte 4 (00 02 00 00): length 2 is below 4",
       "\r\nBad RDW at byte 4 (00 02 00 00): length 2 is below 4 in module DEBLOKER at address "
       "0102:0304\r\n"},
  };
  for (const Case& c : cases) {
    Screen screen;
    CountingDisplay display;
    RecordingKeyboard keys(display, {kSomeKey});
    StringSink sink;
    Console console(screen, display, keys, &sink);
    FileTable files(HostFileSystem());
    EXPECT_EQ(ReportFatal(console, files, FatalError{c.number, c.site, c.text}), 255);
    EXPECT_EQ(sink.bytes(), c.expected);
    EXPECT_EQ(keys.log, "") << "no key is asked for when the output is redirected";
  }
}

TEST(FatalReport, StartsOnAFreshLineAfterPartialOutput) {
  Screen screen;
  CountingDisplay display;
  RecordingKeyboard keys(display, {});
  StringSink sink;
  Console console(screen, display, keys, &sink);
  FileTable files(HostFileSystem());
  // Leaves the line unfinished. The line end that opens the report closes it, so the message
  // starts in the first column.
  console.Print("Overwrite or Quit (O,Q)? ");
  ReportFatal(console, files, FatalError{kDeviceIOError, {0x0001, 0x0002}}, kNoPause);
  EXPECT_EQ(sink.bytes(),
            "Overwrite or Quit (O,Q)? \r\n"
            "Device I/O error in module DEBLOKER at address 0001:0002\r\n");
}

TEST(FatalReport, FailingStreamDoesNotFailTheReport) {
  Screen screen;
  CountingDisplay display;
  RecordingKeyboard keys(display, {});
  FailingSink sink;
  Console console(screen, display, keys, &sink);
  FileTable files(HostFileSystem());
  // Puts a write to the failing sink ahead of the report, which must still return its code without
  // throwing.
  console.PrintLine("never written");
  int code = 0;
  EXPECT_NO_THROW(code = ReportFatal(console, files, FatalError{kDeviceIOError, {}}, kNoPause));
  EXPECT_EQ(code, 255);
}

TEST(FatalReport, OnTheScreenAsksForAKey) {
  Screen screen;
  CountingDisplay display;
  // Two empty reads, then a key, then a spare: the expected log has three reads, so the spare must
  // stay unread.
  RecordingKeyboard keys(display, {kNoKey, kNoKey, kSomeKey, kSomeKey});
  Console console(screen, display, keys);
  FileTable files(HostFileSystem());
  console.Print("Reading");
  EXPECT_EQ(ReportFatal(console, files, FatalError{kFileNotFound, {0x1234, 0xABCD}}, kNoPause),
            255);
  // Each screen row ends in a newline. Four rows are written out here and 21 blank ones follow, 25
  // in all.
  EXPECT_EQ(screen.Text(),
            "Reading\n"
            "File not found in module DEBLOKER at address 1234:ABCD\n"
            "\n"
            "Press any key to return to system\n" +
                std::string(21, '\n'));
  EXPECT_EQ(console.CursorRow(), 5);
  EXPECT_EQ(console.CursorColumn(), 1);
  // The type-ahead is emptied once the question is visible; then the wait takes exactly one key.
  EXPECT_EQ(keys.log, "DRRR");
  EXPECT_GE(keys.showsBeforeDiscard, 1);
}

TEST(FatalReport, ExhaustedKeyboardEndsTheWait) {
  Screen screen;
  CountingDisplay display;
  RecordingKeyboard keys(display, {});
  Console console(screen, display, keys);
  FileTable files(HostFileSystem());
  EXPECT_EQ(ReportFatal(console, files, FatalError{kDiskFull, {}}, kNoPause), 255);
  // One read that finds the keyboard exhausted is enough to stop; a loop waiting for a real key
  // would never return.
  EXPECT_EQ(keys.log, "DR");
}

TEST(FatalReport, RedirectedInputAsksForNoKey) {
  Screen screen;
  CountingDisplay display;
  RecordingKeyboard keys(display, {kSomeKey});
  // No sink, so the report goes to the screen, but the last argument marks the input as redirected
  // and the prompt is left out.
  Console console(screen, display, keys, nullptr, true);
  FileTable files(HostFileSystem());
  EXPECT_EQ(ReportFatal(console, files, FatalError{kOverflow, {0x0F00, 0x00F0}}), 255);
  EXPECT_EQ(screen.Text(), "\nOverflow in module DEBLOKER at address 0F00:00F0\n" +
                               std::string(23, '\n'));
  EXPECT_EQ(keys.log, "");
  EXPECT_GE(display.shows, 1);
}

TEST(FatalReport, ClosesTheFilesWithTheirOutputWritten) {
  // Declared before the file table, so the directory is destroyed after it.
  const testing::TempDir dir;
  const std::string path = dir / "out.txt";
  Screen screen;
  CountingDisplay display;
  RecordingKeyboard keys(display, {});
  StringSink sink;
  Console console(screen, display, keys, &sink);
  FileTable files(HostFileSystem());
  // The file is left open on purpose: closing it and getting the line onto the disk is the work of
  // ReportFatal.
  files.OpenOutput(2, path);
  files.WriteLine(2, "kept");
  ReportFatal(console, files, FatalError{kDiskFull, {}}, kNoPause);
  EXPECT_FALSE(files.IsOpen(2));
  EXPECT_EQ(testing::FileContents(path), "kept\r\n");
}

}  // namespace
}  // namespace debloker
