// SPDX-License-Identifier: Apache-2.0
// The built program under faults: a full disk, an input that shrinks while it is read, outputs
// that cannot be written, an output that is the input or the copybook under another name, an
// output of another case, a second run on the same output, termination signals, a reader that
// goes away, and an input larger than 4 GiB. Each case checks the message, the exit code and what
// is left on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/program_runner.h"
#include "tests/sample_generator.h"

namespace debloker::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A tmpfs mounted on a directory for the life of the object. Mounting needs root (CI runs as
// root); where it is refused the test that needs it is skipped with the reason.
class TmpfsMount {
 public:
  TmpfsMount(std::string directory, const std::string& options) : directory_(std::move(directory)) {
    std::filesystem::create_directories(directory_);
    mounted_ = mount("tmpfs", directory_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~TmpfsMount() {
    // Lazily, so that a descriptor a failed test left open cannot keep the mount alive.
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  // Makes the file system read-only; false when the host refuses.
  bool MakeReadOnly(const std::string& options) {
    return mount("tmpfs", directory_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options.c_str()) == 0;
  }

 private:
  std::string directory_;
  bool mounted_ = false;
  std::string error_;
};

#define SKIP_UNLESS_MOUNTED(m) \
  if (!(m).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << (m).error()

// A pipe whose ends are closed with the object; neither end leaks into the program started.
class Pipe {
 public:
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      read_ = ends[0];
      write_ = ends[1];
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int readEnd() const { return read_; }
  int writeEnd() const { return write_; }
  void CloseRead() {
    if (read_ >= 0) close(read_);
    read_ = -1;
  }
  void CloseWrite() {
    if (write_ >= 0) close(write_);
    write_ = -1;
  }
  // The pipe holds at most a page: a program writing more than that waits for its reader.
  bool MakeSmall() const { return fcntl(write_, F_SETPIPE_SZ, 4096) >= 0; }
  bool Send(std::string_view bytes) const {
    return write(write_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // The next `count` bytes, fewer when the stream ends (every writer gone) or `timeout` passes.
  std::string Receive(std::size_t count, milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string bytes;
    char piece[65536];
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{read_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      const ssize_t got = read(read_, piece, std::min(sizeof piece, count - bytes.size()));
      if (got <= 0) break;
      bytes.append(piece, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // Everything up to the end of the stream, or what came within `timeout`.
  std::string ReceiveAll(milliseconds timeout) const {
    return Receive(std::string::npos, timeout);
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

// The program started with a pipe of one page as its standard output, of which the test keeps
// only the reading end: once the page is full the program waits in its screen writes until the
// test reads, so the test decides how far the run gets. Its keys come from a pipe that stays
// empty. started() is false when the pipe cannot be made that small; nothing is started then.
// A program not waited for by the end of the test (a failed assertion) is killed.
class HeldProgram {
 public:
  // Its standard error is the test's, or `err` when one is given.
  HeldProgram(const std::vector<std::string>& args, const std::string& directory, int err = -1) {
    if (screen_.MakeSmall()) {
      pid_ = StartProgram(args, directory, keys_.readEnd(), screen_.writeEnd(), err);
    }
    screen_.CloseWrite();
  }
  ~HeldProgram() {
    if (pid_ > 0) WaitProgram(pid_, milliseconds(0));
  }
  HeldProgram(const HeldProgram&) = delete;
  HeldProgram& operator=(const HeldProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The program's standard output, to read from (or to close, as a reader that goes away).
  Pipe& screen() { return screen_; }
  // Waits for the program to end: its exit code, as WaitProgram gives it.
  int Wait(milliseconds timeout) {
    const int exitCode = WaitProgram(pid_, timeout);
    pid_ = -1;
    return exitCode;
  }

 private:
  Pipe keys_;
  Pipe screen_;
  pid_t pid_ = -1;
};

// A file descriptor closed with the object.
struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// The message of the fatal-error report that forms the last line of `output`, or "" when the
// output does not end in one.
std::string FatalMessage(const std::string& output) {
  static const std::regex report("(.*) in module DEBLOKER at address [0-9A-F]{4}:[0-9A-F]{4}");
  if (output.size() < 4 || output.compare(output.size() - 2, 2, "\r\n") != 0) return "";
  const std::size_t lineEnd = output.rfind("\r\n", output.size() - 3);
  if (lineEnd == std::string::npos) return "";
  const std::string line = output.substr(lineEnd + 2, output.size() - lineEnd - 4);
  std::smatch match;
  if (!std::regex_match(line, match, report)) return "";
  return match[1];
}

// Writes `count` records of `lrecl` bytes as FixedRecords makes them, a piece at a time, so that
// inputs of hundreds of megabytes need no string of that size.
void WriteNumberedRecords(const std::string& path, std::int64_t count, int lrecl) {
  std::ofstream out(path, std::ios::binary);
  std::string piece;
  for (std::int64_t i = 1; i <= count; ++i) {
    const std::size_t start = piece.size();
    piece.resize(start + static_cast<std::size_t>(lrecl), ' ');
    piece[start] = 'R';
    std::to_chars(piece.data() + start + 1, piece.data() + piece.size(), i);
    if (piece.size() >= (1u << 20)) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      piece.clear();
    }
  }
  out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
}

// How many lines "R1", "R2", ... in that order, each ended by CR LF, `text` consists of; -1 when
// it holds anything else, a partial last line included.
std::int64_t NumberedLines(std::string_view text) {
  std::int64_t n = 0;
  while (!text.empty()) {
    ++n;
    char expected[24] = "R";
    const auto end = std::to_chars(expected + 1, expected + sizeof expected - 2, n).ptr;
    end[0] = '\r';
    end[1] = '\n';
    const std::string_view line(expected, static_cast<std::size_t>(end + 2 - expected));
    if (text.substr(0, line.size()) != line) return -1;
    text.remove_prefix(line.size());
  }
  return n;
}

// The last lines of a long output, for a failure message.
std::string Tail(const std::string& output) {
  return output.substr(output.size() > 300 ? output.size() - 300 : 0);
}

std::int64_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

// Waits up to `timeout` for `done` to hold.
template <typename Condition>
bool WaitFor(Condition done, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

const std::string kPrompt = "Output file OUT.TXT already exists.\r\nOverwrite or Quit (O,Q)? ";

// --- A full disk ------------------------------------------------------------------------------

// Whether `kept` is the full output cut right after a whole record's line: a prefix of it that
// is empty or ends with CR LF outside quotes (a CSV field may hold a line end of its own).
bool IsWholeLinePrefix(const std::string& kept, const std::string& full) {
  if (kept.size() > full.size() || full.compare(0, kept.size(), kept) != 0) return false;
  if (kept.empty()) return true;
  return kept.size() >= 2 && kept.compare(kept.size() - 2, 2, "\r\n") == 0 &&
         std::count(kept.begin(), kept.end(), '"') % 2 == 0;
}

// Fixed records for a copybook of a 6-digit number and a name of 10 characters, in code page
// 037; every third name holds a line feed (0x25), which its CSV field quotes.
const std::string kNumberedCopybook =
    "       01  R.\n"
    "           05  NO    PIC 9(6).\n"
    "           05  NAME  PIC X(10).\n";
std::string NumberedEbcdicRecords(int count) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    number.insert(0, 6 - number.size(), '0');
    for (const char digit : number) bytes += static_cast<char>(0xF0 + (digit - '0'));
    // A, B, C (and a line feed) then blanks.
    std::string name = i % 3 == 0 ? "\xC1\xC2\x25\xC3" : "\xC1\xC2\xC3";
    name.resize(10, '\x40');
    bytes += name;
  }
  return bytes;
}

// The output buffer is written whole or not at all until the disk refuses part of it; that write
// leaves part of a line in the file, which is then cut back to the end of the last whole record's
// line that reached it. What the program promises is a prefix of the full output of whole lines,
// the message and the exit code, for every way the lines are made.
TEST(Fault, DiskFullOnASmallFileSystem) {
  struct Case {
    const char* name;
    const char* size;
    std::vector<std::string> args;  // after the input and the output
    int records;
    bool copybook;
    std::int64_t leastKept;  // bytes that certainly fitted before the failing write
  };
  const Case cases[] = {
      // 1.5 MB of lines: the first buffer's write is cut, the lines of the passes before it kept.
      {"a buffer fills", "size=1m", {"10", "100"}, 200000, false, 3 * 256 * 1024},
      // 199 KB of lines, less than a buffer, written at the close, which finds 64 KiB of room.
      {"at the close", "size=64k", {"10", "100"}, 30000, false, 0},
      {"worker threads", "size=1m", {"10", "100", "/THREADS=4"}, 200000, false, 3 * 256 * 1024},
      // Rows of CSV, every third with a quoted line end.
      {"copybook CSV", "size=1m", {"/COPYBOOK=r.cpy"}, 200000, true, 3 * 256 * 1024},
      {"copybook CSV at the close", "size=64k", {"/COPYBOOK=r.cpy"}, 20000, true, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TmpfsMount disk(dir / "disk", c.size);
    SKIP_UNLESS_MOUNTED(disk);
    if (c.copybook) {
      dir.Write("r.cpy", kNumberedCopybook);
      dir.Write("in.dat", NumberedEbcdicRecords(c.records));
    } else {
      dir.Write("in.dat", FixedRecords(c.records, 10));
    }
    std::vector<std::string> args = {"in.dat", "full.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(RunProgram(args, dir.path()).exitCode, 0) << c.name;
    const std::string full = dir.Read("full.txt");
    if (!c.copybook) {
      ASSERT_EQ(full, RecordLines(1, c.records)) << c.name;
    }
    args[1] = "disk/out.txt";
    ProgramResult run = RunProgram(args, dir.path());
    EXPECT_EQ(run.exitCode, 255) << c.name;
    EXPECT_EQ(FatalMessage(run.output), "Disk full") << c.name << "\n" << run.output;
    EXPECT_EQ(run.output.find("Records processed"), std::string::npos) << c.name;
    const std::string kept = dir.Read("disk/out.txt");
    EXPECT_GE(static_cast<std::int64_t>(kept.size()), c.leastKept) << c.name;
    EXPECT_LT(kept.size(), full.size()) << c.name;
    EXPECT_TRUE(IsWholeLinePrefix(kept, full))
        << c.name << ": not whole lines of the output; it ends with " << Tail(kept);
  }
}

TEST(Fault, DiskFullOnDevFull) {
  struct Case {
    const char* name;
    int records;
    std::vector<std::string> extraArgs;
    std::string keys;
  };
  const Case cases[] = {
      {"written at the close", 100, {"/OVERWRITE"}, ""},
      {"a buffer fills", 200000, {"/OVERWRITE"}, ""},
      {"the question comes first: /dev/full exists", 100, {}, "o"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("in.dat", FixedRecords(c.records, 10));
    std::vector<std::string> args = {"in.dat", "/dev/full", "10", "100"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    ProgramResult run = RunProgram(args, dir.path(), c.keys);
    EXPECT_EQ(run.exitCode, 255) << c.name;
    EXPECT_EQ(FatalMessage(run.output), "Disk full") << c.name << "\n" << run.output;
    EXPECT_EQ(run.output.find("Overwrite or Quit") != std::string::npos, !c.keys.empty())
        << c.name;
    EXPECT_EQ(dir.Read("in.dat"), FixedRecords(c.records, 10)) << c.name;
  }
}

// A file system without a free inode has no room for the new output's directory entry.
TEST(Fault, NoRoomForTheOutputsEntry) {
  TempDir dir;
  TmpfsMount disk(dir / "disk", "size=64k,nr_inodes=1");
  SKIP_UNLESS_MOUNTED(disk);
  dir.Write("in.dat", FixedRecords(10, 80));
  ProgramResult run = RunProgram({"in.dat", "disk/out.txt", "80"}, dir.path());
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(FatalMessage(run.output), "Too many files") << run.output;
  EXPECT_FALSE(dir.Exists("disk/out.txt"));
}

// --- An input that changes while it is read ---------------------------------------------------

// The size is looked up in the settings phase; the question about the existing output holds the
// run there, so the input can be cut to an exact length before the first block is read.
TEST(Fault, InputChangedWhileTheQuestionWaits) {
  struct Case {
    std::int64_t newSize;
    int exitCode;
    std::string message;
    int lines;  // R1 .. R<lines>
  };
  const Case cases[] = {
      {0, 255, "Input past end of file", 0},
      {2400, 255, "Input past end of file", 30},  // three whole blocks, the fourth missing
      {2500, 255, "Input past end of file", 30},  // the fourth block cut short
      {7999, 255, "Input past end of file", 90},  // one byte short of the last block
      {9600, 0, "", 100},                         // grown: only the size looked up is read
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("in.dat", FixedRecords(100, 80));
    dir.Write("out.txt", "old\r\n");
    Pipe keys;
    Descriptor out(open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const pid_t pid =
        StartProgram({"in.dat", "out.txt", "80", "800"}, dir.path(), keys.readEnd(), out.fd);
    ASSERT_TRUE(WaitFor([&] { return dir.Read("stdout").find(kPrompt) != std::string::npos; },
                        seconds(20)))
        << dir.Read("stdout");
    if (c.newSize > 8000) {
      dir.Write("in.dat", FixedRecords(static_cast<int>(c.newSize / 80), 80));
    } else {
      ASSERT_EQ(truncate((dir / "in.dat").c_str(), c.newSize), 0);
    }
    ASSERT_TRUE(keys.Send("o"));
    EXPECT_EQ(WaitProgram(pid, seconds(20)), c.exitCode) << c.newSize;
    const std::string output = dir.Read("stdout");
    EXPECT_EQ(FatalMessage(output), c.message) << c.newSize << "\n" << output;
    // The answer O replaced the old output: a run that fails before its first line leaves it
    // empty, not looking like a finished conversion.
    EXPECT_EQ(dir.Read("out.txt"), c.lines == 0 ? "" : RecordLines(1, c.lines))
        << c.newSize;
  }
}

// A large input cut to 1 MB in the middle of the conversion. The program is held mid-run by its
// own standard output: a pipe of one page that is not read until the input has been cut, so the
// cut certainly comes after the output began to grow and long before the end of the input.
TEST(Fault, InputCutDuringTheConversion) {
  constexpr int kRecords = 625000;  // 50 MB
  TempDir dir;
  WriteNumberedRecords(dir / "in.dat", kRecords, 80);
  HeldProgram program({"in.dat", "out.txt", "80", "800"}, dir.path());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(WaitFor([&] { return FileSize(dir / "out.txt") > 0; }, seconds(30)));
  ASSERT_EQ(truncate((dir / "in.dat").c_str(), 1000000), 0);
  const std::string output = program.screen().ReceiveAll(seconds(30));
  EXPECT_EQ(program.Wait(seconds(10)), 255);
  EXPECT_EQ(FatalMessage(output), "Input past end of file") << Tail(output);
  EXPECT_EQ(output.find("Records processed"), std::string::npos);
  const std::int64_t lines = NumberedLines(dir.Read("out.txt"));
  EXPECT_GT(lines, 0) << "the output is not whole lines R1, R2, ...";
  EXPECT_LT(lines, kRecords);
  EXPECT_EQ(lines % 10, 0) << "a block's lines are written together or not at all";
}

// The descriptor layouts look at the first bytes before the question; a cut while it waits
// leaves exactly the whole records before the cut, as a file of the cut size gives, and none of
// the bytes that were looked at and are gone. A cut at 5,000,000 lies just after a multiple of
// the input's read size (256 KiB).
TEST(Fault, DescriptorInputCutWhileTheQuestionWaits) {
  const struct {
    const char* generator;
    std::vector<std::string> switches;
    std::int64_t cut;
  } cases[] = {
      {"rdw 0 200 40000 FILE", {"/RDW"}, 0},
      {"rdw 0 200 40000 FILE", {"/RDW"}, 20001},
      {"rdwvb 20 2000 8000000 FILE", {"/RDW", "/VB"}, 0},
      {"rdwvb 20 2000 8000000 FILE", {"/RDW", "/VB"}, 5000000},
      {"vbs 0 2000 8000000 FILE 1000", {"/VBS"}, 5000000},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Generate(dir, c.generator, "in.dat");
    const std::string data = dir.Read("in.dat");
    dir.Write("cut.dat", data.substr(0, static_cast<std::size_t>(c.cut)));
    std::vector<std::string> args = {"cut.dat", "expected.txt"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    const ProgramResult expected = RunProgram(args, dir.path());

    dir.Write("out.txt", "old\r\n");
    Pipe keys;
    Descriptor out(open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    args[0] = "in.dat";
    args[1] = "out.txt";
    const pid_t pid = StartProgram(args, dir.path(), keys.readEnd(), out.fd);
    ASSERT_TRUE(WaitFor([&] { return dir.Read("stdout").find(kPrompt) != std::string::npos; },
                        seconds(20)))
        << dir.Read("stdout");
    ASSERT_EQ(truncate((dir / "in.dat").c_str(), c.cut), 0);
    ASSERT_TRUE(keys.Send("o"));
    EXPECT_EQ(WaitProgram(pid, seconds(20)), 255) << c.generator << " " << c.cut;
    EXPECT_EQ(FatalMessage(dir.Read("stdout")), "Input past end of file") << c.generator;
    EXPECT_EQ(dir.Read("out.txt"), dir.Read("expected.txt")) << c.generator << " " << c.cut;
    if (c.cut > 0) {
      EXPECT_GT(dir.Read("out.txt").size(), 0u) << c.generator;
    }
  }
}

// --- Outputs that cannot be written, inputs that cannot be read -------------------------------

TEST(Fault, OutputThatCannotBeOpened) {
  struct Case {
    const char* output;
    std::string message;
  };
  const Case cases[] = {
      {"sub", "Path/File access error"},          // a directory
      {"nodir/out.txt", "Path not found"},        // a directory that does not exist
      {"plain.txt/out.txt", "Path not found"},    // a component that is a file
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("in.dat", FixedRecords(10, 80));
    dir.Write("plain.txt", "keep\r\n");
    std::filesystem::create_directory(dir / "sub");
    ProgramResult run = RunProgram({"in.dat", c.output, "80"}, dir.path());
    EXPECT_EQ(run.exitCode, 255) << c.output;
    EXPECT_EQ(FatalMessage(run.output), c.message) << c.output << "\n" << run.output;
    // Refused before a question: none of these names an existing file.
    EXPECT_EQ(run.output.find("already exists"), std::string::npos) << c.output;
    EXPECT_EQ(run.output.find("Begin"), std::string::npos) << c.output;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "sub")) << c.output;
    EXPECT_EQ(dir.Read("plain.txt"), "keep\r\n") << c.output;
  }
}

// Root may write into a directory without write permission, so a read-only file system stands in
// for it there; without root the permission itself is tried, and an existing writable file in
// such a directory can still be replaced.
TEST(Fault, OutputDirectoryThatIsReadOnly) {
  const bool root = geteuid() == 0;
  TempDir dir;
  dir.Write("in.dat", FixedRecords(3, 10));
  std::optional<TmpfsMount> disk;
  if (root) {
    disk.emplace(dir / "ro", "size=64k");
    SKIP_UNLESS_MOUNTED(*disk);
    dir.Write("ro/old.txt", "old\r\n");
    ASSERT_TRUE(disk->MakeReadOnly("size=64k")) << std::strerror(errno);
  } else {
    std::filesystem::create_directory(dir / "ro");
    dir.Write("ro/old.txt", "old\r\n");
    std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
  }
  struct Case {
    const char* output;
    std::vector<std::string> extraArgs;
    std::string rootMessage;
    std::string userMessage;  // empty: the run succeeds
  };
  const Case cases[] = {
      {"ro/new.txt", {}, "Permission denied", "Path/File access error"},
      {"ro/old.txt", {"/OVERWRITE"}, "Permission denied", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"in.dat", c.output, "10"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    ProgramResult run = RunProgram(args, dir.path());
    const std::string& message = root ? c.rootMessage : c.userMessage;
    EXPECT_EQ(run.exitCode, message.empty() ? 0 : 255) << c.output;
    EXPECT_EQ(FatalMessage(run.output), message) << c.output << "\n" << run.output;
  }
  EXPECT_FALSE(dir.Exists("ro/new.txt"));
  EXPECT_EQ(dir.Read("ro/old.txt"), root ? "old\r\n" : "R1\r\nR2\r\nR3\r\n");
}

// The question is asked for an output that cannot be read: it exists all the same. Root may
// replace it; anyone else is refused when the answer is to replace it, and the file stays.
TEST(Fault, UnreadableExistingOutput) {
  const bool root = geteuid() == 0;
  struct Case {
    std::string keys;
    int exitCode;
    std::string afterPrompt;
    std::string file;
  };
  const Case cases[] = {
      {"q", 0, "Q\r\n", "old contents\r\n"},
      root ? Case{"o", 0, "hh:mm:ss: Begin\r\nRecords processed:               3\r\n",
                  "R1\r\nR2\r\nR3\r\n"}
           : Case{"o", 255, "\r\nPath/File access error in module DEBLOKER",
                  "old contents\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("in.dat", FixedRecords(3, 10));
    dir.Write("out.txt", "old contents\r\n");
    ASSERT_EQ(chmod((dir / "out.txt").c_str(), 0), 0);
    ProgramResult run = RunProgram({"in.dat", "out.txt", "10"}, dir.path(), c.keys);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.keys;
    const std::string output = MaskTimes(run.output);
    const auto at = output.find(kPrompt);
    ASSERT_NE(at, std::string::npos) << c.keys << "\n" << output;
    EXPECT_EQ(output.substr(at + kPrompt.size(), c.afterPrompt.size()), c.afterPrompt) << c.keys;
    ASSERT_EQ(chmod((dir / "out.txt").c_str(), 0600), 0);
    EXPECT_EQ(dir.Read("out.txt"), c.file) << c.keys;
  }
}

// An input with write permission only: root reads it anyway and the run converts it; anyone else
// is refused at its open, before its size is shown and before any output exists.
TEST(Fault, WriteOnlyInput) {
  TempDir dir;
  dir.Write("in.dat", FixedRecords(3, 10));
  ASSERT_EQ(chmod((dir / "in.dat").c_str(), 0200), 0);
  ProgramResult run = RunProgram({"in.dat", "out.txt", "10"}, dir.path());
  if (geteuid() == 0) {
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("  File size:                    30\r\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(dir.Read("out.txt"), "R1\r\nR2\r\nR3\r\n");
  } else {
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(FatalMessage(run.output), "Path/File access error") << run.output;
    EXPECT_EQ(run.output.find("File size"), std::string::npos) << run.output;
    EXPECT_FALSE(dir.Exists("out.txt"));
  }
  ASSERT_EQ(chmod((dir / "in.dat").c_str(), 0600), 0);
  EXPECT_EQ(dir.Read("in.dat"), FixedRecords(3, 10));
}

// --- The output is the input under another name -----------------------------------------------

TEST(Fault, OutputThatIsTheInput) {
  struct Case {
    const char* name;
    std::string output;
    std::string keys;  // empty: /OVERWRITE
  };
  const Case cases[] = {
      {"symbolic link", "link.txt", ""},
      {"hard link", "hard.txt", ""},
      {"another spelling", "./IN.DAT", ""},
      {"a detour", "sub/../in.dat", ""},
      {"a link to the directory", "dirlink/in.dat", ""},
      {"symbolic link, replace at the question", "link.txt", "o"},
  };
  const std::string input = FixedRecords(20, 80);
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("in.dat", input);
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink("in.dat", dir / "link.txt");
    std::filesystem::create_hard_link(dir / "in.dat", dir / "hard.txt");
    std::filesystem::create_directory_symlink(".", dir / "dirlink");
    std::vector<std::string> args = {"in.dat", c.output, "80", "800"};
    if (c.keys.empty()) args.push_back("/OVERWRITE");
    ProgramResult run = RunProgram(args, dir.path(), c.keys);
    EXPECT_EQ(run.exitCode, 255) << c.name;
    EXPECT_EQ(FatalMessage(run.output), "File already open") << c.name << "\n" << run.output;
    EXPECT_EQ(run.output.find("Begin"), std::string::npos) << c.name;
    EXPECT_EQ(dir.Read("in.dat"), input) << c.name;
  }
}

// The copybook is read before anything is opened, and is no file the output may replace: under
// its own name, another spelling, a link or a detour, it is refused as the input would be.
TEST(Fault, OutputThatIsTheCopybook) {
  struct Case {
    const char* name;
    std::string output;
    std::string keys;  // empty: /OVERWRITE
  };
  const Case cases[] = {
      {"its own name", "r.cpy", ""},
      {"in capitals", "R.CPY", ""},
      {"a detour", "sub/../r.cpy", ""},
      {"symbolic link", "link.cpy", ""},
      {"hard link", "hard.cpy", ""},
      {"its own name, replace at the question", "r.cpy", "o"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("r.cpy", kNumberedCopybook);
    dir.Write("in.dat", NumberedEbcdicRecords(3));
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink("r.cpy", dir / "link.cpy");
    std::filesystem::create_hard_link(dir / "r.cpy", dir / "hard.cpy");
    std::vector<std::string> args = {"in.dat", c.output, "/COPYBOOK=r.cpy"};
    if (c.keys.empty()) args.push_back("/OVERWRITE");
    ProgramResult run = RunProgram(args, dir.path(), c.keys);
    EXPECT_EQ(run.exitCode, 255) << c.name;
    EXPECT_EQ(FatalMessage(run.output), "File already open") << c.name << "\n" << run.output;
    EXPECT_EQ(run.output.find("Begin"), std::string::npos) << c.name;
    EXPECT_EQ(dir.Read("r.cpy"), kNumberedCopybook) << c.name;
  }
}

// --- Which file the output is -----------------------------------------------------------------

// The output is the file of exactly the name typed: another file, or a link, whose name differs
// from it only in case is neither replaced nor followed, and there is nothing to ask about. The
// folders of the name are found without regard to case, as an input's are.
TEST(Fault, OutputOfAnotherCaseIsLeftAlone) {
  struct Case {
    const char* typed;
    const char* written;  // the file that receives the lines
  };
  const Case cases[] = {
      {"out.txt", "out.txt"},
      {"link.txt", "link.txt"},
      {"sub/new.txt", "Sub/new.txt"},
      {"SUB/OUT.TXT", "Sub/OUT.TXT"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("in.dat", FixedRecords(3, 10));
    dir.Write("OUT.TXT", "old\r\n");
    dir.Write("target.txt", "target\r\n");
    std::filesystem::create_symlink("target.txt", dir / "LINK.TXT");
    std::filesystem::create_directory(dir / "Sub");
    dir.Write("Sub/out.txt", "old in sub\r\n");
    ProgramResult run = RunProgram({"in.dat", c.typed, "10"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << c.typed << "\n" << run.output;
    EXPECT_EQ(run.output.find("already exists"), std::string::npos) << c.typed;
    EXPECT_EQ(dir.Read(c.written), "R1\r\nR2\r\nR3\r\n") << c.typed;
    EXPECT_EQ(dir.Read("OUT.TXT"), "old\r\n") << c.typed;
    EXPECT_EQ(dir.Read("target.txt"), "target\r\n") << c.typed;
    EXPECT_EQ(dir.Read("Sub/out.txt"), "old in sub\r\n") << c.typed;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "LINK.TXT")) << c.typed;
  }
}

// Two runs on one output at once: the second stops with "Permission denied" before it has cut
// or written anything, and the first goes on to write all its lines. Runs into /dev/null share
// it as ever. The first run is held mid-conversion by its standard output (a full pipe).
TEST(Fault, SecondRunOnTheSameOutputStops) {
  constexpr int kRecords = 625000;  // 50 MB
  TempDir dir;
  WriteNumberedRecords(dir / "in.dat", kRecords, 80);
  dir.Write("small.dat", FixedRecords(3, 10));
  for (const std::string output : {"out.txt", "/dev/null"}) {
    HeldProgram first({"in.dat", output, "80", "800", "/OVERWRITE"}, dir.path());
    ASSERT_TRUE(first.started());
    if (output == "out.txt") {
      ASSERT_TRUE(WaitFor([&] { return FileSize(dir / "out.txt") > 0; }, seconds(30)));
    } else {
      ASSERT_FALSE(first.screen().Receive(100, seconds(20)).empty());
    }
    const std::int64_t before = FileSize(dir / "out.txt");
    for (const std::string keys : {"", "o"}) {
      std::vector<std::string> args = {"small.dat", output, "10"};
      if (keys.empty()) args.push_back("/OVERWRITE");
      ProgramResult second = RunProgram(args, dir.path(), keys);
      if (output == "out.txt") {
        EXPECT_EQ(second.exitCode, 255) << keys;
        EXPECT_EQ(FatalMessage(second.output), "Permission denied") << keys << "\n"
                                                                    << second.output;
        EXPECT_EQ(second.output.find("Begin"), std::string::npos) << keys;
        // Not cut: the first run's lines are still there, whatever it has added since.
        EXPECT_GE(FileSize(dir / "out.txt"), before) << keys;
      } else {
        EXPECT_EQ(second.exitCode, 0) << keys << "\n" << second.output;
      }
    }
    first.screen().ReceiveAll(seconds(60));
    EXPECT_EQ(first.Wait(seconds(10)), 0) << output;
  }
  EXPECT_EQ(NumberedLines(dir.Read("out.txt")), kRecords);
}

// --- Signals ----------------------------------------------------------------------------------

// Stopped in the middle of a 200 MB conversion with standard output to a file: the lines written
// are whole and in order, and whole blocks; no closing report follows.
TEST(Fault, TerminationSignalDuringAConversion) {
  constexpr std::int64_t kRecords = 20000000;
  TempDir dir;
  WriteNumberedRecords(dir / "in.dat", kRecords, 10);
  for (const int signal : {SIGTERM, SIGHUP}) {
    const std::string outName = "out" + std::to_string(signal) + ".txt";
    Descriptor in(open("/dev/null", O_RDONLY | O_CLOEXEC));
    Descriptor out(open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const pid_t pid = StartProgram({"in.dat", outName, "10", "100"}, dir.path(), in.fd, out.fd);
    ASSERT_TRUE(WaitFor([&] { return FileSize(dir / outName) > 0; }, seconds(30)));
    kill(pid, signal);
    EXPECT_EQ(WaitProgram(pid, seconds(10)), 255) << signal;
    const std::string output = dir.Read("stdout");
    EXPECT_EQ(output.find("Records processed"), std::string::npos) << signal;
    EXPECT_EQ(FatalMessage(output), "") << signal;
    const std::int64_t lines = NumberedLines(dir.Read(outName));
    EXPECT_GT(lines, 0) << signal << ": the output is not whole lines R1, R2, ...";
    EXPECT_LT(lines, kRecords) << signal;
    EXPECT_EQ(lines % 10, 0) << signal << ": a block's lines are written together";
  }
}

TEST(Fault, TerminationSignalAtTheQuestion) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    TempDir dir;
    dir.Write("in.dat", FixedRecords(3, 10));
    dir.Write("out.txt", "old contents\r\n");
    Pipe keys;
    Descriptor out(open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const pid_t pid = StartProgram({"in.dat", "out.txt", "10"}, dir.path(), keys.readEnd(), out.fd);
    ASSERT_TRUE(WaitFor([&] { return dir.Read("stdout").find(kPrompt) != std::string::npos; },
                        seconds(20)));
    kill(pid, signal);
    EXPECT_EQ(WaitProgram(pid, seconds(10)), 255) << signal;
    const std::string output = dir.Read("stdout");
    EXPECT_EQ(output.substr(output.size() - kPrompt.size()), kPrompt) << signal;
    EXPECT_EQ(dir.Read("out.txt"), "old contents\r\n") << signal;
  }
}

// A termination signal while standard output is a pipe nobody reads: the run is meant to end all
// the same, with its converted lines in the file.
TEST(Fault, TerminationSignalWhileStandardOutputIsStuck) {
  TempDir dir;
  WriteNumberedRecords(dir / "in.dat", 625000, 80);
  HeldProgram program({"in.dat", "out.txt", "80", "800"}, dir.path());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(WaitFor([&] { return FileSize(dir / "out.txt") > 0; }, seconds(30)));
  // Long enough for the program to fill the pipe and wait in its write.
  std::this_thread::sleep_for(milliseconds(300));
  kill(program.pid(), SIGTERM);
  const int exitCode = program.Wait(seconds(5));
  EXPECT_EQ(exitCode, 255);
  const std::int64_t lines = NumberedLines(dir.Read("out.txt"));
  EXPECT_GT(lines, 0);
  EXPECT_EQ(lines % 10, 0);
}

// Records led by RDWs on worker threads, stopped while the screen is stuck (its reader takes
// nothing, so the progress lines fill the pipe and the run cannot end by itself): the run ends as
// at fixed offsets, its lines whole and in order, and no closing report.
TEST(Fault, TerminationSignalDuringAThreadedDescriptorRun) {
  constexpr std::int64_t kRecords = 4000000;
  TempDir dir;
  {
    std::ofstream out(dir / "in.dat", std::ios::binary);
    std::string piece;
    for (std::int64_t i = 1; i <= kRecords; ++i) {
      char data[24] = "R";
      const auto length = static_cast<std::size_t>(std::to_chars(data + 1, data + 24, i).ptr - data);
      piece += static_cast<char>((length + 4) >> 8);
      piece += static_cast<char>((length + 4) & 0xFF);
      piece.append(2, '\0');
      piece.append(data, length);
      if (piece.size() >= (1u << 20)) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        piece.clear();
      }
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
  HeldProgram program({"in.dat", "out.txt", "/RDW", "/THREADS=4"}, dir.path());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(WaitFor([&] { return FileSize(dir / "out.txt") > 0; }, seconds(30)));
  std::this_thread::sleep_for(milliseconds(300));
  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.Wait(seconds(10)), 255);
  const std::int64_t lines = NumberedLines(dir.Read("out.txt"));
  EXPECT_GT(lines, 0) << "the output is not whole lines R1, R2, ...";
  EXPECT_LT(lines, kRecords);
}

// Spanned records stopped in the middle, by a signal or by a screen that cannot be written: the
// output holds whole lines only, none of the record that was open. The segments are short, so
// the run is almost always inside a spanned record when it stops.
// Writes `bytes` to `fd` whole, or as much as the reader takes before it goes.
void FeedAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// The input comes through a FIFO, fed with its first third and then held open, so the run cannot
// end before the signal or the closed screen stops it, however fast it converts. A closed screen
// is seen at the next progress line, so the rest is fed after it.
TEST(Fault, SpannedRunStoppedLeavesWholeLines) {
  signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  Generate(dir, "vbs 0 2000 60000000 FILE 200", "in.dat");
  const std::string lines = dir.Read("in.dat.lines");
  const std::string data = dir.Read("in.dat");
  const std::string fifo = dir / "in.fifo";
  for (const bool closeScreen : {false, true}) {
    std::remove((dir / "out.txt").c_str());
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    HeldProgram program({"in.fifo", "out.txt", "/VBS"}, dir.path());
    ASSERT_TRUE(program.started());
    Descriptor feed(open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_GE(feed.fd, 0) << std::strerror(errno);
    const std::size_t third = data.size() / 3;
    FeedAll(feed.fd, std::string_view(data).substr(0, third));
    ASSERT_TRUE(WaitFor([&] { return FileSize(dir / "out.txt") > 0; }, seconds(30)));
    std::this_thread::sleep_for(milliseconds(300));
    std::thread rest;
    if (closeScreen) {
      program.screen().CloseRead();
      rest = std::thread([&] { FeedAll(feed.fd, std::string_view(data).substr(third)); });
    } else {
      kill(program.pid(), SIGTERM);
    }
    // A screen whose reader has gone ends the run as a writer in a pipeline ends.
    EXPECT_EQ(program.Wait(seconds(10)), closeScreen ? 141 : 255) << closeScreen;
    if (rest.joinable()) rest.join();
    std::string output = dir.Read("out.txt");
    std::erase(output, '\r');
    EXPECT_GT(output.size(), 0u) << closeScreen;
    EXPECT_LT(output.size(), lines.size()) << closeScreen;
    EXPECT_EQ(output.back(), '\n') << closeScreen;
    EXPECT_EQ(lines.compare(0, output.size(), output), 0) << closeScreen;
  }
}

// --- A reader that goes away ------------------------------------------------------------------

// As `debloker ... | head -c 100`: the reader takes 100 bytes and closes. The pipe holds one
// page, so the program is certainly still writing when its reader has gone; it ends at once and
// quietly, as a writer that SIGPIPE ends (exit code 141), with the lines so far in the file.
TEST(Fault, StandardOutputPipeClosedEarly) {
  TempDir dir;
  WriteNumberedRecords(dir / "in.dat", 1000000, 10);
  HeldProgram program({"in.dat", "out.txt", "10", "100"}, dir.path());
  ASSERT_TRUE(program.started());
  const std::string head = program.screen().Receive(100, seconds(20));
  EXPECT_EQ(head.substr(0, 8), "DEBLOKER");
  program.screen().CloseRead();
  EXPECT_EQ(program.Wait(seconds(10)), 141);
  const std::int64_t lines = NumberedLines(dir.Read("out.txt"));
  EXPECT_GE(lines, 0) << "the output is not whole lines R1, R2, ...";
  EXPECT_LT(lines, 1000000);
  EXPECT_EQ(lines % 10, 0);
}

// The lines themselves to standard output, as `debloker IN - 10 100 | head -c 1000`: the screen
// is on standard error, and the run ends there at once, with no report, exit code 141; the
// reader had the first lines. A write to a closed pipe is no device failure.
TEST(Fault, LinesToAPipeWhoseReaderGoes) {
  TempDir dir;
  WriteNumberedRecords(dir / "in.dat", 1000000, 10);
  Descriptor screen(open((dir / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  HeldProgram program({"in.dat", "-", "10", "100"}, dir.path(), screen.fd);
  ASSERT_TRUE(program.started());
  const std::string head = program.screen().Receive(1000, seconds(20));
  program.screen().CloseRead();
  EXPECT_EQ(program.Wait(seconds(10)), 141);
  ASSERT_EQ(head.size(), 1000u);
  const std::string lines = RecordLines(1, 200);
  EXPECT_EQ(lines.substr(0, head.size()), head);
  const std::string shown = dir.Read("screen");
  EXPECT_EQ(shown.substr(0, kBanner.size()), kBanner);
  EXPECT_NE(shown.find("Creating:              standard output\r\n"), std::string::npos) << shown;
  EXPECT_EQ(FatalMessage(shown), "") << Tail(shown);
  EXPECT_EQ(shown.find("in module DEBLOKER"), std::string::npos) << Tail(shown);
  EXPECT_EQ(shown.find("Records processed"), std::string::npos) << Tail(shown);
}

// Standard output a pipe whose reader has gone before the run: the first screen output fails
// before the output file would be created, so no empty output is left behind.
TEST(Fault, StandardOutputClosedBeforeTheRunCreatesNoOutput) {
  TempDir dir;
  dir.Write("in.dat", FixedRecords(10, 80));
  Pipe keys;
  Pipe screen;
  screen.CloseRead();
  const pid_t pid =
      StartProgram({"in.dat", "out.txt", "80"}, dir.path(), keys.readEnd(), screen.writeEnd());
  screen.CloseWrite();
  EXPECT_EQ(WaitProgram(pid, seconds(20)), 141);
  EXPECT_FALSE(dir.Exists("out.txt"));
}

// --- Inputs past 4 GiB ------------------------------------------------------------------------

// Sparse inputs of zeros converted into /dev/null: sizes and counts past 32 bits without writing
// gigabytes. A tmpfs reads holes several times faster than a disk; without one the temporary
// directory serves, more slowly.
TEST(Fault, SparseInputsPastFourGiB) {
  TempDir dir;
  TmpfsMount disk(dir / "disk", "size=64k");
  const std::string place = disk.mounted() ? "disk/" : "";

  // /dev/null exists, is no regular file and takes every write.
  dir.Write("small.dat", FixedRecords(100, 80));
  ProgramResult small = RunProgram({"small.dat", "/dev/null", "80", "800", "/OVERWRITE"}, dir.path());
  EXPECT_EQ(small.exitCode, 0);
  EXPECT_NE(small.output.find("Records processed:             100\r\n"
                              "  File size:                     0\r\n"),
            std::string::npos)
      << small.output;

  struct Case {
    std::int64_t size;
    std::string report;  // from "  File size:" to "Creating:"
    std::string closing;
  };
  const Case cases[] = {
      {5368709120,
       "  File size:           %5,368,709,120\r\n"
       "Creating LRECL:               %16384     VB? N  VL? N\r\n"
       "BLKSIZE 16384   Records per block    1   Full blocks 327,680\r\n"
       "Expected record count:     327,680\r\n",
       "Records processed:         327,680\r\n"
       "  File size:                     0\r\n"},
      {2147500032,  // 2 GiB and one record
       "  File size:           %2,147,500,032\r\n"
       "Creating LRECL:               %16384     VB? N  VL? N\r\n"
       "BLKSIZE 16384   Records per block    1   Full blocks 131,073\r\n"
       "Expected record count:     131,073\r\n",
       "Records processed:         131,073\r\n"
       "  File size:                     0\r\n"},
  };
  for (const Case& c : cases) {
    const std::string input = place + "sparse.dat";
    Descriptor made(open((dir / input).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_EQ(ftruncate(made.fd, c.size), 0) << std::strerror(errno);
    ProgramResult run =
        RunProgram({input, "/dev/null", "16384", "16384", "/OVERWRITE"}, dir.path(), "", seconds(120));
    EXPECT_EQ(run.exitCode, 0) << c.size;
    EXPECT_NE(run.output.find(c.report + "Creating:              /DEV/NULL\r\n"), std::string::npos)
        << c.size << "\n" << run.output.substr(0, 800);
    EXPECT_NE(run.output.find(c.closing), std::string::npos) << c.size;
    EXPECT_EQ(FileSize(dir / input), c.size);
    ASSERT_EQ(unlink((dir / input).c_str()), 0);
  }
}

}  // namespace
}  // namespace debloker::testing
