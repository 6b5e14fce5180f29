// SPDX-License-Identifier: Apache-2.0
#include "platform/file_table.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <source_location>
#include <string>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/failure.h"
#include "platform/process.h"
#include "platform/temp_directory_test.h"
#include "platform/text.h"

namespace debloker {
namespace {

using testing::FileContents;
using testing::WriteFile;

// The error number of the fatal error that f raises, or 0.
template <typename F>
int FatalNumber(F&& f) {
  // Only FatalError is turned into a number. An exception of another type passes through to the
  // test framework, so it can't be mistaken for an expected error.
  try {
    f();
  } catch (const FatalError& error) {
    return error.number;
  }
  return 0;
}

// Each test runs in a fresh temporary directory of its own, which is the current directory.
class FileTableTest : public ::testing::Test {
 protected:
  // As a fixture member it is built before the test body and outlives the body's locals, so
  // relative names resolve inside it and a table still open at the end closes its files before the
  // directory object goes.
  testing::TempDir dir_{testing::TempDir::kEntered};
};

TEST_F(FileTableTest, NamesReachTheHostWithoutRegardToCase) {
  WriteFile("in.dat", "abc");
  FileTable table(HostFileSystem());
  table.OpenInput(1, "IN.DAT");
  EXPECT_EQ(table.Read(1, 3), "abc");
}

TEST_F(FileTableTest, NewFilesTakeTheTypedSpelling) {
  std::filesystem::create_directory("Sub");
  FileTable table(HostFileSystem());
  // The second argument is the typed spelling, which names the file when it is new. Number 4 has
  // none, so its file takes the program's name as it stands.
  table.OpenOutput(2, "OUT.TXT", "out.txt");
  table.OpenOutput(3, "SUB/NEW.TXT", "sub/new.Txt");
  table.OpenOutput(4, "OTHER.TXT");
  table.CloseAll();
  EXPECT_TRUE(std::filesystem::exists("out.txt"));
  EXPECT_TRUE(std::filesystem::exists("Sub/new.Txt"));
  EXPECT_TRUE(std::filesystem::exists("OTHER.TXT"));
  // The three entries are out.txt, Sub and OTHER.TXT. The iterator doesn't descend, so new.Txt
  // isn't counted, and a fourth entry would mean that "sub" had been created beside the existing
  // "Sub".
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 3);
}

TEST_F(FileTableTest, OutputCutsAnExistingFileOnlyWhenItIsWrittenOrClosed) {
  // The endings pair two questions: whether a line was written, and whether CloseAll or only the
  // destructor ends the table. Both ways out must leave the same contents.
  enum Ending { kCloseAll, kWriteAndCloseAll, kDestroy, kWriteAndDestroy };
  struct Case {
    Ending ending;
    const char* expected;
  };
  const Case cases[] = {
      {kCloseAll, ""},
      {kWriteAndCloseAll, "new\r\n"},
      // The fatal path: a run that failed before its first line still replaced the old file.
      {kDestroy, ""},
      {kWriteAndDestroy, "new\r\n"},
  };
  for (const Case& c : cases) {
    WriteFile("out.txt", "old contents");
    {
      // The table lives in an inner block so that its destructor has run before the contents are
      // compared below. In the two destroy cases nothing else writes the buffer or cuts the file.
      FileTable table(HostFileSystem());
      table.OpenOutput(2, "out.txt");
      EXPECT_EQ(FileContents("out.txt"), "old contents");
      if (c.ending == kWriteAndCloseAll || c.ending == kWriteAndDestroy) {
        table.WriteLine(2, "new");
        // The line is still in the buffer, far below kOutputBufferSize, so the host file hasn't
        // been touched yet.
        EXPECT_EQ(FileContents("out.txt"), "old contents");
      }
      if (c.ending == kCloseAll || c.ending == kWriteAndCloseAll) table.CloseAll();
    }
    EXPECT_EQ(FileContents("out.txt"), c.expected) << c.ending;
  }
}

TEST_F(FileTableTest, AppendStartsAtTheFirstMarkInTheLast128Bytes) {
  struct Case {
    std::string contents;
    std::int64_t kept;
  };
  // The literals are split after \x1A because a following hex digit such as 'd' would be read as
  // part of the escape. The last two contents are both 200 bytes long, so their last 128 bytes
  // start at offset 72: a mark at 72 is found and 72 bytes are kept, while a mark at 71 is just
  // outside and all 200 are kept.
  const Case cases[] = {
      {"abc\x1A" "def\x1A", 3},
      {"abc", 3},
      {"", 0},
      {std::string(72, 'a') + "\x1A" + std::string(127, 'b'), 72},
      {std::string(71, 'a') + "\x1A" + std::string(128, 'b'), 200},
  };
  for (const Case& c : cases) {
    WriteFile("log.txt", c.contents);
    FileTable table(HostFileSystem());
    table.OpenAppend(2, "LOG.TXT");
    EXPECT_EQ(table.OutputSize(2), c.kept);
    table.WriteLine(2, "X");
    // "X" with its CR LF adds three bytes, counted while they are still buffered.
    EXPECT_EQ(table.OutputSize(2), c.kept + 3);
    table.CloseAll();
    EXPECT_EQ(FileContents("log.txt"), c.contents.substr(0, c.kept) + "X\r\n");
  }
}

TEST_F(FileTableTest, AppendCreatesAMissingFileAndCutsAtTheMarkOnClose) {
  FileTable table(HostFileSystem());
  table.OpenAppend(2, "new.txt");
  EXPECT_EQ(table.OutputSize(2), 0);
  WriteFile("marked.txt", "abc\x1A" "def");
  table.OpenAppend(3, "marked.txt");
  // Nothing was written to either file, so the close alone has to cut marked.txt at its mark.
  table.CloseAll();
  EXPECT_EQ(FileContents("new.txt"), "");
  EXPECT_EQ(FileContents("marked.txt"), "abc");
}

// The sizes the settings phase and the closing report show: an input's on the host, an output's
// as it will be once closed (an old file's bytes do not count), none for a device.
TEST_F(FileTableTest, FileSizeOfTheOpenFiles) {
  WriteFile("in.dat", "abcdefg");
  WriteFile("old.txt", "old contents");
  FileTable table(HostFileSystem());
  table.OpenInput(1, "IN.DAT");
  table.OpenOutput(2, "OLD.TXT");
  table.OpenOutput(3, "/dev/null");
  table.Write(2, "new");
  table.Write(3, "abc");
  const struct {
    int number;
    std::int64_t size;
  } cases[] = {{1, 7}, {2, 3}, {3, 0}, {4, 0}};
  for (const auto& c : cases) EXPECT_EQ(table.FileSize(c.number), c.size) << c.number;
  table.CloseAll();
  EXPECT_EQ(FileContents("old.txt"), "new");
}

TEST_F(FileTableTest, ReadGivesExactBlocksAcrossPieces) {
  std::string data(300000, '\0');
  // The pattern repeats every 251 bytes, which divides neither the block size nor the piece size,
  // so a block taken from the wrong block or piece offset would not match.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  WriteFile("in.dat", data);
  FileTable table(HostFileSystem());
  table.OpenInput(1, "in.dat");
  std::size_t at = 0;
  // Nine full blocks: the ninth straddles the end of the first piece (262,144 bytes).
  for (int block = 0; block < 9; ++block) {
    const std::string_view got = table.Read(1, 32767);
    ASSERT_EQ(got, std::string_view(data).substr(at, 32767)) << block;
    at += 32767;
  }
  // Eight blocks take 262,136 bytes and leave 8 in the first piece, which the ninth must join to
  // the next. After nine, 300,000 - 294,903 = 5,097 bytes remain, so asking for 5,098 is one too
  // many.
  EXPECT_EQ(at, 294903u);
  EXPECT_EQ(FatalNumber([&] { table.Read(1, 5098); }), kInputPastEndOfFile);
}

TEST_F(FileTableTest, ReadHandsOutViewsIntoLargePieces) {
  class CountingReads final : public FileSystem {
   public:
    int Read(int fd, char* buffer, std::size_t count, std::size_t& got) override {
      ++reads;
      return FileSystem::Read(fd, buffer, count, got);
    }
    int reads = 0;
  } fs;
  std::string data(300000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 253);
  WriteFile("in.dat", data);
  // The table keeps a reference to fs, so fs has to be declared first and outlive it.
  FileTable table(fs);
  table.OpenInput(1, "in.dat");
  const std::string_view first = table.Read(1, 800);
  const std::string_view second = table.Read(1, 800);
  // Adjacent addresses show that the blocks are views into one buffer and not copies. Only the
  // pointer of the first view is used, since its bytes are no longer promised after the second
  // read.
  EXPECT_EQ(second.data(), first.data() + 800);
  // 327 blocks of 800 bytes fit in the first piece of 262,144; the 328th needs the next one.
  for (int block = 2; block < 327; ++block) table.Read(1, 800);
  EXPECT_EQ(fs.reads, 1);
  // Block 328 starts at 327 x 800 = 261,600, so 544 of its bytes come from the first piece and 256
  // from the second.
  EXPECT_EQ(table.Read(1, 800), std::string_view(data).substr(261600, 800));
  EXPECT_EQ(fs.reads, 2);
}

// Each read lands at the place in a page that its first byte has in the file, whatever is left
// over from the piece before (the host's copy is much slower a few bytes past that place).
TEST_F(FileTableTest, ReadsLandAtTheirPlaceInAPage) {
  class PlacedReads final : public FileSystem {
   public:
    int Read(int fd, char* buffer, std::size_t count, std::size_t& got) override {
      if ((reinterpret_cast<std::uintptr_t>(buffer) - position) % 4096 != 0) ++misplaced;
      ++reads;
      const int error = FileSystem::Read(fd, buffer, count, got);
      position += got;
      return error;
    }
    std::size_t position = 0;
    int reads = 0;
    int misplaced = 0;
  } fs;
  std::string data(1200000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 241);
  WriteFile("in.dat", data);
  for (const std::int64_t length : {80, 84, 800, 27920, 32767}) {
    fs.position = 0;
    fs.reads = fs.misplaced = 0;
    FileTable table(fs);
    table.OpenInput(1, "in.dat");
    std::size_t at = 0;
    while (at + static_cast<std::size_t>(length) <= data.size()) {
      const std::string_view got = table.ReadBlocks(1, length, 7);
      ASSERT_EQ(got, std::string_view(data).substr(at, got.size())) << length << " at " << at;
      at += got.size();
    }
    EXPECT_GT(fs.reads, 4) << length;
    EXPECT_EQ(fs.misplaced, 0) << length;
  }
}

TEST_F(FileTableTest, ReadCountIsCheckedBeforeReading) {
  WriteFile("empty.dat", "");
  WriteFile("full.dat", std::string(32767, 'f'));
  FileTable table(HostFileSystem());
  table.OpenInput(1, "empty.dat");
  table.OpenInput(3, "full.dat");
  for (std::int64_t count : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{32768},
                             std::int64_t{40000}}) {
    // The file is empty, so a check for the end of the input made first would give
    // kInputPastEndOfFile here instead.
    EXPECT_EQ(FatalNumber([&] { table.Read(1, count); }), kIllegalFunctionCall) << count;
  }
  EXPECT_EQ(FatalNumber([&] { table.Read(1, 1); }), kInputPastEndOfFile);
  EXPECT_EQ(table.Read(3, 32767).size(), 32767u);
  EXPECT_EQ(FatalNumber([&] { table.Read(3, 1); }), kInputPastEndOfFile);
}

