// SPDX-License-Identifier: Apache-2.0
#include "settings/copybook_settings.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "records/copybook.h"
#include "records/field_writer.h"
#include "records/record_layouts.h"
#include "settings/descriptor_settings.h"
#include "settings/further_switches.h"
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
// read, so that the run's output cannot replace it, and `info` tells which file it was. A file
// larger than `most` bytes (a regular file by its size, anything else once that much has come)
// is refused with `tooLarge` without being read further. A FIFO may keep the open or a read
// waiting: a termination request interrupts it and ends the run.
bool ReadWholeFile(FileTable& files, const std::string& path, std::size_t most,
                   const std::string& tooLarge, std::string& text, FileInfo& info,
                   std::string& why) {
  FileSystem& fs = files.fileSystem();
  int fd = -1;
  int error = 0;
  while ((error = fs.Open(path, O_RDONLY, fd)) == EINTR) CheckTermination();
  if (error != 0) {
    why = std::strerror(error);
    return false;
  }
  error = fs.FileStat(fd, info);
  if (error == 0 && info.isDirectory) error = EISDIR;
  if (error == 0) files.NoteFileRead(path, info);
  if (error == 0 && info.isRegular && info.size > static_cast<std::int64_t>(most)) {
    (void)fs.Close(fd);
    why = tooLarge;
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
    if (text.size() + got > most) {
      (void)fs.Close(fd);
      why = tooLarge;
      return false;
    }
    text.append(piece, got);
  }
  (void)fs.Close(fd);
  if (error != 0) why = std::strerror(error);
  return error == 0;
}

std::string IdentityOf(const FileInfo& info) {
  return std::to_string(info.device) + ":" + std::to_string(info.inode);
}

// The extensions a member's name is tried with, after the name alone.
constexpr const char* kMemberExtensions[] = {".cpy", ".CPY", ".cbl", ".cob", ".copy"};

// The members of a copybook's COPY statements, as files in the copybook's folder and the folders
// of /COPYLIB=. A library named by OF or IN is not looked for: copybooks taken off the mainframe
// seldom keep their library's name, so the member is looked for by its own name alone.
class FolderLibrary : public CopybookLibrary {
 public:
  // `places`: the folders in the order they are searched, "" for the current one.
  FolderLibrary(FileTable& files, std::vector<std::string> places, std::string identity)
      : files_(files), places_(std::move(places)), identity_(std::move(identity)) {}

  std::string CopybookIdentity() const override { return identity_; }

  bool ReadMember(const CopybookMemberName& name, std::size_t room, CopybookMemberFile& member,
                  std::string& why) override {
    const std::vector<std::string> names = FileNames(name);
    // A literal naming a file from the root is that file alone.
    const bool rooted = name.literal && name.text.starts_with("/");
    const std::vector<std::string> places = rooted ? std::vector<std::string>{""} : places_;
    for (const std::string& place : places) {
      for (const std::string& file : names) {
        const std::string path = place.empty() ? file
                                 : place.ends_with("/") ? place + file
                                                        : place + "/" + file;
        FileInfo info;
        const int error = files_.fileSystem().Stat(path, info);
        if (error == ENOENT || error == ENOTDIR || (error == 0 && info.isDirectory)) continue;
        if (error != 0) {
          why = path + " cannot be read: " + std::strerror(error) + ".";
          return false;
        }
        std::string reason;
        if (!ReadWholeFile(files_, path, room,
                           "with it the members would take more than 2 MiB together", member.text,
                           info, reason)) {
          why = path + " cannot be read: " + reason + ".";
          return false;
        }
        member.file = path;
        member.identity = IdentityOf(info);
        return true;
      }
    }
    why = "no file ";
    for (std::size_t k = 0; k < names.size(); ++k) why += (k == 0 ? "" : ", ") + names[k];
    why += " in ";
    for (std::size_t k = 0; k < places.size(); ++k) {
      why += (k == 0 ? "" : ", ") + (places[k].empty() ? std::string(".") : places[k]);
    }
    // No period after the list: its last folder may be ".".
    return false;
  }

