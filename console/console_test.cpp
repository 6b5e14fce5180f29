// SPDX-License-Identifier: Apache-2.0
#include "console/console.h"

#include <cerrno>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console_test_doubles.h"

namespace debloker {
namespace {

using testing::CountingDisplay;
using testing::FailingSink;

// Reads given in order, including empty polls, then the input is exhausted.
class PollingKeyboard final : public Keyboard {
 public:
  explicit PollingKeyboard(std::deque<KeyRead> reads) : reads_(std::move(reads)) {}
  // The wait argument is ignored, so a scripted empty poll returns at once. Once the queue is
  // empty, each further call reports exhaustion again.
  KeyRead ReadKey(int) override {
    if (reads_.empty()) return KeyRead{KeyRead::kExhausted, {}};
    // Copied out before the pop, because front() refers to the element that pop_front() destroys.
    KeyRead read = reads_.front();
    reads_.pop_front();
    return read;
  }
  void Discard() override {}

 private:
  std::deque<KeyRead> reads_;
};

// `rows` literal rows of text followed by the blank rows that fill the rest of a 25-row screen.
std::string ScreenText(const std::string& rows, int rowCount) {
  // `rowCount` has to match the line ends in `rows` and must not exceed 25, since a negative
  // difference would turn into a huge std::size_t. Two rows, for example, get 23 more line ends.
  return rows + std::string(static_cast<std::size_t>(25 - rowCount), '\n');
}

// The console keeps references to the other members, so it is declared last: they are built before
// it and destroyed after it. With no sink passed, printing goes to the screen memory.
class ScreenConsole : public ::testing::Test {
 protected:
  Screen screen;
  CountingDisplay display;
  ScriptedKeyboard keys;
  Console console{screen, display, keys};
};

// After the eight-character name the cursor is in column 9, so MoveToColumn prints 51 blanks. The
// 21 characters of the date item then fill columns 60 to 80 exactly and leave the cursor pending,
// and EndLine uses up that pending state instead of adding an empty row.
TEST_F(ScreenConsole, BannerFillsRowOneExactlyAndTakesOneRow) {
  console.Print("DEBLOKER");
  console.MoveToColumn(60);
  console.Print("Last revised 05/04/95");
  console.EndLine();
  console.PrintLine("Splits blocks into individual adjustable-length records");
  EXPECT_EQ(screen.Text(),
            ScreenText("DEBLOKER                                                   Last revised 05/04/95\n"
                       "Splits blocks into individual adjustable-length records\n",
                       2));
  EXPECT_EQ(console.CursorRow(), 3);
  EXPECT_EQ(console.CursorColumn(), 1);
}

TEST_F(ScreenConsole, LineEndAfterLinesAroundTheWidth) {
  struct Case {
    std::size_t length;
    int row;
    std::string rowTwo;
  };
  const Case cases[] = {{79, 2, ""}, {80, 2, ""}, {81, 3, "x"}};
  for (const Case& c : cases) {
    console.Clear();
    std::string line(80, 'x');
    line.resize(c.length, 'x');
    // Printing one character per item sends each through the placement rule. The 81st finds a
    // pending cursor with no room, so PlaceItem ends the line and the character lands on row 2;
    // the explicit EndLine then gives row 3.
    for (char ch : line) console.Print(std::string(1, ch));
    console.EndLine();
    EXPECT_EQ(console.CursorRow(), c.row) << c.length;
    EXPECT_EQ(console.CursorColumn(), 1) << c.length;
    EXPECT_EQ(screen.RowText(2), c.rowTwo) << c.length;
  }
}

// The first 23 lines bring the cursor to row 24. Each of L24 to L30 then scrolls the window at its
// line end, seven times in all, which pushes out L1 to L7 and leaves row 24 blank under L30.
TEST_F(ScreenConsole, ScrollingMovesTheWindowAndKeepsRowTwentyFive) {
  console.Locate(25, 1);
  console.Print("status");
  console.Clear();
  for (int i = 1; i <= 30; ++i) {
    console.Print("L");
    console.PrintLine(std::to_string(i));
  }
  EXPECT_EQ(screen.Text(),
            "L8\nL9\nL10\nL11\nL12\nL13\nL14\nL15\nL16\nL17\nL18\nL19\nL20\nL21\nL22\nL23\n"
            "L24\nL25\nL26\nL27\nL28\nL29\nL30\n\nstatus\n");
  EXPECT_EQ(console.CursorRow(), 24);
}

// Row 25 lies below the window, yet a line end there still scrolls rows 1 to 24: "top" is lost,
// "window" moves from row 24 to 23, and printing resumes on row 24 while "bottom" stays put.
TEST_F(ScreenConsole, LineEndOnRowTwentyFiveScrollsTheWindowOnly) {
  console.Print("top");
  console.Locate(24, 1);
  console.Print("window");
  console.Locate(25, 1);
  console.Print("bottom");
  console.EndLine();
  console.Print("next");
  EXPECT_EQ(screen.Text(), std::string(22, '\n') + "window\nnext\nbottom\n");
  EXPECT_EQ(console.CursorRow(), 24);
  EXPECT_EQ(console.CursorColumn(), 5);
}

TEST_F(ScreenConsole, CursorOfAPendingCursor) {
  // Ten characters from column 71 end in column 80 and leave the cursor pending.
  struct Case {
    int row;
    int expectedRow;
  };
  // Rows 24 and 25 both report 24, because the next character would scroll the window first and
  // land on its last row.
  const Case cases[] = {{1, 2}, {23, 24}, {24, 24}, {25, 24}};
  for (const Case& c : cases) {
    console.Locate(c.row, 71);
    // The ten characters equal the room left from column 71, so the placement rule does not break
    // the line. Locate drops the pending state of the previous case, which keeps the cases
    // independent.
    console.Print("0123456789");
    EXPECT_EQ(console.CursorRow(), c.expectedRow) << c.row;
    EXPECT_EQ(console.CursorColumn(), 1) << c.row;
    EXPECT_EQ(screen.cursorRow(), c.row) << "the display's cursor stays on the written row";
    EXPECT_EQ(screen.cursorColumn(), 80);
  }
}

// "ab" fills columns 79 and 80 without scrolling. Only the "c" ends the line, which moves "ab" up
// to row 23 and puts "c" in column 1 of the fresh row 24.
TEST_F(ScreenConsole, CharacterAfterPendingOnRowTwentyFourScrolls) {
  console.Locate(24, 79);
  console.Print("ab");
  console.Print("c");
  EXPECT_EQ(screen.RowText(23), std::string(78, ' ') + "ab");
  EXPECT_EQ(screen.RowText(24), "c");
  EXPECT_EQ(console.CursorRow(), 24);
  EXPECT_EQ(console.CursorColumn(), 2);
}

TEST_F(ScreenConsole, LocateOutsideTheScreenIsIllegalFunctionCall) {
  // The first four positions each break a single bound by one; the last breaks both lower bounds.
  const int bad[][2] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}};
  for (const auto& position : bad) {
    try {
      console.Locate(position[0], position[1]);
      ADD_FAILURE() << position[0] << "," << position[1];
    } catch (const FatalError& error) {
      EXPECT_EQ(error.number, kIllegalFunctionCall);
    }
  }
  // The bottom right corner is still legal, including row 25, which lies outside the text window.
  console.Locate(25, 80);
  EXPECT_EQ(screen.cursorRow(), 25);
  EXPECT_EQ(screen.cursorColumn(), 80);
}

