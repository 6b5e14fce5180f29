#include "settings/further_switches.h"

#include <string>
#include <string_view>

namespace debloker {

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
    bool taken = true;
    if (word == "/RDW") {
      found.rdw = true;
    } else if (word == "/VBS") {
      found.vbs = true;
    } else if (word.starts_with("/CP=")) {
      found.codePage = std::string(word.substr(4));
    } else if (word == "/EBCDIC") {
      found.codePage = "037";
    } else if (word == "/LF") {
      found.lf = true;
    } else if (word == "/KEEP") {
      found.keep = true;
    } else if (word == "/INFO") {
      found.info = true;
    } else if (word == "/RAW") {
      found.raw = true;
    } else if (word == "--HELP") {
      found.help = true;
    } else if (word == "--VERSION") {
      found.version = true;
    } else {
      taken = false;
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

}  // namespace debloker
