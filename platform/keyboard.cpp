// SPDX-License-Identifier: Apache-2.0
#include "platform/keyboard.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "platform/process.h"

namespace debloker {

ScriptedKeyboard::ScriptedKeyboard(std::vector<std::string> keys)
    : keys_(keys.begin(), keys.end()) {}

KeyRead ScriptedKeyboard::ReadKey(int) {
  if (keys_.empty()) return KeyRead{KeyRead::kExhausted, {}};
  KeyRead read{KeyRead::kKey, keys_.front()};
  keys_.pop_front();
  return read;
}

void ScriptedKeyboard::Discard() { keys_.clear(); }

namespace {

// Scan codes of the PC's extended keys.
constexpr std::uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D, kHome = 0x47,
                       kEnd = 0x4F, kPageUp = 0x49, kPageDown = 0x51, kInsert = 0x52,
                       kDelete = 0x53, kF1 = 0x3B, kF6 = 0x40, kF11 = 0x85, kF12 = 0x86;

constexpr std::uint8_t kEscape = 0x1B;

// Longer sequences than this are nothing a keyboard sends; they are dropped whole.
constexpr std::size_t kLongestSequence = 16;

std::string Extended(std::uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

// The scan code for the final byte of "ESC [ ... final" or "ESC O ... final"; 0 for none.
std::uint8_t ScanOfLetter(char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF1 + 1;
    case 'R': return kF1 + 2;
    case 'S': return kF1 + 3;
    default: return 0;
  }
}

// The scan code for "ESC [ n ~" (with or without modifiers after a ';'); 0 for none.
std::uint8_t ScanOfNumber(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4: case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 11: case 12: case 13: case 14: case 15: return static_cast<std::uint8_t>(kF1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<std::uint8_t>(kF6 + n - 17);
    case 23: return kF11;
    case 24: return kF12;
    default: return 0;
  }
}

// The key of a complete sequence: ESC, the introducer, parameter bytes, the final byte. 0 when
// the sequence means no key of the PC (a mouse report, a modified key we do not know, ...).
std::uint8_t ScanOfSequence(std::string_view sequence) {
  const char introducer = sequence[1];
  const char final = sequence.back();
  std::string_view parameters = sequence.substr(2, sequence.size() - 3);
  if (introducer == '[' && !parameters.empty() && parameters.front() == '[') {
    // The Linux console's F1 to F5.
    if (parameters.size() == 1 && final >= 'A' && final <= 'E') {
      return static_cast<std::uint8_t>(kF1 + (final - 'A'));
    }
    return 0;
  }
  // Only digits and ';' belong to the keys we know; private forms ("?", "<", ">") are replies.
  if (parameters.find_first_not_of("0123456789;") != std::string_view::npos) return 0;
  if (final == '~') {
    if (introducer != '[') return 0;
    int number = 0;
    for (char c : parameters.substr(0, parameters.find(';'))) {
      // Any number past the keys' range will do; it must only not overflow.
      if (number < 1000) number = number * 10 + (c - '0');
    }
    return ScanOfNumber(number);
  }
  // A modified key ("ESC [ 1 ; 5 A") is taken as the plain key: the PC's codes for the modified
  // forms are not among the keys the program knows.
  return ScanOfLetter(final);
}

// The terminal is gone. Its hang-up signal usually comes with it, and then the run ends as the
// signal asks rather than as at the end of a redirected input.
KeyRead HungUp() {
  CheckTermination();
  return KeyRead{KeyRead::kExhausted, {}};
}

}  // namespace

void KeyDecoder::Add(std::uint8_t byte) {
  if (pending_.empty()) {
    switch (byte) {
      case kEscape: pending_.push_back(static_cast<char>(byte)); return;
      case '\r': case '\n': keys_.emplace_back("\r"); return;
      case 0x7F: case '\b': keys_.emplace_back("\b"); return;
      default: keys_.emplace_back(1, static_cast<char>(byte)); return;
    }
  }
  if (pending_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      pending_ += static_cast<char>(byte);
      return;
    }
    // Escape followed by anything else was the Escape key, then another key.
    keys_.emplace_back("\x1b");
    pending_.clear();
    Add(byte);
    return;
  }
  if (pending_ == "\x1b[" && byte == '[') {
    pending_ += '[';
    return;
  }
  const bool linuxFunctionKey = pending_ == "\x1b[[";
  if (!linuxFunctionKey && byte >= 0x20 && byte <= 0x3F) {
    // Parameter and intermediate bytes. An overlong sequence keeps being swallowed up to its
    // final byte, but without growing.
    if (pending_.size() < kLongestSequence) {
      pending_ += static_cast<char>(byte);
    } else {
      pending_[kLongestSequence - 1] = '\x7f';
    }
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    pending_ += static_cast<char>(byte);
    if (std::uint8_t scan = ScanOfSequence(pending_); scan != 0) keys_.push_back(Extended(scan));
    pending_.clear();
    return;
  }
  // A control byte or a non-ASCII byte breaks the sequence off: what came so far is dropped and
  // the byte starts afresh.
  pending_.clear();
  Add(byte);
}

