// SPDX-License-Identifier: Apache-2.0
// The built program on inputs that are no regular file (pipes, a FIFO, standard input) and on
// compressed files, and with its lines on standard output: the same lines as from the plain
// file, the screen out of the lines' way, the sizes tested when a stream ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "tests/program_runner.h"
#include "tests/sample_generator.h"

namespace debloker::testing {
namespace {

using namespace std::string_literals;

struct StreamRun {
  int exitCode = -1;
  std::string out;     // standard output
  std::string screen;  // standard error
};

// Runs the program in `directory` with `data` written into its standard input through a pipe,
// standard output and standard error each into a file of their own.
StreamRun RunFed(const std::vector<std::string>& args, const std::string& directory,
                 const std::string& data) {
  TempDir io;
  const std::string outPath = io / "stdout";
  const std::string errPath = io / "stderr";
  int feed[2];
  if (pipe2(feed, O_CLOEXEC) != 0) return {};
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t child = StartProgram(args, directory, feed[0], out, err, Session::kOwn);
  close(feed[0]);
  close(out);
  close(err);
  std::thread writer([&] {
    std::size_t at = 0;
    while (at < data.size()) {
      const ssize_t n = write(feed[1], data.data() + at, data.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    close(feed[1]);
  });
  StreamRun run;
  run.exitCode = WaitProgram(child, std::chrono::seconds(60));
  writer.join();
  run.out = io.Read("stdout");
  run.screen = io.Read("stderr");
  return run;
}

// The message of the fatal-error report in a screen, or "" when there is none.
std::string FatalLine(const std::string& screen) {
  const std::size_t end = screen.find(" in module DEBLOKER at address ");
  if (end == std::string::npos) return "";
  const std::size_t start = screen.rfind("\r\n", end);
  return screen.substr(start + 2, end - start - 2);
}

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The screen of `IN out.txt 80 800` on 100 records of 80 bytes read as a stream, times masked.
std::string StreamTranscript(const std::string& shownName) {
  return kBanner + "Reading from:          " + shownName +
         "\r\n"
         "  File size:               unknown\r\n"
         "Creating LRECL:                 80     VB? N  VL? N\r\n"
         "BLKSIZE   800   Records per block   10   Full blocks unknown\r\n"
         "Creating:              OUT.TXT\r\n"
         "hh:mm:ss: Begin\r\n"
         "Bytes read:                  8,000\r\n"
         "Records processed:             100\r\n"
         "  File size:                   492\r\n"
         "hh:mm:ss  Processing time (in mins):       0\r\n\a";
}

TEST(StreamProgram, StandardInputUnderEveryNameGivesTheFilesLines) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"-", "standard input"},
      {"/dev/stdin", "/DEV/STDIN"},
      {"/proc/self/fd/0", "/PROC/SELF/FD/0"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const StreamRun run = RunFed({c.name, "out.txt", "80", "800"}, dir.path(), FixedRecords(100, 80));
    EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.out;
    EXPECT_EQ(MaskTimes(run.out), StreamTranscript(c.shown)) << c.name;
    EXPECT_EQ(dir.Read("out.txt"), RecordLines(1, 100)) << c.name;
  }
}

TEST(StreamProgram, AFifoGivesTheFilesLines) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = open((dir / "fifo").c_str(), O_WRONLY | O_CLOEXEC);
    const std::string data = FixedRecords(100, 80);
    // Two writes with a pause between: the program waits for the second instead of ending.
    (void)!write(fd, data.data(), 4040);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)!write(fd, data.data() + 4040, data.size() - 4040);
    close(fd);
  });
  const ProgramResult run = RunProgram({"fifo", "out.txt", "80", "800"}, dir.path());
  writer.join();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(MaskTimes(run.output), StreamTranscript("FIFO"));
  EXPECT_EQ(dir.Read("out.txt"), RecordLines(1, 100));
}

// `-` as the output, or a name that reaches standard output: the lines alone on standard output,
// the screen on standard error, in order.
TEST(StreamProgram, LinesOnStandardOutputScreenOnStandardError) {
  for (const char* name : {"-", "/dev/stdout", "/proc/self/fd/1"}) {
    TempDir dir;
    dir.Write("in.dat", FixedRecords(100, 80));
    const StreamRun run = RunFed({"in.dat", name, "80", "800"}, dir.path(), "");
    EXPECT_EQ(run.exitCode, 0) << name;
    EXPECT_EQ(run.out, RecordLines(1, 100)) << name;
    std::string expected = Fixed80RunTranscript("492");
    expected.replace(expected.find("OUT.TXT"), 7, "standard output");
    EXPECT_EQ(MaskTimes(run.screen), expected) << name;
  }
}

