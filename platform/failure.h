// SPDX-License-Identifier: Apache-2.0
// How a run ends early. A fatal error is raised where it is noticed and reported in one place (the
// run driver); a normal end (help text, a "Q" answer, exhausted standard input, a termination
// signal) unwinds the same way so that every open file is closed and the terminal restored.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace debloker {

// The error numbers of the fatal-error report.
enum ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kFileNotFound = 53,
  kFileAlreadyOpen = 55,
  kDeviceIOError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  // The number and message of a bad record number; the run raises it as kBadDescriptor.
  kBadRecordNumber = 63,
  // A descriptor word of variable-length input that breaks its rules; always raised with the
  // text that names the descriptor and the fault (RaiseFatalText), having no message of its own.
  kBadDescriptor = kBadRecordNumber,
};

// The message for an error number, for instance "Disk full" for 61; "Unprintable error" for a
// number that has none.
std::string_view ErrorMessage(int number);

// A place in the program, shown as SSSS:OOOO in the fatal-error report. The same call site gives
// the same pair in every build, so a user's report tells where the run failed.
struct Site {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};
Site SiteOf(const std::source_location& where);

// Thrown by RaiseFatal; caught only by the run driver, which prints the fatal-error report.
struct FatalError {
  int number;
  Site site;
  std::string text = {};  // the message when it is not the number's own (ErrorMessage)
};

// Thrown by EndRun; caught only by the run driver, which closes the files and exits with the code.
struct RunEnd {
  int exitCode;
};

// The exit code of a run that ends because the reader of a pipe it writes has gone (`| head`):
// 128 + SIGPIPE, as a shell shows a program that signal ended, so that a pipeline sees the usual
// end of a writer whose reader stopped. The run ends quietly with it (EndRun), its files closed.
inline constexpr int kReaderGoneExitCode = 141;

[[noreturn]] void RaiseFatal(int number,
                             std::source_location where = std::source_location::current());
// A fatal error whose message says more than its number's: the descriptor and its offset, say.
[[noreturn]] void RaiseFatalText(int number, std::string text,
                                 std::source_location where = std::source_location::current());
[[noreturn]] void EndRun(int exitCode);

}  // namespace debloker
