// The run settings and the settings phase: the command line, the help text and the tests of the
// record geometry against the input file's size.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace debloker {

class Console;
class FileServices;

// The parameters of the run and their derived geometry: one record for the whole run. A switch
// counts as set only when its field is exactly "Y".
struct RunSettings {
  std::int16_t lrecl = 0;
  std::int32_t blksize = 0;
  std::string inFile;  // capitals
  std::string outFile;
  std::string vb = "N";
  std::string vl = "N";
  std::string overwrite;        // "" or "Y"
  std::int64_t fileSize = 0;    // 64-bit: host files pass 2 GiB
  std::int16_t recsPerBlock = 0;
  std::int64_t fullBlocks = 0;
};

// Variable-format blocks and records begin with a prefix of this many bytes.
inline constexpr std::int64_t kPrefixLength = 4;

using WordTable = std::array<std::string, 7>;

// Reads the command-line text (the arguments joined with one blank each) into the settings,
// prints the report, opens the input as file 1, tests the geometry and has GuardOutput open the
// output as file 2. Returns only with both files open; every other way out ends the run.
void ReadSettings(RunSettings& settings, Console& console, FileServices& services,
                  std::string_view commandTail);

// Cuts text into words at separator: slots 1..6 get the first six words, slot 0 what is left.
void SplitWords(std::string_view text, std::string_view separator, WordTable& words);

// The value of the longest leading part of text that forms a number; 0 when it begins with none.
// Ends the run with kOverflow or kTypeMismatch as the number's form demands.
double NumberValue(std::string_view text);

// Stores a command-line number into a field: rounded to the nearest whole number, halves to the
// even neighbour (0.5 gives 0, 1.5 gives 2); kOverflow when the result lies outside the field's
// range.
void StoreNumber(double value, std::int16_t& field,
                 std::source_location where = std::source_location::current());
void StoreNumber(double value, std::int32_t& field,
                 std::source_location where = std::source_location::current());

// Prints the sixteen lines of help, closes every file and ends the run with exit code 0.
[[noreturn]] void ShowHelp(Console& console, FileServices& services);

}  // namespace debloker
