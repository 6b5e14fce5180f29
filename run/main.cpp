// debloker: turns a file of blocked mainframe records into text lines.
#include <optional>
#include <string>
#include <unistd.h>

#include "console/console.h"
#include "files/file_services.h"
#include "platform/clock.h"
#include "platform/file_table.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/text.h"
#include "platform/version.h"
#include "run/run_driver.h"
#include "settings/further_switches.h"

int main(int argc, char** argv) {
  using namespace debloker;
  InstallSignalHandlers();

  // The text typed after the program's name: the arguments joined with one blank each.
  std::string commandTail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandTail += ' ';
    commandTail += argv[i];
  }

  // --version answers before anything else is shown, wherever it stands on the line.
  std::string typed = commandTail;
  std::string upper = UpperCase(commandTail);
  if (TakeOutFurtherSwitches(upper, typed).version) {
    const std::string line = "debloker " + std::string(kVersion) + "\n";
    return WriteAll(STDOUT_FILENO, line) == 0 ? 0 : 255;
  }

  const bool inputIsTerminal = IsTerminal(STDIN_FILENO);
  const bool outputIsTerminal = IsTerminal(STDOUT_FILENO);

  int columns = 80;
  int rows = 25;
  if (outputIsTerminal && !TerminalSize(STDOUT_FILENO, columns, rows)) {
    columns = 80;
    rows = 25;
  }
  Screen screen(columns, rows);

  std::optional<RawTerminal> rawInput;
  std::optional<TerminalKeyboard> terminalKeys;
  std::optional<StreamKeyboard> streamKeys;
  Keyboard* keyboard = nullptr;
  if (inputIsTerminal) {
    rawInput.emplace(STDIN_FILENO);
    keyboard = &terminalKeys.emplace(STDIN_FILENO);
  } else {
    keyboard = &streamKeys.emplace(STDIN_FILENO);
  }

  NullDisplay noDisplay;
  std::optional<TerminalDisplay> terminalDisplay;
  Display* display = &noDisplay;
  std::optional<FdSink> redirected;
  if (outputIsTerminal) {
    display = &terminalDisplay.emplace(STDOUT_FILENO, columns, rows);
  } else {
    redirected.emplace(STDOUT_FILENO);
  }

  Console console(screen, *display, *keyboard, redirected ? &*redirected : nullptr,
                  !inputIsTerminal);
  FileTable files(HostFileSystem());
  FileServices services(HostFileSystem());
  HostClock clock;
  return RunDebloker(console, files, services, clock, commandTail);
}