TEST_F(ScreenConsole, TabStops) {
  struct Case {
    int column;
    int expectedRow;
    int expectedColumn;
  };
  // A tab prints at least one blank and goes on until column - 1 is a multiple of 8, so column 9
  // moves on to 17. From column 73 the eighth blank lands in column 80 and leaves the cursor
  // pending, which is reported as row 2, column 1.
  const Case cases[] = {
      {1, 1, 9}, {8, 1, 9}, {9, 1, 17}, {72, 1, 73}, {73, 2, 1}, {80, 2, 1},
  };
  for (const Case& c : cases) {
    console.Clear();
    console.Locate(1, c.column);
    console.Print("\t");
    EXPECT_EQ(console.CursorRow(), c.expectedRow) << c.column;
    EXPECT_EQ(console.CursorColumn(), c.expectedColumn) << c.column;
  }
  // From a pending cursor the one blank wraps first, then the tab runs to the next stop.
  console.Clear();
  // The item is longer than a row but starts in column 1, so it is not broken beforehand.
  console.Print(std::string(80, 'x') + "\ty");
  EXPECT_EQ(screen.RowText(2), "        y");
}

TEST_F(ScreenConsole, ControlBytesMoveTheCursor) {
  struct Case {
    int row;
    int column;
    std::string text;
    int expectedRow;
    int expectedColumn;
  };
  // Moves are clamped instead of wrapping: left and up at the corner stay there, right stays in
  // column 80, and down stops at row 24. CR and LF each end a line, so "a\r\nb" started on row 3
  // puts "b" on row 5.
  const Case cases[] = {
      {5, 5, "\x1c", 5, 6},      {5, 5, "\x1d", 5, 4},   {5, 5, "\x1e", 4, 5},
      {5, 5, "\x1f", 6, 5},      {1, 1, "\x1d\x1e", 1, 1}, {1, 80, "\x1c", 1, 80},
      {24, 3, "\x1f", 24, 3},    {25, 3, "\x1e", 24, 3}, {7, 7, "\x0b", 1, 1},
      {3, 1, "a\rb\nc", 5, 2},   {3, 1, "a\r\nb", 5, 2},
  };
  for (const Case& c : cases) {
    console.Locate(c.row, c.column);
    console.Print(c.text);
    EXPECT_EQ(console.CursorRow(), c.expectedRow) << ::testing::PrintToString(c.text);
    EXPECT_EQ(console.CursorColumn(), c.expectedColumn) << ::testing::PrintToString(c.text);
  }
}

