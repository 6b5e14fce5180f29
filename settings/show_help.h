// SPDX-License-Identifier: Apache-2.0
// The help text: the command syntax, shown for a help word and after every failed test of the
// settings phase.
#pragma once

#include <string_view>

namespace debloker {

class Console;
class FileTable;

// Why the help text ends the run, which its exit code tells a script.
enum class HelpReason {
  kAsked,     // a help word: exit code 0
  kDeclined,  // the user answered N to a question: exit code 0
  kRefused,   // a check of the settings phase failed, its lines printed before: kExitRefused
};

// Prints the sixteen lines of help, then, with `further`, the page of the switches that came
// later (/RDW, /VBS, /CP=, /LF, /KEEP, /INFO, ...) and the exit codes; closes every file and ends
// the run with the exit code of `why`.
[[noreturn]] void ShowHelp(Console& console, FileTable& files, bool further, HelpReason why);

// A failed test of the settings phase: its line, then the help text, exit code kExitRefused.
[[noreturn]] void ShowHelpAfter(Console& console, FileTable& files, std::string_view line,
                                bool further);

}  // namespace debloker