TEST_F(FileTableTest, FatalErrorsCarryTheCallersPlace) {
  WriteFile("in.dat", "");
  FileTable table(HostFileSystem());
  table.OpenInput(1, "in.dat");
  const std::source_location here = std::source_location::current();
  try {
    // The place is passed explicitly, so the error must carry this value through the table's inner
    // calls and not a location taken further down.
    table.Read(1, 0, here);
    FAIL() << "no fatal error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.site.segment, SiteOf(here).segment);
    EXPECT_EQ(error.site.offset, SiteOf(here).offset);
  }
}

TEST_F(FileTableTest, DiskFullOnDevFull) {
  FileTable table(HostFileSystem());
  table.OpenOutput(2, "/dev/full");
  // /dev/full accepts the open and fails each write for lack of space. This short line only
  // reaches the buffer, so the error appears at the close, which must still free the number for
  // the second open.
  table.WriteLine(2, "line");
  EXPECT_EQ(FatalNumber([&] { table.CloseAll(); }), kDiskFull);
  EXPECT_FALSE(table.IsOpen(2));

  table.OpenOutput(2, "/dev/full");
  // One byte more than the buffer holds forces a host write inside Write itself, without waiting
  // for the close.
  const std::string big(FileTable::kOutputBufferSize + 1, 'b');
  EXPECT_EQ(FatalNumber([&] { table.Write(2, big); }), kDiskFull);
}

