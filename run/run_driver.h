// SPDX-License-Identifier: Apache-2.0
// The run driver: the main routine from the banner to the closing report. It wires the parts
// together: the settings phase, the conversion, the progress and closing report lines, and the
// one place where the run's end and its fatal errors are caught.
#pragma once

#include "platform/clock.h"
#include "settings/split_words.h"

namespace debloker {

class Console;
class FileServices;
class FileTable;

// The whole run with its files in `files`; returns the exit code. Catches the run's end and its
// fatal errors.
int RunDebloker(Console& console, FileTable& files, FileServices& services, Clock& clock,
                const CommandLine& commandLine);

}  // namespace debloker