 private:
  // A literal's name as written; a word's as written, in capitals and in small letters, each
  // alone and then with each extension.
  static std::vector<std::string> FileNames(const CopybookMemberName& name) {
    if (name.literal) return {name.text};
    std::vector<std::string> spellings{name.text};
    for (std::string spelling : {UpperCase(name.text), LowerCase(name.text)}) {
      if (std::find(spellings.begin(), spellings.end(), spelling) == spellings.end()) {
        spellings.push_back(spelling);
      }
    }
    std::vector<std::string> names;
    for (const std::string& spelling : spellings) {
      names.push_back(spelling);
      for (const char* extension : kMemberExtensions) names.push_back(spelling + extension);
    }
    return names;
  }

  FileTable& files_;
  std::vector<std::string> places_;
  std::string identity_;
};

// The folders the members are looked for in: the copybook's own, then those of /COPYLIB= in
// order (an empty one between two colons is none).
std::vector<std::string> MemberPlaces(const std::string& copybook,
                                      const std::optional<std::string>& folders) {
  const std::size_t slash = copybook.rfind('/');
  std::vector<std::string> places{slash == std::string::npos ? std::string()
                                  : slash == 0               ? std::string("/")
                                                             : copybook.substr(0, slash)};
  if (!folders) return places;
  std::size_t at = 0;
  while (at <= folders->size()) {
    std::size_t end = folders->find(':', at);
    if (end == std::string::npos) end = folders->size();
    if (end > at) places.push_back(folders->substr(at, end - at));
    at = end + 1;
  }
  return places;
}

}  // namespace

bool DecodesFields(const RunSettings& settings) { return !settings.copybookFile.empty(); }

