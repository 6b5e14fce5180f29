// The settings phase: the command line read into the run settings, the report of what was read,
// the tests of the record geometry against the input file's size, and the opening of both files.
#pragma once

#include <string>
#include <string_view>

#include "settings/split_words.h"

namespace debloker {

class Console;
class FileServices;
class FileTable;
struct RunSettings;

// A file size that fixed-length records do not divide is answered with its divisors through this.
inline constexpr int kFixedDivisorsThrough = 500;
// The line under a file's name that gives its size: the input's in the settings phase, the
// output's in the closing report.
inline constexpr std::string_view kFileSizeTemplate = "  File size:           ###,###,###";
// The same line for an input that is read to its end without a size known before (a stream).
inline constexpr std::string_view kUnknownSizeLine = "  File size:               unknown";

// Reads the command line (the arguments as JoinArguments joins them) into the settings, prints
// the report, opens the input as file 1 of `files`, tests the geometry and has GuardOutput open
// the output as file 2 (CSV of several layouts: a file for each, from file 2 on), which asks the
// user whether an existing output is to be overwritten unless /OVERWRITE was given. With /INFO only the input is opened. Returns only with the files
// open; every other way out ends the run: the help asked for or a question answered N or Q with
// exit code 0, a failed test or a question left unanswered with kExitRefused.
void ReadSettings(RunSettings& settings, Console& console, FileTable& files,
                  FileServices& services, const CommandLine& commandLine);

// The input and output names of a command line as ReadSettings finds them (in capitals, and as
// typed), for what must be decided before the run starts: where the screen goes, where keys come
// from. Empty where the line has none.
struct CommandFileNames {
  std::string in, inTyped, out, outTyped;
  // /SPLITS= is on the line: the ranges go to standard output, the screen out of their way.
  bool listsSplits = false;
};
// A word that ends the run as a number (1E400) is passed over: it never becomes a name, and the
// settings phase gives its report.
CommandFileNames FileNamesOf(const CommandLine& commandLine);

// Whether --version or -V stands anywhere on the line, which is answered before anything else.
bool AsksForVersion(const CommandLine& commandLine);

// The file that CSV rows of the layout `layout` go to when there are several: `out` with "-" and
// the layout's name before its extension (OUT.CSV: OUT-NAME.CSV), or after it when it has none.
std::string LayoutFileName(std::string_view out, std::string_view layout);

// How the screen shows a file name: "-" as "standard input" or "standard output".
std::string ShownName(const std::string& name, bool input);

}  // namespace debloker
