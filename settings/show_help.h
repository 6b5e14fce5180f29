// The help text: the command syntax, shown for a help word and after every failed test of the
// settings phase.
#pragma once

#include <string_view>

namespace debloker {

class Console;
class FileTable;

// Prints the sixteen lines of help, then, with `further`, the page of the switches that came
// later (/RDW, /VBS, /CP=, /LF, /KEEP, /INFO); closes every file and ends the run with exit
// code 0.
[[noreturn]] void ShowHelp(Console& console, FileTable& files, bool further = false);

// A failed test of the settings phase: its line, then the help text as ShowHelp gives it.
[[noreturn]] void ShowHelpAfter(Console& console, FileTable& files, std::string_view line,
                                bool further);

}  // namespace debloker
