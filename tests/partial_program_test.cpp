// SPDX-License-Identifier: Apache-2.0
// The built program with /PARTIAL: files of whole records at fixed offsets plus a short rest, or
// plus a DOS end-of-file mark, convert whole, the short record as the last line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace debloker::testing {
namespace {

// "R7 ": a record's first bytes.
std::string RecordStart(int number) {
  std::string start(1, 'R');
  start += std::to_string(number);
  start += ' ';
  return start;
}

// `count` records of `lrecl` bytes: "R" and the record's number, then dots.
std::string Records(int count, std::size_t lrecl) {
  std::string file;
  for (int i = 1; i <= count; ++i) {
    std::string record = RecordStart(i);
    // The resize pads the record start with dots to exactly `lrecl` bytes: at 20, "R1 " gets 17
    // dots. An `lrecl` shorter than the start would cut the number instead, so callers keep it at
    // 4 or more for two-digit numbers.
    record.resize(lrecl, '.');
    file += record;
  }
  return file;
}

// The lines of Records(count, lrecl), CR LF each.
std::string RecordLines(int count, std::size_t lrecl) {
  std::string lines;
  for (int i = 1; i <= count; ++i) {
    std::string record = RecordStart(i);
    record.resize(lrecl, '.');
    // The padding is dots and not blanks, so the expected line is the whole record and does not
    // depend on how trailing blanks are treated.
    lines += record + "\r\n";
  }
  return lines;
}

// A descriptor word: the length in two bytes, high byte first, then two zero bytes. 244 gives 00
// F4 00 00. A length above 65,535 does not fit and would lose its upper bits.
std::string Word4(std::size_t length) {
  // The braces build the string from four separate characters, so the zero bytes count as content;
  // a plain C string would end at the first of them.
  return std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), '\0',
                     '\0'};
}

