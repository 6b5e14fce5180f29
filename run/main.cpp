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

using namespace debloker;

namespace {

// Where the run shows its screen and reads its keys from.
struct Channels {
  int screenFd = STDOUT_FILENO;
  int keysFd = STDIN_FILENO;  // -1: no keys ever come
};

Channels ChooseChannels(FileSystem& fs, const CommandLine& commandLine) {
  Channels channels;
  // The lines may go to standard output ("-", or a name that reaches it); the screen then goes to
  // standard error, so that the lines reach the next program of a pipeline alone.
  const CommandFileNames names = FileNamesOf(commandLine);
  const bool linesToStandardOutput =
      names.out == kStandardStreamName || names.listsSplits ||
      ReachesStream(fs, names.out, names.outTyped, STDOUT_FILENO);
  channels.screenFd = linesToStandardOutput ? STDERR_FILENO : STDOUT_FILENO;

  // When the data comes on standard input, the keys cannot: they come from the controlling
  // terminal, unless standard input is that terminal or there is none; then no key ever comes,
  // and a question ends the run as when redirected keys run out.
  FileInfo standardInput;
  const bool dataOnStandardInput =
      names.in == kStandardStreamName ||
      (fs.FileStat(STDIN_FILENO, standardInput) == 0 && !standardInput.isRegular &&
       ReachesStream(fs, names.in, names.inTyped, STDIN_FILENO));
  if (dataOnStandardInput) {
    channels.keysFd = -1;
    if (!IsTerminal(STDIN_FILENO)) (void)fs.Open("/dev/tty", O_RDWR | O_NOCTTY, channels.keysFd);
  }
  return channels;
}

// The keyboard the answers are read from: a terminal in raw mode for as long as the run lasts, a
// stream of bytes, or none.
struct Keys {
  Keys(int keysFd, bool inputIsTerminal) {
    if (inputIsTerminal) {
      rawInput.emplace(keysFd);
      keyboard = &terminalKeys.emplace(keysFd);
    } else if (keysFd >= 0) {
      keyboard = &streamKeys.emplace(keysFd);
    }
  }
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;

  std::optional<RawTerminal> rawInput;
  std::optional<TerminalKeyboard> terminalKeys;
  std::optional<StreamKeyboard> streamKeys;
  NoKeyboard noKeys;
  Keyboard* keyboard = &noKeys;
};

// Where the screen is shown: drawn on a terminal of its size, or its text written to a file or
// pipe.
struct Shown {
  Shown(int screenFd, bool outputIsTerminal, int columns, int rows) {
    if (outputIsTerminal) {
      display = &terminalDisplay.emplace(screenFd, columns, rows);
    } else {
      redirected.emplace(screenFd);
    }
  }
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;

  NullDisplay noDisplay;
  std::optional<TerminalDisplay> terminalDisplay;
  Display* display = &noDisplay;
  std::optional<FdSink> redirected;
};

}  // namespace

int main(int argc, char** argv) {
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

  FileSystem& fs = HostFileSystem();
  const Channels channels = ChooseChannels(fs, commandLine);
  const bool inputIsTerminal = channels.keysFd >= 0 && IsTerminal(channels.keysFd);
  const bool outputIsTerminal = IsTerminal(channels.screenFd);

  int columns = 80;
  int rows = 25;
  if (outputIsTerminal && !TerminalSize(channels.screenFd, columns, rows)) {
    columns = 80;
    rows = 25;
  }
  Screen screen(columns, rows);
  Keys keys(channels.keysFd, inputIsTerminal);
  Shown shown(channels.screenFd, outputIsTerminal, columns, rows);

  Console console(screen, *shown.display, *keys.keyboard,
                  shown.redirected ? &*shown.redirected : nullptr, !inputIsTerminal);
  FileTable files(fs);
  // Regular inputs are read, not mapped (FileTable::SetMapping): measured on a virtual machine,
  // the mapped pages' faults and TLB misses cost more than the copy of a read saves.
  FileServices services(fs);
  HostClock clock;
  return RunDebloker(console, files, services, clock, commandLine);
}
