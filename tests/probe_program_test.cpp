// SPDX-License-Identifier: Apache-2.0
// The built program's /INFO: it reads a file, says what it is and suggests the command that
// converts it. Each suggestion is run as printed, and its output must be the lines the sample
// generator says the file holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_runner.h"
#include "tests/sample_generator.h"

namespace debloker::testing {
namespace {

// The lines the generator wrote for `file`, ended by CR LF as the program ends them; the .lines
// file itself is removed, so that the directory holds only the input.
std::string TakeLines(const TempDir& dir, const std::string& file) {
  // The generator's lines end in a bare LF, so a CR goes in before each one: "A\nB\n" becomes
  // "A\r\nB\r\n". The text has to be read before the file is removed on the next line.
  const std::string lf = dir.Read(file + ".lines");
  // The tests compare the directory's names with the exact set they expect after /INFO, and a
  // .lines file left behind would fail that. Some tests call this function for the removal alone
  // and drop the text.
  std::filesystem::remove(dir / (file + ".lines"));
  std::string crlf;
  for (const char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

// The first `count` lines of `lines`, line ends included.
std::string FirstLines(const std::string& lines, std::size_t count) {
  std::size_t end = 0;
  // Each step moves to just past the next LF: for "a\r\nb\r\n" and a count of 1, the LF is at 2
  // and `end` becomes 3. The count must not exceed the lines there are, since npos + 1 is 0 and
  // the search would start over from the first line.
  for (std::size_t i = 0; i < count; ++i) end = lines.find('\n', end) + 1;
  return lines.substr(0, end);
}

// The names in the directory.
std::set<std::string> Names(const TempDir& dir) {
  // directory_iterator gives the entries in no specified order; a set makes the comparison
  // independent of it.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The screen's lines, without their CR LF.
std::vector<std::string> ScreenLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find("\r\n", at);
    // Text after the last CR LF counts as a line too; `at` then lands beyond the size and the loop
    // ends. Output that does end in CR LF gets no empty line added: "a\r\n" gives the one line
    // "a", with `at` at 3.
    if (end == std::string::npos) end = output.size();
    lines.push_back(output.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Empty output gives an empty string, because back() on an empty vector is undefined. The final CR
// LF adds no line in ScreenLines, so the result is the last line printed, not the nothing after
// it.
std::string LastLine(const std::string& output) {
  const std::vector<std::string> lines = ScreenLines(output);
  return lines.empty() ? std::string() : lines.back();
}

// The screen from "Reading from:" on, times masked.
std::string Report(const std::string& output) {
  const std::string masked = MaskTimes(output);
  // What is printed before this text is cut off. When the text is missing, the whole masked screen
  // is returned, so a failed comparison shows what was printed instead.
  const std::size_t from = masked.find("Reading from:");
  return from == std::string::npos ? masked : masked.substr(from);
}

// The command of the report's last line: it stands alone there.
std::string SuggestedCommand(const std::string& output) { return LastLine(output); }

// Splits at blanks and drops empty words, so two blanks in a row make no empty argument. There is
// no quoting: a file name with a blank in it would become two arguments, so the tests must use
// names without one.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    // With no blank left, find returns npos and min turns that into the size; the last word then
    // ends at the end of the line and `at` goes past it.
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// Runs the suggested command as printed: its words after "debloker". The output it names must
// not exist yet, so no question stops the run.
ProgramResult RunSuggestion(const TempDir& dir, const std::string& command) {
  std::vector<std::string> words = Words(command);
  // EXPECT only records a failure and goes on, so the return below is what keeps words[0] and
  // words[1] in range. The empty result has the exit code -1, which the callers' own checks then
  // report as well.
  EXPECT_GE(words.size(), 3u) << command;
  if (words.size() < 3) return {};
  EXPECT_EQ(words[0], "debloker") << command;
  // RunProgram supplies the program itself as argv[0], so the command's first word must go. From
  // here on words[0] is the input and words[1] the output.
  words.erase(words.begin());
  EXPECT_FALSE(dir.Exists(words[1])) << command;
  return RunProgram(words, dir.path());
}

// Bytes of no pattern, the same on every run.
std::string NoiseBytes(std::size_t size) {
  // The seed is fixed because the reasons expected in NothingConvertsGivesTheReason belong to
  // these very bytes; another seed or multiplier could give noise that is reported differently.
  std::uint64_t state = 1961;
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) {
    // A linear congruential step. Unsigned arithmetic wraps modulo 2^64, which is well defined.
    // The byte is taken from the top of the state because the low bits of such a generator repeat
    // after short periods.
    state = state * 6364136223846793005u + 1442695040888963407u;
    bytes += static_cast<char>(state >> 56);
  }
  return bytes;
}

TEST(ProbeProgram, TheSuggestedCommandConvertsEachLayout) {
  const struct {
    const char* generator;
    const char* layout;   // the report's layout line after its label
    const char* command;  // the report's last line, after a line "Command:"
  } cases[] = {
      {"fb 80 800 300 FILE", "FB, fixed-length records back to back",
       "debloker in.dat in.dat.txt 80"},
      {"fb 133 1330 300 FILE", "FB, fixed-length records back to back",
       "debloker in.dat in.dat.txt 133"},
      // Short records whose fields cycle every eight records: a multiple of the length lines
      // up better than the length itself, and only a little.
      {"fb 20 20 1000 FILE", "FB, fixed-length records back to back",
       "debloker in.dat in.dat.txt 20"},
      {"ebcdic 80 800 300 FILE", "FB, fixed-length records back to back",
       "debloker in.dat in.dat.txt 80 /CP=037"},
      {"ebcdic 33 33 1000 FILE", "FB, fixed-length records back to back",
       "debloker in.dat in.dat.txt 33 /CP=037"},
      {"vb 84 1012 300 FILE", "/VB, BDW-led blocks of 12 RDW-led records of one length",
       "debloker in.dat in.dat.txt 84 1012 /VB"},
      {"vl 84 84 300 FILE", "/VL, RDW-led records all of one length",
       "debloker in.dat in.dat.txt 84 /VL"},
      {"rdw 0 200 30000 FILE", "/RDW, records led by RDWs", "debloker in.dat in.dat.txt /RDW"},
      {"rdw 0 2000 600000 FILE", "/RDW, records led by RDWs", "debloker in.dat in.dat.txt /RDW"},
      {"rdwvb 0 200 30000 FILE 1000", "/RDW /VB, blocks led by BDWs, records by RDWs",
       "debloker in.dat in.dat.txt /RDW /VB"},
      {"rdwvb 20 2000 600000 FILE", "/RDW /VB, blocks led by BDWs, records by RDWs",
       "debloker in.dat in.dat.txt /RDW /VB"},
      {"vbs 0 2100 100000 FILE 1000", "/VBS, blocks led by BDWs, spanned records",
       "debloker in.dat in.dat.txt /VBS"},
      {"vbs 0 40000 900000 FILE 1000", "/VBS, blocks led by BDWs, spanned records",
       "debloker in.dat in.dat.txt /VBS"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Generate(dir, c.generator, "in.dat");
    const std::string lines = TakeLines(dir, "in.dat");
    const ProgramResult probe = RunProgram({"in.dat", "/INFO"}, dir.path());
    EXPECT_EQ(probe.exitCode, 0) << c.generator << "\n" << probe.output;
    std::string layout = "\r\nLayout found:          ";
    layout += c.layout;
    layout += "\r\n";
    EXPECT_NE(probe.output.find(layout), std::string::npos) << c.generator << "\n" << probe.output;
    EXPECT_EQ(LastLine(probe.output), c.command) << c.generator;
    EXPECT_NE(probe.output.find(std::string("\r\nCommand:\r\n") + c.command + "\r\n"),
              std::string::npos)
        << c.generator;
    EXPECT_EQ(Names(dir), std::set<std::string>{"in.dat"}) << c.generator;

    const ProgramResult run = RunSuggestion(dir, SuggestedCommand(probe.output));
    EXPECT_EQ(run.exitCode, 0) << c.generator << "\n" << run.output;
    EXPECT_EQ(dir.Read("in.dat.txt"), lines) << c.generator;
  }
}

// A descriptor word: a length of two bytes, big-endian, and the segment code, or with `extended`
// a block length in the 31 bits after the high bit.
std::string DescriptorWord(std::size_t length, int code = 0, bool extended = false) {
  if (extended) {
    return {'\x80', static_cast<char>(length >> 16), static_cast<char>(length >> 8),
            static_cast<char>(length)};
  }
  return {static_cast<char>(length >> 8), static_cast<char>(length), static_cast<char>(code),
          '\0'};
}

std::string Segment(const std::string& data, int code = 0) {
  return DescriptorWord(data.size() + 4, code) + data;
}

std::string Block(const std::string& segments, bool extended = false) {
  return DescriptorWord(segments.size() + 4, 0, extended) + segments;
}

// Blocks behind extended BDWs, which read as records are bad RDWs, and a record spanned over
// three segments in two blocks of records of one length, which fixed offsets would cut as
// records of their own: the command suggested converts them as printed, with no question.
TEST(ProbeProgram, BlocksAndSpannedRecordsGetACommandThatConverts) {
  const std::string whole = "WHOLE RECORD " + std::string(67, 'W');
  const std::string spanned = "SPANNED RECORD " + std::string(65, 'S');
  const struct {
    const char* name;
    std::string file;
    const char* command;
    const char* lines;
  } cases[] = {
      {"extended BDWs",
       Block(Segment("FIRST RECORD") + Segment("SECOND ONE"), true) +
           Block(Segment("THIRD RECORD OF THE FILE"), true) +
           Block(Segment("FOURTH") + Segment("") + Segment("SIXTH"), true),
       "debloker in.dat in.dat.txt /RDW /VB",
       "FIRST RECORD\r\nSECOND ONE\r\nTHIRD RECORD OF THE FILE\r\nFOURTH\r\n\r\nSIXTH\r\n"},
      {"one record in three segments",
       Block(Segment(whole) + Segment(spanned.substr(0, 30), 1)) +
           Block(Segment(spanned.substr(30, 30), 3) + Segment(spanned.substr(60), 2)),
       "debloker in.dat in.dat.txt /VBS",
       "WHOLE RECORD WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\r\n"
       "SPANNED RECORD SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in.dat", c.file);
    const ProgramResult probe = RunProgram({"in.dat", "/INFO"}, dir.path());
    EXPECT_EQ(probe.exitCode, 0) << c.name << "\n" << probe.output;
    EXPECT_EQ(SuggestedCommand(probe.output), c.command) << c.name << "\n" << probe.output;
    const ProgramResult run = RunSuggestion(dir, SuggestedCommand(probe.output));
    EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.output;
    EXPECT_EQ(run.output.find("(Y,N)?"), std::string::npos) << c.name << "\n" << run.output;
    EXPECT_EQ(dir.Read("in.dat.txt"), c.lines) << c.name;
  }
}

// The orders sample, FB records of packed, binary and zoned numbers among text, probed without
// its copybook: the report says so and how to check a copybook before the text command, which
// it marks. Each command printed runs as printed, the check with the copybook named.
TEST(ProbeProgram, PackedOrBinaryFieldsPointToACopybook) {
  TempDir dir;
  const std::string samples = DEBLOKER_SAMPLES;
  dir.Write("orders.dat", FileContents(samples + "/orders.dat"));
  dir.Write("orders.cpy", FileContents(samples + "/orders.cpy"));
  const ProgramResult probe = RunProgram({"orders.dat", "/INFO"}, dir.path());
  EXPECT_EQ(probe.exitCode, 0) << probe.output;
  const std::string tail =
      "Character set:         EBCDIC, 6.7% packed or binary\r\n"
      "Code page:             037 (USA/Canada), judged by 120 bytes next to letters\r\n"
      "  Runner-up:           500, 169 against 169\r\n"
      "Packed or binary:      fields in the records; their copybook decodes them\r\n"
      "  Check a copybook:    debloker orders.dat /INFO /COPYBOOK=FILE.CPY\r\n"
      "Command (as text: unfit for the packed or binary columns):\r\n"
      "debloker orders.dat orders.dat.txt 195 /CP=037\r\n";
  ASSERT_GE(probe.output.size(), tail.size());
  EXPECT_EQ(probe.output.substr(probe.output.size() - tail.size()), tail) << probe.output;

  const ProgramResult text = RunSuggestion(dir, SuggestedCommand(probe.output));
  EXPECT_EQ(text.exitCode, 0) << text.output;
  EXPECT_TRUE(dir.Exists("orders.dat.txt"));

  const ProgramResult check =
      RunProgram({"orders.dat", "csv.txt", "/INFO", "/COPYBOOK=orders.cpy"}, dir.path());
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(SuggestedCommand(check.output),
            "debloker orders.dat csv.txt 65 /CP=037 /COPYBOOK=orders.cpy");
  EXPECT_EQ(check.output.find("Packed or binary:"), std::string::npos) << check.output;
  const ProgramResult decoded = RunSuggestion(dir, SuggestedCommand(check.output));
  EXPECT_EQ(decoded.exitCode, 0) << decoded.output;
  const std::string csv = dir.Read("csv.txt");
  EXPECT_EQ(csv.find('\0'), std::string::npos);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 121) << csv;
}

// What a run fed through a pipe wrote: its standard output and, apart, its standard error (the
// screen, when its lines go to standard output).
struct PipedRun {
  int exitCode = -1;
  std::string out;
  std::string screen;
};

// Runs the program with standard input a pipe that `block`, over and over, fills up to `total`
// bytes before it is closed, or for as long as the program reads with `total` -1.
PipedRun RunPiped(const std::vector<std::string>& args, const std::string& directory,
                  const std::string& block, std::int64_t total) {
  // The program closes the pipe before its end: the writer is to see EPIPE, not die of SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  TempDir io;
  int feed[2];
  if (pipe2(feed, O_CLOEXEC) != 0) return {};
  const int out = open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t child = StartProgram(args, directory, feed[0], out, err, Session::kOwn);
  close(feed[0]);
  close(out);
  close(err);
  std::thread writer([&] {
    std::int64_t left = total;
    while (total < 0 || left > 0) {
      const std::size_t count =
          total < 0 ? block.size() : static_cast<std::size_t>(std::min<std::int64_t>(
                                         left, static_cast<std::int64_t>(block.size())));
      if (write(feed[1], block.data(), count) != static_cast<ssize_t>(count)) break;
      left -= static_cast<std::int64_t>(count);
    }
    close(feed[1]);
  });
  PipedRun run;
  run.exitCode = WaitProgram(child, std::chrono::seconds(120));
  writer.join();
  run.out = io.Read("stdout");
  run.screen = io.Read("stderr");
  return run;
}

// A stream that never ends is read up to 64 MiB, kept in memory, and judged by them; the report
// says that these are the start of a longer stream, and counts what they hold. The command it
// suggests converts such a stream that does end.
TEST(ProbeProgram, AStreamWithoutAnEndIsJudgedByItsStart) {
  TempDir dir;
  const ProgramResult zeros = RunProgram({"/dev/zero", "/INFO"}, dir.path());
  EXPECT_EQ(zeros.exitCode, 255) << zeros.output;
  EXPECT_NE(zeros.output.find("\r\nBytes read:             67,108,864 (the start of a longer "
                              "stream)\r\nLayout found:          none\r\n"),
            std::string::npos)
      << zeros.output;

  const std::string block = FixedRecords(1000, 80);
  const PipedRun endless = RunPiped({"-", "/INFO"}, dir.path(), block, -1);
  EXPECT_EQ(endless.exitCode, 0) << endless.out << endless.screen;
  const std::string report =
      "Bytes read:             67,108,864 (the start of a longer stream)\r\n"
      "Layout found:          FB, fixed-length records back to back\r\n"
      "Likeliest LRECL:                80 (columns line up 96.8%)\r\n"
      "  Records:                 838,860 (in the bytes read)\r\n"
      "Character set:         ASCII-like text\r\n"
      "Command:\r\n"
      "debloker - - 80\r\n";
  ASSERT_GE(endless.out.size(), report.size());
  EXPECT_EQ(endless.out.substr(endless.out.size() - report.size()), report) << endless.out;
  EXPECT_EQ(Names(dir), std::set<std::string>{});

  // 80 MiB, past what the probe read: every record a line, on standard output.
  std::vector<std::string> words = Words(SuggestedCommand(endless.out));
  ASSERT_EQ(words.size(), 4u);
  words.erase(words.begin());
  const PipedRun run = RunPiped(words, dir.path(), block, 80 * 1024 * 1024);
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  EXPECT_EQ(run.screen.find("(Y,N)?"), std::string::npos) << run.screen;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1048576);
  EXPECT_EQ(run.out.substr(0, 8), "R1\r\nR2\r\n");
}

// A termination signal while the probe waits for a stalled FIFO ends the run with exit code 255.
TEST(ProbeProgram, ATerminationSignalWhileAStalledFifoIsRead) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
      const int fd = open((dir / "fifo").c_str(), O_WRONLY | O_CLOEXEC);
      const std::string data = FixedRecords(50, 80);
      (void)!write(fd, data.data(), data.size());
      // The FIFO stays open with nothing more in it until the program has ended.
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      close(fd);
    });
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = StartProgram({"fifo", "/INFO"}, dir.path(), in, out);
    close(in);
    close(out);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (dir.Read("stdout").find("Begin") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Long enough for the program to read what there is and wait for more.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, signal);
    EXPECT_EQ(WaitProgram(pid, std::chrono::seconds(10)), 255) << signal;
    done = true;
    writer.join();
    EXPECT_EQ(dir.Read("stdout").find("Layout found:"), std::string::npos) << signal;
  }
}

