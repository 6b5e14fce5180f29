#include "settings/read_settings.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "files/file_services.h"
#include "platform/file_table.h"
#include "platform/text.h"
#include "settings/number_value.h"
#include "settings/run_settings.h"
#include "settings/show_help.h"
#include "settings/split_words.h"

namespace debloker {
namespace {

constexpr std::string_view kSeparator = " ";
constexpr int kFixedDivisorsThrough = 500;
constexpr int kVbDivisorsThrough = 800;

// The text as the word rules read it: leading blanks dropped, ended at the first CR or NUL.
std::string_view CommandText(std::string_view tail) {
  const std::size_t first = tail.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  tail.remove_prefix(first);
  return tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
}

[[noreturn]] void FailWith(Console& console, FileTable& files, std::string_view line) {
  console.PrintLine(line);
  ShowHelp(console, files);
}

// Number items wrap by the placement rule, so a long list still breaks only between numbers.
void PrintDivisors(Console& console, std::int64_t value, int through) {
  for (int i = 1; i <= through; ++i) {
    if (value % i == 0) console.PrintNumber(i);
  }
  console.PrintLine(" ");
}

// Waits for Y or N in either case; every other key is dropped without being shown.
std::string AcceptanceAnswer(Console& console) {
  for (;;) {
    const std::string key = UpperCase(console.ReadKey());
    if (key == "Y" || key == "N") return key;
  }
}

// Takes the words of slots 1..6 as switches, numbers and file names. `typed` holds the same words
// as typed; a file name keeps its typed spelling beside it, so that it reaches the file the user
// spelled, and a new output file is created with the spelling given.
void ReadWords(RunSettings& settings, Console& console, FileTable& files, const WordTable& words,
               const WordTable& typed) {
  for (std::size_t slot = 1; slot < words.size(); ++slot) {
    const std::string& word = words[slot];
    if (word.empty()) continue;
    if (word == "/?" || word == "/HELP" || word == "HELP") {
      ShowHelp(console, files);
    } else if (word == "VB" || word == "/VB") {
      settings.vb = kSwitchSet;
    } else if (word == "VL" || word == "/VL") {
      settings.vl = kSwitchSet;
    } else if (word == "/OVERWRITE") {
      settings.overwrite = kSwitchSet;
    } else if (const double value = NumberValue(word); value != 0) {
      // A number that rounds to 0 leaves lrecl at 0, so the next number is the record length.
      if (settings.lrecl == 0) {
        StoreNumber(value, settings.lrecl);
      } else {
        StoreNumber(value, settings.blksize);
      }
    } else if (settings.inFile.empty()) {
      settings.inFile = word;
      settings.inFileTyped = typed[slot];
    } else if (settings.outFile.empty()) {
      settings.outFile = word;
      settings.outFileTyped = typed[slot];
    } else {
      // Four items, each under the placement rule: a long word moves to a row of its own.
      console.Print("Unexpected parameter ");
      console.Print("\"");
      console.Print(word);
      FailWith(console, files, "\"");
    }
  }
}

void CheckCommandLine(const RunSettings& settings, Console& console, FileTable& files) {
  if (settings.inFile.empty() || settings.outFile.empty()) {
    FailWith(console, files, "Must pass in various parameters.");
  }
  if (settings.inFile == settings.outFile) {
    FailWith(console, files, "Input and output files must be different.");
  }
  if (settings.lrecl <= 0) FailWith(console, files, "Record length must be specified.");
}

void CheckBlockSize(RunSettings& settings, Console& console, FileTable& files) {
  const bool vb = IsSet(settings.vb);
  if (vb && settings.blksize == 0) {
    FailWith(console, files, "BLKSIZE required for VB data sets");
  }
  if (settings.blksize == 0) settings.blksize = settings.lrecl;
  const std::int32_t remainder = settings.blksize % settings.lrecl;
  if (vb && remainder != kPrefixLength) {
    FailWith(console, files, "For VB data set, BLKSIZE must be even multiple of LRECL plus 4.");
  }
  if (!vb && remainder != 0) {
    FailWith(console, files, "For non-VB data set, BLKSIZE must be even multiple of LRECL.");
  }
}

// The file size must hold whole records (fixed length) or whole blocks plus a last block of
// whole records (VB); a misfit lists the lengths that would fit.
void CheckFit(const RunSettings& settings, Console& console, FileTable& files) {
  if (!IsSet(settings.vb) || settings.recsPerBlock == 1) {
    if (settings.fileSize % settings.lrecl > 0) {
      console.PrintLine("Desired LRECL must divided evenly into original file size.");
      console.PrintLine("Yours does not do this meaning either you got the LRECL wrong");
      console.PrintLine("or the file has variable-length records or something weird w/file.");
      console.PrintLine("Possible LRECL's (through 500):");
      PrintDivisors(console, settings.fileSize, kFixedDivisorsThrough);
      ShowHelp(console, files);
    }
    return;
  }
  // At 64 bits: a 32-bit product of blksize and the block count wraps for files past 2 GiB.
  std::int64_t residual =
      settings.fileSize - std::int64_t{settings.blksize} * (settings.fileSize / settings.blksize);
  if (residual != 0) residual -= kPrefixLength;
  if (residual % settings.lrecl == 0) return;
  console.PrintLine("Desired LRECL seems to be off given your file size.  Figure in the normal 4");
  console.PrintLine("bytes at start of both block AND record.  Incomplete file?");
  console.PrintLine("Possible LRECL's given your blocksize (through 800):");
  PrintDivisors(console, residual, kVbDivisorsThrough);
  console.Print("Accept anyway (Y,N)? ");
  const std::string answer = AcceptanceAnswer(console);
  console.PrintLine(answer);
  if (answer == "N") ShowHelp(console, files);
}

}  // namespace

void ReadSettings(RunSettings& settings, Console& console, FileTable& files,
                  FileServices& services, std::string_view commandTail) {
  settings.lrecl = 0;
  settings.blksize = 0;
  settings.overwrite.clear();
  settings.vb = kSwitchUnset;
  settings.vl = kSwitchUnset;

  const std::string_view text = CommandText(commandTail);
  // Switches and names match whatever case was typed.
  const std::string upper = UpperCase(text);
  // Upper-casing keeps every byte's place, so both splits put each word in the same slot.
  WordTable words;
  WordTable typed;
  SplitWords(upper, kSeparator, words);
  SplitWords(text, kSeparator, typed);

  ReadWords(settings, console, files, words, typed);
  CheckCommandLine(settings, console, files);

  console.PrintFormatted("Reading from:          &", {settings.inFile});
  files.OpenInput(kInputFile, settings.inFile, settings.inFileTyped);
  std::int16_t status = 0;
  services.FindFirst(settings.inFile + '\0', settings.inFileTyped, 0, status);
  services.FoundSize(settings.fileSize);
  console.PrintFormatted("  File size:           ###,###,###", {settings.fileSize});
  console.PrintFormatted("Creating LRECL:               ####     VB? !  VL? !",
                         {settings.lrecl, settings.vb, settings.vl});

  CheckBlockSize(settings, console, files);

  // Only the low 16 bits of the quotient are kept; a BLKSIZE big enough to wrap them is refused
  // by the first block read.
  settings.recsPerBlock =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(settings.blksize / settings.lrecl));
  settings.fullBlocks = settings.fileSize / settings.blksize;
  console.PrintFormatted("BLKSIZE #####   Records per block ####   Full blocks ###,###",
                         {settings.blksize, settings.recsPerBlock, settings.fullBlocks});

  CheckFit(settings, console, files);

  console.PrintFormatted("Expected record count: ###,###,###",
                         {settings.fileSize / settings.lrecl});
  console.PrintFormatted("Creating:              &", {settings.outFile});
  GuardOutput(console, files, services, settings.overwrite, settings.outFile,
              settings.outFileTyped, kOutputFile, 0);
}

}  // namespace debloker