namespace {

// The switches that only a copybook gives a meaning: refused without one.
void CheckSwitchesWithoutCopybook(RunSettings& settings, Console& console, FileTable& files) {
  const char* layoutSwitch = !settings.layoutName.empty()  ? "/LAYOUT="
                             : !settings.selectField.empty() ? "/SELECT="
                             : !settings.whenRules.empty()   ? "/WHEN="
                                                             : nullptr;
  if (layoutSwitch != nullptr) {
    FailWith(settings, console, files,
             std::string(layoutSwitch) + " chooses among a copybook's layouts: give /COPYBOOK=FILE.");
  }
  if (IsSet(settings.json)) {
    FailWith(settings, console, files,
             "/JSON writes the fields of a copybook: give /COPYBOOK=FILE.");
  }
  if (settings.numberForms != NumberForms::kByPage) {
    FailWith(settings, console, files,
             std::string(settings.numberForms == NumberForms::kIbm ? "/IBM" : "/NATIVE") +
                 " sets the forms of a copybook's numbers: give /COPYBOOK=FILE.");
  }
}

// Refuses the copybook `name` when the layout `book` is more than a writer holds: a line longer
// than the output buffer, too many fields, too many bytes of names.
void CheckLayoutSize(RunSettings& settings, Console& console, FileTable& files,
                     const std::string& name, const Copybook& book) {
  // The layout is measured before any table of it is laid out, so that a copybook whose tables
  // multiply to billions of fields is refused at once, in little memory.
  FieldRule rule;
  rule.format = IsSet(settings.json) ? FieldFormat::kJson : FieldFormat::kCsv;
  rule.codePage = &settings.codePage;
  rule.numberForms = settings.numberForms;
  const FieldLayoutSize size = FieldWriter::Measure(book, rule);
  // A record's line is made in the output buffer whole, so the longest a line can be must fit it.
  const auto room = static_cast<std::size_t>(size.lineRoom);
  if (room > FileTable::kOutputBufferSize) {
    FailWith(settings, console, files,
             "Copybook " + name + ": a record's line may take " +
                 GroupedNumber(static_cast<std::int64_t>(room)) + " bytes, more than the " +
                 GroupedNumber(static_cast<std::int64_t>(FileTable::kOutputBufferSize)) +
                 " this program holds for one line.");
  }
  if (size.fields > FieldWriter::kMostFields) {
    FailWith(settings, console, files,
             "Copybook " + name + ": its tables make " + GroupedNumber(size.fields) +
                 " fields of a record, FILLER included, more than the " +
                 GroupedNumber(FieldWriter::kMostFields) + " this program lays out.");
  }
  if (size.nameBytes > FieldWriter::kMostNameBytes) {
    FailWith(settings, console, files,
             "Copybook " + name + ": the names of a record's fields take " +
                 GroupedNumber(size.nameBytes) + " bytes, more than the " +
                 GroupedNumber(FieldWriter::kMostNameBytes) + " this program holds for them.");
  }
  static_assert(FileTable::kOutputBufferSize <= FieldWriter::kMostLineRoom,
                "every line the settings accept is one a writer lays out");
}

// The layout the records are decoded by (/LAYOUT=, else the first record) or, with /SELECT=, the
// layouts the rules name and their selector. A name or a rule the copybook does not answer ends
// the run with its line and the help; so do more layouts than CSV has files for.
void ChooseLayouts(RunSettings& settings, Console& console, FileTable& files) {
  const CopybookRecords& records = settings.copybookRecords;
  std::string why;
  if (!settings.layoutName.empty()) {
    RecordLayout layout;
    if (!FindLayout(records, settings.layoutName, layout, why)) {
      FailWith(settings, console, files, "/LAYOUT=" + settings.layoutName + ": " + why);
    }
    // Shown from here on as the copybook spells it.
    settings.layoutName = layout.name;
    settings.copybook = std::move(layout.book);
    return;
  }
  if (settings.selectField.empty()) {
    settings.copybook = records.records.front();
    return;
  }
  RecordSelector& selector = settings.selector.emplace();
  if (!RecordSelector::Build(records, settings.selectField, settings.whenRules, settings.codePage,
                             settings.numberForms, selector, settings.layouts, why)) {
    FailWith(settings, console, files, "/SELECT=" + settings.selectField + ": " + why);
  }
  const auto count = static_cast<std::int64_t>(settings.layouts.size());
  if (!IsSet(settings.json) && count > kMostCsvLayouts) {
    FailWith(settings, console, files,
             "The rules name " + GroupedNumber(count) + " layouts; CSV writes a file for each, " +
                 std::to_string(kMostCsvLayouts) + " at most: use /JSON.");
  }
  // What reads one copybook (the probe, the measure of a line) reads the first layout.
  settings.copybook = settings.layouts.front().book;
}

}  // namespace

void TakeLayoutSwitches(RunSettings& settings, Console& console, FileTable& files,
                        const std::optional<std::string>& layout,
                        const std::optional<std::string>& select,
                        const std::vector<std::string>& whens) {
  if (layout && layout->empty()) {
    FailWith(settings, console, files, "/LAYOUT= needs a layout's name: /LAYOUT=CUSTOMER-REC, say.");
  }
  if (select && select->empty()) {
    FailWith(settings, console, files, "/SELECT= needs a field's name: /SELECT=REC-TYPE, say.");
  }
  if (layout && select) {
    FailWith(settings, console, files,
             "/LAYOUT= decodes every record by one layout: give it without /SELECT=.");
  }
  if (!whens.empty() && !select) {
    FailWith(settings, console, files,
             "/WHEN= names the layout for values of a field: give /SELECT=FIELD with it.");
  }
  if (select && whens.empty()) {
    FailWith(settings, console, files,
             "/SELECT=" + *select + " needs the layouts of its values: /WHEN=VALUES:LAYOUT.");
  }
  for (const std::string& when : whens) {
    WhenRule rule;
    std::string why;
    if (!ReadWhenRule(when, rule, why)) FailWith(settings, console, files, why);
    settings.whenRules.push_back(std::move(rule));
  }
  if (layout) settings.layoutName = *layout;
  if (select) settings.selectField = *select;
}

