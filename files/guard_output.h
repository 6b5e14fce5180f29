// The output guard: decides what becomes of an existing output file (kept, replaced, appended
// to) by the overwrite switch or the user's answer, and opens it.
#pragma once

#include <cstdint>
#include <string_view>

namespace debloker {

class Console;
class FileServices;
class FileTable;

// Decides what becomes of an existing output file and opens it in `files` as fileNumber, or ends
// the run: EndRun(0) after a Q or N, and through Console::ReadKey with kExitRefused when the keys
// run out before an answer. `overwrite` is the run settings' overwrite switch; `typed` is the
// file name as the user typed it (see FileServices). With an existing file and no switch the
// user is asked: "Output file <name> already exists." and "Overwrite or Quit (O,Q)? " (with
// allowAppend: "Overwrite, Append to, or Quit (O,A,Q)? ").
void GuardOutput(Console& console, FileTable& files, FileServices& services,
                 std::string_view overwrite, std::string_view fileName, std::string_view typed,
                 std::int16_t fileNumber, std::int16_t allowAppend);

}  // namespace debloker