TEST_F(ScreenConsole, ControlBytesActOnTheScreen) {
  console.Locate(25, 1);
  console.Print("kept");
  console.Locate(3, 1);
  // The form feed wipes "gone" and homes the cursor. The two cursor-right bytes then skip columns
  // 4 and 5 without writing, so "!" lands in column 6, and the bell byte takes no cell.
  console.Print("gone\x0cnew\x1c\x1c!\x07");
  EXPECT_EQ(screen.Text(), "new  !\n" + std::string(23, '\n') + "kept\n");
  EXPECT_EQ(display.bells, 1);
  // The explicit length is needed because the first byte is NUL, where a plain C string would end.
  console.Print(std::string("\x00\x01\x7f\xff", 4));
  // Other bytes are glyph cells.
  EXPECT_EQ(screen.CharAt(1, 7), 0x00);
  EXPECT_EQ(screen.CharAt(1, 8), 0x01);
  EXPECT_EQ(screen.CharAt(1, 9), 0x7f);
  EXPECT_EQ(screen.CharAt(1, 10), 0xff);
  EXPECT_EQ(console.CursorColumn(), 11);
}

TEST_F(ScreenConsole, PlacementRule) {
  struct Case {
    int column;
    std::string item;
    int expectedRow;
    int expectedColumn;
  };
  const Case cases[] = {
      {75, "123456", 2, 1},              // fits exactly: the cursor is left pending
      {75, "1234567", 2, 8},             // one too many: the line ends first
      {1, std::string(90, 'x'), 2, 11},  // longer than a row at column 1: runs on
      {75, "", 1, 75},                   // an empty text prints nothing
  };
  for (const Case& c : cases) {
    console.Clear();
    console.Locate(1, c.column);
    console.Print(c.item);
    EXPECT_EQ(console.CursorRow(), c.expectedRow) << c.item;
    EXPECT_EQ(console.CursorColumn(), c.expectedColumn) << c.item;
  }
  console.Clear();
  console.Locate(1, 76);
  // The number item is seven characters long, counting the blank on each side of the digits.
  // Column 76 leaves room for five, so the whole item moves to row 2.
  console.PrintNumber(12345);
  EXPECT_EQ(screen.Text(), ScreenText("\n 12345\n", 2));

  // A pending cursor has no room left, not even for one character.
  console.Clear();
  console.Locate(1, 71);
  console.Print("0123456789");
  // An empty item does not exceed even a room of zero, so it leaves the cursor pending and adds no
  // row; the "a" after it is what ends the line.
  console.Print("");
  console.Print("a");
  EXPECT_EQ(screen.Text(), ScreenText(std::string(70, ' ') + "0123456789\na\n", 2));
}