TEST_F(FileTableTest, TheSameFileUnderAnotherNameIsRefusedBeforeOpening) {
  WriteFile("in.dat", "input bytes");
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("in.dat", "link.txt");
  std::filesystem::create_hard_link("in.dat", "hard.txt");
  FileTable table(HostFileSystem());
  table.OpenInput(1, "IN.DAT");
  // The links share the input's device and inode, and the other names lead to the same path once
  // completed.
  const std::string names[] = {"LINK.TXT", "HARD.TXT",  "./IN.DAT",
                               "SUB/../IN.DAT", "in.dat", dir_ / "in.dat"};
  for (const std::string& name : names) {
    EXPECT_EQ(FatalNumber([&] { table.OpenOutput(2, name); }), kFileAlreadyOpen) << name;
    EXPECT_EQ(FatalNumber([&] { table.OpenAppend(2, name); }), kFileAlreadyOpen) << name;
    EXPECT_FALSE(table.IsOpen(2));
  }
  table.CloseAll();
  // Unchanged contents show that the refused opens didn't cut the file.
  EXPECT_EQ(FileContents("in.dat"), "input bytes");
}

TEST_F(FileTableTest, OpenAndDeleteErrors) {
  WriteFile("in.dat", "x");
  std::filesystem::create_directory("sub");
  FileTable table(HostFileSystem());
  struct Case {
    const char* name;
    int input;
    int output;
  };
  const Case cases[] = {
      {"none.dat", kFileNotFound, 0},
      {"nodir/x.dat", kPathNotFound, kPathNotFound},
      {"in.dat/x", kPathNotFound, kPathNotFound},
      {"sub", kPathFileAccessError, kPathFileAccessError},
      {"a*b", kBadFileName, kBadFileName},
      {"D:X.DAT", kDeviceUnavailable, kDeviceUnavailable},
      {"", kBadFileName, kBadFileName},
  };
  // The input is tried first because opening none.dat for output creates it. Closing after each
  // attempt frees the number and leaves no file open to upset the next case; an expected 0 means
  // that the open succeeds.
  for (const Case& c : cases) {
    EXPECT_EQ(FatalNumber([&] { table.OpenInput(1, c.name); }), c.input) << c.name;
    table.CloseAll();
    EXPECT_EQ(FatalNumber([&] { table.OpenOutput(2, c.name); }), c.output) << c.name;
    table.CloseAll();
  }
  EXPECT_EQ(FatalNumber([&] { table.Delete("gone.dat"); }), kFileNotFound);
  EXPECT_EQ(FatalNumber([&] { table.Delete("nodir/gone.dat"); }), kPathNotFound);
  EXPECT_EQ(FatalNumber([&] { table.Delete("sub"); }), kPathFileAccessError);
  // The output case for none.dat created it.
  table.Delete("NONE.DAT");
  EXPECT_FALSE(std::filesystem::exists("none.dat"));
  table.OpenInput(1, "in.dat");
  EXPECT_EQ(FatalNumber([&] { table.OpenInput(1, "in.dat"); }), kFileAlreadyOpen);
  // Number 9 is in range but not open, and 17 is above kFileNumbers; both give the same error.
  EXPECT_EQ(FatalNumber([&] { table.Read(9, 1); }), kIllegalFunctionCall);
  EXPECT_EQ(FatalNumber([&] { table.Read(17, 1); }), kIllegalFunctionCall);
}

