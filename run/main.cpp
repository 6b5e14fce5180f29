// debloker: turns a file of blocked mainframe records into text lines.
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "files/file_services.h"
#include "platform/clock.h"
#include "platform/file_table.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/version.h"
#include "run/run_driver.h"
#include "settings/read_settings.h"
#include "settings/split_words.h"

int main(int argc, char** argv) {
  using namespace debloker;
  InstallSignalHandlers();

  // The text typed after the program's name: the arguments joined with one blank each, an
  // argument with blanks in it kept as one word.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const CommandLine commandLine = JoinArguments(arguments);

  // --version answers before anything else is shown, wherever it stands on the line.
  if (AsksForVersion(commandLine)) {
    const std::string line = "debloker " + std::string(kVersion) + "\n";
    return WriteAll(STDOUT_FILENO, line) == 0 ? 0 : 255;
  }

  // The lines may go to standard output ("-", or a name that reaches it); the screen then goes to
  // standard error, so that the lines reach the next program of a pipeline alone.
  FileSystem& fs = HostFileSystem();
  const CommandFileNames names = FileNamesOf(commandLine);
  const bool linesToStandardOutput =
      names.out == kStandardStreamName ||
      ReachesStream(fs, names.out, names.outTyped, STDOUT_FILENO);
  const int screenFd = linesToStandardOutput ? STDERR_FILENO : STDOUT_FILENO;

  // When the data comes on standard input, the keys cannot: they come from the controlling
  // terminal, unless standard input is that terminal or there is none; then no key ever comes,
  // and a question ends the run as when redirected keys run out.
  FileInfo standardInput;
  const bool dataOnStandardInput =
      names.in == kStandardStreamName ||
      (fs.FileStat(STDIN_FILENO, standardInput) == 0 && !standardInput.isRegular &&
       ReachesStream(fs, names.in, names.inTyped, STDIN_FILENO));
  int keysFd = STDIN_FILENO;
  if (dataOnStandardInput) {
    keysFd = -1;
    if (!IsTerminal(STDIN_FILENO)) (void)fs.Open("/dev/tty", O_RDWR | O_NOCTTY, keysFd);
  }

  const bool inputIsTerminal = keysFd >= 0 && IsTerminal(keysFd);
  const bool outputIsTerminal = IsTerminal(screenFd);

  int columns = 80;
  int rows = 25;
  if (outputIsTerminal && !TerminalSize(screenFd, columns, rows)) {
    columns = 80;
    rows = 25;
  }
  Screen screen(columns, rows);

  std::optional<RawTerminal> rawInput;
  std::optional<TerminalKeyboard> terminalKeys;
  std::optional<StreamKeyboard> streamKeys;
  NoKeyboard noKeys;
  Keyboard* keyboard = &noKeys;
  if (inputIsTerminal) {
    rawInput.emplace(keysFd);
    keyboard = &terminalKeys.emplace(keysFd);
  } else if (keysFd >= 0) {
    keyboard = &streamKeys.emplace(keysFd);
  }

  NullDisplay noDisplay;
  std::optional<TerminalDisplay> terminalDisplay;
  Display* display = &noDisplay;
  std::optional<FdSink> redirected;
  if (outputIsTerminal) {
    display = &terminalDisplay.emplace(screenFd, columns, rows);
  } else {
    redirected.emplace(screenFd);
  }

  Console console(screen, *display, *keyboard, redirected ? &*redirected : nullptr,
                  !inputIsTerminal);
  FileTable files(fs);
  // Regular inputs are read, not mapped (FileTable::SetMapping): measured on a virtual machine,
  // the mapped pages' faults and TLB misses cost more than the copy of a read saves.
  FileServices services(fs);
  HostClock clock;
  return RunDebloker(console, files, services, clock, commandLine);
}