// The two sizes of noise reach different reasons. 20,000 has many divisors, so there are record
// lengths to try and none stands out; 20,011 has none that could serve, so the size alone rules
// them out.
TEST(ProbeProgram, NothingConvertsGivesTheReason) {
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;  // the last line
  } cases[] = {
      {"empty", "", "Nothing converts:      the file is empty"},
      {"noise", NoiseBytes(20000),
       "Nothing converts:      no descriptor chain holds, no record length stands out"},
      // 20,011 is a prime: no record length divides it.
      {"noise of a prime size", NoiseBytes(20011),
       "Nothing converts:      no descriptor chain holds, the size fits no LRECL"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in.dat", c.bytes);
    const ProgramResult probe = RunProgram({"in.dat", "/INFO"}, dir.path());
    // A probe that finds no layout ends with 255, so a caller can tell it from a successful one
    // without reading the screen.
    EXPECT_EQ(probe.exitCode, 255) << c.name << "\n" << probe.output;
    EXPECT_EQ(LastLine(probe.output), c.reason) << c.name;
    EXPECT_NE(probe.output.find("\r\nLayout found:          none\r\n"), std::string::npos)
        << c.name;
    // The word must be missing from the whole output, not just from the last line, so that no
    // command is offered next to a reason.
    EXPECT_EQ(probe.output.find("Command:"), std::string::npos) << c.name;
    EXPECT_EQ(Names(dir), std::set<std::string>{"in.dat"}) << c.name;
  }
}

