// SPDX-License-Identifier: Apache-2.0
// Runs the built program as a user would, with redirected standard input and output, in a
// temporary directory of its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/temp_directory_test.h"
#include "records/fixed_records_test.h"

namespace debloker::testing {

// The program's first two lines on every run.
inline const std::string kBanner =
    "DEBLOKER                                                   Last revised 05/04/95\r\n"
    "Splits blocks into individual adjustable-length records\r\n";

// The whole screen of `in.dat out.txt 80 800` on an input of 8,000 bytes, times masked
// (MaskTimes), whose output came to `outputSize` bytes as the closing report groups them.
inline std::string Fixed80RunTranscript(const std::string& outputSize) {
  std::string transcript = kBanner;
  transcript.append(
      "Reading from:          IN.DAT\r\n"
      "  File size:                 8,000\r\n"
      "Creating LRECL:                 80     VB? N  VL? N\r\n"
      "BLKSIZE   800   Records per block   10   Full blocks      10\r\n"
      "Expected record count:         100\r\n"
      "Creating:              OUT.TXT\r\n"
      "hh:mm:ss: Begin\r\n"
      "Records processed:             100\r\n"
      "  File size:           ");
  // The size stands right-aligned in the report's field of 11 characters.
  transcript.append(outputSize.size() < 11 ? 11 - outputSize.size() : 0, ' ');
  transcript.append(outputSize);
  transcript.append("\r\nhh:mm:ss  Processing time (in mins):       0\r\n\a");
  return transcript;
}

struct ProgramResult {
  int exitCode = -1;      // -1 when it did not end by itself within the time allowed
  std::string output;     // everything written to standard output
};

// Waits for a started program to end: its exit code, 128 + the signal that ended it, or -1 when
// it had not ended within `timeout` (it is then killed).
inline int WaitProgram(pid_t child, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the program with `args` in `directory`; standard input holds `input` (empty: at its end at
// once). Killed after `timeout`.
inline ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& directory,
                                const std::string& input = "",
                                std::chrono::seconds timeout = std::chrono::seconds(60)) {
  TempDir io;
  io.Write("stdin", input);
  const std::string inPath = io / "stdin";
  const std::string outPath = io / "stdout";
  pid_t child = fork();
  if (child == 0) {
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(directory.c_str()) != 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    std::vector<char*> argv;
    std::string program = DEBLOKER_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ProgramResult result;
  result.exitCode = WaitProgram(child, timeout);
  result.output = io.Read("stdout");
  return result;
}

// Whether a started program keeps the caller's session, or has one of its own and so no
// controlling terminal: the keys of a run fed on standard input then cannot come from one.
enum class Session { kCallers, kOwn };

// Starts the program with `args` in `directory`, its standard input and output on the caller's
// descriptors `in` and `out`, and returns its pid. No other descriptor of the caller reaches it:
// a pipe's reading end held open by the program itself would hide that its reader has gone.
// Its standard error is the caller's, or `err` when one is given.
inline pid_t StartProgram(const std::vector<std::string>& args, const std::string& directory,
                          int in, int out, int err = -1, Session session = Session::kCallers) {
  std::vector<std::string> copies(args);
  std::string program = DEBLOKER_BINARY;
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        (err >= 0 && dup2(err, STDERR_FILENO) < 0) || chdir(directory.c_str()) != 0) {
      _exit(126);
    }
    close_range(3, ~0u, 0);
    if (session == Session::kOwn) setsid();
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return child;
}

struct Captured {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the program in `directory` with standard input from a file holding `input`, standard
// output and standard error into files of their own, and no controlling terminal, so that no key
// can come from one.
inline Captured RunCaptured(const std::vector<std::string>& args, const std::string& directory,
                            const std::string& input = "") {
  TempDir io;
  io.Write("stdin", input);
  const std::string inPath = io / "stdin";
  const std::string outPath = io / "stdout";
  const std::string errPath = io / "stderr";
  const int in = open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0 || err < 0) return {};
  const pid_t child = StartProgram(args, directory, in, out, err, Session::kOwn);
  close(in);
  close(out);
  close(err);
  Captured run;
  run.exitCode = WaitProgram(child, std::chrono::seconds(60));
  run.out = io.Read("stdout");
  run.err = io.Read("stderr");
  return run;
}

// Replaces every time stamp hh:mm:ss by "hh:mm:ss", so outputs can be compared literally.
inline std::string MaskTimes(const std::string& text) {
  static const std::regex stamp("[0-9][0-9]:[0-9][0-9]:[0-9][0-9]");
  return std::regex_replace(text, stamp, "hh:mm:ss");
}

}  // namespace debloker::testing
