// SPDX-License-Identifier: Apache-2.0
#include <string>

#include "files/guard_output.h"

#include "console/console.h"
#include "files/file_services.h"
#include "platform/failure.h"
#include "platform/file_table.h"
#include "platform/screen.h"
#include "platform/text.h"

namespace debloker {

namespace {

constexpr char kEscape = 27;

// Blanks the two prompt rows that begin at the noted row and puts the cursor back at its start,
// so that whatever follows (the repeated prompt, or the run's next lines) takes their place.
void BlankPromptRows(Console& console, int notedRow) {
  console.Locate(notedRow, 1);
  console.ClearToEndOfRow();
  if (notedRow < console.screen().rows()) {
    console.Locate(notedRow + 1, 1);
    console.ClearToEndOfRow();
  }
  console.Locate(notedRow, 1);
}

// Asks until the user gives one of the accepted letters and returns it in capitals.
std::string AskUser(Console& console, std::string_view fileName, bool allowAppend) {
  const std::string_view accepted = allowAppend ? "QNOA" : "QNO";
  const std::string_view question =
      allowAppend ? "Overwrite, Append to, or Quit (O,A,Q)? " : "Overwrite or Quit (O,Q)? ";
  // Taken once: after an accepted answer the first prompt's rows are blanked, however many
  // rejected answers have pushed the prompt further down.
  const int notedRow = console.CursorRow();
  std::string answer;
  while (answer.empty()) {
    console.PrintLine("Output file " + std::string(fileName) + " already exists.");
    console.Print(question);
    std::string key;
    // Keys typed ahead stay waiting and are taken here: the keyboard is not cleared first.
    while (key.empty()) key = console.ReadKey();
    if (key.size() == 1 && key[0] == kEscape) key = "Q";
    answer.assign(1, UpperCase(key[0]));
    if (answer == "O" || answer == "A") {
      BlankPromptRows(console, notedRow);
    } else {
      console.Print(answer);
      console.EndLine();
    }
    if (accepted.find(answer[0]) == std::string_view::npos) answer.clear();
  }
  return answer;
}

}  // namespace

OutputAnswer AskAboutOutput(Console& console, FileServices& services, std::string_view overwrite,
                            std::string_view fileName, std::string_view typed,
                            std::int16_t allowAppend) {
  OutputAnswer answer;
  // The file asked about is the one that would be replaced: the name exactly as spelt.
  answer.exists = services.FileExists(fileName, typed, NameUse::kWrite) != 0;
  if (answer.exists) {
    if (overwrite == "N") {
      console.Speak();
      console.PrintLine("Output file already exists.  Specify /OVERWRITE next time");
      EndRun(0);
    }
    // A switch settles the matter as given: its case is not altered.
    if (!overwrite.empty()) {
      answer.letter.assign(1, overwrite[0]);
    } else {
      // Asked under /QUIET too, with the run quiet again after the answer.
      console.Speak();
      answer.letter = AskUser(console, fileName, allowAppend != 0);
      console.Hush();
    }
  } else {
    answer.letter = overwrite.empty() ? "O" : std::string(1, overwrite[0]);
  }
  return answer;
}

void ActOnAnswer(FileTable& files, const OutputAnswer& answer, std::string_view fileName,
                 std::string_view typed, std::int16_t fileNumber) {
  if (answer.letter == "Q" || answer.letter == "N") {
    // The input, already open, is closed with the rest of the run.
    if (answer.exists) EndRun(0);
    if (fileNumber != 0) files.OpenOutput(fileNumber, fileName, typed);
  } else if (answer.letter == "O" || answer.letter == "Y") {
    if (fileNumber != 0) {
      files.OpenOutput(fileNumber, fileName, typed);
    } else if (answer.exists) {
      files.Delete(fileName, typed);
    }
  } else if (answer.letter == "A") {
    if (fileNumber != 0) files.OpenAppend(fileNumber, fileName, typed);
  }
}

void GuardOutput(Console& console, FileTable& files, FileServices& services,
                 std::string_view overwrite, std::string_view fileName, std::string_view typed,
                 std::int16_t fileNumber, std::int16_t allowAppend) {
  const OutputAnswer answer =
      AskAboutOutput(console, services, overwrite, fileName, typed, allowAppend);
  // What the screen stream holds goes out before anything is created: a stream that cannot be
  // written (a closed pipe) ends the run while no output file exists yet.
  console.Show();
  ActOnAnswer(files, answer, fileName, typed, fileNumber);
}

}  // namespace debloker