// The file standard output is redirected to, named as the output, is standard output too: the
// closing report does not land among the lines, and the file is not cut under the shell's hand.
TEST(StreamProgram, TheFileStandardOutputGoesToIsStandardOutput) {
  TempDir dir;
  dir.Write("in.dat", FixedRecords(100, 80));
  const std::string command = "cd '" + dir.path() + "' && '" + DEBLOKER_BINARY +
                              "' in.dat out.txt 80 800 > out.txt 2> screen.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(dir.Read("out.txt"), RecordLines(1, 100));
  EXPECT_NE(dir.Read("screen.txt").find("Creating:              standard output\r\n"),
            std::string::npos);
}

TEST(StreamProgram, StandardInputToStandardOutput) {
  TempDir dir;
  const StreamRun run = RunFed({"-", "-", "80"}, dir.path(), FixedRecords(30, 80));
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  EXPECT_EQ(run.out, RecordLines(1, 30));
  EXPECT_NE(run.screen.find("Reading from:          standard input\r\n"), std::string::npos);
  EXPECT_NE(run.screen.find("Creating:              standard output\r\n"), std::string::npos);
}

// A stream is tested when it ends, as a file of its size would have been before the run: a size
// that does not fit ends the run after every whole record.
TEST(StreamProgram, AStreamWhoseSizeDoesNotFit) {
  const std::string vbBlock = "\0\x18\0\0" "\0\x0A\0\0R1    " "\0\x0A\0\0R2    "s;
  const struct {
    std::vector<std::string> args;
    std::string data;
    int exitCode;
    std::string lines;
  } cases[] = {
      {{"80", "800"}, FixedRecords(100, 80) + "R101", 255, RecordLines(1, 100)},
      {{"80", "800"}, FixedRecords(95, 80) + "R96", 255, RecordLines(1, 95)},
      {{"80"}, FixedRecords(95, 80), 0, RecordLines(1, 95)},
      // VB: whole blocks and a last block of whole records; the question a file gets is not asked.
      {{"10", "24", "/VB"}, vbBlock + vbBlock, 0, "R1\r\nR2\r\nR1\r\nR2\r\n"},
      {{"10", "24", "/VB"}, vbBlock + "\0\x0E\0\0" "\0\x0A\0\0R3    "s, 0,
       "R1\r\nR2\r\nR3\r\n"},
      {{"10", "24", "/VB"}, vbBlock + "\0\x0E\0\0" "\0\x0A\0\0R3"s, 255, "R1\r\nR2\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::vector<std::string> args = {"-", "out.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const StreamRun run = RunFed(args, dir.path(), c.data);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.data.size() << "\n" << run.out;
    EXPECT_EQ(dir.Read("out.txt"), c.lines) << c.data.size();
    EXPECT_EQ(run.out.find("Accept anyway"), std::string::npos);
    EXPECT_EQ(run.out.find("Expected record count"), std::string::npos);
    if (c.exitCode == 255) {
      EXPECT_NE(MaskTimes(run.out).find("\r\nInput past end of file in module DEBLOKER"),
                std::string::npos)
          << run.out;
    }
  }
}

// Files made by the system's own compressors convert to the lines of the plain file.
TEST(StreamProgram, CompressedFilesGiveThePlainFilesLines) {
  const struct {
    const char* generator;
    std::vector<std::string> args;
  } layouts[] = {
      {"fb 80 800 5000 FILE", {"80", "800"}},
      {"vb 84 844 5000 FILE", {"84", "844", "/VB"}},
      {"rdwvb 20 2000 600000 FILE", {"/RDW", "/VB"}},
  };
  const struct {
    const char* tool;
    const char* suffix;
    const char* shown;
  } compressors[] = {
      {"gzip", ".gz", "gzip"},
      {"bzip2", ".bz2", "bzip2"},
      {"xz", ".xz", "xz"},
      {"zstd", ".zst", "zstd"},
  };
  for (const auto& layout : layouts) {
    TempDir dir;
    Generate(dir, layout.generator, "in.dat");
    std::vector<std::string> args = {"in.dat", "plain.txt"};
    args.insert(args.end(), layout.args.begin(), layout.args.end());
    ASSERT_EQ(RunProgram(args, dir.path(), "y").exitCode, 0) << layout.generator;
    const std::string plain = dir.Read("plain.txt");
    for (const auto& c : compressors) {
      if (!HaveProgram(c.tool)) continue;
      const std::string packed = std::string("in.dat") + c.suffix;
      const std::string command = "cd '" + dir.path() + "' && " + c.tool + " -c -q in.dat > " +
                                  packed;
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      args[0] = packed;
      args[1] = "out.txt";
      const ProgramResult run = RunProgram(args, dir.path());
      EXPECT_EQ(run.exitCode, 0) << layout.generator << " " << c.tool << "\n" << run.output;
      EXPECT_EQ(dir.Read("out.txt"), plain) << layout.generator << " " << c.tool;
      std::string upper = packed;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_NE(run.output.find("Reading from:          " + upper + " (" + c.shown +
                                ")\r\n  File size:               unknown\r\n"),
                std::string::npos)
          << run.output;
      std::remove((dir / "out.txt").c_str());
    }
  }
}

// Damage in compressed data ends the run with exit code 255 and the byte of the input from which
// nothing is trusted: the start of the gzip member, bzip2 or xz stream or zstd frame it lies in.
// The output keeps the lines of the whole units before it, and nothing from the damaged one.
TEST(StreamProgram, DamageKeepsTheLinesOfTheWholeUnitsBeforeIt) {
  TempDir dir;
  Generate(dir, "fb 80 800 2000 FILE", "in.dat");
  const std::string data = dir.Read("in.dat");
  // The first unit ends with a block; the second holds the rest.
  const std::size_t split = 800 * 40;
  ASSERT_GT(data.size(), split);
  dir.Write("first.dat", data.substr(0, split));
  dir.Write("second.dat", data.substr(split));
  ASSERT_EQ(RunProgram({"first.dat", "first.txt", "80", "800"}, dir.path()).exitCode, 0);
  const std::string firstLines = dir.Read("first.txt");
  ASSERT_EQ(firstLines.size() > 0, true);

  enum class Damage { kMiddle, kCrc, kSize, kCut };
  const struct {
    const char* name;
    const char* tool;
    bool joined;    // two units, the second damaged; else one unit of the whole file
    Damage damage;
    const char* reason;  // the message's end; null where it depends on the library's path
  } cases[] = {
      {"gzip, deflate data", "gzip", false, Damage::kMiddle, nullptr},
      {"gzip, CRC-32", "gzip", false, Damage::kCrc, "CRC-32 does not match the data"},
      {"gzip, size", "gzip", false, Damage::kSize,
       "the size in the trailer does not match the data"},
      {"gzip, cut short", "gzip", false, Damage::kCut, "the input ends inside the gzip data"},
      {"gzip, second member's CRC-32", "gzip", true, Damage::kCrc,
       "CRC-32 does not match the data"},
      {"gzip, second member's deflate data", "gzip", true, Damage::kMiddle, nullptr},
      {"bzip2, second stream", "bzip2", true, Damage::kMiddle,
       "a block's CRC does not match, or its coding is broken"},
      {"xz, second stream", "xz", true, Damage::kMiddle,
       "a check does not match, or the coding is broken"},
      {"zstd, second frame", "zstd", true, Damage::kMiddle, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!HaveProgram(c.tool)) continue;
    const std::string tool = std::string(c.tool) + " -c -q ";
    const std::string make = "cd '" + dir.path() + "' && " + tool + "first.dat > first.pk && " +
                             tool + "second.dat > second.pk && " + tool + "in.dat > whole.pk";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string first = c.joined ? dir.Read("first.pk") : "";
    std::string damaged = dir.Read(c.joined ? "second.pk" : "whole.pk");
    switch (c.damage) {
      case Damage::kMiddle: damaged[damaged.size() / 2] ^= 0x10; break;
      case Damage::kCrc: damaged[damaged.size() - 8] ^= 0x01; break;
      case Damage::kSize: damaged[damaged.size() - 4] ^= 0x01; break;
      case Damage::kCut: damaged.resize(damaged.size() / 2); break;
    }
    dir.Write("in.pk", first + damaged);
    std::remove((dir / "out.txt").c_str());
    const ProgramResult run = RunProgram({"in.pk", "out.txt", "80", "800"}, dir.path());
    EXPECT_EQ(run.exitCode, 255);
    const std::string message = FatalLine(run.output);
    const std::string start = "Damaged " + std::string(c.tool) + " input from byte " +
                              (c.joined ? GroupedNumber(static_cast<std::int64_t>(first.size()))
                                        : std::string("0")) +
                              " on: ";
    if (c.reason != nullptr) {
      EXPECT_EQ(message, start + c.reason) << run.output;
    } else {
      EXPECT_EQ(message.rfind(start, 0), 0u) << run.output;
    }
    EXPECT_TRUE(dir.Read("out.txt") == (c.joined ? firstLines : "")) << dir.Read("out.txt").size();
  }
}

// /RAW: a record file whose first bytes happen to be gzip's magic is read as it is.
TEST(StreamProgram, RawReadsAFileThatLooksCompressedAsItIs) {
  TempDir dir;
  const std::string records = "\x1F\x8B\x08" "ABCDEFG" "second rec";
  dir.Write("in.dat", records);
  const ProgramResult raw = RunProgram({"in.dat", "out.txt", "10", "/RAW"}, dir.path());
  EXPECT_EQ(raw.exitCode, 0) << raw.output;
  EXPECT_EQ(dir.Read("out.txt"), "\x1F\x8B\x08" "ABCDEFG\r\nsecond rec\r\n");
  EXPECT_NE(raw.output.find("Reading from:          IN.DAT\r\n"
                            "  File size:                    20\r\n"),
            std::string::npos)
      << raw.output;

  const ProgramResult packed = RunProgram({"in.dat", "out2.txt", "10"}, dir.path());
  EXPECT_EQ(packed.exitCode, 255);
  EXPECT_NE(packed.output.find("Reading from:          IN.DAT (gzip)\r\n"), std::string::npos);
  EXPECT_EQ(FatalLine(packed.output),
            "The input starts like gzip data but is not gzip; /RAW reads it as it is")
      << packed.output;
  EXPECT_EQ(dir.Read("out2.txt"), "");
}

// The descriptor layouts read a stream to its end: a block that the end cuts short gives no
// record, as in a file of that size.
TEST(StreamProgram, DescriptorLayoutsReadAStreamToItsEnd) {
  TempDir dir;
  Generate(dir, "rdwvb 20 2000 600000 FILE", "in.dat");
  const std::string data = dir.Read("in.dat");
  const StreamRun whole = RunFed({"-", "out.txt", "/RDW", "/VB"}, dir.path(), data);
  EXPECT_EQ(whole.exitCode, 0) << whole.out;
  std::string lines = dir.Read("out.txt");
  std::erase(lines, '\r');
  EXPECT_EQ(lines, dir.Read("in.dat.lines"));

  // Cut inside the block that starts at byte 30,000 or after: the file of that size says the same.
  const std::string cut = data.substr(0, 300001);
  dir.Write("cut.dat", cut);
  const ProgramResult file = RunProgram({"cut.dat", "file.txt", "/RDW", "/VB"}, dir.path());
  const StreamRun stream = RunFed({"-", "stream.txt", "/RDW", "/VB"}, dir.path(), cut);
  EXPECT_EQ(file.exitCode, 255);
  EXPECT_EQ(stream.exitCode, 255);
  EXPECT_EQ(dir.Read("stream.txt"), dir.Read("file.txt"));
  EXPECT_GT(dir.Read("stream.txt").size(), 0u);
  EXPECT_EQ(FatalLine(stream.out), FatalLine(file.output));
}

// /INFO reads a stream once and names `-` in the command it suggests.
TEST(StreamProgram, InfoOnStandardInput) {
  TempDir dir;
  const StreamRun run = RunFed({"-", "/INFO"}, dir.path(), FixedRecords(500, 80));
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("\r\nCommand:\r\ndebloker - - 80\r\n"), std::string::npos)
      << run.out;
}

