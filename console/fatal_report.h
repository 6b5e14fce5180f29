// SPDX-License-Identifier: Apache-2.0
// The fatal-error report: the one place where a fatal error of the run is shown, through the
// console, before the program ends with exit code 255.
#pragma once

#include <chrono>

#include "console/console.h"
#include "platform/failure.h"

namespace debloker {

class FileTable;

// The report: a line end, "<message> in module DEBLOKER at address SSSS:OOOO", a line end; all
// files closed with their output written; unless standard input or output is redirected, "Press
// any key to return to system", a short pause, the type-ahead emptied and a wait for one key
// (polled every kKeyWaitMilliseconds). Returns the exit code, 255.
int ReportFatal(Console& console, FileTable& files, const FatalError& error);

// How long the report waits after "Press any key to return to system" before it empties the
// type-ahead, so that a key already on its way does not answer a question nobody has read yet.
inline constexpr std::chrono::milliseconds kFatalReportPause{250};

// ReportFatal with the pause given (tests pass zero).
int ReportFatal(Console& console, FileTable& files, const FatalError& error,
                std::chrono::milliseconds pause);

}  // namespace debloker
