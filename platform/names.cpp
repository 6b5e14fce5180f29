// SPDX-License-Identifier: Apache-2.0
#include "platform/names.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/failure.h"
#include "platform/text.h"

namespace debloker {
namespace {

// The host's limits: a component of more than NAME_MAX bytes, or a path that does not fit in
// PATH_MAX bytes with its terminating NUL, is refused by every call that takes a name.
constexpr std::size_t kLongestComponent = NAME_MAX;
constexpr std::size_t kLongestPath = PATH_MAX - 1;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }


bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCase(a[i]) != UpperCase(b[i])) return false;
  }
  return true;
}

bool HasDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

int CheckNameOrPattern(std::string_view name, bool wildcards) {
  if (name.empty() || name.size() > kLongestPath) return kBadFileName;
  const bool drive = HasDrive(name);
  std::size_t componentLength = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // A NUL would end the name the host sees, so the host would reach another file than the
    // one checked here.
    if (c < 32) return kBadFileName;
    switch (c) {
      case '*':
      case '?':
        if (!wildcards) return kBadFileName;
        break;
      case '+': case ',': case ';': case '<': case '=': case '>':
      case '[': case ']': case '|': case '"':
        return kBadFileName;
      case ':':
        if (!(drive && i == 1)) return kBadFileName;
        break;
      default:
        break;
    }
    if (IsSeparator(name[i])) {
      componentLength = 0;
    } else if (++componentLength > kLongestComponent) {
      return kBadFileName;
    }
  }
  return drive ? kDeviceUnavailable : 0;
}

// Splits a name into its name part and its extension at the last dot.
void SplitAtLastDot(std::string_view name, std::string_view& base, std::string_view& extension) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    base = name;
    extension = {};
  } else {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
}

// One part of a name against one part of a pattern, as the directory search of the PC matches
// its fixed-width fields: "*" takes the rest of the part (anything after it in the pattern part
// is ignored), "?" takes any one character or nothing once the name part has ended.
bool MatchesPart(std::string_view pattern, std::string_view part) {
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (pattern[i] == '?') continue;
    if (i >= part.size() || UpperCase(pattern[i]) != UpperCase(part[i])) return false;
  }
  return i >= part.size();
}

// The components of a path between its separators, empty ones dropped.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The entry of a directory that a component reaches: the exact spelling if listed, otherwise the
// first in byte order of those equal to it without regard to case; empty when none is.
std::string MatchInDirectory(FileSystem& fs, const std::string& directory,
                             std::string_view component) {
  std::vector<std::string> names;
  if (fs.ListDirectory(directory.empty() ? std::string(".") : directory, names) != 0) return {};
  std::string best;
  for (const std::string& entry : names) {
    if (entry == component) return entry;
    if (EqualIgnoringCase(entry, component) && (best.empty() || entry < best)) best = entry;
  }
  return best;
}

}  // namespace

int CheckName(std::string_view name) { return CheckNameOrPattern(name, false); }

int CheckPattern(std::string_view pattern) { return CheckNameOrPattern(pattern, true); }

std::string HostSeparators(std::string_view name) {
  std::string host(name);
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

std::string ResolveName(FileSystem& fs, std::string_view name) {
  const std::string given = HostSeparators(name);
  FileInfo info;
  if (given.empty() || fs.Stat(given, info) == 0) return given;

  // Rebuilt piece by piece so that the separators stay as given; only components change.
  std::string resolved;
  std::size_t at = 0;
  while (at < given.size()) {
    if (given[at] == '/') {
      resolved += '/';
      ++at;
      continue;
    }
    std::size_t end = given.find('/', at);
    if (end == std::string::npos) end = given.size();
    const std::string_view component = std::string_view(given).substr(at, end - at);
    if (component == "." || component == "..") {
      resolved += component;
    } else {
      std::string candidate = resolved;
      candidate += component;
      if (fs.Stat(candidate, info) == 0) {
        resolved = std::move(candidate);
      } else {
        const std::string match = MatchInDirectory(fs, resolved, component);
        if (match.empty()) {
          // Nothing further can exist below a component that matches nothing.
          resolved += std::string_view(given).substr(at);
          return resolved;
        }
        resolved += match;
      }
    }
    at = end;
  }
  return resolved;
}

std::string HostPath(FileSystem& fs, std::string_view name, std::string_view typed,
                     NameUse use) {
  // A name that was not typed has no spelling of its own, only its capitals: it is found as a
  // file read is, whatever it is for.
  const bool spelt = !typed.empty() && UpperCase(typed) == name;
  if (use == NameUse::kRead || !spelt) return ResolveName(fs, spelt ? typed : name);
  std::string given = HostSeparators(typed);
  const std::size_t slash = given.rfind('/');
  if (slash == std::string::npos) return given;
  std::string path = ResolveName(fs, std::string_view(given).substr(0, slash + 1));
  path += std::string_view(given).substr(slash + 1);
  return path;
}

std::string CompletePath(FileSystem& fs, std::string_view name) {
  std::string path = HostSeparators(name);
  if (path.empty() || path.front() != '/') {
    std::string base = fs.CurrentDirectory();
    base += '/';
    path.insert(0, base);
  }
  std::vector<std::string_view> kept;
  for (std::string_view component : Components(path)) {
    if (component == ".") continue;
    if (component == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(component);
  }
  std::string complete;
  for (std::string_view component : kept) {
    complete += '/';
    complete += component;
  }
  if (complete.empty()) complete.push_back('/');
  complete = UpperCase(complete);
  return complete;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  std::string_view patternBase, patternExtension, nameBase, nameExtension;
  SplitAtLastDot(pattern, patternBase, patternExtension);
  SplitAtLastDot(name, nameBase, nameExtension);
  return MatchesPart(patternBase, nameBase) && MatchesPart(patternExtension, nameExtension);
}

}  // namespace debloker
