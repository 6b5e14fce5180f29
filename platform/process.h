// SPDX-License-Identifier: Apache-2.0
// The host process: which standard streams are terminals, the terminal's input mode, signals.
#pragma once

namespace debloker {

bool IsTerminal(int fd);

// Ctrl-C never stops a run: SIGINT is ignored. SIGPIPE is ignored, so a write to a closed pipe
// fails with EPIPE. SIGTERM and SIGHUP only note the request (no SA_RESTART, so a blocked call
// returns EINTR); the run then ends at its next check through EndRun(255).
void InstallSignalHandlers();
bool TerminationRequested();
// Ends the run with EndRun(255) when termination was requested.
void CheckTermination();

// The cores the process may run on: those of its CPU affinity mask, which a container or
// `taskset` narrows, else all that are online; at least 1.
int UsableCores();

// Puts a terminal into non-canonical, no-echo mode without signal keys (Ctrl-C arrives as key 3)
// and puts the saved settings back when destroyed, or at once from RestoreTerminalNow. Only one
// may exist at a time.
class RawTerminal {
 public:
  explicit RawTerminal(int fd);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool active() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
};

// Async-signal-safe: puts back the settings saved by the live RawTerminal, if any.
void RestoreTerminalNow();

}  // namespace debloker
