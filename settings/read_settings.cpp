// SPDX-License-Identifier: Apache-2.0
#include "settings/read_settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "files/file_services.h"
#include "files/guard_output.h"
#include "platform/failure.h"
#include "platform/file_table.h"
#include "platform/text.h"
#include "platform/code_page.h"
#include "settings/copybook_settings.h"
#include "platform/decompressor.h"
#include "settings/descriptor_settings.h"
#include "settings/double_byte_settings.h"
#include "settings/further_switches.h"
#include "settings/number_value.h"
#include "settings/range_settings.h"
#include "records/fixed_cutter.h"
#include "format/record_format.h"
#include "settings/run_settings.h"
#include "settings/show_help.h"
#include "settings/split_words.h"

namespace debloker {
namespace {

constexpr std::string_view kSeparator = " ";
constexpr int kVbDivisorsThrough = 800;

// The text as the word rules read it: ended at the first CR or NUL, leading blanks dropped, and
// each blank held inside an argument written as kHeldBlank, which separates no words.
std::string CommandText(const CommandLine& line) {
  std::string text = line.tail.substr(0, line.tail.find_first_of(std::string_view("\r\0", 2)));
  for (const std::size_t at : line.heldBlanks) {
    if (at < text.size()) text[at] = kHeldBlank;
  }
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// The command line as the word rules cut it: the further switches taken out, then the six words
// in capitals and as typed, in the same slots; every held blank is a blank again.
struct CutLine {
  FurtherSwitches found;
  WordTable words;
  WordTable typed;
};

CutLine CutCommandLine(const CommandLine& line) {
  // Switches and names match whatever case was typed.
  std::string text = CommandText(line);
  std::string upper = UpperCase(text);
  CutLine cut;
  // The words beyond the six are taken out first, so they never take one of the six places.
  cut.found = TakeOutFurtherSwitches(upper, text);
  RestoreHeldBlanks(cut.found.dashed);
  RestoreHeldBlanks(cut.found.meant);
  if (cut.found.codePage) RestoreHeldBlanks(*cut.found.codePage);
  if (cut.found.copybook) RestoreHeldBlanks(*cut.found.copybook);
  if (cut.found.copyLibrary) RestoreHeldBlanks(*cut.found.copyLibrary);
  if (cut.found.layout) RestoreHeldBlanks(*cut.found.layout);
  if (cut.found.select) RestoreHeldBlanks(*cut.found.select);
  for (std::string& when : cut.found.whens) RestoreHeldBlanks(when);
  // Upper-casing keeps every byte's place, so both splits put each word in the same slot.
  SplitWords(upper, kSeparator, cut.words);
  SplitWords(text, kSeparator, cut.typed);
  for (std::string& word : cut.words) RestoreHeldBlanks(word);
  for (std::string& word : cut.typed) RestoreHeldBlanks(word);
  return cut;
}

// A word with a blank in it came whole from one argument: it is a name, whatever it begins with.
bool HoldsBlank(const std::string& word) { return word.find(' ') != std::string::npos; }

// Whether ReadWords takes the word as a number. One whose value ends the run (1E400, 99999%) is
// one as well: the settings phase reports it, or a word before it ends the run first, so no name
// comes of it. This look-ahead catches the error only to pass the word over; the settings phase
// raises it again where it is reported.
bool TakenAsNumber(const std::string& word) {
  try {
    return NumberValue(word) != 0;
  } catch (const FatalError&) {
    return true;
  }
}

bool IsHelpWord(const std::string& word) {
  return word == "/?" || word == "/HELP" || word == "HELP";
}

// A number that names a file too is shown, with the spelling that names the file instead.
constexpr std::string_view kNumberNamesFile =
    "Taken as a number:     &; the file of that name is ./&";

[[noreturn]] void FailWith(const RunSettings& settings, Console& console, FileTable& files,
                           std::string_view line) {
  ShowHelpAfter(console, files, line, settings.helpShowsFurtherSwitches);
}

// Number items wrap by the placement rule, so a long list still breaks only between numbers.
void PrintDivisors(Console& console, std::int64_t value, int through) {
  for (const std::int64_t divisor : Divisors(value, through)) console.PrintNumber(divisor);
  console.PrintLine(" ");
}

// Waits for Y or N in either case; every other key is dropped without being shown.
std::string AcceptanceAnswer(Console& console) {
  for (;;) {
    const std::string key = UpperCase(console.ReadKey());
    if (key == "Y" || key == "N") return key;
  }
}

// /OVERWRITE: the one switch of the six places ReadWords has not taken before it.
bool IsPlaceSwitch(const std::string& word) { return word == "/OVERWRITE"; }

// Takes the words of slots 1..6 as switches, numbers and file names. `typed` holds the same words
// as typed; a file name keeps its typed spelling beside it, so that it reaches the file the user
// spelled, and a new output file is created with the spelling given.
void ReadWords(RunSettings& settings, Console& console, FileTable& files, FileServices& services,
               const WordTable& words, const WordTable& typed) {
  for (std::size_t slot = 1; slot < words.size(); ++slot) {
    const std::string& word = words[slot];
    if (word.empty()) continue;
    if (IsHelpWord(word)) {
      ShowHelp(console, files, settings.helpShowsFurtherSwitches, HelpReason::kAsked);
    } else if (word == "VB" || word == "/VB") {
      settings.vb = kSwitchSet;
    } else if (word == "VL" || word == "/VL") {
      settings.vl = kSwitchSet;
    } else if (IsPlaceSwitch(word)) {
      settings.overwrite = kSwitchSet;
    } else if (const double value = HoldsBlank(word) ? 0 : NumberValue(word); value != 0) {
      // Said before the number is stored, which may end the run with Overflow (20240115.DAT).
      if (services.FileExists(word, typed[slot]) != 0) {
        console.PrintFormatted(kNumberNamesFile, {word, word});
      }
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
      console.Speak();
      console.Print("Unexpected parameter ");
      console.Print("\"");
      console.Print(word);
      FailWith(settings, console, files, "\"");
    }
  }
}

void CheckCommandLine(const RunSettings& settings, Console& console, FileTable& files,
                      bool copybook) {
  // The probe needs no output name; it writes nothing. Nor does /SPLITS=, which lists the
  // ranges on standard output.
  const bool probe = IsSet(settings.info);
  if (settings.splits > 0 && !settings.outFile.empty()) {
    FailWith(settings, console, files,
             "/SPLITS= lists the ranges on standard output: give no output file.");
  }
  if (settings.inFile.empty() || (settings.outFile.empty() && !probe && settings.splits == 0)) {
    FailWith(settings, console, files, "Must pass in various parameters.");
  }
  // "-" is standard input as the one and standard output as the other.
  if (settings.inFile == settings.outFile && settings.inFile != kStandardStreamName) {
    FailWith(settings, console, files, "Input and output files must be different.");
  }
  // Records found by their descriptor words need no record length; the probe finds one, and
  // fixed-length records decoded by a copybook have its record's length.
  const bool copybookLength = copybook && !IsSet(settings.vb) && !IsSet(settings.vl);
  const bool lreclOptional =
      probe || ReadsDescriptors(settings) || copybookLength || SplitsNeedProbe(settings);
  if (settings.lrecl <= 0 && !(lreclOptional && settings.lrecl == 0)) {
    FailWith(settings, console, files, "Record length must be specified.");
  }
}

// The switches beyond the six words, as TakeOutFurtherSwitches found them.
void TakeFurtherSwitches(RunSettings& settings, const FurtherSwitches& found) {
  if (found.rdw) settings.rdw = kSwitchSet;
  settings.recordWord = found.recordWord;
  if (found.vbs) settings.vbs = kSwitchSet;
  if (found.binary) settings.binary = kSwitchSet;
  if (found.skip) settings.skip = kSwitchSet;
  if (found.partial) settings.partial = kSwitchSet;
  if (found.lf) settings.lf = kSwitchSet;
  if (found.keep) settings.keep = kSwitchSet;
  if (found.info) settings.info = kSwitchSet;
  if (found.json) settings.json = kSwitchSet;
  settings.numberForms = found.numberForms;
  if (found.raw) settings.raw = kSwitchSet;
  settings.threads = found.threads;
  settings.helpShowsFurtherSwitches = found.any();
}

// A further switch typed with a dash for its slash is answered before anything else is read, as
// the rest of the line may mean something else without it.
void CheckDashedSwitch(const RunSettings& settings, Console& console, FileTable& files,
                       const FurtherSwitches& found) {
  if (found.dashed.empty()) return;
  FailWith(settings, console, files,
           "Switches start with /, not -: for " + found.dashed + " write " + found.meant + ".");
}

// The further switches that do not go together with the rest of the line.
void CheckFurtherSwitches(const RunSettings& settings, Console& console, FileTable& files) {
  if (!settings.recordWord.empty() && (IsSet(settings.vb) || IsSet(settings.vbs))) {
    FailWith(settings, console, files,
             "/RDW=" + settings.recordWord + " is for records alone: give it without /VB or /VBS.");
  }
  if (IsSet(settings.skip) && !ReadsDescriptors(settings) && !IsSet(settings.info)) {
    FailWith(settings, console, files,
             "/SKIP goes on past bad descriptors: give it with /RDW or /VBS.");
  }
  if (IsSet(settings.partial) && ReadsDescriptors(settings) && !IsSet(settings.info)) {
    FailWith(settings, console, files,
             "/PARTIAL is for records at fixed offsets: give it without /RDW or /VBS.");
  }
}

// Whether the rows go to a file for each layout: CSV of several layouts.
bool WritesLayoutFiles(const RunSettings& settings) {
  return settings.selector && settings.layouts.size() > 1 && !IsSet(settings.json);
}

// The names of the files CSV of several layouts goes to, in the layouts' order; the output named
// on the command line is not made. Standard output cannot be several files.
void NameLayoutFiles(RunSettings& settings, Console& console, FileTable& files) {
  if (!WritesLayoutFiles(settings)) return;
  if (settings.outFile == kStandardStreamName) {
    FailWith(settings, console, files,
             "CSV of " + std::to_string(settings.layouts.size()) +
                 " layouts is a file for each, not standard output: use /JSON.");
  }
  for (const RecordLayout& layout : settings.layouts) {
    std::string typed = LayoutFileName(settings.outFileTyped, layout.name);
    settings.layoutFiles.push_back(UpperCase(typed));
    settings.layoutFilesTyped.push_back(std::move(typed));
  }
}

// Lists the files the run creates and opens them: each existing one asked about in turn, unless
// /OVERWRITE, and standard output as it is.
void OpenOutputs(RunSettings& settings, Console& console, FileTable& files,
                 FileServices& services) {
  if (WritesLayoutFiles(settings)) {
    const char* label = "Creating:              ";
    for (const std::string& name : settings.layoutFiles) {
      console.PrintLine(label + name);
      label = "                       ";
    }
    // Every question is answered before any file is opened: a Q for a later file leaves the
    // earlier ones as they were.
    std::vector<OutputAnswer> answers;
    for (std::size_t k = 0; k < settings.layoutFiles.size(); ++k) {
      answers.push_back(AskAboutOutput(console, services, settings.overwrite,
                                       settings.layoutFiles[k], settings.layoutFilesTyped[k], 0));
    }
    console.Show();
    for (const OutputAnswer& answer : answers) {
      if ((answer.letter == "Q" || answer.letter == "N") && answer.exists) EndRun(0);
    }
    for (std::size_t k = 0; k < settings.layoutFiles.size(); ++k) {
      ActOnAnswer(files, answers[k], settings.layoutFiles[k], settings.layoutFilesTyped[k],
                  static_cast<std::int16_t>(LayoutOutputFile(static_cast<int>(k))));
    }
    return;
  }
  console.PrintFormatted("Creating:              &", {ShownName(settings.outFile, false)});
  if (settings.outFile == kStandardStreamName) {
    // Standard output is no file that could be overwritten: there is nothing to ask.
    console.Show();
    files.OpenOutput(kOutputFile, settings.outFile, settings.outFileTyped);
    return;
  }
  GuardOutput(console, files, services, settings.overwrite, settings.outFile,
              settings.outFileTyped, kOutputFile, 0);
}

// Builds the code page's table before any file is opened: a name iconv does not know, or a
// code page of more than one byte a character, ends the run with its line and the help.
void TakeCodePage(RunSettings& settings, Console& console, FileTable& files,
                  const std::optional<std::string>& word) {
  if (!word) return;
  if (word->empty()) FailWith(settings, console, files, "A code page needs a name: /CP=037, say.");
  const std::string name = CodePageName(*word);
  std::string why;
  if (!BuildCodePage(name, settings.codePage, why)) FailWith(settings, console, files, why);
  settings.codePageName = name;
}

// The line rules in force, one line each, only those given.
void ReportLineRules(const RunSettings& settings, Console& console) {
  if (!settings.codePageName.empty()) {
    console.PrintFormatted("Code page:             & to UTF-8", {settings.codePageName});
  }
  ReportDoubleByteText(settings, console);
  if (IsSet(settings.binary)) console.PrintLine("End-of-file mark:      none, 0x1A is data");
  if (IsSet(settings.lf)) console.PrintLine("Line end:              LF");
  if (IsSet(settings.keep)) console.PrintLine("Trailing blanks:       kept");
  if (!DecodesFields(settings)) return;
  if (IsSet(settings.json)) {
    console.PrintLine(settings.selector
                          ? "Output:                JSON Lines, an object a record, its layout first"
                          : "Output:                JSON Lines, an object a record");
  } else {
    console.PrintLine(WritesLayoutFiles(settings)
                          ? "Output:                CSV, a file a layout, each with a header row"
                          : "Output:                CSV, a header row, a row a record");
  }
}

void CheckBlockSize(RunSettings& settings, Console& console, FileTable& files) {
  const bool vb = IsSet(settings.vb);
  if (vb && settings.blksize == 0) {
    FailWith(settings, console, files, "BLKSIZE required for VB data sets");
  }
  if (settings.blksize == 0) settings.blksize = settings.lrecl;
  const std::int32_t remainder = settings.blksize % settings.lrecl;
  if (vb && remainder != kPrefixLength) {
    FailWith(settings, console, files,
             "For VB data set, BLKSIZE must be even multiple of LRECL plus 4.");
  }
  if (!vb && remainder != 0) {
    FailWith(settings, console, files,
             "For non-VB data set, BLKSIZE must be even multiple of LRECL.");
  }
}

// The file size must hold whole records (fixed length) or whole blocks plus a last block of
// whole records (VB); a misfit lists the lengths that would fit.
void CheckFit(const RunSettings& settings, Console& console, FileTable& files) {
  if (!IsSet(settings.vb) || settings.recsPerBlock == 1) {
    if (settings.fileSize % settings.lrecl > 0) {
      console.Speak();
      console.PrintLine("Desired LRECL must divided evenly into original file size.");
      console.PrintLine("Yours does not do this meaning either you got the LRECL wrong");
      console.PrintLine("or the file has variable-length records or something weird w/file.");
      console.PrintLine("Possible LRECL's (through " + std::to_string(kFixedDivisorsThrough) +
                        "):");
      PrintDivisors(console, settings.fileSize, kFixedDivisorsThrough);
      ShowHelp(console, files, settings.helpShowsFurtherSwitches, HelpReason::kRefused);
    }
    return;
  }
  // At 64 bits: a 32-bit product of blksize and the block count wraps for files past 2 GiB.
  std::int64_t residual =
      settings.fileSize - std::int64_t{settings.blksize} * (settings.fileSize / settings.blksize);
  if (residual != 0) residual -= kPrefixLength;
  if (residual % settings.lrecl == 0) return;
  // The question and what it needs are shown under /QUIET too; after a Y the run is quiet again.
  console.Speak();
  console.PrintLine("Desired LRECL seems to be off given your file size.  Figure in the normal 4");
  console.PrintLine("bytes at start of both block AND record.  Incomplete file?");
  console.PrintLine("Possible LRECL's given your blocksize (through " +
                    std::to_string(kVbDivisorsThrough) + "):");
  PrintDivisors(console, residual, kVbDivisorsThrough);
  console.Print("Accept anyway (Y,N)? ");
  const std::string answer = AcceptanceAnswer(console);
  console.PrintLine(answer);
  if (answer == "N") {
    ShowHelp(console, files, settings.helpShowsFurtherSwitches, HelpReason::kDeclined);
  }
  console.Hush();
}

// Whether `size` bytes pass the size test: whole records, or with VB whole blocks and a last
// block of whole records.
bool SizeFits(const RunSettings& settings, std::int64_t size) {
  if (!IsSet(settings.vb) || settings.recsPerBlock == 1) return size % settings.lrecl == 0;
  std::int64_t residual = size % settings.blksize;
  if (residual != 0) residual -= kPrefixLength;
  return residual % settings.lrecl == 0;
}

// /PARTIAL: any size is taken. A 0x1A as the file's last byte is a DOS end-of-file mark and is
// dropped where it cannot be data: in text input, where any 0x1A ends the data, or where the
// bytes before it are whole records. The line says what the last record holds.
void ReportLastRecord(RunSettings& settings, Console& console, FileTable& files) {
  const bool text = settings.codePageName.empty() && !IsSet(settings.binary);
  std::int64_t size = settings.fileSize;
  if (files.LastByte(kInputFile, size) == kEndOfFileMark && (text || SizeFits(settings, size - 1))) {
    settings.finalMarkDropped = true;
    --size;
  }
  const BlockLayout layout{settings.lrecl, IsSet(settings.vb) || IsSet(settings.vl),
                           IsSet(settings.vb) && settings.recsPerBlock != 1};
  const std::int64_t rest = size % settings.blksize;
  const ShortBlock last = ShortBlockOf(layout, rest);
  const std::int64_t records = size / settings.blksize * settings.recsPerBlock + last.records;
  console.PrintFormatted("Expected record count: ###,###,###", {records});
  std::string line = "Last record:           ";
  if (rest == 0 || last.lastWhole || SizeFits(settings, size)) {
    line += "whole";
  } else {
    line += GroupedNumber(last.lastBytes) + (last.lastBytes == 1 ? " byte" : " bytes") +
            " of data, shorter than the others";
  }
  if (settings.finalMarkDropped) line += "; the final 0x1A is dropped";
  console.PrintLine(line);
}

// The record geometry of fixed offsets: LRECL and the switches, the BLKSIZE rules, the block
// geometry, the fit of the file size and the expected record count.
void ReadGeometry(RunSettings& settings, Console& console, FileTable& files) {
  console.PrintFormatted("Creating LRECL:               ####     VB? !  VL? !",
                         {settings.lrecl, settings.vb, settings.vl});

  CheckBlockSize(settings, console, files);

  // Only the low 16 bits of the quotient are kept; a BLKSIZE big enough to wrap them is refused
  // by the first block read.
  settings.recsPerBlock =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(settings.blksize / settings.lrecl));
  settings.fullBlocks = settings.fileSize / settings.blksize;
  if (settings.stream) {
    // The blocks and records of a stream are counted as it is read; its size is tested at its
    // end (see Convert).
    console.PrintFormatted("BLKSIZE #####   Records per block ####   Full blocks unknown",
                           {settings.blksize, settings.recsPerBlock});
    if (IsSet(settings.partial)) console.PrintLine("Last record:           any length, seen at the end");
    return;
  }
  console.PrintFormatted("BLKSIZE #####   Records per block ####   Full blocks ###,###",
                         {settings.blksize, settings.recsPerBlock, settings.fullBlocks});

  if (IsSet(settings.partial)) {
    ReportLastRecord(settings, console, files);
    return;
  }
  CheckFit(settings, console, files);

  console.PrintFormatted("Expected record count: ###,###,###",
                         {settings.fileSize / settings.lrecl});
}

// Opens the input and says what it is: its name, with the compression it is read through, and
// its size, or that a stream has none before it ends.
void OpenInput(RunSettings& settings, Console& console, FileTable& files) {
  const std::string shown = ShownName(settings.inFile, true);
  files.SetDecompression(!IsSet(settings.raw));
  try {
    files.OpenInput(kInputFile, settings.inFile, settings.inFileTyped);
  } catch (...) {
    // A name that cannot be opened is shown before the report of why, as it always was; under
    // /QUIET too, as part of that report.
    console.Speak();
    console.PrintFormatted("Reading from:          &", {shown});
    throw;
  }
  std::string reading = shown;
  const Compression compression = files.InputCompression(kInputFile);
  if (compression != Compression::kNone) {
    reading += " (" + std::string(CompressionName(compression)) + ")";
  }
  console.PrintFormatted("Reading from:          &", {reading});
  settings.stream = files.IsStream(kInputFile);
  if (settings.stream) {
    settings.fileSize = 0;
    console.PrintLine(kUnknownSizeLine);
  } else {
    settings.fileSize = files.FileSize(kInputFile);
    console.PrintFormatted(kFileSizeTemplate, {settings.fileSize});
  }
}

}  // namespace

void ReadSettings(RunSettings& settings, Console& console, FileTable& files,
                  FileServices& services, const CommandLine& commandLine) {
  settings.lrecl = 0;
  settings.blksize = 0;
  settings.overwrite.clear();
  settings.vb = kSwitchUnset;
  settings.vl = kSwitchUnset;

  const CutLine cut = CutCommandLine(commandLine);
  const FurtherSwitches& found = cut.found;
  TakeFurtherSwitches(settings, found);
  if (found.help) ShowHelp(console, files, true, HelpReason::kAsked);

  CheckDashedSwitch(settings, console, files, found);
  ReadWords(settings, console, files, services, cut.words, cut.typed);
  TakeRangeSwitches(settings, console, files, found);
  CheckCommandLine(settings, console, files, found.copybook.has_value());
  CheckFurtherSwitches(settings, console, files);
  // Records described by a copybook come from a mainframe, so their text is EBCDIC unless a code
  // page is named.
  TakeCodePage(settings, console, files,
               found.copybook && !found.codePage ? std::optional<std::string>("037")
                                                 : found.codePage);
  TakeLayoutSwitches(settings, console, files, found.layout, found.select, found.whens);
  LoadCopybook(settings, console, files, found.copybook, found.copyLibrary);
  TakeDoubleByteText(settings, console, files, found.dbcsPage);

  // The output that is the program's own standard output under another name is written as "-":
  // as it comes, with the screen out of its way.
  if (settings.outFile != kStandardStreamName &&
      ReachesStream(files.fileSystem(), settings.outFile, settings.outFileTyped, STDOUT_FILENO)) {
    settings.outFile = settings.outFileTyped = std::string(kStandardStreamName);
  }
  NameLayoutFiles(settings, console, files);

  OpenInput(settings, console, files);
  // The probe reads the file itself and creates nothing.
  ReportCopybook(settings, console);
  if (IsSet(settings.info)) return;
  // /SPLITS= without a layout: the run's probe finds it.
  if (SplitsNeedProbe(settings) || (settings.splits > 0 && settings.stream)) {
    CheckRange(settings, console, files);
    return;
  }
  TakeCopybookLrecl(settings, console, files);
  if (ReadsDescriptors(settings)) {
    ReadDescriptorLayout(settings, console, files);
  } else {
    ReadGeometry(settings, console, files);
  }
  CheckRange(settings, console, files);
  if (settings.splits > 0) return;
  ReportLineRules(settings, console);
  OpenOutputs(settings, console, files, services);
}

CommandFileNames FileNamesOf(const CommandLine& commandLine) {
  const CutLine cut = CutCommandLine(commandLine);
  const WordTable& words = cut.words;
  const WordTable& typed = cut.typed;
  // The words ReadWords takes as anything but a name are passed over the same way.
  CommandFileNames names;
  for (std::size_t slot = 1; slot < words.size(); ++slot) {
    const std::string& word = words[slot];
    if (word.empty() || IsHelpWord(word) || word == "VB" || word == "/VB" || word == "VL" ||
        word == "/VL" || IsPlaceSwitch(word) || (!HoldsBlank(word) && TakenAsNumber(word))) {
      continue;
    }
    if (names.in.empty()) {
      names.in = word;
      names.inTyped = typed[slot];
    } else if (names.out.empty()) {
      names.out = word;
      names.outTyped = typed[slot];
    }
  }
  names.listsSplits = cut.found.splits.has_value();
  return names;
}

bool AsksForVersion(const CommandLine& commandLine) {
  return CutCommandLine(commandLine).found.version;
}

bool AsksForQuiet(const CommandLine& commandLine) {
  return CutCommandLine(commandLine).found.quiet;
}

std::string LayoutFileName(std::string_view out, std::string_view layout) {
  // The extension is the last dot's part of the last component, if that dot does not begin it.
  const std::size_t slash = out.find_last_of("/\\");
  const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = out.rfind('.');
  if (dot == std::string_view::npos || dot <= base) dot = out.size();
  std::string name(out.substr(0, dot));
  name += '-';
  name += layout;
  name += out.substr(dot);
  return name;
}

std::string ShownName(const std::string& name, bool input) {
  if (name != kStandardStreamName) return name;
  return input ? "standard input" : "standard output";
}

}  // namespace debloker
