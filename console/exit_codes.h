// The exit codes that a script can tell a run's end by. The README's "Exit codes" and the manual
// page's EXIT STATUS give the whole table: 0 a normal end, 1 a /SKIP run that skipped damage,
// 2 a refusal, 141 the reader of standard output gone, 255 a fatal error.
#pragma once

namespace debloker {

// A command line that a check refused (its line, then the help text), or a question left
// without an answer because the keys ran out: nothing was converted and no output was touched.
inline constexpr int kExitRefused = 2;

}  // namespace debloker
