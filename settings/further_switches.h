// The further switches: the words of the command line beyond its six places (the variable
// layouts and their record word forms, binary input, going on past bad descriptors, a short last
// record at fixed offsets, code pages, line rules, fields by a copybook and their number forms,
// the probe, compressed input read as it is, the conversion's threads, the layouts of files of
// several record types, the ranges of a file converted in parts, and the GNU-style --help,
// -h, --version and -V). They are taken out of the command line before it is cut into its six
// words, so they never take one of the six places and never become a file name or a number; a
// command line without them is read exactly as before.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/number_forms.h"
#include "records/record_layouts.h"

namespace debloker {

// The most threads /THREADS= takes: more than any machine here gains from.
inline constexpr int kMostThreads = 64;

struct FurtherSwitches {
  bool rdw = false;       // /RDW: records led by their record descriptor words
  // /RDW=FORM: the record word's form (DATA, DATALE, BE4, LE4, BE2 or LE); empty for the RDW's own
  std::string recordWord;
  bool vbs = false;       // /VBS: spanned records in blocks
  bool binary = false;    // /BINARY: a byte 0x1A is data, not the end of the input
  bool skip = false;      // /SKIP: bad descriptors are skipped, the run goes on
  // /PARTIAL: at fixed offsets the last record may be short, and a final 0x1A is dropped
  bool partial = false;
  // /CP=NAME (NAME as given, in capitals; it may be empty, which no code page is); /EBCDIC: "037"
  std::optional<std::string> codePage;
  // /DBCS=NAME: the code page of DBCS fields (NAME in capitals; it may be empty)
  std::optional<std::string> dbcsPage;
  bool lf = false;        // /LF: lines end with LF alone
  bool keep = false;      // /KEEP: trailing blanks kept
  bool info = false;      // /INFO: tell what the file is instead of converting it
  // /COPYBOOK=FILE: FILE as typed (its case kept); the records are decoded field by field
  std::optional<std::string> copybook;
  // /COPYLIB=DIR[:DIR...]: the folders, as typed, where COPY statements' members are looked for
  std::optional<std::string> copyLibrary;
  bool json = false;      // /JSON: the fields as JSON Lines instead of CSV
  // /LAYOUT=NAME: the one layout every record is decoded by (NAME as typed)
  std::optional<std::string> layout;
  // /SELECT=FIELD: the field whose value chooses each record's layout (FIELD as typed)
  std::optional<std::string> select;
  // Each /WHEN=VALUES:NAME, what follows the = as typed, in the order given
  std::vector<std::string> whens;
  // /IBM or /NATIVE (the last of them counts): the forms of COMP-5, COMP-1 and COMP-2
  NumberForms numberForms = NumberForms::kByPage;
  bool raw = false;       // /RAW: a file that starts with a compression's magic read as it is
  // /THREADS=N: the conversion's threads, 1 to kMostThreads; 0 when not given (the run decides)
  int threads = 0;
  // /SPLITS=N and /RANGE=START,LENGTH: what follows the =, as typed (the settings phase reads
  // and checks it); the last of each counts
  std::optional<std::string> splits;
  std::optional<std::string> range;
  // /HEADER, /NOHEADER: the CSV header row written or not, whatever the range
  bool header = false;
  bool noHeader = false;
  bool help = false;      // --help or -h: the help text, as /? shows it
  bool version = false;   // --version or -V: the program's name and version, nothing else
  // The first further switch written with - or -- in place of its /, as typed ("--rdw"), and
  // the switch it means ("/RDW"); empty when there was none.
  std::string dashed;
  std::string meant;

  // Whether any word that changes the run was given (the further help page is shown then).
  // /THREADS= changes how fast, not what: it is not among them.
  bool any() const {
    return rdw || vbs || codePage.has_value() || lf || keep || info || help || binary || skip ||
           !dashed.empty() || copybook.has_value() || copyLibrary.has_value() || json || raw || partial ||
           dbcsPage.has_value() || numberForms != NumberForms::kByPage || layout.has_value() ||
           select.has_value() || !whens.empty() || splits.has_value() || range.has_value() ||
           header || noHeader;
  }
};

// Takes every word of `upper` (the command line in capitals; words are runs of bytes other than
// the blank) that is a further switch out of it, with the blanks after it, and the same bytes out of
// `typed` (the command line as typed, byte for byte the same length). Returns which were there;
// of several /CP=, /DBCS=, /COPYBOOK=, /COPYLIB=, /LAYOUT= or /SELECT= words the last counts,
// and every /WHEN= is kept.
FurtherSwitches TakeOutFurtherSwitches(std::string& upper, std::string& typed);

// The rule of one /WHEN= (`text`: what follows the =): the values before the last colon, split at
// the commas, and the layout's name after it. False with `why` set to the line that refuses it
// when it has no colon or nothing on either side.
bool ReadWhenRule(std::string_view text, WhenRule& rule, std::string& why);

}  // namespace debloker
