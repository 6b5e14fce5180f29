// SPDX-License-Identifier: Apache-2.0
// The console: the screen operations every part of the program prints with (text and number
// items with their placement rule, line ends, positioning, formatted lines), the key read that
// does not wait and the bell. The formatted line itself is built in console/formatted_line.h; the
// fatal-error report that prints through the console is console/fatal_report.h.
//
// When standard output is a terminal, printing writes into the screen memory and a Display shows
// it. When it is redirected, everything printed goes to that stream instead, every line end and
// every CR or LF in printed text as CR LF; positioning and clearing then act on the screen alone.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

#include "console/formatted_line.h"
#include "platform/failure.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace debloker {

// Where printed bytes go when standard output is redirected.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // 0 or the errno of a failed write.
  [[nodiscard]] virtual int Write(std::string_view bytes) = 0;
};

class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  int Write(std::string_view bytes) override;

 private:
  int fd_;
};

class StringSink final : public ByteSink {
 public:
  int Write(std::string_view bytes) override {
    bytes_.append(bytes);
    return 0;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// How long one key read waits for a key before it reports that none is waiting. A dialogue loops
// over the read: a wait this long keeps the loop from spinning a processor and is still well
// below what a person notices between pressing a key and seeing its effect.
inline constexpr int kKeyWaitMilliseconds = 30;

class Console {
 public:
  // `redirected` is null when standard output is the screen; `inputRedirected` tells whether
  // keys come from a redirected standard input (the fatal-error report asks for no key then).
  Console(Screen& screen, Display& display, Keyboard& keyboard, ByteSink* redirected = nullptr,
          bool inputRedirected = false);

  // Blanks the text window (rows 1 to rows-1) and puts the cursor at row 1, column 1.
  void Clear();
  // A text item: ends the line first when the text is longer than the room left on the row and
  // the cursor is not in column 1 (a pending cursor has no room left); then prints it.
  void Print(std::string_view text);
  // A number item (see NumberItem), with the same placement rule.
  void PrintNumber(std::int64_t n);
  // A text item, then a line end.
  void PrintLine(std::string_view text = {});
  // Prints blanks up to the column (ending the line first when the cursor is already past it).
  void MoveToColumn(int column);
  // Column 1 of the next row; from the window's last row the window scrolls up.
  void EndLine();
  // Row 1..rows, column 1..columns, else kIllegalFunctionCall. Moves the display's cursor.
  void Locate(int row, int column,
              std::source_location where = std::source_location::current());
  // The row on which the next character would appear (a pending cursor counts as the next row).
  int CursorRow() const;
  int CursorColumn() const;
  // A formatted line (FormatLine), printed without the placement rule, then a line end.
  void PrintFormatted(std::string_view pattern, std::initializer_list<FormatValue> values,
                      std::source_location where = std::source_location::current());
  // The key read that does not wait: "" when no key is waiting (after kKeyWaitMilliseconds, so a
  // loop over it does not spin), one character, or NUL and a scan code. Shows the screen first.
  // When the input is exhausted the question goes unanswered: EndRun(kExitRefused).
  std::string ReadKey();
  // Sounds the bell through standard output.
  void Bell();
  // Blanks the screen row from the display's cursor to the right edge, in the colour of the cell
  // under the cursor. The cursor does not move. It acts on the screen alone, even when the
  // output is redirected.
  void ClearToEndOfRow();
  // Makes what was printed visible: shows the screen, or writes the redirected stream's buffer.
  void Show();

  // /QUIET: from now on the run shows nothing, rings no bell and writes nothing to a redirected
  // stream, but what is printed between a Speak and the next Hush. The screen memory and the
  // cursor still follow everything printed, so every check of printing raises as before.
  void BeQuiet();
  // In a quiet run: what is printed from now on is shown (a refusal, a question, a fatal report).
  // The first Speak after a quiet stretch starts afresh: the screen's window is blanked with the
  // cursor at row 1, column 1, and a redirected stream is at its column 1. Nothing without BeQuiet.
  void Speak();
  // In a quiet run: shows what was spoken, then shows nothing again. Nothing without BeQuiet.
  void Hush();
  bool quiet() const { return quiet_; }

  bool outputRedirected() const { return redirected_ != nullptr; }
  bool inputRedirected() const { return inputRedirected_; }
  Screen& screen() { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  // From now on a failing redirected stream is ignored instead of being a fatal error: the
  // fatal-error report must not fail on the stream it reports through.
  void IgnoreOutputFailures() { ignoreOutputFailures_ = true; }

 private:
  // The last row of the text window, which clearing and scrolling act on.
  int WindowLastRow() const;
  // The placement rule: ends the line first when an item of this length does not fit.
  void PlaceItem(std::size_t length);
  // The column and pending state of wherever printing goes (the screen or the stream).
  int OutputColumn() const;
  bool OutputPending() const;
  // One byte of printed text, control bytes acting as on the PC's console.
  void PutByte(std::uint8_t byte);
  void PutTab();
  void PutScreenByte(std::uint8_t byte);
  void PutStreamByte(std::uint8_t byte);
  // One visible character at the cursor, with the pending rule at the right edge.
  void PutGlyph(std::uint8_t byte);
  void AdvanceStreamColumn();
  // Column 1 of the next screen row, scrolling the window from its last row or the row below.
  void NextScreenRow();
  // Clamped to the screen; no wrapping.
  void MoveScreenCursor(int row, int column);
  // Buffers bytes for the redirected stream, writing them out when the buffer grows large.
  void Emit(std::string_view bytes);
  // Writes the buffered stream bytes: kDeviceIOError on failure unless failures are ignored.
  void FlushStream();

  Screen& screen_;
  Display& display_;
  Keyboard& keyboard_;
  ByteSink* redirected_;
  bool inputRedirected_;
  bool ignoreOutputFailures_ = false;
  bool quiet_ = false;       // /QUIET was given
  bool hushed_ = false;      // quiet and not speaking: nothing is shown
  bool readerGone_ = false;  // the redirected stream is a pipe whose reader has gone
  bool pending_ = false;     // a character was written in the last column
  int streamColumn_ = 1;     // the redirected stream's column, for the placement rule
  bool streamPending_ = false;
  std::string streamBuffer_;
};

}  // namespace debloker
