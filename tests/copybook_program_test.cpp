// SPDX-License-Identifier: Apache-2.0
// The built program decoding records field by field by a COBOL copybook (/COPYBOOK=, /JSON):
// EBCDIC records made here byte by byte (packed, binary, hexadecimal float, zoned and text
// fields, a table), converted from fixed-length records and from RDW-led records in BDW blocks
// into the same CSV rows and JSON Lines; the settings report and the closing report's count of
// invalid values; every copybook the settings phase refuses before any output is made, the
// copybooks too large to lay out at once and in little memory; and a termination signal while the
// copybook is awaited from a FIFO.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/help_text_test.h"
#include "tests/program_runner.h"

namespace debloker::testing {
namespace {

using namespace std::string_literals;

const std::string kCopybook =
    "      * An order, as the mainframe writes it.\n"
    "       01  ORDER-REC.\n"
    "           05  ORDER-NO       PIC 9(5).\n"
    "           05  CUSTOMER       PIC X(12).\n"
    "           05  AMOUNT         PIC S9(5)V99 COMP-3.\n"
    "           05  QTY            PIC S9(4) COMP.\n"
    "           05  PRICE          COMP-1.\n"
    "           05  DISCOUNT       PIC SV99.\n"
    "           05  ORDER-LINES    OCCURS 2 TIMES.\n"
    "               10  SKU        PIC X(4).\n";

// Three orders of 37 bytes in code page 037; the third's AMOUNT holds a nibble that is no digit.
const std::vector<std::string> kRecords = {
    // 00042, "SMITH, J", -12345.67, 3, 1.0, +.05, AB12, CD34
    "\xF0\xF0\xF0\xF4\xF2"
    "\xE2\xD4\xC9\xE3\xC8\x6B\x40\xD1\x40\x40\x40\x40"
    "\x12\x34\x56\x7D" "\x00\x03" "\x41\x10\x00\x00" "\xF0\xC5"
    "\xC1\xC2\xF1\xF2" "\xC3\xC4\xF3\xF4"s,
    // 00043, M\xC3\x9CLLER "Q", 0 with a minus sign, -2, -2.5, -.10, X, blanks
    "\xF0\xF0\xF0\xF4\xF3"
    "\xD4\xFC\xD3\xD3\xC5\xD9\x40\x7F\xD8\x7F\x40\x40"
    "\x00\x00\x00\x0D" "\xFF\xFE" "\xC1\x28\x00\x00" "\xF1\xD0"
    "\xE7\x40\x40\x40" "\x40\x40\x40\x40"s,
    // 00044, PLAIN, 12 3A 56 7C, 1, 100.0, .00, ZZ99, blanks
    "\xF0\xF0\xF0\xF4\xF4"
    "\xD7\xD3\xC1\xC9\xD5\x40\x40\x40\x40\x40\x40\x40"
    "\x12\x3A\x56\x7C" "\x00\x01" "\x42\x64\x00\x00" "\xF0\xF0"
    "\xE9\xE9\xF9\xF9" "\x40\x40\x40\x40"s,
};

const std::string kCsv =
    "ORDER-NO,CUSTOMER,AMOUNT,QTY,PRICE,DISCOUNT,SKU_1,SKU_2\r\n"
    "42,\"SMITH, J\",-12345.67,3,1,0.05,AB12,CD34\r\n"
    "43,\"M\xC3\x9CLLER \"\"Q\"\"\",0.00,-2,-2.5,-0.10,X,\r\n"
    "44,PLAIN,,1,100,0.00,ZZ99,\r\n";

const std::string kJson =
    "{\"ORDER-NO\":42,\"CUSTOMER\":\"SMITH, J\",\"AMOUNT\":-12345.67,\"QTY\":3,\"PRICE\":1,"
    "\"DISCOUNT\":0.05,\"ORDER-LINES\":[{\"SKU\":\"AB12\"},{\"SKU\":\"CD34\"}]}\n"
    "{\"ORDER-NO\":43,\"CUSTOMER\":\"M\xC3\x9CLLER \\\"Q\\\"\",\"AMOUNT\":0.00,\"QTY\":-2,"
    "\"PRICE\":-2.5,\"DISCOUNT\":-0.10,\"ORDER-LINES\":[{\"SKU\":\"X\"},{\"SKU\":\"\"}]}\n"
    "{\"ORDER-NO\":44,\"CUSTOMER\":\"PLAIN\",\"AMOUNT\":null,\"QTY\":1,\"PRICE\":100,"
    "\"DISCOUNT\":0.00,\"ORDER-LINES\":[{\"SKU\":\"ZZ99\"},{\"SKU\":\"\"}]}\n";

std::string FixedFile() {
  std::string bytes;
  for (const std::string& record : kRecords) bytes += record;
  return bytes;
}

// A descriptor word: a big-endian length that counts itself, then two zero bytes.
std::string Descriptor(std::size_t length) {
  return {static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), '\0', '\0'};
}

// The orders as RDW-led records, two to a BDW block.
std::string BlockedFile() {
  std::string bytes;
  for (std::size_t first = 0; first < kRecords.size(); first += 2) {
    std::string block;
    for (std::size_t i = first; i < std::min(first + 2, kRecords.size()); ++i) {
      block += Descriptor(4 + kRecords[i].size()) + kRecords[i];
    }
    bytes += Descriptor(4 + block.size()) + block;
  }
  return bytes;
}

struct Converted {
  ProgramResult run;
  std::string output;
  bool made = false;
};

Converted Convert(const std::string& input, const std::vector<std::string>& words) {
  TempDir dir;
  dir.Write("ORDERS.DAT", input);
  dir.Write("orders.cpy", kCopybook);
  std::vector<std::string> args = {"ORDERS.DAT", "ORDERS.OUT"};
  args.insert(args.end(), words.begin(), words.end());
  Converted converted;
  converted.run = RunProgram(args, dir.path());
  converted.made = std::filesystem::exists(dir / "ORDERS.OUT");
  if (converted.made) converted.output = dir.Read("ORDERS.OUT");
  return converted;
}

TEST(CopybookProgram, FixedRecordsBecomeCsvRowsWithTheirReport) {
  const Converted converted = Convert(FixedFile(), {"/COPYBOOK=orders.cpy"});
  EXPECT_EQ(converted.run.exitCode, 0);
  EXPECT_EQ(converted.output, kCsv);
  EXPECT_EQ(MaskTimes(converted.run.output),
            kBanner +
                "Reading from:          ORDERS.DAT\r\n"
                "  File size:                   111\r\n"
                "Copybook:              orders.cpy\r\n"
                "  Record:              ORDER-REC\r\n"
                "  Fields:                        7\r\n"
                "  Record length:                37\r\n"
                "  Number forms:        IBM (COMP-5 big-endian, COMP-1 and COMP-2 hexadecimal)\r\n"
                "Creating LRECL:                 37     VB? N  VL? N\r\n"
                "BLKSIZE    37   Records per block    1   Full blocks       3\r\n"
                "Expected record count:           3\r\n"
                "Code page:             IBM037 to UTF-8\r\n"
                "Output:                CSV, a header row, a row a record\r\n"
                "Creating:              ORDERS.OUT\r\n"
                "hh:mm:ss: Begin\r\n"
                "Records processed:               3\r\n"
                "  File size:                   " + std::to_string(kCsv.size()) + "\r\n"
                "  Invalid values:                1\r\n"
                "  First invalid:       record 3, AMOUNT at byte 91 (12 3A 56 7C)\r\n"
                "  Empty values:                  0\r\n"
                "hh:mm:ss  Processing time (in mins):       0\r\n\a");
}

TEST(CopybookProgram, EveryLayoutGivesTheSameFields) {
  struct Case {
    std::string input;
    std::vector<std::string> words;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {FixedFile(), {"37", "/COPYBOOK=orders.cpy"}, kCsv},
      {FixedFile(), {"37", "111", "/COPYBOOK=orders.cpy", "/EBCDIC"}, kCsv},
      {BlockedFile(), {"/RDW", "/VB", "/COPYBOOK=orders.cpy"}, kCsv},
      {FixedFile(), {"/COPYBOOK=orders.cpy", "/JSON", "/LF"}, kJson},
      {BlockedFile(), {"/VBS", "/JSON", "/COPYBOOK=orders.cpy", "/LF"}, kJson},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    const Converted converted = Convert(c.input, c.words);
    EXPECT_EQ(converted.run.exitCode, 0) << converted.run.output;
    EXPECT_EQ(converted.output, c.expected);
  }
}

// /INFO with a copybook: the layout, the first record field by field with its bytes, the fit, and
// a suggested command that decodes the fields.
TEST(CopybookProgram, InfoShowsTheLayoutAndTheFirstRecordDecoded) {
  TempDir dir;
  dir.Write("ORDERS.DAT", FixedFile());
  dir.Write("orders.cpy", kCopybook);
  const ProgramResult run = RunProgram({"ORDERS.DAT", "/INFO", "/COPYBOOK=orders.cpy"}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  const std::string report =
      "Copybook layout:       ORDER-REC, 37 bytes\r\n"
      "  Lvl Name                     Offset  Length  Usage    Picture\r\n"
      "   05 ORDER-NO                     0       5  DISPLAY  9(5)\r\n"
      "   05 CUSTOMER                     5      12  DISPLAY  X(12)\r\n"
      "   05 AMOUNT                      17       4  COMP-3   S9(5)V99\r\n"
      "   05 QTY                         21       2  COMP     S9(4)\r\n"
      "   05 PRICE                       23       4  COMP-1\r\n"
      "   05 DISCOUNT                    27       2  DISPLAY  SV99\r\n"
      "   05 ORDER-LINES                 29       4  group    OCCURS 2\r\n"
      "   10 SKU                         29       4  DISPLAY  X(4)\r\n"
      "First record:          37 bytes, field by field:\r\n"
      "  ORDER-NO              42                      F0 F0 F0 F4 F2\r\n"
      "  CUSTOMER              SMITH, J                E2 D4 C9 E3 C8 6B 40 D1 40 40 ..\r\n"
      "  AMOUNT                -12345.67               12 34 56 7D\r\n"
      "  QTY                   3                       00 03\r\n"
      "  PRICE                 1                       41 10 00 00\r\n"
      "  DISCOUNT              0.05                    F0 C5\r\n"
      "  SKU                   AB12                    C1 C2 F1 F2\r\n"
      "Fit to the copybook:   111 bytes are 3 records of 37\r\n";
  EXPECT_NE(run.output.find(report), std::string::npos) << run.output;
  const std::string command = "debloker ORDERS.DAT ORDERS.DAT.txt 37 /CP=037 /COPYBOOK=orders.cpy\r\n";
  EXPECT_TRUE(run.output.ends_with(command)) << run.output;
}

// What the settings phase refuses: its line, then the help, and no output made.
TEST(CopybookProgram, RefusalsComeBeforeAnyOutput) {
  struct Case {
    std::string copybook;
    std::vector<std::string> words;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"       01  R.\n           05  A  PIC X(4).\n           05  B  PIC S9(4) COMP-6.\n",
       {"/COPYBOOK=orders.cpy"}, "Copybook line 3: USAGE COMP-6 is not supported."},
      {"", {"/COPYBOOK=orders.cpy"}, "Copybook line 1: No data description entries."},
      {kCopybook, {"/COPYBOOK=missing.cpy"},
       "Copybook missing.cpy cannot be read: No such file or directory."},
      {kCopybook, {"/COPYBOOK="}, "A copybook needs a file name: /COPYBOOK=CUSTOMER.CPY, say."},
      {kCopybook, {"/JSON", "37"}, "/JSON writes the fields of a copybook: give /COPYBOOK=FILE."},
      {kCopybook, {"/IBM", "37"}, "/IBM sets the forms of a copybook's numbers: give /COPYBOOK=FILE."},
      {kCopybook, {"37", "/NATIVE"},
       "/NATIVE sets the forms of a copybook's numbers: give /COPYBOOK=FILE."},
      {kCopybook, {"40", "/COPYBOOK=orders.cpy"},
       "LRECL 40 does not match the copybook's record length 37."},
      // 600,000 bytes of text: as CSV, three bytes of UTF-8 a byte, each quote doubled.
      {"       01  R.\n           05  T  PIC X(30000) OCCURS 20.\n", {"/VBS", "/COPYBOOK=orders.cpy"},
       "Copybook orders.cpy: a record's line may take 1,800,114 bytes, more than the 1,048,576 "
       "this program holds for one line."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    dir.Write("ORDERS.DAT", FixedFile());
    dir.Write("orders.cpy", c.copybook);
    std::vector<std::string> args = {"ORDERS.DAT", "ORDERS.OUT"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const ProgramResult run = RunProgram(args, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find(c.line + "\r\n" + kHelp), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "ORDERS.OUT"));
  }
}

// The sanitizers reserve terabytes of address space, so a limit on it only holds without them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceLimited = false;
#else
constexpr bool kAddressSpaceLimited = true;
#endif
#else
constexpr bool kAddressSpaceLimited = true;
#endif

// Runs the program as RunProgram does, standard input empty, with its address space limited to
// `bytes` where the build allows it: a run that needs more fails to allocate and ends otherwise
// than expected.
ProgramResult RunInAddressSpace(const std::vector<std::string>& args, const std::string& directory,
                                rlim_t bytes) {
  TempDir io;
  const std::string outPath = io / "stdout";
  std::vector<std::string> copies(args);
  std::string program = DEBLOKER_BINARY;
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{bytes, bytes};
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(directory.c_str()) != 0 ||
        (kAddressSpaceLimited && setrlimit(RLIMIT_AS, &limit) != 0)) {
      _exit(126);
    }
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ProgramResult result;
  result.exitCode = WaitProgram(child, std::chrono::seconds(60));
  result.output = io.Read("stdout");
  return result;
}

// Tables that multiply to a billion fields, or a hundred million, or names that add up to more
// than the program holds, are refused from their counts, before any table is laid out: in 256
// MiB of address space, where laying them out took gigabytes.
TEST(CopybookProgram, LayoutsTooLargeAreRefusedFromTheirCounts) {
  struct Case {
    std::string copybook;
    std::string line;
  };
  const std::string longName(100, 'N');
  const std::vector<Case> cases = {
      {"       01  R.\n"
       "           05  A  OCCURS 1000 TIMES.\n"
       "               10  B  OCCURS 1000 TIMES.\n"
       "                   15  C  OCCURS 1000 TIMES PIC X.\n",
       "Copybook orders.cpy: a record's line may take 7,000,000,034 bytes, more than the 1,048,576 "
       "this program holds for one line."},
      {"       01  R.\n"
       "           05  N  PIC 9(8).\n"
       "           05  T  OCCURS 1 TO 99999999 TIMES DEPENDING ON N PIC X.\n",
       "Copybook orders.cpy: a record's line may take 700,000,071 bytes, more than the 1,048,576 "
       "this program holds for one line."},
      {"       01  R.\n"
       "           05  A  PIC X.\n"
       "           05  FILLER  OCCURS 2000000 TIMES PIC X.\n",
       "Copybook orders.cpy: its tables make 2,000,001 fields of a record, FILLER included, more "
       "than the 1,048,576 this program lays out."},
      {"01 R. 05 G OCCURS 1000. 10 " + longName + " OCCURS 90 PIC X.\n",
       "Copybook orders.cpy: the names of a record's fields take 9,611,370 bytes, more than the "
       "8,388,608 this program holds for them."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    dir.Write("ORDERS.DAT", BlockedFile());
    dir.Write("orders.cpy", c.copybook);
    const ProgramResult run = RunInAddressSpace({"ORDERS.DAT", "ORDERS.OUT", "/RDW", "/VB",
                                                 "/COPYBOOK=orders.cpy"},
                                                dir.path(), 256u << 20);
    EXPECT_NE(run.output.find(c.line + "\r\n" + kHelp), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "ORDERS.OUT"));
  }
}

// A copybook is text of some kilobytes: a file of more than 2 MiB is refused, a regular one by
// its size, anything else once that much of it has come, never read whole.
TEST(CopybookProgram, CopybookFilesLargerThan2MiBAreRefused) {
  TempDir dir;
  dir.Write("ORDERS.DAT", FixedFile());
  dir.Write("orders.cpy", "");
  std::filesystem::resize_file(dir / "orders.cpy", (2u << 20) + 1);
  for (const std::string name : {"orders.cpy", "/dev/zero"}) {
    SCOPED_TRACE(name);
    const ProgramResult run = RunInAddressSpace({"ORDERS.DAT", "ORDERS.OUT", "/COPYBOOK=" + name},
                                                dir.path(), 256u << 20);
    EXPECT_NE(run.output.find("Copybook " + name +
                              " cannot be read: it is larger than 2 MiB, too large for a copybook."
                              "\r\n" + kHelp),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "ORDERS.OUT"));
  }
}