// The offset of the first record descriptor at or past the middle of the records, and how many
// whole records come before it. Blocked: the records are in BDW-led blocks, and the record is
// the second of its block, so the break falls inside a block.
struct Middle {
  std::size_t offset = 0;
  // Also the number of output lines that must survive a break at `offset`; the test passes it to
  // FirstLines.
  std::size_t records = 0;
};
Middle MiddleRecord(const std::string& file, bool blocked) {
  // Reads a descriptor's length, two bytes with the high one first: 01 2C gives 300. The casts to
  // unsigned char keep bytes from 0x80 up from turning negative where char is signed. The length
  // includes the descriptor itself, so adding it to `at` leads to the next one. The chain must be
  // intact, as a length of 0 would loop forever.
  const auto length = [&file](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(file[at])) << 8 |
           static_cast<unsigned char>(file[at + 1]);
  };
  Middle middle;
  std::size_t at = 0;
  if (!blocked) {
    while (at < file.size() / 2) {
      at += length(at);
      ++middle.records;
    }
    middle.offset = at;
    return middle;
  }
  while (at + 4 <= file.size()) {
    const std::size_t blockEnd = at + length(at);
    at += 4;
    // Decided once for each block, at its first record. A block that merely straddles the middle
    // is walked to its end, and the record chosen is in the first block that starts its records at
    // or past the middle.
    const bool past = at >= file.size() / 2;
    std::size_t inBlock = 0;
    while (at < blockEnd) {
      // A block with a single record never gets here with `inBlock` at 1, so the search goes on to
      // the next block. If no block qualifies, the zeros returned below fail the test's check on
      // the offset.
      if (past && inBlock == 1) {
        middle.offset = at;
        return middle;
      }
      at += length(at);
      ++middle.records;
      ++inBlock;
    }
  }
  return {};
}

