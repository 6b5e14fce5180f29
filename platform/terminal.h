// SPDX-License-Identifier: Apache-2.0
// Showing the screen memory on a terminal, and the terminal's modes. When standard output is a
// terminal the screen is drawn on it with ANSI/VT sequences on the normal screen (never the
// alternate one); every cell shows the PC glyph of its byte (code page 437) as UTF-8, so no byte
// of the program's text can reach the terminal as a control character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace debloker {

// Where the screen memory becomes visible. Show is called at the points where a person must see
// the screen: before a key is awaited, at each progress line, at the end of the run.
class Display {
 public:
  virtual ~Display() = default;
  virtual void Show(const Screen& screen) = 0;
  // Sounds the bell (after showing what is pending).
  virtual void Bell() = 0;
};

// A display that shows nothing: standard output is not a terminal, or a test.
class NullDisplay final : public Display {
 public:
  void Show(const Screen&) override {}
  void Bell() override {}
};

// The UTF-8 form of the code page 437 glyph for a byte; NUL shows as a blank.
std::string_view GlyphOf(std::uint8_t byte);

// Draws a Screen on a terminal: only the rows that changed since the last Show, then the cursor,
// all in one write. Rows and columns beyond the terminal's real size are not drawn, nor rows that
// the program has not written (the bottom row, below the text window, until it is positioned to).
class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(int fd, int terminalColumns, int terminalRows);
  void Show(const Screen& screen) override;
  void Bell() override;

  // The bytes a Show would send to go from `shown` to `now` (rows that differ, then the cursor).
  // `shown` may be null: everything is drawn.
  std::string Render(const Screen* shown, const Screen& now) const;

 private:
  // Renders `screen` against what the terminal shows, appends `tail` and writes it all at once.
  void Send(const Screen& screen, std::string_view tail);

  int fd_;
  int terminalColumns_;
  int terminalRows_;
  Screen shown_;
  bool drawnOnce_ = false;
  std::uint64_t shownVersion_ = 0;
  const Screen* last_ = nullptr;  // the screen of the latest Show, which Bell brings up to date
};

// Size of the terminal on fd, or false when fd is not a terminal or will not say.
bool TerminalSize(int fd, int& columns, int& rows);

// Writes all of bytes to fd, retrying partial writes, EINTR and EAGAIN (waiting with poll).
// Returns 0 or the errno of the failure; EINTR when, termination having been requested, the
// descriptor would make it wait.
[[nodiscard]] int WriteAll(int fd, std::string_view bytes);

}  // namespace debloker
