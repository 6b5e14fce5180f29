// The further switches: the words of the command line beyond its six places (the variable
// layouts, code pages, line rules, the probe, compressed input read as it is, and the GNU-style
// --help and --version). They
// are taken out of the command line before it is cut into its six words, so they never take one
// of the six places and never become a file name or a number; a command line without them is
// read exactly as before.
#pragma once

#include <optional>
#include <string>

namespace debloker {

struct FurtherSwitches {
  bool rdw = false;       // /RDW: records led by their record descriptor words
  bool vbs = false;       // /VBS: spanned records in blocks
  // /CP=NAME (NAME as given, in capitals; it may be empty, which no code page is); /EBCDIC: "037"
  std::optional<std::string> codePage;
  bool lf = false;        // /LF: lines end with LF alone
  bool keep = false;      // /KEEP: trailing blanks kept
  bool info = false;      // /INFO: tell what the file is instead of converting it
  bool raw = false;       // /RAW: a file that starts with a compression's magic read as it is
  bool help = false;      // --help: the help text, as /? shows it
  bool version = false;   // --version: the program's name and version, nothing else

  // Whether any word that changes the run was given (the further help page is shown then).
  bool any() const {
    return rdw || vbs || codePage.has_value() || lf || keep || info || raw || help;
  }
};

// Takes every word of `upper` (the command line in capitals; words are runs of bytes other than
// the blank) that is a further switch out of it, with the blanks after it, and the same bytes out of
// `typed` (the command line as typed, byte for byte the same length). Returns which were there;
// of several /CP= words the last counts.
FurtherSwitches TakeOutFurtherSwitches(std::string& upper, std::string& typed);

}  // namespace debloker
