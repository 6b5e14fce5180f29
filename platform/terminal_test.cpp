// SPDX-License-Identifier: Apache-2.0
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <set>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/process.h"

namespace debloker {
namespace {

// A small model of a VT terminal: enough to replay what a TerminalDisplay sends (cursor moves,
// the two renditions, UTF-8 glyphs, the bell) and to refuse everything else.
class ModelTerminal {
 public:
  // Cells are strings because one glyph can take several UTF-8 bytes. They are stored from index
  // 0, while rows and columns count from 1 as in the cursor sequences.
  ModelTerminal(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(rows, std::vector<std::string>(columns, " ")) {}

  // Each call must hold whole sequences and glyphs, since no partial input is carried over to the
  // next. A failed ASSERT leaves only this function: the rest of the bytes is dropped and the
  // calling test goes on.
  void Feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        // Only cursor moves (H) and renditions (m) are modelled. Another final byte ends up inside
        // the parameters and fails their check: "2J" followed by a move does not parse as two
        // numbers.
        std::size_t end = bytes.find_first_of("Hm", i + 2);
        ASSERT_NE(end, std::string_view::npos);
        std::string parameters(bytes.substr(i + 2, end - i - 2));
        if (bytes[end] == 'H') {
          int row = 0, column = 0;
          ASSERT_EQ(sscanf(parameters.c_str(), "%d;%d", &row, &column), 2);
          // A real terminal would quietly clamp such a move, so the model fails it to expose a
          // wrong position.
          ASSERT_TRUE(row >= 1 && row <= rows_ && column >= 1 && column <= columns_);
          row_ = row;
          column_ = column;
          wrapPending_ = false;
        } else {
          ASSERT_TRUE(parameters == "0" || parameters == "7") << parameters;
          reverse_ = parameters == "7";
        }
        i = end + 1;
      } else if (b == 0x07) {
        ++bells_;
        ++i;
      } else {
        ASSERT_GE(b, 0x20) << "control byte reached the terminal";
        // The lead byte gives the length of the glyph: "A" is 0x41 and takes 1 byte, "Ç" starts
        // with 0xC3 and takes 2, "░" starts with 0xE2 and takes 3.
        std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // Writing past the last column would wrap or scroll the real terminal.
        ASSERT_FALSE(wrapPending_) << "text beyond the terminal's last column";
        cells_[row_ - 1][column_ - 1] = std::string(bytes.substr(i, length));
        // The mark is also removed, so a cell redrawn in the normal rendition stops counting as
        // reversed.
        if (reverse_) reversed_.insert({row_, column_});
        else reversed_.erase({row_, column_});
        // The cursor stays on the last column after filling it, as on a VT terminal. Only a
        // further glyph without a move in between is an error, so a full row of 80 is accepted.
        if (column_ == columns_) wrapPending_ = true;
        else ++column_;
        i += length;
      }
    }
  }

  // The result can be longer in bytes than the terminal has columns, so compare it with UTF-8 text
  // and not by length.
  std::string Row(int row) const {
    std::string text;
    for (const std::string& cell : cells_[row - 1]) text += cell;
    return text;
  }
  int row() const { return row_; }
  int column() const { return column_; }
  int bells() const { return bells_; }
  bool reversed(int row, int column) const { return reversed_.count({row, column}) != 0; }
  bool reverseRendition() const { return reverse_; }

 private:
  int columns_, rows_;
  std::vector<std::vector<std::string>> cells_;
  int row_ = 1, column_ = 1;
  bool wrapPending_ = false;
  bool reverse_ = false;
  int bells_ = 0;
  std::set<std::pair<int, int>> reversed_;
};

// Fills one cell per byte without decoding, so the text is in the screen's own character set, not
// UTF-8.
void PutText(Screen& screen, int row, int column, std::string_view text,
             std::uint8_t attribute = Screen::kNormalAttribute) {
  for (char c : text) screen.Put(row, column++, static_cast<std::uint8_t>(c), attribute);
}

