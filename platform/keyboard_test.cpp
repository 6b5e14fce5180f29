// SPDX-License-Identifier: Apache-2.0
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/failure.h"
#include "platform/process.h"

namespace debloker {
namespace {

using namespace std::string_literals;

// Feeds every byte before draining the queue, and leaves an unfinished sequence in the caller's
// decoder, so a test can split one across two calls or let it time out in between.
std::vector<std::string> Decode(KeyDecoder& decoder, std::string_view bytes) {
  for (char b : bytes) decoder.Add(static_cast<std::uint8_t>(b));
  std::vector<std::string> keys;
  std::string key;
  while (decoder.Next(key)) keys.push_back(key);
  return keys;
}

// Starts from a fresh decoder and expects nothing left pending, so an input ending in a lone
// Escape belongs in the other overload.
std::vector<std::string> Decode(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<std::string> keys = Decode(decoder, bytes);
  EXPECT_FALSE(decoder.Pending()) << "after " << testing::PrintToString(std::string(bytes));
  return keys;
}

// The s suffix keeps the leading NUL: a plain literal converted to std::string would stop there
// and give an empty key.
const std::string kUp = "\0\x48"s, kDown = "\0\x50"s, kLeft = "\0\x4B"s, kRight = "\0\x4D"s,
                  kHome = "\0\x47"s, kEnd = "\0\x4F"s, kPgUp = "\0\x49"s, kPgDn = "\0\x51"s,
                  kIns = "\0\x52"s, kDel = "\0\x53"s;
// The scan codes come in two ranges: F(1) is 0x3B and F(10) is 0x44, but F(11) jumps to 0x85 and
// F(12) is 0x86.
std::string F(int n) { return "\0"s + static_cast<char>(n <= 10 ? 0x3A + n : 0x7A + n); }

TEST(KeyDecoder, Keys) {
  const struct {
    std::string bytes;
    std::vector<std::string> keys;
  } cases[] = {
      {"a", {"a"}},
      {"\r", {"\r"}},
      {"\n", {"\r"}},
      {"\x7f", {"\b"}},
      {"\b", {"\b"}},
      {"\x03", {"\x03"}},
      {"\x00"s, {"\x00"s}},
      {"\xc3\xa9", {"\xc3", "\xa9"}},  // UTF-8 é: its bytes, one key each
      {"\x1b[A", {kUp}},
      {"\x1b[B", {kDown}},
      {"\x1b[C", {kRight}},
      {"\x1b[D", {kLeft}},
      {"\x1b[H", {kHome}},
      {"\x1b[F", {kEnd}},
      {"\x1bOA", {kUp}},
      {"\x1bOD", {kLeft}},
      {"\x1bOH", {kHome}},
      {"\x1bOF", {kEnd}},
      {"\x1bOP", {F(1)}},
      {"\x1bOS", {F(4)}},
      {"\x1b[1;5A", {kUp}},
      {"\x1b[1;2P", {F(1)}},
      {"\x1b[1~", {kHome}},
      {"\x1b[2~", {kIns}},
      {"\x1b[3~", {kDel}},
      {"\x1b[3;5~", {kDel}},
      {"\x1b[4~", {kEnd}},
      {"\x1b[5~", {kPgUp}},
      {"\x1b[6~", {kPgDn}},
      {"\x1b[7~", {kHome}},
      {"\x1b[8~", {kEnd}},
      {"\x1b[11~", {F(1)}},
      {"\x1b[15~", {F(5)}},
      {"\x1b[17~", {F(6)}},
      {"\x1b[21~", {F(10)}},
      {"\x1b[21;2~", {F(10)}},
      {"\x1b[23~", {F(11)}},
      {"\x1b[24~", {F(12)}},
      {"\x1b[[A", {F(1)}},  // the Linux console's F1 to F5
      {"\x1b[[E", {F(5)}},
      // Unknown sequences are dropped whole, and what follows them is read as usual.
      {"\x1b[99~x", {"x"}},
      {"\x1b[16~", {}},
      {"\x1b[?1;2c", {}},
      {"\x1b[Z", {}},
      {"\x1bO5~", {}},
      {"\x1b[" + std::string(100, '1') + "~z", {"z"}},
      {"\x1b[00000000000003~", {kDel}},
      {"\x1b[99999999999999~", {}},
      // Keys typed ahead come out in order.
      {"ab\x1b[Bc\r", {"a", "b", kDown, "c", "\r"}},
      // Escape and then another key, or a sequence broken off by a control byte.
      {"\x1bx", {"\x1b", "x"}},
      {"\x1b\x1b[A", {"\x1b", kUp}},
      {"\x1b[1\r", {"\r"}},
      {"\x1b[\x1b[C", {kRight}},
  };
  // The long rows probe the decoder's 16-byte limit. The zero-padded 3 still fits and is Delete;
  // the hundred digits overrun it, so the last kept byte becomes 0x7F, which is no parameter, and
  // the whole sequence yields no key.
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);
  }
}

// Elapsed time is passed in, so the 50 ms limit is tested from both sides without sleeping: 49
// leaves the Escape pending, 50 makes it a key.
TEST(KeyDecoder, LoneEscapeAfterItsTimeout) {
  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, "\x1b"), std::vector<std::string>{});
  EXPECT_TRUE(decoder.Pending());
  decoder.Timeout(std::chrono::milliseconds(49));
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(Decode(decoder, ""), std::vector<std::string>{});
  decoder.Timeout(std::chrono::milliseconds(50));
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(Decode(decoder, ""), std::vector<std::string>{"\x1b"});
}