void KeyDecoder::Timeout(std::chrono::milliseconds elapsed) {
  if (pending_.empty() || elapsed < kEscapeTimeout) return;
  // A lone Escape is the Escape key. A sequence that stopped half-way is dropped rather than
  // spilled as keys the user never typed.
  if (pending_.size() == 1) keys_.emplace_back("\x1b");
  pending_.clear();
}

bool KeyDecoder::Pending() const { return !pending_.empty(); }

bool KeyDecoder::Next(std::string& key) {
  if (keys_.empty()) return false;
  key = std::move(keys_.front());
  keys_.pop_front();
  return true;
}

int TerminalKeyboard::PollTimeout(std::chrono::steady_clock::time_point now,
                                  std::chrono::steady_clock::time_point deadline,
                                  bool forever) const {
  int timeout = -1;
  if (!forever) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    timeout = static_cast<int>(std::max<decltype(left)>(left, 0));
  }
  if (decoder_.Pending()) {
    auto escapeLeft = std::chrono::ceil<std::chrono::milliseconds>(
                          lastByte_ + KeyDecoder::kEscapeTimeout - now)
                          .count();
    int escapeTimeout = static_cast<int>(std::max<decltype(escapeLeft)>(escapeLeft, 0));
    if (timeout < 0 || escapeTimeout < timeout) timeout = escapeTimeout;
  }
  return timeout;
}

KeyRead TerminalKeyboard::ReadKey(int waitMilliseconds) {
  using Clock = std::chrono::steady_clock;
  std::string key;
  if (decoder_.Next(key)) return KeyRead{KeyRead::kKey, key};
  CheckTermination();
  const bool forever = waitMilliseconds < 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
  // True when a lone Escape has waited long enough to become its key.
  auto escapeTimedOut = [&](Clock::time_point now) {
    if (!decoder_.Pending()) return false;
    decoder_.Timeout(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastByte_));
    return decoder_.Next(key);
  };
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (escapeTimedOut(now)) return KeyRead{KeyRead::kKey, key};
    pollfd ready{fd_, POLLIN, 0};
    int polled = poll(&ready, 1, PollTimeout(now, deadline, forever));
    if (polled < 0) {
      if (errno == EINTR) {
        CheckTermination();
        return KeyRead{};
      }
      return HungUp();
    }
    if (polled == 0) {
      const Clock::time_point woke = Clock::now();
      if (escapeTimedOut(woke)) return KeyRead{KeyRead::kKey, key};
      // A sequence still open at the end of the wait is finished by a later read.
      if (!forever && woke >= deadline) return KeyRead{};
      continue;
    }
    // poll said there is something to read (or the terminal hung up), so this read does not
    // block: with VMIN 1 it returns what has arrived.
    unsigned char bytes[64];
    ssize_t count = read(fd_, bytes, sizeof bytes);
    if (count == 0) return HungUp();
    if (count < 0) {
      if (errno == EINTR) {
        CheckTermination();
        return KeyRead{};
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
      // EIO is how a terminal whose other side has gone answers.
      return HungUp();
    }
    lastByte_ = Clock::now();
    for (ssize_t i = 0; i < count; ++i) decoder_.Add(bytes[i]);
    if (decoder_.Next(key)) return KeyRead{KeyRead::kKey, key};
    if (!forever && Clock::now() >= deadline) return KeyRead{};
  }
}

void TerminalKeyboard::Discard() {
  decoder_ = KeyDecoder{};
  // Bounded, so a writer that never stops cannot keep the run here.
  for (int round = 0; round < 1024; ++round) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) return;
    unsigned char bytes[64];
    if (read(fd_, bytes, sizeof bytes) <= 0) return;
  }
}

KeyRead StreamKeyboard::ReadKey(int) {
  CheckTermination();
  for (;;) {
    unsigned char byte = 0;
    ssize_t count = read(fd_, &byte, 1);
    if (count == 1) return KeyRead{KeyRead::kKey, std::string(1, static_cast<char>(byte))};
    if (count < 0 && errno == EINTR) {
      CheckTermination();
      continue;
    }
    return KeyRead{KeyRead::kExhausted, {}};
  }
}

}  // namespace debloker