TEST_F(FileTableTest, UnreadableFileIsAnAccessError) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file, so no file is unreadable";
  WriteFile("secret.dat", "x");
  ASSERT_EQ(chmod("secret.dat", 0), 0);
  FileTable table(HostFileSystem());
  EXPECT_EQ(FatalNumber([&] { table.OpenInput(1, "secret.dat"); }), kPathFileAccessError);
}

// A host whose writes go through in small pieces, are interrupted once, or fail on a device.
class FaultyWrites final : public FileSystem {
 public:
  int Write(int fd, const char* bytes, std::size_t count, std::size_t& put) override {
    // Failure is chosen by the first byte of the data, not by the file, so a test picks the
    // failing output through the text it writes.
    if (failWith != 0 && count > 0 && bytes[0] == 'F') {
      put = 0;
      return failWith;
    }
    if (interruptOnce) {
      interruptOnce = false;
      put = 0;
      return EINTR;
    }
    // At most 7 bytes go through and put reports how many, so the caller has to continue from
    // there. The 36 bytes of the partial write test need at least six successful calls after the
    // interrupted one.
    return FileSystem::Write(fd, bytes, std::min<std::size_t>(count, 7), put);
  }
  int failWith = 0;
  bool interruptOnce = false;
};

TEST_F(FileTableTest, PartialAndInterruptedWritesComplete) {
  FaultyWrites fs;
  fs.interruptOnce = true;
  FileTable table(fs);
  table.OpenOutput(2, "out.txt");
  table.WriteLine(2, "a line longer than seven bytes");
  table.Write(2, "tail");
  table.CloseAll();
  EXPECT_EQ(FileContents("out.txt"), "a line longer than seven bytes\r\ntail");
}

