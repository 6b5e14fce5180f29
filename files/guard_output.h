// SPDX-License-Identifier: Apache-2.0
// The output guard: decides what becomes of an existing output file (kept, replaced, appended
// to) by the overwrite switch or the user's answer, and opens it.
#pragma once

#include <cstdint>
#include <string>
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

// GuardOutput in its two steps, for a run that writes several files and asks about each of them
// before it opens any, so that a Q for a later file leaves every earlier one as it was.
struct OutputAnswer {
  std::string letter;  // O, Y, A, Q or N (or the switch's letter as given)
  bool exists = false;
};
// The question, or the switch's answer; "Output file already exists.  Specify /OVERWRITE next
// time" and EndRun(0) with /OVERWRITE=N, as GuardOutput.
OutputAnswer AskAboutOutput(Console& console, FileServices& services, std::string_view overwrite,
                            std::string_view fileName, std::string_view typed,
                            std::int16_t allowAppend);
// Opens (or appends to, or deletes) the file by the answer, or ends the run after a Q or N for a
// file that exists.
void ActOnAnswer(FileTable& files, const OutputAnswer& answer, std::string_view fileName,
                 std::string_view typed, std::int16_t fileNumber);

}  // namespace debloker