// The chain holds again after the damage, so the probe suggests /SKIP: that run goes on past it,
// and the run without /SKIP converts up to the break.
TEST(ProbeProgram, ABrokenChainConvertsUpToItsBreak) {
  const struct {
    const char* generator;
    bool blocked;
    std::size_t offset;
    std::size_t records;
    const char* breaks;  // the report's lines on the break
    const char* command;
    const char* fault;  // the last words of the run without /SKIP
    std::size_t lost;   // the records /SKIP passes over
  } cases[] = {
      {"rdw 0 200 30000 FILE", false, 15003, 213,
       "\r\n  Records:                     213 (up to the break)\r\n"
       "  Shortest record:               4 (RDW included)\r\n"
       "  Longest record:              204\r\n"
       "  LRECL needed:                204\r\n"
       "Chain breaks:          at byte 15,003; the data up to there is convertible\r\n"
       "  Bad RDW at byte 15,003 (00 02 00 00): length 2 is below 4\r\n"
       "After the break:       the chain holds again; /SKIP goes on there\r\n",
       "debloker in.dat in.dat.txt /RDW /SKIP",
       "\r\nBad RDW at byte 15,003 (00 02 00 00): length 2 is below 4 in module DEBLOKER at "
       "address ", 1},
      {"rdwvb 0 200 30000 FILE 1000", true, 15164, 215,
       "\r\n  Blocks:                       17\r\n"
       "  Records:                     215 (up to the break)\r\n"
       "  Shortest record:               4 (RDW included)\r\n"
       "  Longest record:              204\r\n"
       "  Largest block:               992\r\n"
       "  LRECL needed:                204   BLKSIZE needed:    992\r\n"
       "Chain breaks:          at byte 15,164; the data up to there is convertible\r\n"
       "  Bad RDW at byte 15,164 (00 02 00 00): length 2 is below 4\r\n"
       "After the break:       the chain holds again; /SKIP goes on there\r\n",
       "debloker in.dat in.dat.txt /RDW /VB /SKIP",
       "\r\nBad RDW at byte 15,164 (00 02 00 00): length 2 is below 4 in module DEBLOKER at "
       "address ", 17},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Generate(dir, c.generator, "in.dat");
    const std::string lines = TakeLines(dir, "in.dat");
    std::string file = dir.Read("in.dat");
    const Middle middle = MiddleRecord(file, c.blocked);
    EXPECT_EQ(middle.offset, c.offset) << c.generator;
    EXPECT_EQ(middle.records, c.records) << c.generator;
    file.replace(middle.offset, 4, std::string("\x00\x02\x00\x00", 4));
    dir.Write("in.dat", file);

    const ProgramResult probe = RunProgram({"in.dat", "/INFO"}, dir.path());
    EXPECT_EQ(probe.exitCode, 0) << c.generator << "\n" << probe.output;
    EXPECT_NE(probe.output.find(c.breaks), std::string::npos)
        << c.generator << "\n" << probe.output;
    EXPECT_EQ(SuggestedCommand(probe.output), c.command) << c.generator;

    const ProgramResult skipping = RunSuggestion(dir, SuggestedCommand(probe.output));
    EXPECT_EQ(skipping.exitCode, 1) << c.generator << "\n" << skipping.output;
    EXPECT_NE(skipping.output.find("  Places skipped:                1\r\n"), std::string::npos)
        << c.generator << "\n" << skipping.output;
    const std::string after = lines.substr(FirstLines(lines, c.records + c.lost).size());
    EXPECT_TRUE(dir.Read("in.dat.txt") == FirstLines(lines, c.records) + after) << c.generator;

    std::string plain = SuggestedCommand(probe.output);
    plain.erase(plain.size() - std::string(" /SKIP").size());
    std::filesystem::remove(dir / "in.dat.txt");
    const ProgramResult run = RunSuggestion(dir, plain);
    EXPECT_EQ(run.exitCode, 255) << c.generator << "\n" << run.output;
    EXPECT_NE(run.output.find(c.fault), std::string::npos) << c.generator << "\n" << run.output;
    EXPECT_EQ(dir.Read("in.dat.txt"), FirstLines(lines, c.records)) << c.generator;
  }
}

