// SPDX-License-Identifier: Apache-2.0
#include "console/fatal_report.h"

#include <cstdio>
#include <string>
#include <thread>

#include "console/console.h"
#include "platform/file_table.h"

namespace debloker {

namespace {

constexpr std::string_view kModuleName = "DEBLOKER";

std::string FatalLine(const FatalError& error) {
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", static_cast<unsigned>(error.site.segment),
                static_cast<unsigned>(error.site.offset));
  std::string line = error.text.empty() ? std::string(ErrorMessage(error.number)) : error.text;
  line += " in module ";
  line += kModuleName;
  line += " at address ";
  line += address;
  return line;
}

}  // namespace

int ReportFatal(Console& console, FileTable& files, const FatalError& error) {
  return ReportFatal(console, files, error, kFatalReportPause);
}

int ReportFatal(Console& console, FileTable& files, const FatalError& error,
                std::chrono::milliseconds pause) {
  // The error may be the stream itself failing (a closed pipe): the report goes out as far as it
  // can and must never raise the same error again.
  console.IgnoreOutputFailures();
  console.Speak();
  console.EndLine();
  console.PrintLine(FatalLine(error));
  files.CloseAllQuietly();
  if (!console.inputRedirected() && !console.outputRedirected()) {
    console.EndLine();
    console.Print("Press any key to return to system");
    console.Show();
    std::this_thread::sleep_for(pause);
    Keyboard& keyboard = console.keyboard();
    try {
      keyboard.Discard();
      while (keyboard.ReadKey(kKeyWaitMilliseconds).kind == KeyRead::kNone) {
      }
    } catch (const RunEnd&) {
      // A termination signal ends the wait as a key would; the exit code stays 255.
    }
    console.EndLine();
  }
  console.Show();
  return 255;
}

}  // namespace debloker