// Stops at the first read that gives nothing, so the descriptor must be non-blocking; otherwise
// this would hang while the write end is open.
std::string ReadAvailable(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

struct Pipe {
  // EXPECT is used because ASSERT returns a value expression, which a constructor does not allow.
  // Only the read end is made non-blocking; a write that overfills the pipe would wait, as the
  // same thread does the reading.
  Pipe() {
    EXPECT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

TEST(GlyphOf, CodePage437Glyphs) {
  const struct {
    std::uint8_t byte;
    std::string_view glyph;
  } cases[] = {
      {0x00, " "},  {0x01, "☺"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"}, {0x1B, "←"},
      {0x1F, "▼"},  {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"},
      {0x9E, "₧"},  {0xB3, "│"}, {0xC9, "╔"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"},
      {0xFE, "■"},  {0xFF, "\u00A0"},
  };
  // The cast prints the byte as a number; a uint8_t would be streamed as a character.
  for (const auto& c : cases) EXPECT_EQ(GlyphOf(c.byte), c.glyph) << int(c.byte);
}

TEST(GlyphOf, EveryByteIsOneVisibleGlyph) {
  std::set<std::string_view> distinct;
  for (int b = 0; b < 256; ++b) {
    std::string_view glyph = GlyphOf(static_cast<std::uint8_t>(b));
    ASSERT_FALSE(glyph.empty()) << b;
    // Bytes of multi-byte UTF-8 glyphs are 0x80 or above and pass; only ASCII control codes are
    // caught.
    for (unsigned char c : glyph) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << b;
    distinct.insert(glyph);
  }
  // Only NUL and the blank share a glyph.
  EXPECT_EQ(distinct.size(), 255u);
}

TEST(TerminalDisplay, FirstRenderDrawsEveryVisibleRow) {
  Screen screen;
  PutText(screen, 1, 1, "A\x01");
  screen.Put(2, 3, 0xB0);
  screen.SetCursor(2, 2);
  // Render only builds the string, so no real descriptor is needed. The 3 x 2 size clips the
  // screen: row 2 becomes two blanks and the glyph of 0xB0.
  TerminalDisplay display(-1, 3, 2);
  EXPECT_EQ(display.Render(nullptr, screen),
            "\x1b[0m\x1b[1;1HA☺ \x1b[2;1H  ░\x1b[2;2H");
}

TEST(TerminalDisplay, LaterRenderDrawsOnlyChangedRows) {
  Screen shown;
  Screen now;
  PutText(now, 3, 1, "Hi");
  now.SetCursor(3, 3);
  TerminalDisplay display(-1, 80, 25);
  // The changed row is redrawn across its full width, 2 + 78 = 80 cells, and without the opening
  // reset that only a first drawing sends.
  EXPECT_EQ(display.Render(&shown, now),
            "\x1b[3;1HHi" + std::string(78, ' ') + "\x1b[3;3H");
  EXPECT_EQ(display.Render(&now, now), "\x1b[3;3H");
}

TEST(TerminalDisplay, ReplayedRendersShowTheScreen) {
  ModelTerminal terminal(80, 25);
  TerminalDisplay display(-1, 80, 25);
  Screen first;
  PutText(first, 1, 1, "DEBLOKER");
  PutText(first, 25, 75, "ENDROW");  // the last cell of the last row
  first.SetCursor(5, 10);
  terminal.Feed(display.Render(nullptr, first));
  // Starting from a copy leaves rows 12 to 14 as the only differences, so rows 1 and 25 must
  // survive from the first feed.
  Screen second = first;
  PutText(second, 12, 1, "Overwrite or Quit (O,Q)? ");
  PutText(second, 13, 2, "\x1b[2J\r\n");  // text bytes that must not act on the terminal
  // Attribute 0x70 has background 7 over foreground 0, which counts as reversed. It covers columns
  // 1 to 3, so column 4 must be back to normal.
  PutText(second, 14, 1, "SEL", 0x70);
  second.SetCursor(12, 26);
  terminal.Feed(display.Render(&first, second));

  const std::map<int, std::string> drawn = {
      {1, "DEBLOKER" + std::string(72, ' ')},
      {12, "Overwrite or Quit (O,Q)? " + std::string(55, ' ')},
      {13, " ←[2J♪◙" + std::string(73, ' ')},
      {14, "SEL" + std::string(77, ' ')},
      {25, std::string(74, ' ') + "ENDROW"},
  };
  for (int r = 1; r <= 25; ++r) {
    auto row = drawn.find(r);
    EXPECT_EQ(terminal.Row(r), row != drawn.end() ? row->second : std::string(80, ' '))
        << "row " << r;
  }
  EXPECT_EQ(terminal.row(), 12);
  EXPECT_EQ(terminal.column(), 26);
  EXPECT_TRUE(terminal.reversed(14, 1));
  EXPECT_TRUE(terminal.reversed(14, 3));
  EXPECT_FALSE(terminal.reversed(14, 4));
  EXPECT_FALSE(terminal.reverseRendition());
}

TEST(TerminalDisplay, RowsNeverWrittenKeepWhatTheTerminalShowed) {
  ModelTerminal terminal(80, 25);
  terminal.Feed("\x1b[25;1Hshell line");
  TerminalDisplay display(-1, 80, 25);
  Screen first;
  // Blanking counts as writing, so rows 1 to 24 are drawn while row 25 stays unwritten.
  first.BlankRows(1, 24);  // a cleared text window
  PutText(first, 1, 1, "DEBLOKER");
  first.SetCursor(2, 1);
  terminal.Feed(display.Render(nullptr, first));
  Screen scrolled = first;
  // Scrolling the window must not mark row 25 as written, or the shell's text would be wiped.
  scrolled.ScrollUp(1, 24);
  PutText(scrolled, 24, 1, "last");
  terminal.Feed(display.Render(&first, scrolled));
  EXPECT_EQ(terminal.Row(25), "shell line" + std::string(70, ' '));
  EXPECT_EQ(terminal.Row(24), "last" + std::string(76, ' '));

  Screen positioned = scrolled;
  // The first write to row 25 claims all of it: the rest of "shell line" is replaced by blanks.
  PutText(positioned, 25, 1, "mine");
  terminal.Feed(display.Render(&scrolled, positioned));
  EXPECT_EQ(terminal.Row(25), "mine" + std::string(76, ' '));
}

TEST(TerminalDisplay, CursorOutsideASmallTerminalStaysOnIt) {
  ModelTerminal terminal(40, 10);
  TerminalDisplay display(-1, 40, 10);
  Screen screen;
  // Columns 36 to 40 take "abcde" and the other three letters are cut off. The cursor at (20, 70)
  // is clamped to (10, 40).
  PutText(screen, 10, 36, "abcdefgh");
  screen.SetCursor(20, 70);
  terminal.Feed(display.Render(nullptr, screen));
  EXPECT_EQ(terminal.Row(10), std::string(35, ' ') + "abcde");
  EXPECT_EQ(terminal.row(), 10);
  EXPECT_EQ(terminal.column(), 40);
}

TEST(TerminalDisplay, ShowWritesChangesOnceAndBellComesLast) {
  Pipe pipe;
  TerminalDisplay display(pipe.fds[1], 80, 25);
  Screen screen;
  PutText(screen, 1, 1, "Begin");
  screen.SetCursor(2, 1);
  display.Show(screen);
  std::string drawn = ReadAvailable(pipe.fds[0]);
  ModelTerminal terminal(80, 25);
  terminal.Feed(drawn);
  EXPECT_EQ(terminal.Row(1).substr(0, 6), "Begin ");

  // The screen's version has not changed, so not even a cursor move is sent.
  display.Show(screen);
  EXPECT_EQ(ReadAvailable(pipe.fds[0]), "");

  // These changes are not shown. Bell finds them through the screen pointer kept by the last Show
  // and sends them ahead of the bell, so the screen object must still be alive.
  PutText(screen, 2, 1, "End");
  screen.SetCursor(2, 4);
  display.Bell();
  std::string rung = ReadAvailable(pipe.fds[0]);
  ASSERT_FALSE(rung.empty());
  EXPECT_EQ(rung.back(), '\a');
  terminal.Feed(rung);
  EXPECT_EQ(terminal.Row(2).substr(0, 4), "End ");
  EXPECT_EQ(terminal.column(), 4);
  EXPECT_EQ(terminal.bells(), 1);

  display.Bell();
  EXPECT_EQ(ReadAvailable(pipe.fds[0]), "\a");
}

TEST(WriteAll, WaitsOnAFullNonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  // One mebibyte is more than a pipe holds by default, so the writer runs into EAGAIN and has to
  // wait for the reader.
  const std::string bytes(1 << 20, 'x');
  std::string received;
  std::thread reader([&] {
    char buffer[8192];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  EXPECT_EQ(WriteAll(fds[1], bytes), 0);
  // Closing the write end is what gives the reader its end of file; joining first would wait
  // forever. `received` needs no lock because it is read only after the join.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received.size(), bytes.size());
}

TEST(WriteAll, ReportsTheErrno) {
  // Without this, writing to a pipe that has no reader would kill the test process instead of
  // returning EPIPE. The setting stays in force for the tests that follow in the process.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  EXPECT_EQ(WriteAll(fds[1], "abc"), EPIPE);
  close(fds[1]);
  EXPECT_EQ(WriteAll(-1, "abc"), EBADF);
  // With nothing to write the descriptor is not touched, so even an invalid one succeeds.
  EXPECT_EQ(WriteAll(-1, ""), 0);
}

// A pseudo-terminal pair; `slave` is the side a program sees as its terminal.
struct PseudoTerminal {
  // On failure `slave` stays negative, which the tests check in order to skip. O_NOCTTY keeps the
  // pair from becoming the controlling terminal of the test process.
  PseudoTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  int master = -1;
  int slave = -1;
};

TEST(TerminalSize, ReadsAPseudoTerminal) {
  int columns = 0, rows = 0;
  Pipe pipe;
  EXPECT_FALSE(TerminalSize(pipe.fds[1], columns, rows));

  PseudoTerminal pty;
  if (pty.slave < 0) GTEST_SKIP() << "no pseudo-terminals here";
  winsize size{};
  // Both numbers differ from the 80 x 25 fallback and from each other, so swapped or defaulted
  // values would show.
  size.ws_col = 132;
  size.ws_row = 43;
  // The two sides share one window size, so setting it on the master is seen through the slave.
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
  EXPECT_TRUE(TerminalSize(pty.slave, columns, rows));
  EXPECT_EQ(columns, 132);
  EXPECT_EQ(rows, 43);
}

TEST(RawTerminal, SetsTheModeAndPutsTheSettingsBack) {
  Pipe pipe;
  EXPECT_FALSE(IsTerminal(pipe.fds[0]));
  EXPECT_FALSE(RawTerminal(pipe.fds[0]).active());

  PseudoTerminal pty;
  if (pty.slave < 0) GTEST_SKIP() << "no pseudo-terminals here";
  EXPECT_TRUE(IsTerminal(pty.slave));
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  // The later checks prove something only if line editing and echo are on to begin with.
  ASSERT_TRUE(before.c_lflag & ICANON);
  ASSERT_TRUE(before.c_lflag & ECHO);
  {
    // The inner scope ends the object's life before the settings are read into `after`.
    RawTerminal raw(pty.slave);
    ASSERT_TRUE(raw.active());
    // Only one may be live; a second one leaves the terminal alone.
    EXPECT_FALSE(RawTerminal(pty.slave).active());
    termios during{};
    ASSERT_EQ(tcgetattr(pty.slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(during.c_iflag & (IXON | ICRNL), 0u);
    // With VMIN 1 and VTIME 0 a read waits, without a time limit, until at least one byte is
    // there.
    EXPECT_EQ(during.c_cc[VMIN], 1);
    EXPECT_EQ(during.c_cc[VTIME], 0);
    EXPECT_EQ(during.c_oflag, before.c_oflag);

    // Restores the settings while `raw` is still alive. Its destructor runs afterwards and must
    // leave the same settings in place.
    RestoreTerminalNow();
    termios restored{};
    ASSERT_EQ(tcgetattr(pty.slave, &restored), 0);
    EXPECT_EQ(restored.c_lflag, before.c_lflag);
    EXPECT_EQ(restored.c_iflag, before.c_iflag);
  }
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  // With none live there is nothing to put back.
  RestoreTerminalNow();
}

}  // namespace
}  // namespace debloker