TEST(ProbeProgram, TheOutputNameGivenIsInTheCommand) {
  TempDir dir;
  Generate(dir, "fb 80 800 300 FILE", "in.dat");
  const std::string lines = TakeLines(dir, "in.dat");
  const ProgramResult probe = RunProgram({"in.dat", "Out.Txt", "/INFO"}, dir.path());
  EXPECT_EQ(probe.exitCode, 0) << probe.output;
  EXPECT_EQ(LastLine(probe.output), "debloker in.dat Out.Txt 80");
  EXPECT_EQ(Names(dir), std::set<std::string>{"in.dat"});
  const ProgramResult run = RunSuggestion(dir, SuggestedCommand(probe.output));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(dir.Read("Out.Txt"), lines);
}

TEST(ProbeProgram, ALongCommandStandsAloneOnTheLastLine) {
  TempDir dir;
  Generate(dir, "rdwvb 0 200 30000 FILE 1000", "in.dat");
  const std::string lines = TakeLines(dir, "in.dat");
  // The name has 54 characters, which makes the command 79 long; with the 23 characters of the
  // label in front it would take 102.
  const std::string out = std::string(50, 'o') + ".txt";
  const ProgramResult probe = RunProgram({"in.dat", out, "/INFO"}, dir.path());
  EXPECT_EQ(probe.exitCode, 0) << probe.output;
  std::string tail = "\r\nCommand:\r\ndebloker in.dat ";
  tail += out;
  tail += " /RDW /VB\r\n";
  // ASSERT, because the subtraction below is unsigned: with a shorter output it would wrap to a
  // huge position and substr would throw.
  ASSERT_GE(probe.output.size(), tail.size());
  EXPECT_EQ(probe.output.substr(probe.output.size() - tail.size()), tail) << probe.output;
  const ProgramResult run = RunSuggestion(dir, SuggestedCommand(probe.output));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(dir.Read(out), lines);
}

TEST(ProbeProgram, AnExistingOutputIsLeftAlone) {
  TempDir dir;
  Generate(dir, "vl 84 84 300 FILE", "in.dat");
  TakeLines(dir, "in.dat");
  dir.Write("out.txt", "kept\r\n");
  // Were it asked whether to overwrite, the key waiting would say yes.
  const ProgramResult probe = RunProgram({"in.dat", "out.txt", "/INFO"}, dir.path(), "O");
  EXPECT_EQ(probe.exitCode, 0) << probe.output;
  EXPECT_EQ(LastLine(probe.output), "debloker in.dat out.txt 84 /VL");
  EXPECT_EQ(probe.output.find("already exists"), std::string::npos) << probe.output;
  EXPECT_EQ(dir.Read("out.txt"), "kept\r\n");
  EXPECT_EQ(Names(dir), (std::set<std::string>{"in.dat", "out.txt"}));
}

