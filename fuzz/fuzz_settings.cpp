// SPDX-License-Identifier: Apache-2.0
// The whole settings phase over random command lines, in a directory of its own. The input's
// first byte gives the number of keys (0 to 7) that the questions may take, the next bytes are
// the keys, the rest is the command tail. The help text, an answer that ends the run, exhausted
// keys and the fatal errors are the phase's normal ways out; returning must leave both files open
// on a geometry that passed the tests.
//
// The phase creates and replaces files, so the harness keeps it inside its directory: a word
// that could name another directory (a separator or "..") rejects the input, and after each
// input the files are closed, whatever the run created is removed and the prepared files are put
// back as they were.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "files/file_services.h"
#include "fuzz/fuzz_support.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/file_table.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/text.h"
#include "settings/descriptor_settings.h"
#include "settings/read_settings.h"
#include "format/record_format.h"
#include "settings/run_settings.h"

namespace {

namespace fs = std::filesystem;
using debloker::UpperCase;
using debloker::fuzz::InputReader;
using debloker::fuzz::Require;

struct PreparedFile {
  const char* name;
  std::size_t size;
};

// Sizes that pass and fail the geometry tests: 800 is ten records of 80; 1,934 is a VB block of
// 1,930 (nine records of 214) and a last block of 4 bytes; 7 fits only LRECL 1 and 7; an empty
// input passes everything. OUT.TXT exists, so the guard asks its question.
constexpr PreparedFile kPreparedFiles[] = {
    {"IN.DAT", 800}, {"vb.dat", 1934}, {"Odd.Txt", 7}, {"EMPTY", 0}, {"OUT.TXT", 5},
};
constexpr const char* kPreparedDirectory = "SUB";

constexpr std::size_t kMostKeys = 8;

fs::path& WorkDirectory() {
  static fs::path directory;
  return directory;
}

// Where the fuzzer was started: its corpus and artifact paths may be relative to it.
fs::path& StartDirectory() {
  static fs::path directory;
  return directory;
}

void RemoveWorkDirectory() {
  std::error_code ignored;
  fs::remove_all(WorkDirectory(), ignored);
}

std::string Contents(std::size_t size) { return std::string(size, 'x'); }

// The file is there as it was prepared, byte for byte.
bool Intact(const PreparedFile& file) {
  std::error_code ignored;
  if (!fs::is_regular_file(file.name, ignored)) return false;
  std::ifstream in(file.name, std::ios::binary);
  std::string bytes(file.size + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes == Contents(file.size);
}

void PutBack(const PreparedFile& file) {
  if (Intact(file)) return;
  std::error_code ignored;
  fs::remove_all(file.name, ignored);
  std::ofstream(file.name, std::ios::binary) << Contents(file.size);
}

bool IsPrepared(const std::string& name) {
  if (name == kPreparedDirectory) return true;
  for (const PreparedFile& file : kPreparedFiles) {
    if (name == file.name) return true;
  }
  return false;
}

// Nothing was created, removed or changed since RestoreDirectory.
bool DirectoryUntouched() {
  std::error_code ignored;
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(WorkDirectory(), ignored)) {
    if (!IsPrepared(entry.path().filename().string())) return false;
    ++entries;
  }
  for (const PreparedFile& file : kPreparedFiles) {
    if (!Intact(file)) return false;
  }
  return entries == std::size(kPreparedFiles) + 1 && fs::is_directory(kPreparedDirectory, ignored);
}

// Leaves the directory holding the prepared entries and nothing else.
void RestoreDirectory() {
  std::error_code ignored;
  std::vector<fs::path> strangers;
  for (const auto& entry : fs::directory_iterator(WorkDirectory(), ignored)) {
    if (!IsPrepared(entry.path().filename().string())) strangers.push_back(entry.path());
  }
  for (const fs::path& path : strangers) fs::remove_all(path, ignored);
  for (const PreparedFile& file : kPreparedFiles) PutBack(file);
  if (!fs::is_directory(kPreparedDirectory, ignored)) {
    fs::remove_all(kPreparedDirectory, ignored);
    fs::create_directory(kPreparedDirectory, ignored);
  }
}

bool IsSwitch(std::string_view word) {
  const std::string upper = UpperCase(word);
  return upper == "/?" || upper == "/HELP" || upper == "/VB" || upper == "/VL" ||
         upper == "/OVERWRITE";
}

// Whether every blank-separated piece of the text stays in the directory. The words the phase
// reads are such pieces or the start of one (the text ends at a CR or NUL), so checking the
// pieces of the whole text is the stricter test.
bool StaysInDirectory(std::string_view text) {
  if (text.find('\\') != std::string_view::npos || text.find("..") != std::string_view::npos) {
    return false;
  }
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view piece = text.substr(at, end - at);
    if (piece.find('/') != std::string_view::npos && !IsSwitch(piece)) return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "debloker-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  WorkDirectory() = pattern;
  StartDirectory() = fs::current_path();
  std::atexit(RemoveWorkDirectory);
  fs::current_path(WorkDirectory());
  RestoreDirectory();
  fs::current_path(StartDirectory());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  std::vector<std::string> keys;
  const std::size_t keyCount = in.Byte() % kMostKeys;
  for (std::size_t i = 0; i < keyCount; ++i) {
    const char key = static_cast<char>(in.Byte());
    // A NUL starts an extended key: NUL and a scan code.
    keys.push_back(key == '\0' ? std::string{'\0', static_cast<char>(in.Byte())}
                               : std::string(1, key));
  }
  const std::string_view tail = in.Rest();
  if (!StaysInDirectory(tail)) return -1;  // kept out of the corpus
  fs::current_path(WorkDirectory());

  debloker::Screen screen;
  debloker::NullDisplay display;
  debloker::ScriptedKeyboard keyboard(std::move(keys));
  debloker::StringSink sink;
  debloker::Console console(screen, display, keyboard, &sink, true);
  debloker::FileTable files(debloker::HostFileSystem());
  debloker::FileServices services(debloker::HostFileSystem());
  debloker::RunSettings settings;
  try {
    debloker::ReadSettings(settings, console, files, services, tail);
    if (debloker::IsSet(settings.info)) {
      // The probe reads the input and creates nothing.
      Require(files.IsOpen(1) && !files.IsOpen(2), "the probe returns with the input alone open");
    } else {
      Require(files.IsOpen(1) && files.IsOpen(2), "the phase returns with both files open");
      // "-" names standard input and standard output, which are two different files.
      Require(settings.inFile != settings.outFile || settings.inFile == "-",
              "the phase returns with two different names");
    }
    if (debloker::ReadsDescriptors(settings) || debloker::IsSet(settings.info)) {
      // Records found by their descriptor words need no record length, nor does the probe.
      Require(settings.lrecl >= 0, "the phase returns with no negative record length");
    } else {
      Require(settings.lrecl > 0, "the phase returns with a record length");
      const std::int32_t remainder = settings.blksize % settings.lrecl;
      Require(remainder == (debloker::IsSet(settings.vb) ? debloker::kPrefixLength : 0),
              "the phase returns with a fitting BLKSIZE");
    }
  } catch (const debloker::RunEnd& end) {
    // 0 for the help asked for or an answer N or Q; 2 for a refusal or a question left unanswered.
    Require(end.exitCode == 0 || end.exitCode == 2,
            "the settings phase ends the run only with exit code 0 or 2");
  } catch (const debloker::FatalError& error) {
    Require(debloker::ErrorMessage(error.number) != "Unprintable error",
            "a fatal error of the phase has its message");
  }
  files.CloseAllQuietly();
  // The input is only read, whatever way the phase ends; and before the line that announces the
  // output, no file is created, replaced or changed.
  for (const PreparedFile& file : kPreparedFiles) {
    if (UpperCase(file.name) == settings.inFile) {
      Require(Intact(file), "the input file is never changed");
    }
  }
  console.Show();
  if (sink.bytes().find("Creating:  ") == std::string::npos) {
    Require(DirectoryUntouched(), "no file is touched before the output is announced");
  }
  RestoreDirectory();
  fs::current_path(StartDirectory());
  return 0;
}
