#include "settings/further_switches.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "records/descriptor_cutter.h"

namespace debloker {
namespace {

constexpr std::string_view kCopybookWord = "/COPYBOOK=";
constexpr std::string_view kCopyLibraryWord = "/COPYLIB=";
constexpr std::string_view kThreadsWord = "/THREADS=";
constexpr std::string_view kLayoutWord = "/LAYOUT=";
constexpr std::string_view kSelectWord = "/SELECT=";
constexpr std::string_view kWhenWord = "/WHEN=";
constexpr std::string_view kSplitsWord = "/SPLITS=";
constexpr std::string_view kRangeWord = "/RANGE=";

// The count of /THREADS=N: 1 to kMostThreads in decimal digits, or 0 when it is none (the word
// is then no switch, as /RDW= with a form it does not know).
int ThreadCount(std::string_view digits) {
  if (digits.empty() || digits.size() > 2) return 0;
  int count = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    count = count * 10 + (c - '0');
  }
  return count <= kMostThreads ? count : 0;
}

// Whether `form` is the name of a form that /RDW= may name.
bool IsRecordWordName(std::string_view form) {
  return !form.empty() && std::any_of(std::begin(kRecordWords), std::end(kRecordWords),
                                      [&](RecordWord word) { return RecordWordName(word) == form; });
}

// Notes the further switch that `word` (in capitals) is in `found`; false when it is none.
bool TakeSwitch(std::string_view word, FurtherSwitches& found) {
  if (word == "/RDW") {
    found.rdw = true;
  } else if (word.starts_with("/RDW=") && IsRecordWordName(word.substr(5))) {
    found.rdw = true;
    found.recordWord = std::string(word.substr(5));
  } else if (word == "/VBS") {
    found.vbs = true;
  } else if (word == "/BINARY") {
    found.binary = true;
  } else if (word == "/SKIP") {
    found.skip = true;
  } else if (word == "/PARTIAL") {
    found.partial = true;
  } else if (word.starts_with("/CP=")) {
    found.codePage = std::string(word.substr(4));
  } else if (word.starts_with("/DBCS=")) {
    found.dbcsPage = std::string(word.substr(6));
  } else if (word == "/EBCDIC") {
    found.codePage = "037";
  } else if (word == "/LF") {
    found.lf = true;
  } else if (word == "/KEEP") {
    found.keep = true;
  } else if (word.starts_with(kCopybookWord)) {
    // In capitals here; the caller takes the file's name from the line as typed.
    found.copybook = std::string(word.substr(kCopybookWord.size()));
  } else if (word.starts_with(kCopyLibraryWord)) {
    found.copyLibrary = std::string(word.substr(kCopyLibraryWord.size()));
  } else if (word.starts_with(kLayoutWord)) {
    found.layout = std::string(word.substr(kLayoutWord.size()));
  } else if (word.starts_with(kSelectWord)) {
    found.select = std::string(word.substr(kSelectWord.size()));
  } else if (word.starts_with(kWhenWord)) {
    found.whens.emplace_back(word.substr(kWhenWord.size()));
  } else if (word == "/JSON") {
    found.json = true;
  } else if (word == "/IBM") {
    found.numberForms = NumberForms::kIbm;
  } else if (word == "/NATIVE") {
    found.numberForms = NumberForms::kNative;
  } else if (word == "/INFO") {
    found.info = true;
  } else if (word == "/RAW") {
    found.raw = true;
  } else if (word.starts_with(kThreadsWord) && ThreadCount(word.substr(kThreadsWord.size())) > 0) {
    found.threads = ThreadCount(word.substr(kThreadsWord.size()));
  } else if (word.starts_with(kSplitsWord)) {
    found.splits = std::string(word.substr(kSplitsWord.size()));
  } else if (word.starts_with(kRangeWord)) {
    found.range = std::string(word.substr(kRangeWord.size()));
  } else if (word == "/HEADER") {
    found.header = true;
  } else if (word == "/NOHEADER") {
    found.noHeader = true;
  } else if (word == "--HELP" || word == "-H") {
    found.help = true;
  } else if (word == "--VERSION" || word == "-V") {
    found.version = true;
  } else {
    return false;
  }
  return true;
}

// The switch that a word beginning with - or -- stands for when its dashes become a /: one of
// the slash switches above, or empty.
std::string DashedSwitch(std::string_view word) {
  if (!word.starts_with("-")) return {};
  word.remove_prefix(word.starts_with("--") ? 2 : 1);
  if (word.empty() || word.starts_with("-") || word.starts_with("/")) return {};
  std::string slashed(1, '/');
  slashed.append(word);
  FurtherSwitches ignored;
  return TakeSwitch(slashed, ignored) ? slashed : std::string();
}

}  // namespace

FurtherSwitches TakeOutFurtherSwitches(std::string& upper, std::string& typed) {
  FurtherSwitches found;
  std::size_t at = 0;
  while (at < upper.size()) {
    if (upper[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = upper.find(' ', at);
    if (end == std::string::npos) end = upper.size();
    const std::string_view word(upper.data() + at, end - at);
    bool taken = TakeSwitch(word, found);
    if (taken && word.starts_with(kCopybookWord)) {
      // The file is named as the host names it, so its spelling comes from the typed line.
      found.copybook = typed.substr(at + kCopybookWord.size(), end - at - kCopybookWord.size());
    }
    if (taken && word.starts_with(kCopyLibraryWord)) {
      found.copyLibrary =
          typed.substr(at + kCopyLibraryWord.size(), end - at - kCopyLibraryWord.size());
    }
    // Names are matched in any case, but are shown as typed; values are text compared as typed.
    if (taken && word.starts_with(kLayoutWord)) {
      found.layout = typed.substr(at + kLayoutWord.size(), end - at - kLayoutWord.size());
    }
    if (taken && word.starts_with(kSelectWord)) {
      found.select = typed.substr(at + kSelectWord.size(), end - at - kSelectWord.size());
    }
    if (taken && word.starts_with(kWhenWord)) {
      found.whens.back() = typed.substr(at + kWhenWord.size(), end - at - kWhenWord.size());
    }
    if (!taken) {
      const std::string meant = DashedSwitch(word);
      taken = !meant.empty();
      if (taken && found.dashed.empty()) {
        found.dashed = typed.substr(at, end - at);
        found.meant = meant;
      }
    }
    if (taken) {
      // The word goes with the blanks after it, so the words around it keep one blank between.
      while (end < upper.size() && upper[end] == ' ') ++end;
      upper.erase(at, end - at);
      typed.erase(at, end - at);
    } else {
      at = end;
    }
  }
  return found;
}

bool ReadWhenRule(std::string_view text, WhenRule& rule, std::string& why) {
  // A layout's name holds no colon, so the last one ends the values, which may hold one.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
    why = "/WHEN=" + std::string(text) +
          " needs values, a colon and a layout: /WHEN=C1,C2:CUSTOMER-REC, say.";
    return false;
  }
  rule.layout = std::string(text.substr(colon + 1));
  rule.values.clear();
  const std::string_view values = text.substr(0, colon);
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = values.find(',', at);
    rule.values.emplace_back(values.substr(at, comma == std::string_view::npos ? values.npos
                                                                                : comma - at));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return true;
}

}  // namespace debloker
