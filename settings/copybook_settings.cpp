#include "settings/copybook_settings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string>

#include "platform/process.h"
#include "platform/text.h"
#include "records/copybook.h"
#include "records/field_writer.h"
#include "settings/descriptor_settings.h"
#include "settings/show_help.h"

namespace debloker {
namespace {

// A copybook is text of some kilobytes; a file far larger is something else given by mistake.
constexpr std::size_t kLargestCopybook = 2 * 1024 * 1024;

[[noreturn]] void FailWith(const RunSettings& settings, Console& console, FileTable& files,
                           const std::string& line) {
  ShowHelpAfter(console, files, line, settings.helpShowsFurtherSwitches);
}

constexpr const char* kTooLarge = "it is larger than 2 MiB, too large for a copybook";

// The whole file, or false with `why` set to the reason in one sentence. The file is noted as
// read, so that the run's output cannot replace it. A file larger than kLargestCopybook (a regular
// file by its size, anything else once that much has come) is refused without being read further.
// A FIFO may keep the open or a read waiting: a termination request interrupts it and ends the run.
bool ReadWholeFile(FileTable& files, const std::string& path, std::string& text,
                   std::string& why) {
  FileSystem& fs = files.fileSystem();
  int fd = -1;
  int error = 0;
  while ((error = fs.Open(path, O_RDONLY, fd)) == EINTR) CheckTermination();
  if (error != 0) {
    why = std::strerror(error);
    return false;
  }
  FileInfo info;
  error = fs.FileStat(fd, info);
  if (error == 0 && info.isDirectory) error = EISDIR;
  if (error == 0) files.NoteFileRead(path, info);
  if (error == 0 && info.isRegular && info.size > static_cast<std::int64_t>(kLargestCopybook)) {
    (void)fs.Close(fd);
    why = kTooLarge;
    return false;
  }
  if (error == 0 && info.isRegular) text.reserve(static_cast<std::size_t>(info.size));
  char piece[64 * 1024];
  while (error == 0) {
    std::size_t got = 0;
    error = fs.Read(fd, piece, sizeof piece, got);
    if (error == EINTR) {
      CheckTermination();
      error = 0;
      continue;
    }
    if (error != 0 || got == 0) break;
    if (text.size() + got > kLargestCopybook) {
      (void)fs.Close(fd);
      why = kTooLarge;
      return false;
    }
    text.append(piece, got);
  }
  (void)fs.Close(fd);
  if (error != 0) why = std::strerror(error);
  return error == 0;
}

}  // namespace

bool DecodesFields(const RunSettings& settings) { return !settings.copybookFile.empty(); }

void LoadCopybook(RunSettings& settings, Console& console, FileTable& files,
                  const std::optional<std::string>& word) {
  if (!word) {
    if (IsSet(settings.json)) {
      FailWith(settings, console, files,
               "/JSON writes the fields of a copybook: give /COPYBOOK=FILE.");
    }
    return;
  }
  if (word->empty()) {
    FailWith(settings, console, files,
             "A copybook needs a file name: /COPYBOOK=CUSTOMER.CPY, say.");
  }
  std::string text;
  std::string why;
  if (!ReadWholeFile(files, *word, text, why)) {
    FailWith(settings, console, files, "Copybook " + *word + " cannot be read: " + why + ".");
  }
  CopybookError error;
  if (!ReadCopybook(text, settings.copybook, error)) {
    FailWith(settings, console, files,
             "Copybook line " + GroupedNumber(error.line) + ": " + error.message);
  }
  // The layout is measured before any table of it is laid out, so that a copybook whose tables
  // multiply to billions of fields is refused at once, in little memory.
  FieldRule rule;
  rule.format = IsSet(settings.json) ? FieldFormat::kJson : FieldFormat::kCsv;
  rule.codePage = &settings.codePage;
  const FieldLayoutSize size = FieldWriter::Measure(settings.copybook, rule);
  // A record's line is made in the output buffer whole, so the longest a line can be must fit it.
  const auto room = static_cast<std::size_t>(size.lineRoom);
  if (room > FileTable::kOutputBufferSize) {
    FailWith(settings, console, files,
             "Copybook " + *word + ": a record's line may take " +
                 GroupedNumber(static_cast<std::int64_t>(room)) + " bytes, more than the " +
                 GroupedNumber(static_cast<std::int64_t>(FileTable::kOutputBufferSize)) +
                 " this program holds for one line.");
  }
  if (size.fields > FieldWriter::kMostFields) {
    FailWith(settings, console, files,
             "Copybook " + *word + ": its tables make " + GroupedNumber(size.fields) +
                 " fields of a record, FILLER included, more than the " +
                 GroupedNumber(FieldWriter::kMostFields) + " this program lays out.");
  }
  if (size.nameBytes > FieldWriter::kMostNameBytes) {
    FailWith(settings, console, files,
             "Copybook " + *word + ": the names of a record's fields take " +
                 GroupedNumber(size.nameBytes) + " bytes, more than the " +
                 GroupedNumber(FieldWriter::kMostNameBytes) + " this program holds for them.");
  }
  static_assert(FileTable::kOutputBufferSize <= FieldWriter::kMostLineRoom,
                "every line the settings accept is one a writer lays out");
  settings.copybookFile = *word;
}

void ReportCopybook(const RunSettings& settings, Console& console) {
  if (!DecodesFields(settings)) return;
  const Copybook& book = settings.copybook;
  console.PrintFormatted("Copybook:              &", {settings.copybookFile});
  console.PrintFormatted("  Record:              &",
                         {book.recordName.empty() ? std::string("(no 01 level)") : book.recordName});
  console.PrintFormatted("  Fields:              ###,###,###", {std::int64_t{book.fieldCount}});
  if (book.shortestLength == book.longestLength) {
    console.PrintFormatted("  Record length:       ###,###,###", {book.longestLength});
  } else {
    console.PrintFormatted("  Shortest record:     ###,###,###", {book.shortestLength});
    console.PrintFormatted("  Longest record:      ###,###,###", {book.longestLength});
  }
}

void TakeCopybookLrecl(RunSettings& settings, Console& console, FileTable& files) {
  if (!DecodesFields(settings) || ReadsDescriptors(settings) || IsSet(settings.vb) ||
      IsSet(settings.vl)) {
    return;
  }
  const Copybook& book = settings.copybook;
  if (settings.lrecl == 0) {
    if (book.longestLength > std::numeric_limits<std::int16_t>::max()) {
      FailWith(settings, console, files,
               "The copybook's record of " + GroupedNumber(book.longestLength) +
                   " bytes is longer than an LRECL can be (32,767).");
    }
    settings.lrecl = static_cast<std::int16_t>(book.longestLength);
    return;
  }
  if (settings.lrecl >= book.shortestLength && settings.lrecl <= book.longestLength &&
      (settings.lrecl == book.longestLength || book.shortestLength < book.longestLength)) {
    return;
  }
  std::string lengths = GroupedNumber(book.longestLength);
  if (book.shortestLength < book.longestLength) {
    lengths = "s " + GroupedNumber(book.shortestLength) + " to " + lengths;
  } else {
    lengths = " " + lengths;
  }
  FailWith(settings, console, files,
           "LRECL " + GroupedNumber(settings.lrecl) + " does not match the copybook's record length" +
               lengths + ".");
}

}  // namespace debloker