TEST_F(ScreenConsole, MoveToColumn) {
  struct Case {
    int from;
    int to;
    int expectedRow;
    int expectedColumn;
  };
  // Moving from 20 to 10 ends the line and then prints nine blanks. Column 200 is clamped to 80,
  // where the blanks stop at column 79 and the cursor rests on 80 without being pending.
  const Case cases[] = {
      {5, 10, 1, 10}, {10, 10, 1, 10}, {20, 10, 2, 10}, {20, 1, 2, 1}, {5, 200, 1, 80},
  };
  for (const Case& c : cases) {
    console.Clear();
    console.Locate(1, c.from);
    console.MoveToColumn(c.to);
    EXPECT_EQ(console.CursorRow(), c.expectedRow) << c.from << " to " << c.to;
    EXPECT_EQ(console.CursorColumn(), c.expectedColumn) << c.from << " to " << c.to;
  }
  console.Clear();
  console.Locate(1, 71);
  console.Print("0123456789");
  console.MoveToColumn(60);
  EXPECT_EQ(console.CursorRow(), 2);
  EXPECT_EQ(console.CursorColumn(), 60);
}

// Print would start a new row for ten characters with room for six. PrintFormatted skips that
// rule, so the text splits at the right edge, six characters on row 1 and four on row 2.
TEST_F(ScreenConsole, FormattedLineRunsOnWithoutThePlacementRule) {
  console.Locate(1, 75);
  console.PrintFormatted("&", {"abcdefghij"});
  EXPECT_EQ(screen.Text(), ScreenText(std::string(74, ' ') + "abcdef\nghij\n", 2));
  EXPECT_EQ(console.CursorRow(), 3);
}

// PrintFormatted builds the complete line before it prints a byte, so a failure in a later field
// leaves nothing of the earlier ones on the screen.
TEST_F(ScreenConsole, FailingFormattedLinePrintsNothing) {
  EXPECT_THROW(console.PrintFormatted("#### &", {1, 2}), FatalError);
  EXPECT_EQ(screen.Text(), ScreenText("", 0));
  EXPECT_EQ(console.CursorColumn(), 1);
}

