// SPDX-License-Identifier: Apache-2.0
// The keyboard: keys read without waiting, as the PC's keyboard service gives them. An ordinary
// key is one character; an extended key (cursor, function keys) is NUL followed by its scan code.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace debloker {

struct KeyRead {
  enum Kind { kNone, kKey, kExhausted };
  Kind kind = kNone;
  std::string key;  // one or two characters when kind is kKey
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // A key if one is waiting or arrives within waitMilliseconds (sleeping, never spinning);
  // kNone otherwise; kExhausted when the input has ended and no key will ever come.
  virtual KeyRead ReadKey(int waitMilliseconds) = 0;
  // Empties the type-ahead.
  virtual void Discard() = 0;
};

// Turns the bytes a terminal sends into keys. Pure: no I/O. A lone Escape is a key of its own
// when no further byte follows within kEscapeTimeout.
class KeyDecoder {
 public:
  static constexpr std::chrono::milliseconds kEscapeTimeout{50};

  void Add(std::uint8_t byte);
  // Tells the decoder that `elapsed` has passed since the last byte arrived with none after it.
  void Timeout(std::chrono::milliseconds elapsed);
  // True while a started sequence awaits more bytes or its timeout.
  bool Pending() const;
  // The next complete key, or false.
  bool Next(std::string& key);

 private:
  std::string pending_;
  std::deque<std::string> keys_;
};

// Keys from a terminal in non-canonical, no-echo mode (the caller sets the mode).
class TerminalKeyboard final : public Keyboard {
 public:
  explicit TerminalKeyboard(int fd) : fd_(fd) {}
  KeyRead ReadKey(int waitMilliseconds) override;
  void Discard() override;

 private:
  // How long poll may sleep at `now`: until `deadline` (for ever when `forever`), or until a
  // started escape sequence would time out, whichever comes first; -1 for no limit.
  int PollTimeout(std::chrono::steady_clock::time_point now,
                  std::chrono::steady_clock::time_point deadline, bool forever) const;

  int fd_;
  KeyDecoder decoder_;
  std::chrono::steady_clock::time_point lastByte_{};  // when the latest byte arrived
};

// Keys from a redirected standard input: every read waits for and takes one byte.
class StreamKeyboard final : public Keyboard {
 public:
  explicit StreamKeyboard(int fd) : fd_(fd) {}
  KeyRead ReadKey(int waitMilliseconds) override;
  void Discard() override {}

 private:
  int fd_;
};

// No keys at all: for a run whose standard input is its data and that has no terminal to take
// keys from; every read finds the input exhausted.
class NoKeyboard final : public Keyboard {
 public:
  KeyRead ReadKey(int) override { return {KeyRead::kExhausted, {}}; }
  void Discard() override {}
};

// Keys for tests: given in order, then the input is exhausted.
class ScriptedKeyboard final : public Keyboard {
 public:
  explicit ScriptedKeyboard(std::vector<std::string> keys = {});
  KeyRead ReadKey(int waitMilliseconds) override;
  void Discard() override;
  std::size_t remaining() const { return keys_.size(); }

 private:
  std::deque<std::string> keys_;
};

}  // namespace debloker