// A termination signal that interrupts the write up to a page boundary of the file: the run
// ends, and the close still writes the lines held past that boundary, so the file ends with a
// whole line.
TEST_F(FileTableTest, ASignalDuringAWriteKeepsTheLinesPastThePageBoundary) {
  class SignalledWrites final : public FileSystem {
   public:
    int Write(int fd, const char* bytes, std::size_t count, std::size_t& put) override {
      if (!signalled) {
        signalled = true;
        raise(SIGTERM);
        put = 0;
        return EINTR;
      }
      return FileSystem::Write(fd, bytes, count, put);
    }
    bool signalled = false;
  };
  const std::string line = "01234567890";  // 13 bytes with CR LF: pages end inside lines
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallSignalHandlers();
    SignalledWrites fs;
    FileTable table(fs);
    table.OpenOutput(2, "out.txt");
    try {
      for (int i = 0; i < 200000; ++i) table.WriteLine(2, line);
    } catch (const RunEnd&) {
      table.CloseAll();
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the signal did not end the writes";
  const std::string written = FileContents("out.txt");
  ASSERT_GT(written.size(), FileTable::kOutputBufferSize - 13);
  EXPECT_EQ(written.size() % 13, 0u) << written.size() << " bytes are no whole number of lines";
  std::string lines;
  for (std::size_t i = 0; i < written.size() / 13; ++i) lines += line + "\r\n";
  EXPECT_TRUE(written == lines);
}

TEST_F(FileTableTest, DeviceFailureOnWriteClosesEveryFile) {
  FaultyWrites fs;
  fs.failWith = EIO;
  FileTable table(fs);
  table.OpenOutput(2, "fails.txt");
  table.OpenOutput(3, "works.txt");
  table.WriteLine(2, "First");
  table.WriteLine(3, "second");
  // Number 2 fails because its text begins with 'F'. The close must still go on to number 3 and
  // write its line before raising the error.
  EXPECT_EQ(FatalNumber([&] { table.CloseAll(); }), kDeviceIOError);
  EXPECT_FALSE(table.IsOpen(2));
  EXPECT_FALSE(table.IsOpen(3));
  EXPECT_EQ(FileContents("works.txt"), "second\r\n");
}

// A disk with room for `room` more bytes: a write that does not fit is taken in part, as a full
// disk takes it, and the next one fails with ENOSPC.
class ShortDisk final : public FileSystem {
 public:
  explicit ShortDisk(std::size_t room) : room_(room) {}
  int Write(int fd, const char* bytes, std::size_t count, std::size_t& put) override {
    if (room_ == 0) {
      put = 0;
      return ENOSPC;
    }
    const int error = FileSystem::Write(fd, bytes, std::min(count, room_), put);
    room_ -= put;
    return error;
  }

 private:
  std::size_t room_;
};

// A write that the disk takes only in part leaves the file cut back to its last whole line: the
// end of the last commit that ended one, or of a Write or WriteLine. Lines kept from before an
// append stay as they were.
TEST_F(FileTableTest, AFailedWriteCutsTheFileBackToItsLastWholeLine) {
  struct Piece {
    std::string bytes;
    bool endsLine;
  };
  const struct {
    const char* name;
    std::string old;  // an existing file, appended to; empty: a new output
    std::vector<Piece> pieces;
    std::size_t room;
    std::string expected;
  } cases[] = {
      {"inside the third line", "", {{"aaaa\r\n", true}, {"bbbb\r\n", true}, {"cccc\r\n", true}},
       15, "aaaa\r\nbbbb\r\n"},
      {"right after a line", "", {{"aaaa\r\n", true}, {"bbbb\r\n", true}, {"cccc\r\n", true}},
       12, "aaaa\r\nbbbb\r\n"},
      {"inside the first line", "", {{"aaaa\r\n", true}, {"bbbb\r\n", true}}, 5, ""},
      {"a line of two commits", "", {{"ab\r\n", true}, {"cd\r", false}, {"\n", true}, {"ef\r\n", true}},
       7, "ab\r\n"},
      {"a line end inside a record", "",
       {{"1,\"x\r\ny\"\r\n", true}, {"2,\"z\r\nw\"\r\n", true}}, 16, "1,\"x\r\ny\"\r\n"},
      {"nothing whole after an append", "old", {{"new\r\n", true}}, 2, "old"},
      {"a whole line after an append", "old\r\n", {{"new\r\n", true}, {"more\r\n", true}}, 7,
       "old\r\nnew\r\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove("out.txt");
    if (!c.old.empty()) WriteFile("out.txt", c.old);
    ShortDisk fs(c.room);
    FileTable table(fs);
    if (c.old.empty()) {
      table.OpenOutput(2, "out.txt");
    } else {
      table.OpenAppend(2, "out.txt");
    }
    for (const Piece& piece : c.pieces) {
      char* room = table.OutputRoom(2, piece.bytes.size());
      std::memcpy(room, piece.bytes.data(), piece.bytes.size());
      table.CommitOutput(2, piece.bytes.size(), piece.endsLine);
    }
    EXPECT_EQ(FatalNumber([&] { table.CloseAll(); }), kDiskFull) << c.name;
    EXPECT_EQ(FileContents("out.txt"), c.expected) << c.name;
  }
}

// The same on the fatal path, whose close ignores the failure, and for a buffer written because
// it filled: the lines of WriteLine are whole lines.
TEST_F(FileTableTest, AFailedWriteOnAnyPathLeavesWholeLines) {
  {
    ShortDisk fs(10);
    FileTable table(fs);
    table.OpenOutput(2, "quiet.txt");
    table.WriteLine(2, "one");
    table.WriteLine(2, "two");
    table.WriteLine(2, "three");
    table.CloseAllQuietly();
  }
  EXPECT_EQ(FileContents("quiet.txt"), "one\r\ntwo\r\n");
  ShortDisk fs(FileTable::kOutputBufferSize / 2 + 3);
  FileTable table(fs);
  table.OpenOutput(2, "full.txt");
  const std::string line(98, 'x');  // 100 bytes a line
  const int error = FatalNumber([&] {
    for (int i = 0; i < 20000; ++i) table.WriteLine(2, line);
  });
  EXPECT_EQ(error, kDiskFull);
  table.CloseAllQuietly();
  EXPECT_EQ(FileContents("full.txt").size(), FileTable::kOutputBufferSize / 2 / 100 * 100);
}

// A pipe whose reader has gone ends the run quietly with the exit code of a writer that SIGPIPE
// ended; the other files are closed, their lines written.
TEST_F(FileTableTest, APipeWithoutItsReaderEndsTheRun) {
  FaultyWrites fs;
  fs.failWith = EPIPE;
  FileTable table(fs);
  table.OpenOutput(2, "fails.txt");
  table.OpenOutput(3, "works.txt");
  table.WriteLine(2, "First");
  table.WriteLine(3, "second");
  int exitCode = 0;
  try {
    table.CloseAll();
  } catch (const RunEnd& end) {
    exitCode = end.exitCode;
  }
  EXPECT_EQ(exitCode, 141);
  EXPECT_FALSE(table.IsOpen(2));
  EXPECT_FALSE(table.IsOpen(3));
  EXPECT_EQ(FileContents("works.txt"), "second\r\n");
}

// An output that another run has open is refused before it is changed in any way; a device is
// shared as before. Two tables stand for two runs: each open is a lock of its own.
TEST_F(FileTableTest, AnOutputInUseByAnotherRunIsRefused) {
  WriteFile("busy.txt", "the first run's lines\r\n");
  FileTable first(HostFileSystem());
  first.OpenOutput(2, "busy.txt");
  first.OpenOutput(3, "/dev/null");
  first.WriteLine(2, "more");
  FileTable second(HostFileSystem());
  EXPECT_EQ(FatalNumber([&] { second.OpenOutput(2, "busy.txt"); }), kPermissionDenied);
  EXPECT_EQ(FatalNumber([&] { second.OpenAppend(2, "busy.txt"); }), kPermissionDenied);
  EXPECT_FALSE(second.IsOpen(2));
  second.OpenOutput(3, "/dev/null");
  second.CloseAll();
  EXPECT_EQ(FileContents("busy.txt"), "the first run's lines\r\n");
  first.CloseAll();
  EXPECT_EQ(FileContents("busy.txt"), "more\r\n");
  // Once the first has closed it, the file is free.
  second.OpenOutput(2, "busy.txt");
  second.CloseAll();
  EXPECT_EQ(FileContents("busy.txt"), "");
}

// A file read and closed (a copybook) is refused as an output, however it is named, as an open
// input is; it may still be read.
TEST_F(FileTableTest, AFileReadIsRefusedAsAnOutput) {
  WriteFile("book.cpy", "copybook");
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("book.cpy", "link.cpy");
  std::filesystem::create_hard_link("book.cpy", "hard.cpy");
  FileTable table(HostFileSystem());
  FileInfo info;
  ASSERT_EQ(HostFileSystem().Stat("book.cpy", info), 0);
  table.NoteFileRead("book.cpy", info);
  const std::string names[] = {"BOOK.CPY", "LINK.CPY", "HARD.CPY", "./BOOK.CPY",
                               "SUB/../BOOK.CPY", dir_ / "book.cpy"};
  for (const std::string& name : names) {
    EXPECT_EQ(FatalNumber([&] { table.OpenOutput(2, name); }), kFileAlreadyOpen) << name;
    EXPECT_EQ(FatalNumber([&] { table.Delete(name); }), kFileAlreadyOpen) << name;
    EXPECT_FALSE(table.IsOpen(2));
  }
  table.OpenInput(1, "BOOK.CPY");
  EXPECT_EQ(table.Read(1, 8), "copybook");
  table.CloseAll();
  EXPECT_EQ(FileContents("book.cpy"), "copybook");
}

TEST(HostErrors, Mapping) {
  struct Case {
    int error;
    int transfer;
  };
  const Case cases[] = {
      {ENOSPC, kDiskFull},
      {EDQUOT, kDiskFull},
      {EIO, kDeviceIOError},
      {EPIPE, kDeviceIOError},  // a write's EPIPE ends the run before it is mapped
      {EROFS, kPermissionDenied},
      {ENOMEDIUM, kDiskNotReady},
      {ENODEV, kDeviceUnavailable},
      {ENXIO, kDeviceUnavailable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TransferErrorNumber(c.error), c.transfer) << c.error;
  }
  FileSystem& fs = HostFileSystem();
  EXPECT_EQ(OpenErrorNumber(fs, "/", EACCES), kPathFileAccessError);
  EXPECT_EQ(OpenErrorNumber(fs, "/", EISDIR), kPathFileAccessError);
  EXPECT_EQ(OpenErrorNumber(fs, "/", ENOTDIR), kPathNotFound);
  EXPECT_EQ(OpenErrorNumber(fs, "/", EROFS), kPermissionDenied);
  EXPECT_EQ(OpenErrorNumber(fs, "/", ETXTBSY), kPermissionDenied);
  EXPECT_EQ(OpenErrorNumber(fs, "/", EMFILE), kTooManyFiles);
  EXPECT_EQ(OpenErrorNumber(fs, "/", ENAMETOOLONG), kBadFileName);
  EXPECT_EQ(OpenErrorNumber(fs, "/", ENOMEDIUM), kDiskNotReady);
  EXPECT_EQ(OpenErrorNumber(fs, "/no-such-dir-here/x", ENOENT), kPathNotFound);
  EXPECT_EQ(OpenErrorNumber(fs, "/no-such-file-here", ENOENT), kFileNotFound);
}

// --- Streams and compressed input -------------------------------------------------------------

// A pipe is a stream: read to its end, with no size of its own; what it gave is counted.
TEST_F(FileTableTest, APipeIsReadAsAStream) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string data = "0123456789abcdef";
  ASSERT_EQ(write(ends[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(ends[1]);
  FileTable table(HostFileSystem());
  table.OpenInput(1, "/proc/self/fd/" + std::to_string(ends[0]));
  close(ends[0]);
  EXPECT_TRUE(table.IsStream(1));
  EXPECT_EQ(table.FileSize(1), 0);
  EXPECT_EQ(table.InputCompression(1), Compression::kNone);
  EXPECT_EQ(table.Read(1, 10), "0123456789");
  EXPECT_EQ(table.BytesRead(1), 10);
  EXPECT_EQ(table.Peek(1, 10), "abcdef");
  table.CheckInputEnd(1);
  EXPECT_FALSE(table.InputFailed(1));
}

// A gzip file is decompressed as it is read, and is a stream; /RAW (no decompression) reads the
// same file as it is. A damaged one ends early with the library's reason, raised once the bytes
// before the damage have been used; a copy into a temporary file makes it a regular input again.
TEST_F(FileTableTest, CompressedInput) {
  if (std::system("command -v gzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gzip";
  std::string data;
  for (int i = 0; i < 400000; ++i) data += "record " + std::to_string(i) + "\n";
  WriteFile("in.dat", data);
  ASSERT_EQ(std::system("gzip -c in.dat > in.gz && head -c 600000 in.gz > cut.gz"), 0);
  FileTable table(HostFileSystem());
  table.OpenInput(1, "in.gz");
  EXPECT_TRUE(table.IsStream(1));
  EXPECT_EQ(table.InputCompression(1), Compression::kGzip);
  EXPECT_EQ(table.FileSize(1), 0);
  std::string read;
  for (;;) {
    const std::string_view piece = table.Peek(1, 1);
    if (piece.empty()) break;
    read += piece;
    table.Take(1, piece.size());
  }
  EXPECT_EQ(read, data);
  EXPECT_EQ(table.BytesRead(1), static_cast<std::int64_t>(data.size()));

  table.SetDecompression(false);
  table.OpenInput(3, "in.gz");
  EXPECT_FALSE(table.IsStream(3));
  EXPECT_EQ(table.Read(3, 3), std::string_view("\x1F\x8B\x08", 3));

  table.SetDecompression(true);
  table.OpenInput(4, "cut.gz");
  std::size_t got = 0;
  for (std::string_view piece; !(piece = table.Peek(4, 1)).empty(); table.Take(4, piece.size())) {
    got += piece.size();
  }
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, data.size());
  EXPECT_TRUE(table.InputFailed(4));
  try {
    table.CheckInputEnd(4);
    ADD_FAILURE() << "no failure raised";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.number, kDeviceIOError);
    EXPECT_EQ(error.text, "Damaged gzip input from byte 0 on: the input ends inside the gzip data");
  }
  EXPECT_EQ(FatalNumber([&] { table.Read(4, 1); }), kDeviceIOError);

}

// Damage in the second of two gzip members cuts the output back to the lines of the records
// taken before the first member's end: a header kept (KeepOutput), a record that straddles the
// end taken back with the member after it, a held unfinished line not kept. The first member's
// lines fill more than the output buffer, so the cut reaches the file itself. With a second
// output taking every other line, each file is cut back to its own lines of those records.
TEST_F(FileTableTest, DamageCutsTheOutputBackToTheVerifiedLines) {
  if (std::system("command -v gzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gzip";
  const auto records = [](int first, int count) {
    std::string data;
    char record[16];
    for (int i = first; i < first + count; ++i) {
      std::snprintf(record, sizeof record, "%09dx", i);
      data += record;
    }
    return data;
  };
  const auto lines = [](const std::string& data) {
    std::string text;
    for (std::size_t at = 0; at + 10 <= data.size(); at += 10) text += data.substr(at, 10) + "\r\n";
    return text;
  };
  const struct {
    const char* name;
    std::size_t firstSize;     // the data bytes of the first member
    std::int64_t holdAfter;    // lines written before the output is held for good; -1: never
    std::size_t keptLines;     // of the first member's records
    int outputs;               // 2: the odd records' lines go to file 3
  } cases[] = {
      {"the first member ends with a record", 1'000'000, -1, 100'000, 1},
      {"a record straddles the first member's end", 1'000'005, -1, 100'000, 1},
      {"an unfinished line is held", 1'000'000, 60'000, 60'000, 1},
      {"two outputs", 1'000'000, -1, 100'000, 2},
      {"two outputs, a record straddles the first member's end", 1'000'005, -1, 100'000, 2},
  };
  const std::string all = records(0, 300'000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("first.dat", all.substr(0, c.firstSize));
    WriteFile("second.dat", all.substr(c.firstSize));
    ASSERT_EQ(std::system("gzip -c first.dat > joined.gz && gzip -c second.dat > second.gz"), 0);
    // The second member's CRC-32 (the trailer's first four bytes) no longer matches.
    std::string second = FileContents("second.gz");
    second[second.size() - 8] ^= 0x01;
    const std::string first = FileContents("joined.gz");
    WriteFile("joined.gz", first + second);

    FileTable table(HostFileSystem());
    table.OpenInput(1, "joined.gz");
    table.OpenOutput(2, "out.txt");
    table.Write(2, "HEADER\r\n");
    if (c.outputs == 2) {
      table.OpenOutput(3, "odd.txt");
      table.Write(3, "ODD\r\n");
    }
    table.KeepOutput(1);
    std::int64_t written = 0;
    std::string error;
    try {
      for (;;) {
        const std::string_view piece = table.Peek(1, 10);
        if (piece.size() < 10) {
          table.CheckInputEnd(1);
          break;
        }
        for (std::size_t at = 0; at + 10 <= piece.size(); at += 10) {
          table.WriteLine(c.outputs == 2 && written % 2 == 1 ? 3 : 2, piece.substr(at, 10));
          if (++written == c.holdAfter) table.HoldOutput(2, table.OutputSize(2));
        }
        table.Take(1, piece.size() / 10 * 10);
      }
    } catch (const FatalError& fatal) {
      error = fatal.text;
    }
    EXPECT_EQ(error, "Damaged gzip input from byte " + GroupedNumber(static_cast<std::int64_t>(
                                                           first.size())) +
                         " on: CRC-32 does not match the data");
    table.CloseAll();
    const std::string kept = lines(all.substr(0, c.keptLines * 10));
    std::string expected = "HEADER\r\n";
    std::string odd = "ODD\r\n";
    for (std::size_t line = 0; line < c.keptLines; ++line) {
      (c.outputs == 2 && line % 2 == 1 ? odd : expected) += kept.substr(line * 12, 12);
    }
    const std::string out = FileContents("out.txt");
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    if (c.outputs == 2) {
      const std::string oddOut = FileContents("odd.txt");
      EXPECT_EQ(oddOut.size(), odd.size());
      EXPECT_TRUE(oddOut == odd);
    }
  }
}

// Bytes fetched from a regular file but not yet taken are fetched again: a file cut meanwhile
// ends where it was cut.
TEST_F(FileTableTest, RefetchReadsAFileAsItIsNow) {
  WriteFile("in.dat", std::string(40000, 'x'));
  FileTable table(HostFileSystem());
  table.OpenInput(1, "in.dat");
  EXPECT_EQ(table.Read(1, 100).size(), 100u);
  ASSERT_EQ(truncate("in.dat", 150), 0);
  table.Refetch(1);
  EXPECT_EQ(table.BytesRead(1), 100);
  EXPECT_EQ(table.Peek(1, 1000).size(), 50u);
}

// A mapped input gives the bytes a read one does, through windows that move over the file: blocks
// straddling a window's end, peeks, takes and refetches alike.
TEST_F(FileTableTest, MappedInputGivesTheBytesOfAReadOne) {
  const std::size_t window = FileTable::kMapWindow;
  std::string data(2 * window + 12345, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 4096) % 251);
  WriteFile("in.dat", data);
  const struct {
    std::int64_t length;  // blocks read, then the rest peeked and taken
    std::int64_t most;
  } cases[] = {{1, 4096}, {80, 1000}, {27920, 40}, {32767, 3}, {4096, 2048}, {8000, 1}};
  for (const auto& c : cases) {
    FileTable table(HostFileSystem());
    table.SetMapping(true);
    table.OpenInput(1, "in.dat");
    std::size_t at = 0;
    while (at + static_cast<std::size_t>(c.length) <= data.size()) {
      const std::string_view got = table.ReadBlocks(1, c.length, c.most);
      ASSERT_EQ(got.size() % static_cast<std::size_t>(c.length), 0u) << c.length;
      ASSERT_EQ(got, std::string_view(data).substr(at, got.size())) << c.length << " at " << at;
      at += got.size();
      ASSERT_EQ(table.BytesRead(1), static_cast<std::int64_t>(at));
      // Now and then the bytes buffered are forgotten and fetched again.
      if (at / (1 << 20) != (at - got.size()) / (1 << 20)) table.Refetch(1);
    }
    const std::string_view rest = table.Peek(1, 32767);
    EXPECT_EQ(rest, std::string_view(data).substr(at)) << c.length;
    table.Take(1, rest.size());
    EXPECT_EQ(FatalNumber([&] { table.Read(1, 1); }), kInputPastEndOfFile) << c.length;
  }
}

// A mapped input cut under the run: a window mapped after the cut ends where the file now ends;
// bytes of a window mapped before it are gone, and the output refuses what was made of them.
TEST_F(FileTableTest, MappedInputCutWhileItIsRead) {
  std::string data(3 * 1024 * 1024, 'x');
  WriteFile("in.dat", data);
  {
    FileTable table(HostFileSystem());
    table.SetMapping(true);
    table.OpenInput(1, "in.dat");
    ASSERT_EQ(truncate("in.dat", 100000), 0);
    std::size_t got = 0;
    for (;;) {
      const std::string_view piece = table.Peek(1, 32767);
      if (piece.empty()) break;
      got += piece.size();
      table.Take(1, piece.size());
    }
    EXPECT_EQ(got, 100000u);
  }
  WriteFile("in.dat", data);
  FileTable table(HostFileSystem());
  table.SetMapping(true);
  table.OpenInput(1, "in.dat");
  table.OpenOutput(2, "out.txt");
  const std::string_view first = table.ReadBlocks(1, 1000, 1000);
  ASSERT_EQ(first.size(), 1000000u);
  char* room = table.OutputRoom(2, 10);
  std::memcpy(room, first.data(), 10);
  table.CommitOutput(2, 10);
  ASSERT_EQ(truncate("in.dat", 4096), 0);
  // The pages past the cut read as zeros now, and the output takes nothing more.
  EXPECT_EQ(first[500000], '\0');
  EXPECT_EQ(first[100], 'x');
  room = table.OutputRoom(2, 10);
  std::memcpy(room, first.data() + 500000, 10);
  EXPECT_EQ(FatalNumber([&] { table.CommitOutput(2, 10); }), kInputPastEndOfFile);
}

}  // namespace
}  // namespace debloker