TEST_F(ScreenConsole, ClearBlanksTheWindowOnly) {
  console.Locate(25, 1);
  console.Print("status");
  console.Locate(10, 10);
  console.Print("text");
  console.Clear();
  EXPECT_EQ(screen.Text(), std::string(24, '\n') + "status\n");
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST_F(ScreenConsole, BellAndShowReachTheDisplay) {
  console.Bell();
  console.Show();
  EXPECT_EQ(display.bells, 1);
  // Bell shows the screen before it rings, so one Bell and one Show make two shows.
  EXPECT_EQ(display.shows, 2);
}

TEST(ConsoleKeys, ReadKeyGivesKeysAndEndsTheRunWhenExhausted) {
  Screen screen;
  CountingDisplay display;
  PollingKeyboard keys({KeyRead{KeyRead::kKey, "a"}, KeyRead{KeyRead::kNone, {}},
                        KeyRead{KeyRead::kKey, std::string("\0H", 2)}});
  Console console(screen, display, keys);
  EXPECT_EQ(console.ReadKey(), "a");
  EXPECT_EQ(console.ReadKey(), "");
  EXPECT_EQ(console.ReadKey(), std::string("\0H", 2));
  try {
    console.ReadKey();
    ADD_FAILURE() << "an exhausted keyboard ends the run";
  } catch (const RunEnd& end) {
    // The question it was read for stays unanswered: a refusal.
    EXPECT_EQ(end.exitCode, 2);
  }
  // ReadKey shows the screen before polling, so the empty poll and the call that ended the run
  // count as well.
  EXPECT_EQ(display.shows, 4);
}

class RedirectedConsole : public ::testing::Test {
 protected:
  Screen screen;
  CountingDisplay display;
  ScriptedKeyboard keys{{"k"}};
  StringSink sink;
  Console console{screen, display, keys, &sink};

  // Printed bytes wait in the console's buffer, so they have to be flushed before the sink is
  // read.
  std::string Shown() {
    console.Show();
    return sink.bytes();
  }
};

TEST_F(RedirectedConsole, BannerBytes) {
  // Clearing acts on the screen alone and adds nothing to the stream. The blanks that follow are
  // counted from the stream's own column.
  console.Clear();
  console.Print("DEBLOKER");
  console.MoveToColumn(60);
  console.Print("Last revised 05/04/95");
  console.EndLine();
  console.PrintLine("Splits blocks into individual adjustable-length records");
  EXPECT_EQ(Shown(),
            "DEBLOKER                                                   Last revised 05/04/95\r\n"
            "Splits blocks into individual adjustable-length records\r\n");
}

TEST_F(RedirectedConsole, LineEndsAndControlBytes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"a\rb\nc", "a\r\nb\r\nc\r\n"},
      {"a\r\nb", "a\r\n\r\nb\r\n"},
      {"a\tb", "a\tb\r\n"},
      {"\x07\x0b\x0c\x1c\x1d\x1e\x1f", "\x07\x0b\x0c\x1c\x1d\x1e\x1f\r\n"},
      {std::string("\x00\x01\xff", 3), std::string("\x00\x01\xff\r\n", 5)},
  };
  for (const Case& c : cases) {
    // A sink and console per case keep bytes and stream column from carrying over. The screen can
    // be shared, since redirected printing leaves it alone.
    StringSink caseSink;
    Console stream(screen, display, keys, &caseSink);
    stream.PrintLine(c.text);
    stream.Show();
    EXPECT_EQ(caseSink.bytes(), c.expected) << ::testing::PrintToString(c.text);
  }
}

TEST_F(RedirectedConsole, NumberItemsWrapAtEightyColumns) {
  // Nine items of nine characters: eight fill 72 columns, the ninth does not fit in 8.
  for (int i = 1; i <= 9; ++i) console.PrintNumber(1000000 + i);
  console.Print(" ");
  console.EndLine();
  EXPECT_EQ(Shown(),
            " 1000001  1000002  1000003  1000004  1000005  1000006  1000007  1000008 \r\n"
            " 1000009  \r\n");
}

// Each item is eight characters wide, so ten fill the row and leave the stream column pending. The
// eleventh then breaks the line, and the 80 x's followed by EndLine give one CR LF, not two.
TEST_F(RedirectedConsole, ItemsFillingEightyColumnsExactlyTakeOneLine) {
  for (int i = 1; i <= 11; ++i) console.PrintNumber(100000 + i);
  console.EndLine();
  console.Print(std::string(80, 'x'));
  console.EndLine();
  EXPECT_EQ(Shown(),
            " 100001  100002  100003  100004  100005  100006  100007  100008  100009  100010 \r\n"
            " 100011 \r\n" +
                std::string(80, 'x') + "\r\n");
}

