// SPDX-License-Identifier: Apache-2.0
// The whole program, driven from its command line with redirected standard input and output.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/program_runner.h"

namespace debloker::testing {
namespace {

TEST(Program, TypicalRunByteForByte) {
  TempDir dir;
  dir.Write("in.dat", FixedRecords(100, 80));
  ProgramResult run = RunProgram({"in.dat", "out.txt", "80", "800"}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(MaskTimes(run.output),
            Fixed80RunTranscript("492"));
  EXPECT_EQ(dir.Read("out.txt"), RecordLines(1, 100));
  EXPECT_FALSE(dir.Exists("OUT.TXT"));
}

// The cases lie around the limit: 999 records give no progress line, 1,000 give one although the
// input ends there, and 2,500 give two, with none for the last 500.
TEST(Program, ProgressLineAfterEveryThousandthRecord) {
  struct Case {
    int records;
    std::vector<std::string> progress;
  };
  const Case cases[] = {
      {999, {}},
      {1000, {"      1,000"}},
      {2500, {"      1,000", "      2,000"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("in.dat", FixedRecords(c.records, 10));
    ProgramResult run = RunProgram({"in.dat", "out.txt", "10", "100"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << c.records;
    // The expected text is one unbroken piece from "Begin" to the total, so a progress line too
    // many fails the search just as a missing one does.
    std::string expected = "hh:mm:ss: Begin\r\n";
    for (const std::string& count : c.progress) {
      expected += "hh:mm:ss: Record " + count + " \r\n";
    }
    char processed[64];
    // The count is set right-aligned in 11 places, the width the progress strings above have with
    // their leading blanks.
    std::snprintf(processed, sizeof processed, "Records processed:     %11s\r\n",
                  c.records == 999 ? "999" : c.records == 1000 ? "1,000" : "2,500");
    expected += processed;
    const std::string output = MaskTimes(run.output);
    EXPECT_NE(output.find(expected), std::string::npos) << c.records << "\n" << output;
  }
}

TEST(Program, EndOfFileMarkInThirdBlockKeepsTheFirstTwoBlocks) {
  TempDir dir;
  std::string input = FixedRecords(30, 80);
  // Offset 1,685 is in the third block, which starts at 1,600, and there in the sixth byte of the
  // second record. The block's first record is whole, yet it is not in the expected output: the
  // mark costs the entire block, and the 20 records of the first two remain.
  input[2 * 800 + 85] = 0x1A;
  dir.Write("in.dat", input);
  ProgramResult run = RunProgram({"in.dat", "out.txt", "80", "800"}, dir.path());
  EXPECT_EQ(run.exitCode, 255);
  const std::string output = MaskTimes(run.output);
  EXPECT_NE(output.find("hh:mm:ss: Begin\r\n\r\nInput past end of file in module DEBLOKER at address "),
            std::string::npos)
      << output;
  // The run ends at the error, so the closing totals must not follow it.
  EXPECT_EQ(output.find("Records processed"), std::string::npos);
  EXPECT_EQ(dir.Read("out.txt"), RecordLines(1, 20));
}

TEST(Program, EndOfFileMarkAfterTheLastRecordOfAShortVbBlock) {
  using namespace std::string_literals;
  // One full block of two 10-byte records with their prefixes, then a short last block whose
  // bytes after its whole records hold a 0x1A: they are data, not a prefix that is dropped.
  const std::string fullBlock = "\0\x18\0\0" "\0\x0A\0\0R1    " "\0\x0A\0\0R2    "s;
  // 0x11 is 17: the 4-byte prefix, one record of 10 and 3 bytes left over. 0x05 is the prefix and
  // a single byte, with no whole record before the mark.
  const std::string lastBlocks[] = {
      "\0\x11\0\0" "\0\x0A\0\0R3    " "\x1A\0\0"s,
      "\0\x05\0\0\x1A"s,
  };
  for (const std::string& last : lastBlocks) {
    TempDir dir;
    dir.Write("in.dat", fullBlock + last);
    // The short last block brings up the question whether to accept the file anyway; the "y"
    // waiting on standard input answers it, so the run gets as far as the mark.
    ProgramResult run = RunProgram({"in.dat", "out.txt", "10", "24", "/VB"}, dir.path(), "y");
    EXPECT_EQ(run.exitCode, 255) << last.size();
    EXPECT_NE(run.output.find("Accept anyway (Y,N)? Y\r\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\r\nInput past end of file in module DEBLOKER at address "),
              std::string::npos)
        << run.output;
    // R3 is complete in the first case but shares its block with the mark, so it is lost and both
    // cases end with the same two lines.
    EXPECT_EQ(dir.Read("out.txt"), "R1\r\nR2\r\n") << last.size();
  }
}

// A replaced output is cut to length 0 even when the run fails before its first line, so that
// the old file never passes for the output of the failed run.
TEST(Program, ReplacedOutputIsEmptyAfterAFatalErrorBeforeTheFirstLine) {
  // The cases reach the replacement in two ways, by the switch and by the answer "o", and then
  // fail in two ways, on the data and on the block size. The result must be the same: the old line
  // gone and the file there, empty.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string keys;
    const char* message;
  };
  const Case cases[] = {
      {"/OVERWRITE, 0x1A in the first block", {"in.dat", "out.txt", "80", "/OVERWRITE"}, "",
       "Input past end of file"},
      {"O answered, negative BLKSIZE", {"in.dat", "out.txt", "80", "-160"}, "o",
       "Illegal function call"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string input = FixedRecords(10, 80);
    input[5] = 0x1A;
    dir.Write("in.dat", input);
    dir.Write("out.txt", "old line\r\n");
    ProgramResult run = RunProgram(c.args, dir.path(), c.keys);
    EXPECT_EQ(run.exitCode, 255) << c.name;
    EXPECT_NE(run.output.find(std::string("\r\n") + c.message + " in module DEBLOKER"),
              std::string::npos)
        << c.name << "\n" << run.output;
    EXPECT_TRUE(dir.Exists("out.txt")) << c.name;
    EXPECT_EQ(dir.Read("out.txt"), "") << c.name;
  }
}

// The size alone is not refused. 401 records of 100 bytes are 40,100 bytes, enough for a full
// block of 40,000, and that run fails before its first line. Ten records are 1,000 bytes, less
// than one block, and convert normally with the same argument.
TEST(Program, BlockSizeAboveTheLargestRead) {
  TempDir dir;
  dir.Write("big.dat", FixedRecords(401, 100));
  ProgramResult big = RunProgram({"big.dat", "big.txt", "100", "40000"}, dir.path());
  EXPECT_EQ(big.exitCode, 255);
  EXPECT_NE(big.output.find("\r\nIllegal function call in module DEBLOKER at address "),
            std::string::npos);
  EXPECT_EQ(dir.Read("big.txt"), "");

  dir.Write("small.dat", FixedRecords(10, 100));
  ProgramResult small = RunProgram({"small.dat", "small.txt", "100", "40000"}, dir.path());
  EXPECT_EQ(small.exitCode, 0);
  EXPECT_NE(small.output.find("Records processed:              10\r\n"), std::string::npos);
  EXPECT_EQ(dir.Read("small.txt").size(), 9u * 4 + 5);  // R1..R9 and R10, each with CR LF
}

TEST(Program, OutputGuard) {
  const std::string prompt = "Output file OUT.TXT already exists.\r\nOverwrite or Quit (O,Q)? ";
  struct Case {
    const char* name;
    std::vector<std::string> extraArgs;
    std::string keys;
    int exitCode;
    bool replaced;
    std::string shown;  // expected right after the "Creating:" line
  };
  const Case cases[] = {
      {"q quits", {}, "q", 0, false, prompt + "Q\r\n"},
      {"escape quits", {}, "\x1b", 0, false, prompt + "Q\r\n"},
      {"n quits", {}, "n", 0, false, prompt + "N\r\n"},
      // The question goes unanswered: a refusal, so that a script sees nothing was done.
      {"no keys at all ends the run", {}, "", 2, false, prompt},
      {"y is refused, then o", {}, "yo", 0, true, prompt + "Y\r\n" + prompt + "hh:mm:ss: Begin"},
      {"o replaces", {}, "o", 0, true, prompt + "hh:mm:ss: Begin"},
      {"/OVERWRITE asks nothing", {"/OVERWRITE"}, "", 0, true, "hh:mm:ss: Begin"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("in.dat", FixedRecords(3, 10));
    dir.Write("out.txt", "old contents\r\n");
    std::vector<std::string> args = {"in.dat", "out.txt", "10"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    ProgramResult run = RunProgram(args, dir.path(), c.keys);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    const std::string output = MaskTimes(run.output);
    const std::string creating = "Creating:              OUT.TXT\r\n";
    const auto at = output.find(creating);
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << output;
    const std::string after = output.substr(at + creating.size());
    if (c.replaced) {
      EXPECT_EQ(after.substr(0, c.shown.size()), c.shown) << c.name;
      EXPECT_EQ(dir.Read("out.txt"), "R1\r\nR2\r\nR3\r\n") << c.name;
    } else {
      EXPECT_EQ(after, c.shown) << c.name;
      EXPECT_EQ(dir.Read("out.txt"), "old contents\r\n") << c.name;
    }
  }
}

// The samples kept in samples/ hold the same 120 records (see make-samples.sh): VB in blocks of
// twelve with their descriptor words, VL with a prefix to every record. Both convert to the FB
// sample's records without their trailing blanks; every seventh is short, every thirteenth empty.
TEST(Program, TheVbAndVlSamplesConvert) {
  const std::string samples = DEBLOKER_SAMPLES;
  const std::string fb = FileContents(samples + "/fb80.dat");
  ASSERT_EQ(fb.size(), 120u * 80);
  std::string fbLines;
  for (std::size_t at = 0; at < fb.size(); at += 80) {
    const std::string_view record = std::string_view(fb).substr(at, 80);
    // For a record of blanks only, find_last_not_of gives npos, and npos + 1 is 0, so the line is
    // just CR LF. Trimming by hand here gives an expectation that does not depend on the program's
    // own FB conversion.
    fbLines += std::string(record.substr(0, record.find_last_not_of(' ') + 1)) + "\r\n";
  }
  const std::string firstLines =
      "00000001 MILLER     BOSTON    7919.01\r\n"
      "00000002 OKONKWO    BOSTON   15838.02\r\n"
      "00000003 GARCIA     BOSTON   23757.03\r\n"
      "00000004 NAKAMURA   BOSTON   31676.04\r\n"
      "00000005 SCHMIDT    BOSTON   39595.05\r\n"
      "00000006 ROSSI      BOSTON   47514.06\r\n"
      "00000007\r\n"
      "00000008 SMITH      DUBLIN   63352.08\r\n"
      "00000009 MILLER     DUBLIN   71271.09\r\n"
      "00000010 OKONKWO    DUBLIN   79190.10\r\n"
      "00000011 GARCIA     DUBLIN   87109.11\r\n"
      "00000012 NAKAMURA   DUBLIN   95028.12\r\n"
      "\r\n"
      "00000014\r\n";
  const std::string lastLines =
      "00000119\r\n"
      "00000120 SMITH      OSAKA   50280.20\r\n";

  // The sizes follow from the layouts: 84 is 80 bytes of data and a 4-byte prefix. VL has 120 x 84
  // = 10,080 bytes; VB has 10 blocks of 4 + 12 x 84 = 1,012, or 10,120. The VL run is given no
  // block size and reports its record length, 84, as BLKSIZE.
  struct Case {
    const char* sample;
    std::vector<std::string> args;
    const char* output;
    std::string report;  // from "Reading from:" to "Creating:"
  };
  const Case cases[] = {
      {"vb84.dat", {"vb84.dat", "vb84.txt", "84", "1012", "/VB"}, "vb84.txt",
       "Reading from:          VB84.DAT\r\n"
       "  File size:                10,120\r\n"
       "Creating LRECL:                 84     VB? Y  VL? N\r\n"
       "BLKSIZE  1012   Records per block   12   Full blocks      10\r\n"
       "Expected record count:         120\r\n"
       "Creating:              VB84.TXT\r\n"},
      {"vl84.dat", {"vl84.dat", "vl84.txt", "84", "/VL"}, "vl84.txt",
       "Reading from:          VL84.DAT\r\n"
       "  File size:                10,080\r\n"
       "Creating LRECL:                 84     VB? N  VL? Y\r\n"
       "BLKSIZE    84   Records per block    1   Full blocks     120\r\n"
       "Expected record count:         120\r\n"
       "Creating:              VL84.TXT\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The sample is copied so that the output is created in the temporary directory and not next
    // to the samples.
    dir.Write(c.sample, FileContents(samples + "/" + c.sample));
    const ProgramResult run = RunProgram(c.args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << c.sample;
    EXPECT_EQ(MaskTimes(run.output), kBanner + c.report +
                                         "hh:mm:ss: Begin\r\n"
                                         "Records processed:             120\r\n"
                                         "  File size:                 3,798\r\n"
                                         "hh:mm:ss  Processing time (in mins):       0\r\n"
                                         "\a")
        << c.sample;
    const std::string lines = dir.Read(c.output);
    EXPECT_EQ(lines.size(), 3798u) << c.sample;
    // The literal first and last lines hold even if fb80.dat itself were changed, which the
    // comparison with fbLines, derived from that file, would not notice.
    EXPECT_EQ(lines.substr(0, firstLines.size()), firstLines) << c.sample;
    EXPECT_TRUE(lines.ends_with(lastLines)) << c.sample;
    EXPECT_EQ(lines, fbLines) << c.sample;
  }
}

// One run's lines and screen are the same whatever the number of threads that convert: every
// sample, with the line rules, on 1, 2 and 8 threads against the run that does not say.
TEST(Program, EverySampleConvertsTheSameOnAnyNumberOfThreads) {
  const std::string samples = DEBLOKER_SAMPLES;
  const struct {
    const char* sample;
    std::vector<std::string> words;  // after IN OUT
  } cases[] = {
      {"fb80.dat", {"80", "800"}},
      {"fb80.dat", {"80"}},
      {"fb80.dat", {"80", "800", "/LF"}},
      {"fb80.dat", {"80", "800", "/KEEP"}},
      {"vb84.dat", {"84", "1012", "/VB"}},
      {"vb84.dat", {"84", "1012", "/VB", "/LF", "/KEEP"}},
      {"vl84.dat", {"84", "/VL"}},
      {"ebcdic80.dat", {"80", "800", "/CP=037"}},
      {"ebcdic80.dat", {"80", "/CP=037", "/KEEP"}},
      {"orders.dat", {"/COPYBOOK=orders.cpy"}},
      {"orders.dat", {"/COPYBOOK=orders.cpy", "/JSON"}},
      {"rdw.dat", {"/RDW"}},
      {"rdwvb.dat", {"/RDW", "/VB"}},
      {"vbs.dat", {"/VBS"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in.dat", FileContents(samples + "/" + c.sample));
    dir.Write("orders.cpy", FileContents(samples + "/orders.cpy"));
    std::vector<std::string> args = {"in.dat", "out.txt"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    args.push_back("/OVERWRITE");
    const ProgramResult alone = RunProgram(args, dir.path());
    const std::string lines = dir.Read("out.txt");
    EXPECT_EQ(alone.exitCode, 0) << c.sample;
    EXPECT_GT(lines.size(), 0u) << c.sample;
    for (const char* threads : {"/THREADS=1", "/THREADS=2", "/THREADS=8"}) {
      std::vector<std::string> more = args;
      more.push_back(threads);
      const ProgramResult run = RunProgram(more, dir.path());
      EXPECT_EQ(run.exitCode, alone.exitCode) << c.sample << " " << threads;
      EXPECT_EQ(MaskTimes(run.output), MaskTimes(alone.output)) << c.sample << " " << threads;
      EXPECT_EQ(dir.Read("out.txt"), lines) << c.sample << " " << threads;
    }
  }
}

// A 0x1A at the places that matter of a file of 3,000 records of 10 bytes (30 blocks of 100; the
// progress line at every 1,000th): the lines of every block before the one that holds it, the
// same report and exit code, on 1, 2 and 8 threads; with /BINARY the mark is data.
TEST(Program, EndOfFileMarkAnywhereEndsTheSameOnAnyNumberOfThreads) {
  const std::string data = FixedRecords(3000, 10);
  for (const std::size_t place : {0u, 9u, 10u, 99u, 100u, 101u, 999u, 1000u, 9999u, 10000u,
                                  15050u, 29999u}) {
    TempDir dir;
    std::string marked = data;
    marked[place] = '\x1A';
    dir.Write("in.dat", marked);
    for (const bool binary : {false, true}) {
      std::vector<std::string> args = {"in.dat", "out.txt", "10", "100", "/OVERWRITE"};
      if (binary) args.push_back("/BINARY");
      const ProgramResult alone = RunProgram(args, dir.path());
      const std::string lines = dir.Read("out.txt");
      EXPECT_EQ(alone.exitCode, binary ? 0 : 255) << place;
      // The blocks before the mark's, whole.
      if (!binary) {
        EXPECT_EQ(lines, RecordLines(1, static_cast<int>(place / 100 * 10))) << place;
      }
      for (const char* threads : {"/THREADS=2", "/THREADS=8"}) {
        std::vector<std::string> more = args;
        more.push_back(threads);
        const ProgramResult run = RunProgram(more, dir.path());
        EXPECT_EQ(run.exitCode, alone.exitCode) << place << " " << threads;
        EXPECT_EQ(MaskTimes(run.output), MaskTimes(alone.output)) << place << " " << threads;
        EXPECT_EQ(dir.Read("out.txt"), lines) << place << " " << threads;
      }
    }
  }
}

// Inputs of several megabytes, so that the worker threads take many jobs, with a fault at many
// places: a 0x1A in a record, a short last block, a copybook's packed field that is not valid.
// Everything the run shows (times masked), the output's bytes and the exit code are those of
// one thread, on 2 and 8.
TEST(Program, FaultsInLargeInputsEndTheSameOnAnyNumberOfThreads) {
  const std::string samples = DEBLOKER_SAMPLES;
  const std::string records = FixedRecords(50000, 80);  // 4,000,000 bytes, 5,000 blocks of 800
  const std::string orders = FileContents(samples + "/orders.dat");
  std::string manyOrders;
  while (manyOrders.size() < 4000000) manyOrders += orders;
  const std::size_t order = 65;
  struct Case {
    std::string name;
    std::string input;
    std::vector<std::string> words;  // after IN OUT
  };
  std::vector<Case> cases;
  for (const std::size_t place : {0u, 799u, 800u, 262143u, 262144u, 524287u, 524288u, 1000000u,
                                  1048576u, 2500001u, 3999200u, 3999999u}) {
    std::string marked = records;
    marked[place] = '\x1A';
    cases.push_back({"0x1A at " + std::to_string(place), marked, {"80", "800"}});
  }
  cases.push_back({"short last block", records.substr(0, records.size() - 160), {"80", "800"}});
  cases.push_back({"/PARTIAL", records.substr(0, records.size() - 17), {"80", "800", "/PARTIAL"}});
  cases.push_back({"/CP=037", records, {"80", "800", "/CP=037"}});
  for (const std::size_t record : {0u, 1u, 4032u, 8065u, 20000u, 61000u}) {
    std::string invalid = manyOrders;
    // AMOUNT, a packed decimal at byte 34 of the record: 0xFF is no digit and no sign.
    invalid[record * order + 34] = '\xFF';
    invalid[(record + 1500) * order + 36] = '\xAB';
    cases.push_back({"invalid AMOUNT in record " + std::to_string(record + 1), invalid,
                     {"/COPYBOOK=orders.cpy"}});
  }
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("in.dat", c.input);
    dir.Write("orders.cpy", FileContents(samples + "/orders.cpy"));
    std::vector<std::string> args = {"in.dat", "out.txt"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    args.push_back("/OVERWRITE");
    std::vector<std::string> alone = args;
    alone.push_back("/THREADS=1");
    const ProgramResult one = RunProgram(alone, dir.path());
    const std::string lines = dir.Read("out.txt");
    // Lines, or a fault that came before any (a 0x1A in the first block).
    EXPECT_TRUE(!lines.empty() || one.exitCode != 0) << c.name;
    for (const char* threads : {"/THREADS=2", "/THREADS=8"}) {
      std::vector<std::string> more = args;
      more.push_back(threads);
      const ProgramResult run = RunProgram(more, dir.path());
      EXPECT_EQ(run.exitCode, one.exitCode) << c.name << " " << threads;
      EXPECT_EQ(MaskTimes(run.output), MaskTimes(one.output)) << c.name << " " << threads;
      EXPECT_EQ(dir.Read("out.txt"), lines) << c.name << " " << threads;
    }
  }
}

}  // namespace
}  // namespace debloker::testing