// /INFO on a damaged compressed stream ends at the damage with the message a conversion of it
// gives, from a file or a pipe: the bytes before it are no file to judge (the decompressor gives
// out whole units only, so those of a damaged one would be an empty file).
TEST(StreamProgram, InfoOnADamagedCompressedStreamReportsTheDamage) {
  if (!HaveProgram("gzip")) GTEST_SKIP() << "no gzip command";
  TempDir dir;
  dir.Write("first.dat", FixedRecords(100, 80));
  dir.Write("second.dat", FixedRecords(300, 80));
  const std::string make = "cd '" + dir.path() +
                           "' && gzip -c -q first.dat > first.gz && gzip -c -q second.dat > "
                           "second.gz";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string first = dir.Read("first.gz");
  const std::string second = dir.Read("second.gz");
  std::string badCrc = second;
  badCrc[badCrc.size() - 8] ^= 0x01;
  const std::string from = GroupedNumber(static_cast<std::int64_t>(first.size()));
  const struct {
    const char* name;
    std::string file;
    std::string message;
  } cases[] = {
      {"a CRC-32 that does not match", badCrc,
       "Damaged gzip input from byte 0 on: CRC-32 does not match the data"},
      {"cut short", second.substr(0, second.size() / 2),
       "Damaged gzip input from byte 0 on: the input ends inside the gzip data"},
      {"the second member's CRC-32", first + badCrc,
       "Damaged gzip input from byte " + from + " on: CRC-32 does not match the data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("in.gz", c.file);
    const ProgramResult info = RunProgram({"in.gz", "/INFO"}, dir.path());
    EXPECT_EQ(info.exitCode, 255) << info.output;
    EXPECT_EQ(FatalLine(info.output), c.message) << info.output;
    EXPECT_EQ(info.output.find("Layout found:"), std::string::npos) << info.output;
    const StreamRun piped = RunFed({"-", "/INFO"}, dir.path(), c.file);
    EXPECT_EQ(piped.exitCode, 255) << piped.out;
    EXPECT_EQ(FatalLine(piped.out), c.message) << piped.out;
    std::remove((dir / "out.txt").c_str());
    const ProgramResult conversion = RunProgram({"in.gz", "out.txt", "80"}, dir.path());
    EXPECT_EQ(conversion.exitCode, 255);
    EXPECT_EQ(FatalLine(conversion.output), c.message) << conversion.output;
  }
}

// /INFO counts every byte it reads and every record in them, of a file and of the same bytes
// through a pipe, past many reads of the input, many pieces fed to the probe and two marks of the
// progress line.
TEST(StreamProgram, InfoCountsWhatItReadsOfAFileAndOfAPipe) {
  // 400,000 records of 1 to 199 data bytes behind their RDWs: 41,599,055 bytes.
  std::string file;
  file.reserve(41599055);
  for (int i = 0; i < 400000; ++i) {
    const int length = 1 + i % 199;
    file += static_cast<char>((length + 4) >> 8);
    file += static_cast<char>((length + 4) & 0xFF);
    file += std::string(2, '\0');
    for (int j = 0; j < length; ++j) file += static_cast<char>('A' + (i + j) % 26);
  }
  ASSERT_EQ(file.size(), 41599055u);
  const std::string counts =
      "hh:mm:ss: Begin\r\n"
      "hh:mm:ss: Read      16,777,216 bytes\r\n"
      "hh:mm:ss: Read      33,554,432 bytes\r\n"
      "Layout found:          /RDW, records led by RDWs\r\n"
      "  Records:                 400,000\r\n"
      "  Shortest record:               5 (RDW included)\r\n"
      "  Longest record:              203\r\n"
      "  LRECL needed:                203\r\n"
      "Character set:         ASCII-like text\r\n"
      "Command:\r\n";
  TempDir dir;
  dir.Write("in.dat", file);
  const ProgramResult info = RunProgram({"in.dat", "/INFO"}, dir.path());
  EXPECT_EQ(info.exitCode, 0);
  const std::string fileReport = MaskTimes(info.output);
  EXPECT_NE(fileReport.find("Reading from:          IN.DAT\r\n"
                            "  File size:            41,599,055\r\n" +
                            counts + "debloker in.dat in.dat.txt /RDW\r\n"),
            std::string::npos)
      << fileReport;
  const StreamRun piped = RunFed({"-", "/INFO"}, dir.path(), file);
  EXPECT_EQ(piped.exitCode, 0);
  const std::string pipeReport = MaskTimes(piped.out);
  EXPECT_NE(pipeReport.find("Reading from:          standard input\r\n"
                            "  File size:               unknown\r\n" +
                            counts + "debloker - - /RDW\r\n"),
            std::string::npos)
      << pipeReport;
}

}  // namespace
}  // namespace debloker::testing
