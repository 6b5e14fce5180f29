// The help text: the command syntax, shown for a help word and after every failed test of the
// settings phase.
#pragma once

namespace debloker {

class Console;
class FileTable;

// Prints the sixteen lines of help, then, with `further`, the page of the switches that came
// later (/RDW, /VBS, /CP=, /LF, /KEEP, /INFO); closes every file and ends the run with exit
// code 0.
[[noreturn]] void ShowHelp(Console& console, FileTable& files, bool further = false);

}  // namespace debloker