// A wrong LRECL changes the remark but not the command, which stays the one that fits the file. 19
// is chosen because 133 is 7 x 19: it divides the file size, so only the look at the columns can
// reject it, while 134 already fails on the size.
TEST(ProbeProgram, TheLreclGivenIsAHint) {
  const struct {
    const char* generator;
    const char* lrecl;
    const char* said;  // the report's line on the LRECL given
    const char* command;
  } cases[] = {
      {"fb 133 1330 300 FILE", "133", "LRECL given:                   133: it fits",
       "debloker in.dat in.dat.txt 133"},
      {"fb 133 1330 300 FILE", "134",
       "LRECL given:                   134: it does not divide the file size",
       "debloker in.dat in.dat.txt 133"},
      {"fb 133 1330 300 FILE", "19",
       "LRECL given:                    19: its columns do not line up",
       "debloker in.dat in.dat.txt 133"},
      {"vl 84 84 300 FILE", "80", "LRECL given:                    80: the records are 84 bytes",
       "debloker in.dat in.dat.txt 84 /VL"},
      {"rdw 0 200 30000 FILE", "100",
       "LRECL given:                   100: a record is longer, the run would stop there",
       "debloker in.dat in.dat.txt /RDW"},
      {"rdw 0 200 30000 FILE", "300", "LRECL given:                   300: it fits",
       "debloker in.dat in.dat.txt /RDW"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Generate(dir, c.generator, "in.dat");
    TakeLines(dir, "in.dat");
    // The number comes second, where an output name could stand. It is taken as the LRECL, as the
    // commands still name in.dat.txt.
    const ProgramResult probe = RunProgram({"in.dat", c.lrecl, "/INFO"}, dir.path());
    EXPECT_EQ(probe.exitCode, 0) << c.generator << " " << c.lrecl << "\n" << probe.output;
    std::string said = "\r\n";
    said += c.said;
    said += "\r\n";
    EXPECT_NE(probe.output.find(said), std::string::npos)
        << c.generator << " " << c.lrecl << "\n" << probe.output;
    EXPECT_EQ(SuggestedCommand(probe.output), c.command) << c.generator << " " << c.lrecl;
    EXPECT_EQ(Names(dir), std::set<std::string>{"in.dat"});
  }
}

TEST(ProbeProgram, TheWholeReport) {
  TempDir dir;
  Generate(dir, "rdwvb 0 200 3000 FILE 1000", "in.dat");
  TakeLines(dir, "in.dat");
  const ProgramResult probe = RunProgram({"in.dat", "/INFO"}, dir.path());
  EXPECT_EQ(probe.exitCode, 0);
  EXPECT_EQ(Report(probe.output),
            "Reading from:          IN.DAT\r\n"
            "  File size:                 3,027\r\n"
            "hh:mm:ss: Begin\r\n"
            "Layout found:          /RDW /VB, blocks led by BDWs, records by RDWs\r\n"
            "  Blocks:                        4\r\n"
            "  Records:                      46\r\n"
            "  Shortest record:               4 (RDW included)\r\n"
            "  Longest record:              204\r\n"
            "  Largest block:               961\r\n"
            "  LRECL needed:                204   BLKSIZE needed:    961\r\n"
            "Character set:         ASCII-like text\r\n"
            "Command:\r\n"
            "debloker in.dat in.dat.txt /RDW /VB\r\n");
}

// The lines of `lines` with the last one cut to its first `bytes` bytes, trailing blanks dropped
// as the program drops them.
std::string WithLastLineCut(const std::string& lines, std::size_t bytes) {
  const std::size_t last = lines.rfind('\n', lines.size() - 2) + 1;
  std::string line = lines.substr(last, lines.size() - last - 2).substr(0, bytes);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return lines.substr(0, last) + line + "\r\n";
}

// Files that are almost right: whole records plus a short rest or a DOS end-of-file mark, a /VB
// file whose last block was cut, FB records with 0x1A bytes in their data. The suggestion, run as
// printed, converts every whole record (no command keeps more) and what there is of a cut one.
TEST(ProbeProgram, FilesThatAreAlmostRightConvertWhole) {
  enum Change { kCut, kMark, kMarks };
  const struct {
    const char* generator;
    Change change;
    std::size_t cut;         // kCut: bytes cut off the end
    std::size_t lastBytes;   // kCut: what is left of the last record's data (0: all of it)
    std::size_t dropLines;   // kCut: the records lost whole
    const char* command;
  } cases[] = {
      {"fb 80 800 300 FILE", kCut, 30, 50, 0, "debloker in.dat in.dat.txt 80 /PARTIAL"},
      {"fb 80 800 300 FILE", kMark, 0, 0, 0, "debloker in.dat in.dat.txt 80 /PARTIAL"},
      {"fb 80 800 300 FILE", kMarks, 0, 0, 0, "debloker in.dat in.dat.txt 80 /BINARY"},
      {"ebcdic 80 800 300 FILE", kMarks, 0, 0, 0, "debloker in.dat in.dat.txt 80 /CP=037"},
      {"vb 84 1012 300 FILE", kCut, 200, 48, 2,
       "debloker in.dat in.dat.txt 84 1012 /VB /PARTIAL"},
      {"vl 84 84 300 FILE", kCut, 50, 30, 0, "debloker in.dat in.dat.txt 84 /VL /PARTIAL"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Generate(dir, c.generator, "in.dat");
    std::string lines = TakeLines(dir, "in.dat");
    std::string file = dir.Read("in.dat");
    const bool ebcdic = std::string(c.generator).rfind("ebcdic", 0) == 0;
    switch (c.change) {
      case kCut: {
        file.resize(file.size() - c.cut);
        std::size_t drop = c.dropLines;
        while (drop-- > 0) lines.erase(lines.rfind('\n', lines.size() - 2) + 1);
        lines = WithLastLineCut(lines, c.lastBytes);
        break;
      }
      case kMark:
        file += '\x1A';
        break;
      case kMarks:
        // The first byte of records 10 and 200, a digit of the record's number in its line.
        for (const std::size_t record : {10u, 200u}) {
          file[record * 80] = '\x1A';
          std::size_t at = 0;
          for (std::size_t i = 0; i < record; ++i) at = lines.find('\n', at) + 1;
          // The code page makes EBCDIC's 0x1A a control character of its own.
          lines.replace(at, 1, ebcdic ? std::string("\xC2\x92") : std::string("\x1A"));
        }
        break;
    }
    dir.Write("in.dat", file);
    const ProgramResult probe = RunProgram({"in.dat", "/INFO"}, dir.path());
    EXPECT_EQ(probe.exitCode, 0) << c.generator << "\n" << probe.output;
    EXPECT_EQ(LastLine(probe.output), c.command) << c.generator << "\n" << probe.output;
    const ProgramResult run = RunSuggestion(dir, SuggestedCommand(probe.output));
    EXPECT_EQ(run.exitCode, 0) << c.generator << "\n" << run.output;
    EXPECT_TRUE(dir.Read("in.dat.txt") == lines) << c.generator << " " << c.command;
  }
}

// The last line is the command alone: piped to a shell, it converts the file.
// EBCDIC files in a national code page, made by the system's iconv: the suggestion names the
// page, and run as printed it writes the text as it was, umlauts and all.
TEST(ProbeProgram, ANationalCodePageIsSuggestedAndConverts) {
  struct Case {
    const char* page;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {"273", {"Die Bäckerei in München öffnet um acht Uhr.", "Größere Brötchen für die Kinder."}},
      {"297", {"Le garçon a mangé une crème brûlée.", "Où est l'élève de la fenêtre?"}},
      {"1047", {"IF TABLE[I] = LIST[J] THEN COUNT[K] = 0", "MOVE ROW[I] TO OUT[I]"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string text;
    std::string expected;
    for (int i = 0; i < 30; ++i) {
      std::string line = std::to_string(100 + i) + " " + c.lines[((i * 2654435761u) >> 9) % c.lines.size()];
      expected += line + "\r\n";
      // Blank-padded to 80 characters; the umlauts are two bytes in UTF-8, one in EBCDIC.
      std::size_t characters = 0;
      for (const char ch : line) characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
      text += line + std::string(80 - characters, ' ');
    }
    dir.Write("in.utf8", text);
    const std::string make = "iconv -f UTF-8 -t IBM" + std::string(c.page) + " '" +
                             (dir / "in.utf8") + "' > '" + (dir / "in.dat") + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    std::filesystem::remove(dir / "in.utf8");
    const ProgramResult probe = RunProgram({"in.dat", "/INFO"}, dir.path());
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    const std::string command = SuggestedCommand(probe.output);
    EXPECT_EQ(command, "debloker in.dat in.dat.txt 80 /CP=" + std::string(c.page)) << probe.output;
    const ProgramResult run = RunSuggestion(dir, command);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(dir.Read("in.dat.txt"), expected) << c.page;
  }
}

// Lines of text already: ASCII ones need nothing (exit code 255, as for a file nothing converts),
// EBCDIC ones get the command that makes them UTF-8 lines, which is run here as printed.
TEST(ProbeProgram, TextLinesAreReportedAsTextAlready) {
  const std::vector<std::string> german = {"Die Bäckerei in München öffnet um acht Uhr.",
                                           "Größere Brötchen für die Kinder.",
                                           "Der Bäcker wäscht die Tür.", "Über die Brücke."};
  std::string utf8;
  for (int i = 0; i < 40; ++i) utf8 += std::to_string(100 + i) + " " + german[i % 4] + "\n";
  const struct {
    const char* name;
    const char* page;         // the EBCDIC page the file is made in by iconv, or none for ASCII
    const char* lineEnd;      // the line end bytes, after conversion
    std::vector<std::string> report;  // from "Layout found:" on
    std::string lines;        // what the command as printed makes of the file
  } cases[] = {
      {"ASCII, CR LF", nullptr, "\r\n",
       {"Layout found:          already text, lines of varying length ending in CR LF",
        "  Lines:                        40", "  Longest line:                 50 characters",
        "Character set:         ASCII-like text",
        "Nothing converts:      the file is text already"},
       ""},
      {"EBCDIC 273, NL", "IBM273", "\x15",
       {"Layout found:          already text, EBCDIC lines of varying length ending in NL",
        "  Lines:                        40", "  Longest line:                 47 characters",
        "Character set:         EBCDIC text, no packed or binary bytes",
        "Code page:             273 (German), judged by 120 bytes next to letters",
        "  Runner-up:           277, 180 against 200", "Command:", "tr '\\025' '\\045' < in.dat | iconv -f IBM273 -t UTF-8 > in.dat.txt"},
       utf8},
      {"EBCDIC 037, CR LF", "IBM037", "\x0D\x25",
       {"Layout found:          already text, EBCDIC lines of varying length ending in CR LF",
        "  Lines:                        40", "  Longest line:                 47 characters",
        "Character set:         EBCDIC text, no packed or binary bytes",
        "Code page:             037 (USA/Canada), judged by 120 bytes next to letters",
        "  Runner-up:           500, 200 against 200", "Command:",
        "iconv -f IBM037 -t UTF-8 in.dat > in.dat.txt"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.page == nullptr) {
      std::string crlf;
      for (const char ch : utf8) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
      dir.Write("in.dat", crlf);
    } else {
      // iconv makes the text EBCDIC with LF (0x25) line ends; NL lines have them changed.
      dir.Write("in.utf8", utf8);
      std::string make = "iconv -f UTF-8 -t " + std::string(c.page) + " '" + (dir / "in.utf8") +
                         "'";
      if (std::string(c.lineEnd) == "\x15") make += " | tr '\\045' '\\025'";
      if (std::string(c.lineEnd) == "\x0D\x25") make += " | sed 's/\\x25/\\x0D\\x25/g'";
      make += " > '" + (dir / "in.dat") + "'";
      ASSERT_EQ(std::system(make.c_str()), 0) << make;
      std::filesystem::remove(dir / "in.utf8");
    }
    const ProgramResult probe = RunProgram({"in.dat", "/INFO"}, dir.path());
    EXPECT_EQ(probe.exitCode, c.page == nullptr ? 255 : 0) << probe.output;
    const std::vector<std::string> screen = ScreenLines(probe.output);
    const auto from = std::find_if(screen.begin(), screen.end(), [](const std::string& line) {
      return line.rfind("Layout found:", 0) == 0;
    });
    EXPECT_EQ(std::vector<std::string>(from, screen.end()), c.report);
    if (c.page == nullptr) {
      EXPECT_EQ(Names(dir), std::set<std::string>{"in.dat"});
      continue;
    }
    const std::string command = "cd '" + dir.path() + "' && " + SuggestedCommand(probe.output);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string expected = utf8;
    if (std::string(c.lineEnd) == "\x0D\x25") {
      expected.clear();
      for (const char ch : utf8) expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    }
    EXPECT_EQ(dir.Read("in.dat.txt"), expected);
  }
}

TEST(ProbeProgram, TheLastLinePipedToAShellConverts) {
  const std::string bin = std::filesystem::path(DEBLOKER_BINARY).parent_path().string();
  for (const char* generator : {"fb 80 800 300 FILE", "rdwvb 0 200 30000 FILE 1000"}) {
    TempDir dir;
    Generate(dir, generator, "in.dat");
    const std::string lines = TakeLines(dir, "in.dat");
    const std::string command = "cd '" + dir.path() + "' && PATH='" + bin +
                                "':\"$PATH\" debloker in.dat /INFO | tail -n 1 | "
                                "PATH='" + bin + "':\"$PATH\" sh >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << generator;
    EXPECT_EQ(dir.Read("in.dat.txt"), lines) << generator;
  }
}

// Letters, digits, blanks, '-' and '\'' in EBCDIC (IBM037).
std::string Ebcdic(const std::string& text) {
  std::string out;
  for (const char c : text) {
    unsigned byte = 0x40;
    if (c >= '0' && c <= '9') byte = 0xF0 + static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'I') byte = 0xC1 + static_cast<unsigned>(c - 'A');
    if (c >= 'J' && c <= 'R') byte = 0xD1 + static_cast<unsigned>(c - 'J');
    if (c >= 'S' && c <= 'Z') byte = 0xE2 + static_cast<unsigned>(c - 'S');
    if (c == '-') byte = 0x60;
    if (c == '\'') byte = 0x7D;
    out += static_cast<char>(byte);
  }
  return out;
}

// A detail of the order files below: its type, a packed amount, a quantity and a SKU.
std::string OrderDetail(const std::string& type, int number) {
  const std::string digits = std::to_string(100000 + number * 137).substr(1);
  std::string packed = {'\0', '\0', '\0'};
  packed += static_cast<char>((digits[1] - '0') << 4 | (digits[2] - '0'));
  packed += static_cast<char>((digits[3] - '0') << 4 | 0x0C);
  return Ebcdic(type) + packed + Ebcdic(digits.substr(1) + "SKU-" + digits.substr(1));
}

std::string WithRecordWords(const std::vector<std::string>& records) {
  std::string file;
  for (const std::string& record : records) {
    const std::size_t length = record.size() + 4;
    file += std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), '\0',
                        '\0'} +
            record;
  }
  return file;
}

// A file of several record types: /INFO finds the field that tells them apart and the layout of
// each of its values, and its last line, run by a shell as printed, writes each layout's rows
// to a file of its own.
TEST(ProbeProgram, SeveralLayoutsGetTheCommandThatSelectsThem) {
  const std::string threeRecords =
      "       01  HDR-REC.\n"
      "           05  REC-TYPE            PIC X.\n"
      "           05  HDR-DATE            PIC 9(8).\n"
      "           05  HDR-NAME            PIC X(11).\n"
      "       01  DTL-REC.\n"
      "           05  DTL-TYPE            PIC X.\n"
      "           05  DTL-AMOUNT          PIC S9(7)V99 COMP-3.\n"
      "           05  DTL-QTY             PIC 9(4).\n"
      "           05  DTL-SKU             PIC X(10).\n"
      "       01  TRL-REC.\n"
      "           05  TRL-TYPE            PIC X.\n"
      "           05  TRL-COUNT           PIC 9(6).\n"
      "           05  FILLER              PIC X(13).\n";
  const std::string redefined =
      "       01  REC.\n"
      "           05  REC-TYPE            PIC X(3).\n"
      "               88  NO-TYPE         VALUE SPACES.\n"
      "           05  REC-DATA            PIC X(17).\n"
      "           05  HDR-DATA REDEFINES REC-DATA.\n"
      "               10  HDR-DATE        PIC 9(8).\n"
      "               10  HDR-NAME        PIC X(9).\n"
      "           05  DTL-DATA REDEFINES REC-DATA.\n"
      "               10  DTL-AMOUNT      PIC S9(7)V99 COMP-3.\n"
      "               10  DTL-QTY         PIC 9(4).\n"
      "               10  DTL-SKU         PIC X(8).\n";
  const std::string noType =
      "       01  A-REC.\n"
      "           05  A-KEY               PIC 9(4).\n"
      "           05  A-NUM               PIC 9(4).\n"
      "       01  B-REC.\n"
      "           05  B-KEY               PIC 9(4).\n"
      "           05  B-TEXT              PIC X(4).\n";
  std::vector<std::string> orders{Ebcdic("H20240131ACME CORP  ")};
  for (int i = 0; i < 20; ++i) orders.push_back(OrderDetail("D", i) + Ebcdic("  "));
  orders.push_back(Ebcdic("T000020             "));
  // Blanks, a value with a blank in it, and records that no layout but the text fits.
  std::vector<std::string> typed{Ebcdic("   20240131ACME CORP")};
  for (int i = 0; i < 12; ++i) typed.push_back(OrderDetail("D 1", i));
  for (int i = 0; i < 2; ++i) typed.push_back(Ebcdic("X'Y") + std::string(17, '\x7D'));
  std::vector<std::string> keys;
  for (int i = 0; i < 100; ++i) keys.push_back(Ebcdic(std::to_string(10000 + i).substr(1) + "1234"));
  const auto join = [](const std::vector<std::string>& records) {
    std::string file;
    for (const std::string& record : records) file += record;
    return file;
  };
  const struct {
    const char* name;
    std::string copybook;
    std::string file;
    const char* command;
    std::vector<std::pair<const char*, int>> lines;  // by output file
  } cases[] = {
      {"several 01s, FB", threeRecords, join(orders),
       "debloker in.dat in.dat.txt 20 /CP=037 /COPYBOOK=in.cpy /SELECT=REC-TYPE /WHEN=H:HDR-REC "
       "/WHEN=D:DTL-REC /WHEN=T:TRL-REC",
       {{"in.dat-HDR-REC.txt", 2}, {"in.dat-DTL-REC.txt", 21}, {"in.dat-TRL-REC.txt", 2}}},
      {"several 01s, RDW", threeRecords, WithRecordWords(orders),
       "debloker in.dat in.dat.txt 24 /VL /CP=037 /COPYBOOK=in.cpy /SELECT=REC-TYPE "
       "/WHEN=H:HDR-REC /WHEN=D:DTL-REC /WHEN=T:TRL-REC",
       {{"in.dat-HDR-REC.txt", 2}, {"in.dat-DTL-REC.txt", 21}, {"in.dat-TRL-REC.txt", 2}}},
      {"REDEFINES, values quoted and by a condition", redefined, join(typed),
       "debloker in.dat in.dat.txt 20 /CP=037 /COPYBOOK=in.cpy /SELECT=REC-TYPE "
       "'/WHEN=X'\\''Y:REC' /WHEN=NO-TYPE:HDR-DATA '/WHEN=D 1:DTL-DATA'",
       {{"in.dat-REC.txt", 3}, {"in.dat-HDR-DATA.txt", 2}, {"in.dat-DTL-DATA.txt", 13}}},
      {"no type field", noType, join(keys),
       "debloker in.dat in.dat.txt 8 /CP=037 /COPYBOOK=in.cpy /LAYOUT=A-REC",
       {{"in.dat.txt", 101}}},
  };
  const std::string bin = std::filesystem::path(DEBLOKER_BINARY).parent_path().string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("in.dat", c.file);
    dir.Write("in.cpy", c.copybook);
    const ProgramResult probe = RunProgram({"in.dat", "/INFO", "/COPYBOOK=in.cpy"}, dir.path());
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_EQ(SuggestedCommand(probe.output), c.command) << probe.output;
    const std::string command = "cd '" + dir.path() + "' && PATH='" + bin +
                                "':\"$PATH\" debloker in.dat /INFO /COPYBOOK=in.cpy | tail -n 1 | "
                                "PATH='" + bin + "':\"$PATH\" sh >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    for (const auto& [file, lines] : c.lines) {
      const std::string rows = dir.Exists(file) ? dir.Read(file) : std::string();
      EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), lines) << file << "\n" << rows;
    }
  }
}

}  // namespace
}  // namespace debloker::testing
