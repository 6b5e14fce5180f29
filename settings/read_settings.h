// The settings phase: the command line read into the run settings, the report of what was read,
// the tests of the record geometry against the input file's size, and the opening of both files.
#pragma once

#include <string_view>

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

// Reads the command-line text (the arguments joined with one blank each) into the settings,
// prints the report, opens the input as file 1 of `files`, tests the geometry and has GuardOutput
// open the output as file 2, which asks the user whether an existing output is to be
// overwritten unless /OVERWRITE was given. With /INFO only the input is opened. Returns only with
// the files open; every other way out (a failed test, the user's Quit) ends the run.
void ReadSettings(RunSettings& settings, Console& console, FileTable& files,
                  FileServices& services, std::string_view commandTail);

}  // namespace debloker