// /VB blocks of `perBlock` records of `lrecl` bytes (RDW included), `count` records in all.
std::string VbRecords(int count, int perBlock, std::size_t lrecl) {
  std::string file;
  std::string block;
  for (int i = 1; i <= count; ++i) {
    std::string data = RecordStart(i);
    // The RDW counts its own 4 bytes, so an `lrecl` of 24 leaves 20 bytes of data. An `lrecl`
    // below 4 would wrap around, as the type is unsigned.
    data.resize(lrecl - 4, '.');
    block += Word4(lrecl) + data;
    // The second condition closes the last block even when it holds fewer than `perBlock` records;
    // without it those records would be missing from the file.
    if (i % perBlock == 0 || i == count) {
      // The BDW counts itself as well: 10 records of 24 bytes make 240, and the word says 244, the
      // BLKSIZE the /VB cases pass.
      file += Word4(block.size() + 4) + block;
      block.clear();
    }
  }
  return file;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Each case runs twice, from a file and from standard input, and must give the same lines. The
// counts follow from the sizes: 10 records of 20 bytes plus "R11" are 203 bytes, which is 2 full
// blocks of 80 and 43 bytes more, holding 2 whole records and a short one, so 11 records.
TEST(PartialProgram, TheLastRecordMayBeShort) {
  // Three blocks of 244 bytes, 732 in all. Record 29 starts at byte 684 and record 30 at 708.
  // Cutting 30 bytes ends the file at 702, 14 bytes into the data of record 29; cutting 20 ends it
  // at 712, just behind the RDW of record 30.
  const std::string vbFile = VbRecords(30, 10, 24);
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> args;
    std::string settings;  // the settings phase's lines from the block geometry on
    std::string lines;     // the output
  } cases[] = {
      {"FB plus a short rest", Records(10, 20) + "R11 short",
       {"in.dat", "out.txt", "20", "/PARTIAL"},
       "BLKSIZE    20   Records per block    1   Full blocks      10\r\n"
       "Expected record count:          11\r\n"
       "Last record:           9 bytes of data, shorter than the others\r\n",
       RecordLines(10, 20) + "R11 short\r\n"},
      {"FB plus a DOS end-of-file mark", Records(10, 20) + "\x1A",
       {"in.dat", "out.txt", "20", "/PARTIAL"},
       "BLKSIZE    20   Records per block    1   Full blocks      10\r\n"
       "Expected record count:          10\r\n"
       "Last record:           whole; the final 0x1A is dropped\r\n",
       RecordLines(10, 20)},
      {"FB plus a short rest and a mark", Records(10, 20) + "R11 short\x1A",
       {"in.dat", "out.txt", "20", "/PARTIAL"},
       "BLKSIZE    20   Records per block    1   Full blocks      10\r\n"
       "Expected record count:          11\r\n"
       "Last record:           9 bytes of data, shorter than the others; the final 0x1A is "
       "dropped\r\n",
       RecordLines(10, 20) + "R11 short\r\n"},
      {"FB of whole records", Records(10, 20), {"in.dat", "out.txt", "20", "/PARTIAL"},
       "BLKSIZE    20   Records per block    1   Full blocks      10\r\n"
       "Expected record count:          10\r\n"
       "Last record:           whole\r\n",
       RecordLines(10, 20)},
      {"FB in blocks of 4, the last block short", Records(10, 20) + "R11",
       {"in.dat", "out.txt", "20", "80", "/PARTIAL"},
       "BLKSIZE    80   Records per block    4   Full blocks       2\r\n"
       "Expected record count:          11\r\n"
       "Last record:           3 bytes of data, shorter than the others\r\n",
       RecordLines(10, 20) + "R11\r\n"},
      // Binary input: a last 0x1A after whole records is still a mark, one inside the last
      // record is its data.
      {"binary: the mark after whole records", Records(3, 20) + "\x1A",
       {"in.dat", "out.txt", "20", "/PARTIAL", "/BINARY"},
       "BLKSIZE    20   Records per block    1   Full blocks       3\r\n"
       "Expected record count:           3\r\n"
       "Last record:           whole; the final 0x1A is dropped\r\n"
       "End-of-file mark:      none, 0x1A is data\r\n",
       RecordLines(3, 20)},
      {"binary: a 0x1A that ends a short record", Records(3, 20) + "R4\x1A",
       {"in.dat", "out.txt", "20", "/PARTIAL", "/BINARY"},
       "Expected record count:           4\r\n"
       "Last record:           3 bytes of data, shorter than the others\r\n",
       RecordLines(3, 20) + "R4\x1A\r\n"},
      {"VB whose last block was cut", vbFile.substr(0, vbFile.size() - 30),
       {"in.dat", "out.txt", "24", "244", "/VB", "/PARTIAL"},
       "BLKSIZE   244   Records per block   10   Full blocks       2\r\n"
       "Expected record count:          29\r\n"
       "Last record:           14 bytes of data, shorter than the others\r\n",
       RecordLines(28, 20) + "R29 ..........\r\n"},
      // A cut that leaves no more than a record's RDW gives no record.
      {"VB cut right after an RDW", vbFile.substr(0, vbFile.size() - 20),
       {"in.dat", "out.txt", "24", "244", "/VB", "/PARTIAL"},
       "Expected record count:          29\r\n"
       "Last record:           whole\r\n",
       RecordLines(29, 20)},
      {"VL whose last record was cut", (Word4(24) + "R1 " + std::string(17, '.')) +
                                           (Word4(24) + "R2 " + std::string(17, '.')) +
                                           (Word4(24) + "R3 ..."),
       {"in.dat", "out.txt", "24", "/VL", "/PARTIAL"},
       "Expected record count:           3\r\n"
       "Last record:           6 bytes of data, shorter than the others\r\n",
       Lines({"R1 " + std::string(17, '.'), "R2 " + std::string(17, '.'), "R3 ..."})},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in.dat", c.file);
    const ProgramResult run = RunProgram(c.args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.output;
    // Searched for as a substring, so a case may leave out the BLKSIZE line, but the lines it does
    // give must follow one another without a gap.
    EXPECT_NE(run.output.find(c.settings), std::string::npos) << c.name << "\n" << run.output;
    EXPECT_EQ(dir.Read("out.txt"), c.lines) << c.name;
    // The same bytes through a pipe give the same lines.
    std::vector<std::string> piped = c.args;
    // This relies on each case's arguments starting with the input name and then the output name.
    piped[0] = "-";
    // A second output name keeps the check below from reading what the first run wrote.
    piped[1] = "piped.txt";
    const ProgramResult stream = RunProgram(piped, dir.path(), c.file);
    EXPECT_EQ(stream.exitCode, 0) << c.name << "\n" << stream.output;
    EXPECT_EQ(dir.Read("piped.txt"), c.lines) << c.name << " (piped)";
  }
}

// The option is refused in either letter case, with exit code 2 and before an output file exists.
TEST(PartialProgram, RefusedWithDescriptorWords) {
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"in.dat", "out.txt", "/RDW", "/PARTIAL"},
       "/PARTIAL is for records at fixed offsets: give it without /RDW or /VBS.\r\n"},
      {{"in.dat", "out.txt", "/VBS", "/partial"},
       "/PARTIAL is for records at fixed offsets: give it without /RDW or /VBS.\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in.dat", Records(3, 20));
    const ProgramResult run = RunProgram(c.args, dir.path());
    EXPECT_EQ(run.exitCode, 2) << run.output;
    // Position 0 means that the screen starts with the banner and the message follows at once,
    // with nothing printed before or between them.
    EXPECT_EQ(run.output.find(kBanner + c.line), 0u) << run.output;
    EXPECT_FALSE(dir.Exists("out.txt"));
  }
}

// Without /PARTIAL the short rest is refused as it always was.
TEST(PartialProgram, WithoutItTheSizeTestStands) {
  TempDir dir;
  // The mark makes the file 201 bytes, one more than ten records of 20, so the LRECL no longer
  // divides it.
  dir.Write("in.dat", Records(10, 20) + "\x1A");
  const ProgramResult run = RunProgram({"in.dat", "out.txt", "20"}, dir.path());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.output.find("Desired LRECL must divided evenly into original file size.\r\n"),
            std::string::npos)
      << run.output;
}

}  // namespace
}  // namespace debloker::testing
