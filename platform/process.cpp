// SPDX-License-Identifier: Apache-2.0
#include "platform/process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <sched.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/failure.h"

namespace debloker {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

std::atomic<bool> terminationRequested{false};

// The settings of the terminal in raw mode, kept where a signal handler can reach them without
// taking a lock: savedFd is set only after savedSettings is complete, and -1 means none.
termios savedSettings{};
std::atomic<int> savedFd{-1};

void NoteTermination(int) { terminationRequested.store(true); }

void SetHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read or poll that is waiting returns EINTR, so the run notices at once.
  action.sa_flags = 0;
  sigaction(signal, &action, nullptr);
}

int SetSettings(int fd, const termios& settings) {
  int result;
  do {
    result = tcsetattr(fd, TCSANOW, &settings);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }

void InstallSignalHandlers() {
  SetHandler(SIGINT, SIG_IGN);
  SetHandler(SIGPIPE, SIG_IGN);
  SetHandler(SIGTERM, NoteTermination);
  SetHandler(SIGHUP, NoteTermination);
}

bool TerminationRequested() { return terminationRequested.load(); }

void CheckTermination() {
  if (TerminationRequested()) EndRun(255);
}

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

RawTerminal::RawTerminal(int fd) : fd_(fd) {
  if (savedFd.load() != -1) return;
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  savedSettings = settings;
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  savedFd.store(fd);
  // TCSANOW keeps what was typed ahead before the run: those keys belong to it.
  if (SetSettings(fd, settings) != 0) {
    savedFd.store(-1);
    return;
  }
  active_ = true;
}

RawTerminal::~RawTerminal() {
  if (!active_) return;
  SetSettings(fd_, savedSettings);
  savedFd.store(-1);
}

void RestoreTerminalNow() {
  // tcsetattr is async-signal-safe; errno is kept for the code the signal interrupted.
  int fd = savedFd.load();
  if (fd < 0) return;
  int savedErrno = errno;
  tcsetattr(fd, TCSANOW, &savedSettings);
  errno = savedErrno;
}

}  // namespace debloker