void LoadCopybook(RunSettings& settings, Console& console, FileTable& files,
                  const std::optional<std::string>& word,
                  const std::optional<std::string>& folders) {
  if (!word && folders) {
    FailWith(settings, console, files,
             "/COPYLIB= names the folders of a copybook's members: give /COPYBOOK=FILE.");
  }
  if (folders && folders->find_first_not_of(':') == std::string::npos) {
    FailWith(settings, console, files,
             "/COPYLIB= needs a folder: /COPYLIB=COPYLIB, say.");
  }
  if (!word) {
    CheckSwitchesWithoutCopybook(settings, console, files);
    return;
  }
  if (word->empty()) {
    FailWith(settings, console, files,
             "A copybook needs a file name: /COPYBOOK=CUSTOMER.CPY, say.");
  }
  std::string text;
  std::string why;
  FileInfo info;
  if (!ReadWholeFile(files, *word, kLargestCopybook, kTooLarge, text, info, why)) {
    FailWith(settings, console, files, "Copybook " + *word + " cannot be read: " + why + ".");
  }
  FolderLibrary library(files, MemberPlaces(*word, folders), IdentityOf(info));
  CopybookError error;
  if (!ReadCopybookRecords(text, library, settings.copybookRecords, error)) {
    const std::string where = error.member.empty() ? "" : error.member + " ";
    FailWith(settings, console, files,
             "Copybook " + where + "line " + GroupedNumber(error.line) + ": " + error.message);
  }
  ChooseLayouts(settings, console, files);
  if (settings.selector) {
    for (const RecordLayout& layout : settings.layouts) {
      CheckLayoutSize(settings, console, files, *word, layout.book);
    }
  } else {
    CheckLayoutSize(settings, console, files, *word, settings.copybook);
  }
  settings.copybookFile = *word;
}

namespace {

// Whether the copybook has an item whose bytes the number forms decide (COMP-5, INDEX, COMP-1,
// COMP-2).
bool HasNativeForms(const Copybook& book) {
  return std::any_of(book.items.begin(), book.items.end(), [](const CopybookItem& item) {
    return item.elementary() && item.category != Category::kText &&
           (item.usage == Usage::kNative || item.usage == Usage::kIndex ||
            item.usage == Usage::kHexFloat4 || item.usage == Usage::kHexFloat8);
  });
}

// The layouts the records are decoded by: those of the selector, or the one copybook.
std::vector<const Copybook*> DecodingBooks(const RunSettings& settings) {
  std::vector<const Copybook*> books;
  if (!settings.selector) return {&settings.copybook};
  for (const RecordLayout& layout : settings.layouts) books.push_back(&layout.book);
  return books;
}

// The shortest and the longest record of the layouts the records are decoded by.
struct RecordLengths {
  std::int64_t shortest = 0;
  std::int64_t longest = 0;
};
RecordLengths LengthsOf(const RunSettings& settings) {
  RecordLengths lengths{std::numeric_limits<std::int64_t>::max(), 0};
  for (const Copybook* book : DecodingBooks(settings)) {
    lengths.shortest = std::min(lengths.shortest, book->shortestLength);
    lengths.longest = std::max(lengths.longest, book->longestLength);
  }
  return lengths;
}

// Where the names of a list of records are shown: after the label, then under it.
constexpr std::size_t kValueColumn = 23;
constexpr std::size_t kRowWidth = 80;

// The records of a copybook of several records beyond the one decoded, and how to choose them.
void ReportOtherRecords(const RunSettings& settings, Console& console) {
  const std::vector<Copybook>& records = settings.copybookRecords.records;
  if (records.size() < 2 || !settings.layoutName.empty()) return;
  std::string line = "  Other records:       ";
  for (std::size_t k = 1; k < records.size(); ++k) {
    const std::string& name = records[k].recordName;
    const bool last = k + 1 == records.size();
    const std::string item = name + (last ? "" : ",");
    if (line.size() > kValueColumn && line.size() + 1 + item.size() > kRowWidth) {
      console.PrintLine(line);
      line = std::string(kValueColumn, ' ');
    }
    line += (line.size() > kValueColumn ? " " : "") + item;
  }
  console.PrintLine(line);
  console.PrintLine("  Chosen by:           /LAYOUT=NAME, or /SELECT=FIELD with /WHEN=VALUES:NAME");
}

// The selector's field and its map of values to layouts, a line a layout.
void ReportSelector(const RunSettings& settings, Console& console) {
  const SelectorField& field = settings.selector->field();
  console.PrintLine("  Layout chosen by:    " + field.name + ", " + GroupedNumber(field.length) +
                    (field.length == 1 ? " byte" : " bytes") + " at offset " +
                    GroupedNumber(field.offset));
  const char* label = "  Layouts:             ";
  for (const std::string& line : settings.selector->MapLines()) {
    console.PrintLine(label + line);
    label = "                       ";
  }
}

}  // namespace