TEST_F(RedirectedConsole, TabAdvancesTheStreamColumnToTheNextStop) {
  // After "abc" and a tab the column is 9: 72 characters fit, 73 do not.
  console.Print("abc\t");
  console.Print(std::string(72, 'y'));
  console.EndLine();
  // This time the item is one character too long for the 72 columns left, so a CR LF goes out
  // before it.
  console.Print("abc\t");
  console.Print(std::string(73, 'y'));
  EXPECT_EQ(Shown(), "abc\t" + std::string(72, 'y') + "\r\nabc\t\r\n" + std::string(73, 'y'));
}

TEST_F(RedirectedConsole, ScreenChangesOnlyByClearAndLocate) {
  console.Locate(25, 1);
  console.Print("to the stream");
  console.Locate(5, 7);
  console.PrintFormatted("& &", {"a", "b"});
  EXPECT_EQ(screen.Text(), ScreenText("", 0));
  EXPECT_EQ(console.CursorRow(), 5);
  EXPECT_EQ(console.CursorColumn(), 7);
  console.Clear();
  EXPECT_EQ(console.CursorRow(), 1);
  // Neither Locate nor Clear leaves a trace in the stream, so the two texts run together.
  EXPECT_EQ(Shown(), "to the streama b\r\n");
}

TEST_F(RedirectedConsole, BytesAreWrittenAtShowBeforeAKeyAndWhenTheBufferGrows) {
  console.Print("prompt? ");
  EXPECT_EQ(sink.bytes(), "");
  EXPECT_EQ(console.ReadKey(), "k");
  EXPECT_EQ(sink.bytes(), "prompt? ");
  // In redirected mode the bell is a byte in the stream, flushed at once, and the display's bell
  // is not used.
  console.Bell();
  EXPECT_EQ(sink.bytes(), "prompt? \a");
  EXPECT_EQ(display.bells, 0);
  for (int i = 0; i < 1000; ++i) console.PrintLine("a line of text for the buffer");
  EXPECT_GT(sink.bytes().size(), 9u);
  console.Show();
  // The nine bytes are the eight of the prompt and the bell.
  EXPECT_EQ(sink.bytes().size(), 9u + 1000u * 31u);
}

// A stream that fails is a fatal error; a pipe whose reader has gone ends the run quietly with
// the exit code of a writer that SIGPIPE ended. Once failures are ignored (the fatal-error report
// is on its way) neither raises.
TEST(RedirectedFailure, FailingWriteEndsTheRunUntilIgnored) {
  const struct {
    int error;
    int fatalNumber;  // 0: the run ends (RunEnd) instead
    int exitCode;
  } cases[] = {
      {EIO, kDeviceIOError, 0},
      {ENOSPC, kDeviceIOError, 0},
      {EPIPE, 0, 141},
  };
  for (const auto& c : cases) {
    Screen screen;
    NullDisplay display;
    ScriptedKeyboard keys;
    FailingSink sink(c.error);
    Console console(screen, display, keys, &sink);
    // The few bytes only fill the buffer here; the sink is first called by Show.
    console.PrintLine("lost");
    // Zero stands for "not raised", so the two comparisons also check that the other kind of
    // exception did not occur.
    int fatalNumber = 0;
    int exitCode = 0;
    try {
      console.Show();
      ADD_FAILURE() << "a failing write goes on: " << c.error;
    } catch (const FatalError& error) {
      fatalNumber = error.number;
    } catch (const RunEnd& end) {
      exitCode = end.exitCode;
    }
    EXPECT_EQ(fatalNumber, c.fatalNumber) << c.error;
    EXPECT_EQ(exitCode, c.exitCode) << c.error;
    // The failed flush already emptied the buffer, so "lost" is not sent again. After EPIPE the
    // console discards further bytes without calling the sink; after the other errors it still
    // writes and ignores the result.
    console.IgnoreOutputFailures();
    console.PrintLine("lost too");
    EXPECT_NO_THROW(console.Show()) << c.error;
    // A redirected Bell flushes too, so it takes the same failure path as Show.
    EXPECT_NO_THROW(console.Bell()) << c.error;
  }
}

}  // namespace
}  // namespace debloker
