// SPDX-License-Identifier: Apache-2.0
// The exit codes that a script can tell a run's end by. The README's "Exit codes" and the manual
// page's EXIT STATUS give the whole table: 0 a normal end, 1 a run that converted less than the
// whole file (/SKIP skipped damage, or records no /WHEN= took), 2 a refusal, 141 the reader of
// standard output gone, 255 a fatal error.
#pragma once

namespace debloker {

// A run that ended normally but converted less than the whole file: /SKIP went past damage, or
// /SELECT= met records whose value no /WHEN= takes (written nowhere).
inline constexpr int kExitIncomplete = 1;

// A command line that a check refused (its line, then the help text), or a question left
// without an answer because the keys ran out: nothing was converted and no output was touched.
inline constexpr int kExitRefused = 2;

}  // namespace debloker