// The 10 ms pause is below the timeout, so the kept "ESC [ 1 ;" is completed by "2D" and read as
// plain Left, its modifier ignored.
TEST(KeyDecoder, SequenceSplitAcrossTwoAdds) {
  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, "q\x1b[1;"), std::vector<std::string>{"q"});
  decoder.Timeout(std::chrono::milliseconds(10));
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(Decode(decoder, "2D"), std::vector<std::string>{kLeft});
  EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecoder, HalfSequenceThatTimesOutIsDropped) {
  KeyDecoder decoder;
  Decode(decoder, "\x1b[");
  decoder.Timeout(std::chrono::milliseconds(50));
  EXPECT_FALSE(decoder.Pending());
  // Had the half sequence survived, this byte would have completed it as the Up key.
  EXPECT_EQ(Decode(decoder, "A"), std::vector<std::string>{"A"});
}

// Owns both ends of a pipe. An end closed early is set to -1, so the destructor does not close a
// descriptor number that may since have been reused.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void Write(std::string_view bytes) {
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseRead() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  void CloseWrite() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(TerminalKeyboard, DecodesWhatArrivesAndEndsAtHangUp) {
  Pipe pipe;
  TerminalKeyboard keyboard(pipe.fds[0]);
  EXPECT_EQ(keyboard.ReadKey(0).kind, KeyRead::kNone);

  pipe.Write("x\x1b[A");
  KeyRead read = keyboard.ReadKey(1000);
  EXPECT_EQ(read.kind, KeyRead::kKey);
  EXPECT_EQ(read.key, "x");
  // Both keys arrived in one read; this one comes from the decoder's queue, without polling the
  // pipe again.
  read = keyboard.ReadKey(0);
  EXPECT_EQ(read.kind, KeyRead::kKey);
  EXPECT_EQ(read.key, kUp);
  EXPECT_EQ(keyboard.ReadKey(0).kind, KeyRead::kNone);

  // A lone Escape becomes its key once no more bytes follow, well within a long wait.
  pipe.Write("\x1b");
  // The pending Escape shortens the poll to its own 50 ms, so the key is returned long before the
  // 5000 ms deadline.
  read = keyboard.ReadKey(5000);
  EXPECT_EQ(read.kind, KeyRead::kKey);
  EXPECT_EQ(read.key, "\x1b");

  pipe.Write("abc\x1b[");
  keyboard.Discard();
  EXPECT_EQ(keyboard.ReadKey(0).kind, KeyRead::kNone);

  // With the only write end closed, read returns 0, which the keyboard reports as exhausted input.
  pipe.CloseWrite();
  EXPECT_EQ(keyboard.ReadKey(1000).kind, KeyRead::kExhausted);
}

// No decoding happens here: the cursor sequence comes out as three keys and the newline stays a
// newline instead of becoming "\r".
TEST(StreamKeyboard, OneByteAKeyUntilTheEnd) {
  Pipe pipe;
  StreamKeyboard keyboard(pipe.fds[0]);
  pipe.Write("\x1b[A\n");
  pipe.CloseWrite();
  for (std::string expected : {"\x1b", "[", "A", "\n"}) {
    KeyRead read = keyboard.ReadKey(0);
    EXPECT_EQ(read.kind, KeyRead::kKey);
    EXPECT_EQ(read.key, expected);
  }
  EXPECT_EQ(keyboard.ReadKey(0).kind, KeyRead::kExhausted);
  EXPECT_EQ(keyboard.ReadKey(0).kind, KeyRead::kExhausted);
}

// Runs `wait` in a child with the program's signal handlers, sends it SIGTERM until it ends
// (a signal that lands before the child blocks is only noted, the next one interrupts the wait)
// and gives its exit code.
int ExitCodeAfterTermination(void (*wait)(int fd)) {
  Pipe pipe;
  // Tells the parent that the handlers are in place; a SIGTERM sent earlier would kill the child
  // by default and give -2.
  Pipe ready;
  pid_t child = fork();
  if (child == 0) {
    InstallSignalHandlers();
    raise(SIGINT);  // ignored: a Ctrl-C never stops a run
    if (write(ready.fds[1], "r", 1) != 1) _exit(2);
    try {
      wait(pipe.fds[0]);
    } catch (const RunEnd& end) {
      // _exit skips the exit handlers and stdio buffers the child inherited from the test process.
      _exit(end.exitCode);
    }
    _exit(1);
  }
  char signal = 0;
  if (read(ready.fds[0], &signal, 1) != 1) return -3;
  int status = 0;
  bool ended = false;
  for (int tries = 0; tries < 5000 && !ended; ++tries) {
    kill(child, SIGTERM);
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) usleep(1000);
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
  }
  // The failure results are negative, so they cannot be mistaken for an exit status, which is 0 to
  // 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST(Termination, EndsAWaitingTerminalKeyboard) {
  EXPECT_EQ(ExitCodeAfterTermination([](int fd) {
              TerminalKeyboard keyboard(fd);
              // A wait of -1 sets no deadline, so poll sleeps until a signal interrupts it and the
              // termination check runs.
              for (;;) keyboard.ReadKey(-1);
            }),
            255);
}

TEST(Termination, EndsAWaitingStreamKeyboard) {
  EXPECT_EQ(ExitCodeAfterTermination([](int fd) {
              StreamKeyboard keyboard(fd);
              for (;;) keyboard.ReadKey(0);
            }),
            255);
}

}  // namespace
}  // namespace debloker
