// SPDX-License-Identifier: Apache-2.0
#include "platform/terminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <string>
#include <unistd.h>

#include "platform/process.h"

namespace debloker {

namespace {

// Code page 437, the PC's character set: every byte has a visible glyph, so the control range
// shows the PC's pictures and never acts on the terminal.
constexpr std::array<std::string_view, 256> kGlyphs = {
    // 00-1F
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    // 20-7F
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    // 80-FF
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

// The terminal has only two renditions here: a cell whose background is brighter than its
// foreground (black on grey, the PC's inverse) is shown reversed, everything else as normal.
bool IsReverse(std::uint8_t attribute) {
  return ((attribute >> 4) & 0x07) > (attribute & 0x07);
}

bool RowDiffers(const Screen& shown, const Screen& now, int row, int columns) {
  for (int c = 1; c <= columns; ++c) {
    if (shown.CharAt(row, c) != now.CharAt(row, c) ||
        IsReverse(shown.AttributeAt(row, c)) != IsReverse(now.AttributeAt(row, c))) {
      return true;
    }
  }
  return false;
}

void AppendMove(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

}  // namespace

std::string_view GlyphOf(std::uint8_t byte) { return kGlyphs[byte]; }

TerminalDisplay::TerminalDisplay(int fd, int terminalColumns, int terminalRows)
    : fd_(fd),
      // A terminal that will not tell its size is taken to be the PC's 80 x 25.
      terminalColumns_(terminalColumns > 0 ? terminalColumns : 80),
      terminalRows_(terminalRows > 0 ? terminalRows : 25) {}

std::string TerminalDisplay::Render(const Screen* shown, const Screen& now) const {
  const int columns = std::min(now.columns(), terminalColumns_);
  const int rows = std::min(now.rows(), terminalRows_);
  if (shown != nullptr && (shown->columns() != now.columns() || shown->rows() != now.rows())) {
    shown = nullptr;
  }
  std::string out;
  // The first drawing cannot know the rendition the shell left behind.
  if (shown == nullptr) out += "\x1b[0m";
  bool reversed = false;
  for (int r = 1; r <= rows; ++r) {
    // A row the program never wrote keeps what the terminal showed before the run.
    if (!now.RowWritten(r)) continue;
    if (shown != nullptr && !RowDiffers(*shown, now, r, columns)) continue;
    AppendMove(out, r, 1);
    for (int c = 1; c <= columns; ++c) {
      bool reverse = IsReverse(now.AttributeAt(r, c));
      if (reverse != reversed) {
        out += reverse ? "\x1b[7m" : "\x1b[0m";
        reversed = reverse;
      }
      out += GlyphOf(now.CharAt(r, c));
    }
  }
  // The terminal stays in its normal rendition between batches and after the run.
  if (reversed) out += "\x1b[0m";
  AppendMove(out, std::min(now.cursorRow(), rows), std::min(now.cursorColumn(), columns));
  return out;
}

void TerminalDisplay::Show(const Screen& screen) {
  last_ = &screen;
  if (drawnOnce_ && screen.version() == shownVersion_) return;
  Send(screen, {});
}

void TerminalDisplay::Bell() {
  if (last_ != nullptr && (!drawnOnce_ || last_->version() != shownVersion_)) {
    Send(*last_, "\a");
  } else {
    // The bell alone changes nothing on the screen; a failure to sound it is not worth a redraw.
    static_cast<void>(WriteAll(fd_, "\a"));
  }
}

void TerminalDisplay::Send(const Screen& screen, std::string_view tail) {
  std::string bytes = Render(drawnOnce_ ? &shown_ : nullptr, screen);
  bytes += tail;
  // The screen has no way to report a failure, as video memory has none; a terminal that is gone
  // (hung up) ends the run through its signal. After a failed write the next Show draws
  // everything again, so the terminal never keeps a half-drawn batch.
  if (WriteAll(fd_, bytes) != 0) {
    drawnOnce_ = false;
    return;
  }
  shown_ = screen;
  shownVersion_ = screen.version();
  drawnOnce_ = true;
}

bool TerminalSize(int fd, int& columns, int& rows) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A run asked to end writes what the other end takes at once, but must not wait for a reader
    // that may never come back; the caller then ends the run.
    if (TerminationRequested()) {
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, 0) <= 0 || (ready.revents & POLLOUT) == 0) return EINTR;
    }
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) return EIO;
    if (errno == EINTR) {
      if (TerminationRequested()) return EINTR;
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking descriptor: sleep until it takes more rather than spin.
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
      continue;
    }
    return errno;
  }
  return 0;
}

}  // namespace debloker