void ReportCopybook(const RunSettings& settings, Console& console) {
  if (!DecodesFields(settings)) return;
  const Copybook& book = settings.copybook;
  console.PrintFormatted("Copybook:              &", {settings.copybookFile});
  if (settings.selector) {
    ReportSelector(settings, console);
  } else {
    console.PrintFormatted("  Record:              &",
                           {book.recordName.empty() ? std::string("(no 01 level)") : book.recordName});
    // A layout of /LAYOUT= that is an item redefining another, not the record itself.
    if (!settings.layoutName.empty() && settings.layoutName != book.recordName) {
      console.PrintFormatted("  Layout:              &", {settings.layoutName});
    }
    ReportOtherRecords(settings, console);
    console.PrintFormatted("  Fields:              ###,###,###", {std::int64_t{book.fieldCount}});
  }
  const RecordLengths lengths = LengthsOf(settings);
  if (lengths.shortest == lengths.longest) {
    console.PrintFormatted("  Record length:       ###,###,###", {lengths.longest});
  } else {
    console.PrintFormatted("  Shortest record:     ###,###,###", {lengths.shortest});
    console.PrintFormatted("  Longest record:      ###,###,###", {lengths.longest});
  }
  // Named where they decide a field, or where a switch set them.
  const std::vector<const Copybook*> books = DecodingBooks(settings);
  if (std::any_of(books.begin(), books.end(), [](const Copybook* b) { return HasNativeForms(*b); }) ||
      settings.numberForms != NumberForms::kByPage) {
    console.PrintLine(TakesNativeForms(settings.numberForms, settings.codePage)
                          ? "  Number forms:        native (COMP-5 little-endian, COMP-1 and "
                            "COMP-2 IEEE)"
                          : "  Number forms:        IBM (COMP-5 big-endian, COMP-1 and COMP-2 "
                            "hexadecimal)");
  }
}

void TakeCopybookLrecl(RunSettings& settings, Console& console, FileTable& files) {
  if (!DecodesFields(settings) || ReadsDescriptors(settings) || IsSet(settings.vb) ||
      IsSet(settings.vl)) {
    return;
  }
  const RecordLengths book = LengthsOf(settings);
  if (settings.lrecl == 0) {
    if (book.longest > std::numeric_limits<std::int16_t>::max()) {
      FailWith(settings, console, files,
               "The copybook's record of " + GroupedNumber(book.longest) +
                   " bytes is longer than an LRECL can be (32,767).");
    }
    settings.lrecl = static_cast<std::int16_t>(book.longest);
    return;
  }
  if (settings.lrecl >= book.shortest && settings.lrecl <= book.longest &&
      (settings.lrecl == book.longest || book.shortest < book.longest)) {
    return;
  }
  std::string lengths = GroupedNumber(book.longest);
  if (book.shortest < book.longest) {
    lengths = "s " + GroupedNumber(book.shortest) + " to " + lengths;
  } else {
    lengths = " " + lengths;
  }
  FailWith(settings, console, files,
           "LRECL " + GroupedNumber(settings.lrecl) + " does not match the copybook's record length" +
               lengths + ".");
}

}  // namespace debloker
