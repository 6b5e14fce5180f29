// SPDX-License-Identifier: Apache-2.0
// Included ahead of every source in the fuzz build when the compiler cannot build the standard
// <source_location> (clang before 15 lacks the builtin that the standard library's version needs).
// The older library form has the same members, filled in at the call site the same way, so the
// program's failure sites come out unchanged.
#pragma once

#include <experimental/source_location>
#include <source_location>

namespace std {
using source_location = experimental::source_location;
}  // namespace std
