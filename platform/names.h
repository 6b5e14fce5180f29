// SPDX-License-Identifier: Apache-2.0
// File names on the host. The program works with names in capitals as typed on the command line;
// these routines check them, resolve them to host paths and complete them for comparison.
// "/" and "\" both separate components.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace debloker {

// 0 when the host can take the name, otherwise the error number: kBadFileName for *, ?, a control
// byte 1..31, one of + , ; < = > [ ] | and the double quote, a colon other than right after a
// leading drive letter, or a component or path the host calls too long; kDeviceUnavailable for a
// leading drive letter and colon (the host has no drives). An empty name is kBadFileName.
int CheckName(std::string_view name);

// Same check with * and ? allowed: a search pattern.
int CheckPattern(std::string_view pattern);

// The name with every "\" turned into "/".
std::string HostSeparators(std::string_view name);

// The host path that a name reaches: an entry of exactly that spelling if one exists; otherwise,
// component by component, one whose name equals it with a-z compared without regard to case (the
// exact spelling is preferred in each directory; among several others the first in byte order).
// From the first component that matches nothing on, the rest is kept as given, so a new file is
// created with the spelling given.
std::string ResolveName(FileSystem& fs, std::string_view name);

// What a name is for. The typed words are upper-cased, so a file that is read (the input, a
// copybook) is found with a-z compared without regard to case in every component. A file that is
// written is the file of exactly its spelling: only its folders are found that way, so that a run
// never replaces, or writes through a link of, another file that differs from it only in case.
enum class NameUse { kRead, kWrite };

// The host path that a program name reaches. `typed` is the spelling the user typed the name in
// (empty when it was not typed): when its upper-case form equals the name, that spelling is the
// one used, so that a new file is created, and among files that differ only in case the one is
// found, as typed; otherwise the name itself is resolved (ResolveName). A typed spelling is
// resolved whole for reading; for writing its folders alone, its last component kept exactly.
std::string HostPath(FileSystem& fs, std::string_view name, std::string_view typed,
                     NameUse use = NameUse::kRead);

// The name completed for comparison: absolute (the current directory fills in a relative name),
// "." and ".." and repeated separators resolved, a-z in capitals. Links are not followed.
std::string CompletePath(FileSystem& fs, std::string_view name);

// Whether a name matches a search pattern the way the system's directory search matches: * and ?
// with a-z compared without regard to case; "*.*" matches every name.
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace debloker
