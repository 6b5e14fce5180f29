// SPDX-License-Identifier: Apache-2.0
#include "console/console.h"

#include "console/exit_codes.h"
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace debloker {

namespace {

constexpr std::uint8_t kBellByte = 7;
constexpr std::uint8_t kTabByte = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kHomeByte = 11;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kCursorRight = 28;
constexpr std::uint8_t kCursorLeft = 29;
constexpr std::uint8_t kCursorUp = 30;
constexpr std::uint8_t kCursorDown = 31;

constexpr int kTabWidth = 8;

// Long enough that a run's screen dialogue costs a handful of writes, short enough that a reader
// at the other end of a pipe sees progress without waiting for the end of the run.
constexpr std::size_t kStreamBufferLimit = 4096;

}  // namespace

int FdSink::Write(std::string_view bytes) { return WriteAll(fd_, bytes); }

Console::Console(Screen& screen, Display& display, Keyboard& keyboard, ByteSink* redirected,
                 bool inputRedirected)
    : screen_(screen),
      display_(display),
      keyboard_(keyboard),
      redirected_(redirected),
      inputRedirected_(inputRedirected) {}

int Console::WindowLastRow() const { return screen_.rows() - 1; }

void Console::Clear() {
  screen_.BlankRows(1, WindowLastRow());
  screen_.SetCursor(1, 1);
  pending_ = false;
}

void Console::Print(std::string_view text) {
  PlaceItem(text.size());
  for (char c : text) PutByte(static_cast<std::uint8_t>(c));
}

void Console::PrintNumber(std::int64_t n) { Print(NumberItem(n)); }

void Console::PrintLine(std::string_view text) {
  Print(text);
  EndLine();
}

void Console::MoveToColumn(int column) {
  // A column beyond the row could never be reached by printing blanks.
  column = std::clamp(column, 1, screen_.columns());
  if (OutputPending() || OutputColumn() > column) EndLine();
  while (OutputColumn() < column) PutGlyph(' ');
}

void Console::EndLine() {
  if (redirected_ != nullptr) {
    Emit("\r\n");
    streamColumn_ = 1;
    streamPending_ = false;
    return;
  }
  NextScreenRow();
}

void Console::Locate(int row, int column, std::source_location where) {
  if (row < 1 || row > screen_.rows() || column < 1 || column > screen_.columns()) {
    RaiseFatal(kIllegalFunctionCall, where);
  }
  screen_.SetCursor(row, column);
  pending_ = false;
}

int Console::CursorRow() const {
  const int row = screen_.cursorRow();
  if (!pending_) return row;
  // The next character first ends the line. From the window's last row (or the row below the
  // window) that scrolls the window, which brings a fresh row to the window's last row: the
  // character lands there, not one row further down.
  return row < WindowLastRow() ? row + 1 : WindowLastRow();
}

int Console::CursorColumn() const { return pending_ ? 1 : screen_.cursorColumn(); }

void Console::PrintFormatted(std::string_view pattern, std::initializer_list<FormatValue> values,
                             std::source_location where) {
  const std::string line =
      FormatLine(pattern, std::span<const FormatValue>(values.begin(), values.size()), where);
  for (char c : line) PutByte(static_cast<std::uint8_t>(c));
  EndLine();
}

std::string Console::ReadKey() {
  Show();
  KeyRead read = keyboard_.ReadKey(kKeyWaitMilliseconds);
  switch (read.kind) {
    case KeyRead::kNone: return {};
    case KeyRead::kKey: return std::move(read.key);
    case KeyRead::kExhausted: break;
  }
  // The question stays unanswered: the run did not do what was asked, which a script must see.
  EndRun(kExitRefused);
}

void Console::ClearToEndOfRow() {
  const int row = screen_.cursorRow();
  const int column = screen_.cursorColumn();
  screen_.Fill(row, column, screen_.columns() - column + 1, ' ', screen_.AttributeAt(row, column));
}

void Console::Bell() {
  if (hushed_) return;
  if (redirected_ != nullptr) {
    Emit(std::string_view("\a", 1));
    Show();
    return;
  }
  Show();
  display_.Bell();
}

void Console::Show() {
  if (redirected_ != nullptr) {
    FlushStream();
    return;
  }
  if (!hushed_) display_.Show(screen_);
}

void Console::BeQuiet() { quiet_ = hushed_ = true; }

void Console::Speak() {
  if (!hushed_) return;
  hushed_ = false;
  // What was printed quietly stays out of sight: the spoken lines start a screen of their own.
  Clear();
  streamColumn_ = 1;
  streamPending_ = false;
}

void Console::Hush() {
  if (!quiet_ || hushed_) return;
  Show();
  hushed_ = true;
}

void Console::PlaceItem(std::size_t length) {
  const int room = OutputPending() ? 0 : screen_.columns() - OutputColumn() + 1;
  if (length > static_cast<std::size_t>(room) && (OutputPending() || OutputColumn() != 1)) {
    EndLine();
  }
}

// In redirected mode only the stream's column moves; the screen's cursor, which CursorRow and
// CursorColumn report, is moved by Clear and Locate alone.
int Console::OutputColumn() const {
  return redirected_ != nullptr ? streamColumn_ : screen_.cursorColumn();
}

bool Console::OutputPending() const {
  return redirected_ != nullptr ? streamPending_ : pending_;
}

void Console::PutByte(std::uint8_t byte) {
  switch (byte) {
    case kCarriageReturn:
    case kLineFeed:
      EndLine();
      return;
    case kTabByte:
      PutTab();
      return;
    case kBellByte:
      Bell();
      return;
    default:
      break;
  }
  if (redirected_ != nullptr) {
    PutStreamByte(byte);
  } else {
    PutScreenByte(byte);
  }
}

void Console::PutTab() {
  if (redirected_ != nullptr) {
    Emit(std::string_view("\t", 1));
    AdvanceStreamColumn();
    while (!streamPending_ && (streamColumn_ - 1) % kTabWidth != 0) AdvanceStreamColumn();
    return;
  }
  // A pending cursor means the next character starts a row, which is a tab stop already.
  PutGlyph(' ');
  while (!pending_ && (screen_.cursorColumn() - 1) % kTabWidth != 0) PutGlyph(' ');
}

void Console::PutScreenByte(std::uint8_t byte) {
  const int row = screen_.cursorRow();
  const int column = screen_.cursorColumn();
  switch (byte) {
    case kFormFeed:
      Clear();
      return;
    case kHomeByte:
      MoveScreenCursor(1, 1);
      return;
    case kCursorRight:
      MoveScreenCursor(row, column + 1);
      return;
    case kCursorLeft:
      MoveScreenCursor(row, column - 1);
      return;
    case kCursorUp:
      MoveScreenCursor(row - 1, column);
      return;
    case kCursorDown:
      // The row below the window is reached only by Locate; moving down stops at the window.
      MoveScreenCursor(row >= WindowLastRow() ? row : row + 1, column);
      return;
    default:
      PutGlyph(byte);
      return;
  }
}

void Console::PutStreamByte(std::uint8_t byte) {
  Emit(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  // The stream's column follows the screen's rules so that the placement rule breaks the stream
  // where it would break the screen.
  switch (byte) {
    case kFormFeed:
    case kHomeByte:
      streamColumn_ = 1;
      streamPending_ = false;
      return;
    case kCursorRight:
      streamColumn_ = std::min(streamColumn_ + 1, screen_.columns());
      streamPending_ = false;
      return;
    case kCursorLeft:
      streamColumn_ = std::max(streamColumn_ - 1, 1);
      streamPending_ = false;
      return;
    case kCursorUp:
    case kCursorDown:
      streamPending_ = false;
      return;
    default:
      AdvanceStreamColumn();
      return;
  }
}

void Console::PutGlyph(std::uint8_t byte) {
  if (redirected_ != nullptr) {
    Emit(std::string_view(reinterpret_cast<const char*>(&byte), 1));
    AdvanceStreamColumn();
    return;
  }
  if (pending_) NextScreenRow();
  const int row = screen_.cursorRow();
  const int column = screen_.cursorColumn();
  screen_.Put(row, column, byte, Screen::kNormalAttribute);
  if (column >= screen_.columns()) {
    // The cursor stays on the last column until another character arrives, so a row filled
    // exactly and then ended takes one row, not two.
    pending_ = true;
  } else {
    screen_.SetCursor(row, column + 1);
  }
}

void Console::AdvanceStreamColumn() {
  if (streamPending_) {
    streamPending_ = false;
    streamColumn_ = 1;
  }
  if (streamColumn_ >= screen_.columns()) {
    streamPending_ = true;
  } else {
    ++streamColumn_;
  }
}

void Console::NextScreenRow() {
  const int row = screen_.cursorRow();
  if (row >= WindowLastRow()) {
    screen_.ScrollUp(1, WindowLastRow());
    screen_.SetCursor(WindowLastRow(), 1);
  } else {
    screen_.SetCursor(row + 1, 1);
  }
  pending_ = false;
}

void Console::MoveScreenCursor(int row, int column) {
  screen_.SetCursor(std::clamp(row, 1, screen_.rows()), std::clamp(column, 1, screen_.columns()));
  pending_ = false;
}

void Console::Emit(std::string_view bytes) {
  if (hushed_) return;
  streamBuffer_.append(bytes);
  if (streamBuffer_.size() > kStreamBufferLimit) FlushStream();
}

void Console::FlushStream() {
  if (streamBuffer_.empty() || redirected_ == nullptr) return;
  // A stream whose reader has gone takes nothing more, not even the fatal-error report.
  if (readerGone_) {
    streamBuffer_.clear();
    return;
  }
  const int error = redirected_->Write(streamBuffer_);
  // The bytes are gone either way: the fatal-error report that may follow must not send them
  // again through the stream that just refused them.
  streamBuffer_.clear();
  if (error == EPIPE) {
    // A pipe whose reader stopped (`| head`): the run ends quietly, as a writer in a pipeline
    // does, with nobody left to read a report.
    readerGone_ = true;
    if (!ignoreOutputFailures_) EndRun(kReaderGoneExitCode);
    return;
  }
  if (error != 0 && !ignoreOutputFailures_) {
    // A write cut short by a termination signal is the end the signal asked for, not a fault.
    CheckTermination();
    RaiseFatal(kDeviceIOError);
  }
}

}  // namespace debloker