// Whether the process has a handler of its own for `signal` (the SigCgt mask of its status).
bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
    }
  }
  return false;
}

// Whether the process is asleep, waiting in a call (S in its stat line, after the command name).
bool Sleeping(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name = line.rfind(')');
  return name != std::string::npos && line.size() > name + 2 && line[name + 2] == 'S';
}

// SIGTERM or SIGHUP while the copybook is awaited from a FIFO, its open waiting for a writer or its
// read for bytes, ends the run as a termination does everywhere else: at once, with 255, after the
// banner alone.
TEST(CopybookProgram, TerminationSignalWhileTheCopybookIsAwaited) {
  struct Case {
    bool writerOpen;
    int signal;
  };
  for (const Case c : {Case{false, SIGTERM}, Case{true, SIGTERM}, Case{false, SIGHUP},
                       Case{true, SIGHUP}}) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.writerOpen ? ", the read waits" : ", the open waits"));
    TempDir dir;
    dir.Write("ORDERS.DAT", FixedFile());
    const std::string fifo = dir / "orders.cpy";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing, the FIFO has a writer without waiting for a reader, and
    // never sends a byte.
    const int writer = c.writerOpen ? open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_TRUE(in >= 0 && out >= 0 && (writer >= 0 || !c.writerOpen));
    const pid_t pid = StartProgram({"ORDERS.DAT", "ORDERS.OUT", "/COPYBOOK=orders.cpy"},
                                   dir.path(), in, out);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The screen is written in batches, so the program's output cannot tell where it is; its
    // state can: its handler for the signal in place, then asleep in the open or the read.
    while (!(Catches(pid, c.signal) && Sleeping(pid)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A signal that comes just before the program waits is noted but wakes nothing; one that
    // comes while it waits ends it. So the signal is sent until the program ends.
    int status = 0;
    pid_t ended = 0;
    while (ended == 0 && std::chrono::steady_clock::now() < deadline) {
      kill(pid, c.signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ended = waitpid(pid, &status, WNOHANG);
    }
    if (ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 255)
        << "status " << status;
    EXPECT_EQ(dir.Read("stdout"), kBanner);
    EXPECT_FALSE(std::filesystem::exists(dir / "ORDERS.OUT"));
    close(in);
    close(out);
    if (writer >= 0) close(writer);
  }
}

}  // namespace
}  // namespace debloker::testing
