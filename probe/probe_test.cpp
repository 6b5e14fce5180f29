// SPDX-License-Identifier: Apache-2.0
#include "probe/probe.h"
#include "probe/probe_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace debloker {
namespace {

// ---- Small generators of the files the probe meets. All are deterministic.

class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // In [low, high].
  int Between(int low, int high) {
    return low + static_cast<int>(Next() % static_cast<std::uint32_t>(high - low + 1));
  }

 private:
  std::uint32_t state_;
};

std::string Word(Random& random, int shortest, int longest) {
  static const char kLetters[] = "ETAOINSHRDLUCMFWYPGBVKXJQZ";
  std::string word;
  const int length = random.Between(shortest, longest);
  for (int i = 0; i < length; ++i) word += kLetters[random.Between(0, random.Between(5, 25))];
  return word;
}

// A line of a report: an item number, a name and an amount in their columns, then a few words
// of text, as long as the line allows.
std::string ReportLine(Random& random, std::size_t width, int number) {
  std::string line = std::to_string(100000 + number) + "  " + Word(random, 3, 12);
  line.resize(22, ' ');
  const std::string amount = std::to_string(random.Between(1, 999999)) + ".00";
  line += std::string(12 - amount.size(), ' ') + amount + "  ";
  const std::size_t text = static_cast<std::size_t>(random.Between(0, static_cast<int>(width)));
  while (line.size() < text) line += Word(random, 1, 9) + " ";
  line.resize(width, ' ');
  return line;
}

// Records of `lrecl` bytes of report lines; a print file's lines (133) start with their carriage
// control character.
std::string FixedText(std::size_t lrecl, int records, std::uint32_t seed = 1) {
  Random random(seed);
  std::string file;
  for (int i = 0; i < records; ++i) {
    if (lrecl == 133) {
      file += i % 60 == 0 ? '1' : ' ';
      file += ReportLine(random, lrecl - 1, i);
    } else {
      file += ReportLine(random, lrecl, i);
    }
  }
  return file;
}

// The text in EBCDIC (IBM037): blank 0x40, letters and digits in their ranges, '.' 0x4B, any
// other character '?' (0x6F).
std::string ToEbcdic(const std::string& text) {
  std::string out;
  for (const char c : text) {
    unsigned byte = 0x6F;
    if (c == ' ') {
      byte = 0x40;
    } else if (c == '.') {
      byte = 0x4B;
    } else if (c >= '0' && c <= '9') {
      byte = 0xF0 + static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'I') {
      byte = 0xC1 + static_cast<unsigned>(c - 'A');
    } else if (c >= 'J' && c <= 'R') {
      byte = 0xD1 + static_cast<unsigned>(c - 'J');
    } else if (c >= 'S' && c <= 'Z') {
      byte = 0xE2 + static_cast<unsigned>(c - 'S');
    }
    out += static_cast<char>(byte);
  }
  return out;
}

// EBCDIC records of `lrecl` bytes: report text, the last 6 bytes a packed decimal amount.
std::string FixedEbcdic(std::size_t lrecl, int records) {
  Random random(7);
  std::string file;
  for (int i = 0; i < records; ++i) {
    file += ToEbcdic(ReportLine(random, lrecl - 6, i));
    for (int d = 0; d < 5; ++d) {
      file += static_cast<char>((random.Between(0, 9) << 4) | random.Between(0, 9));
    }
    file += static_cast<char>((random.Between(0, 9) << 4) | 0x0C);
  }
  return file;
}

std::string Word4(std::int64_t length, int code = 0) {
  return std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF),
                     static_cast<char>(code), '\0'};
}

std::string WithRdw(const std::string& data) {
  return Word4(static_cast<std::int64_t>(data.size()) + 4) + data;
}

// Text records of many lengths, trailing blanks dropped, as variable records hold them.
std::vector<std::string> VariableRecords(int count, std::uint32_t seed = 3) {
  Random random(seed);
  std::vector<std::string> records;
  for (int i = 0; i < count; ++i) {
    std::string line = ReportLine(random, static_cast<std::size_t>(random.Between(40, 120)), i);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    records.push_back(line);
  }
  return records;
}

std::string RdwFile(const std::vector<std::string>& records) {
  std::string file;
  for (const std::string& r : records) file += WithRdw(r);
  return file;
}

// Blocks of whole RDW-led records, each block at most `blksize` bytes, BDW included.
std::string BlockedFile(const std::vector<std::string>& records, std::size_t blksize) {
  std::string file;
  std::string block;
  for (const std::string& r : records) {
    const std::string record = WithRdw(r);
    if (!block.empty() && 4 + block.size() + record.size() > blksize) {
      file += Word4(static_cast<std::int64_t>(block.size()) + 4) + block;
      block.clear();
    }
    block += record;
  }
  if (!block.empty()) file += Word4(static_cast<std::int64_t>(block.size()) + 4) + block;
  return file;
}

// Records spanned over blocks of exactly `blksize` bytes where they do not fit (the last block
// shorter): segment codes 1, 3 and 2.
std::string SpannedFile(const std::vector<std::string>& records, std::size_t blksize) {
  std::string file;
  std::string block;
  auto flush = [&] {
    file += Word4(static_cast<std::int64_t>(block.size()) + 4) + block;
    block.clear();
  };
  for (const std::string& r : records) {
    std::size_t at = 0;
    bool first = true;
    while (true) {
      if (blksize - 4 - block.size() < 5) flush();
      const std::size_t room = blksize - 4 - block.size() - 4;
      const std::size_t take = std::min(room, r.size() - at);
      const bool last = at + take == r.size();
      const int code = first ? (last ? 0 : 1) : (last ? 2 : 3);
      block += Word4(static_cast<std::int64_t>(take) + 4, code) + r.substr(at, take);
      at += take;
      first = false;
      if (last) break;
    }
  }
  if (!block.empty()) flush();
  return file;
}

// One block of `count` records of 84 bytes behind an extended BDW: its length in the other 31
// bits of the four bytes.
std::string ExtendedBlock(int count) {
  std::string block;
  for (int i = 0; i < count; ++i)
    block += WithRdw("RECORD " + std::to_string(100000 + i) + std::string(67, '.'));
  const auto length = static_cast<std::uint32_t>(block.size() + 4);
  return std::string{static_cast<char>(0x80 | (length >> 24)), static_cast<char>(length >> 16),
                     static_cast<char>(length >> 8), static_cast<char>(length)} +
         block;
}

// The blocks of a blocked file behind extended BDWs instead of short ones: the high bit of the
// first byte set, the block's length in the other 31 bits.
std::string Extended(const std::string& blocked) {
  std::string file = blocked;
  for (std::size_t at = 0; at + 4 <= file.size();) {
    const std::size_t length = (static_cast<unsigned char>(file[at]) << 8) |
                               static_cast<unsigned char>(file[at + 1]);
    file[at] = '\x80';
    file[at + 1] = '\0';
    file[at + 2] = static_cast<char>(length >> 8);
    file[at + 3] = static_cast<char>(length & 0xFF);
    at += length;
  }
  return file;
}

// Two blocks of two segments each, three of them one spanned record, all records of 84 bytes:
// every block holds as many segments and every record is as long, as /VB's fixed offsets would
// have them, but the segments are no records.
std::string ThreeSegmentsInTwoBlocks() {
  const std::string spanned = "SPANNED RECORD " + std::string(65, 'S');
  const std::string first = Word4(84) + "WHOLE RECORD " + std::string(67, 'W') +
                            Word4(34, 1) + spanned.substr(0, 30);
  const std::string second =
      Word4(34, 3) + spanned.substr(30, 30) + Word4(24, 2) + spanned.substr(60);
  return Word4(static_cast<std::int64_t>(first.size()) + 4) + first +
         Word4(static_cast<std::int64_t>(second.size()) + 4) + second;
}

std::string RandomBytes(std::size_t size) {
  Random random(11);
  std::string file;
  for (std::size_t i = 0; i < size; ++i) file += static_cast<char>(random.Next() >> 24);
  return file;
}

ProbeResult ProbeOf(const std::string& file, std::int64_t hint = 0, std::size_t piece = 65536) {
  Probe probe(static_cast<std::int64_t>(file.size()), hint);
  for (std::size_t at = 0; at < file.size(); at += piece) {
    probe.Feed(std::string_view(file).substr(at, piece));
  }
  return probe.Finish();
}

// The report's lines from `first` on (the layout and character set lines are tested elsewhere).
std::vector<std::string> LinesFrom(const std::vector<std::string>& lines, const std::string& first) {
  const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(first, 0) == 0;
  });
  return std::vector<std::string>(at, lines.end());
}

// ---- Detection

struct LayoutCase {
  const char* name;
  std::string file;
  ProbeLayout layout;
  std::string words;  // the command's words after the file names
  std::int64_t records;
};

TEST(ProbeTest, FindsEachLayout) {
  const std::vector<std::string> variable = VariableRecords(400);
  std::vector<std::string> long_records = VariableRecords(60);
  for (std::string& r : long_records) r += std::string(900, 'X');
  std::vector<std::string> even(100, std::string(80, 'A'));
  for (std::size_t i = 0; i < even.size(); ++i) even[i].replace(0, 3, std::to_string(100 + i));
  std::string nested;
  for (const std::string& r : VariableRecords(10)) nested += WithRdw(WithRdw(r));
  nested += RdwFile(VariableRecords(50, 7));
  const std::vector<LayoutCase> cases = {
      {"FB 80", FixedText(80, 720), ProbeLayout::kFixed, "80", 720},
      {"FB 110", FixedText(110, 1260), ProbeLayout::kFixed, "110", 1260},
      {"FB 133", FixedText(133, 720), ProbeLayout::kFixed, "133", 720},
      {"FB 251", FixedText(251, 1260), ProbeLayout::kFixed, "251", 1260},
      {"FB EBCDIC 100", FixedEbcdic(100, 720), ProbeLayout::kFixed, "100 /CP=037", 720},
      {"RDW", RdwFile(variable), ProbeLayout::kRecords, "/RDW", 400},
      {"RDW blocked", BlockedFile(variable, 1000), ProbeLayout::kBlocks, "/RDW /VB", 400},
      {"RDW blocked, large blocks", BlockedFile(variable, 32000), ProbeLayout::kBlocks, "/RDW /VB",
       400},
      {"spanned", SpannedFile(long_records, 800), ProbeLayout::kSpanned, "/VBS", 60},
      {"VL: one length", RdwFile(even), ProbeLayout::kDescribedVl, "84 /VL", 100},
      {"VB: 10 records of one length a block", BlockedFile(even, 844), ProbeLayout::kDescribedVb,
       "84 844 /VB", 100},
      {"VB: the last block short", BlockedFile(std::vector<std::string>(95, even[0]), 844),
       ProbeLayout::kDescribedVb, "84 844 /VB", 95},
      // With one record a block /VB would keep the RDW in the line.
      {"one record a block", BlockedFile(even, 100), ProbeLayout::kBlocks, "/RDW /VB", 100},
      {"blocks of varying record counts", BlockedFile(even, 844) + BlockedFile(even, 600),
       ProbeLayout::kBlocks, "/RDW /VB", 200},
      // Records of one length, but blocks past what the fixed-offset reads take.
      {"extended BDWs", ExtendedBlock(500) + ExtendedBlock(500), ProbeLayout::kBlocks, "/RDW /VB",
       1000},
      // Read as records, every extended BDW is a bad RDW.
      {"small blocks behind extended BDWs", Extended(BlockedFile(variable, 1000)),
       ProbeLayout::kBlocks, "/RDW /VB", 400},
      {"records of one length behind extended BDWs", Extended(BlockedFile(even, 844)),
       ProbeLayout::kDescribedVb, "84 844 /VB", 100},
      // Spanned records are never cut at fixed offsets, whatever their lengths.
      {"three segments of a record in two blocks", ThreeSegmentsInTwoBlocks(),
       ProbeLayout::kSpanned, "/VBS", 2},
      {"spanned records of one length",
       SpannedFile(std::vector<std::string>(40, std::string(300, 'L')), 408),
       ProbeLayout::kSpanned, "/VBS", 40},
      // Read as blocks, the first ten records would be blocks of one record each, and the chain
      // would break at the first plain record; the records hold to the end.
      {"ten records that each hold one inner record, then plain ones", nested,
       ProbeLayout::kRecords, "/RDW", 60},
      {"two tiny records", WithRdw("AB") + WithRdw("CDE"), ProbeLayout::kRecords, "/RDW", 2},
      {"one record in a file of 40 bytes", WithRdw(std::string(36, 'Q')), ProbeLayout::kDescribedVl,
       "40 /VL", 1},
  };
  for (const LayoutCase& c : cases) {
    const ProbeResult result = ProbeOf(c.file);
    EXPECT_EQ(result.layout, c.layout) << c.name;
    EXPECT_EQ(CommandWords(result), c.words) << c.name;
    EXPECT_EQ(result.records, c.records) << c.name;
    EXPECT_FALSE(result.fault) << c.name;
    EXPECT_TRUE(Converts(result)) << c.name;
  }
}

TEST(ProbeTest, CountsTheDescriptorChain) {
  const std::vector<std::string> variable = VariableRecords(400);
  std::int64_t shortest = 1 << 30;
  std::int64_t longest = 0;
  for (const std::string& r : variable) {
    shortest = std::min<std::int64_t>(shortest, static_cast<std::int64_t>(r.size()) + 4);
    longest = std::max<std::int64_t>(longest, static_cast<std::int64_t>(r.size()) + 4);
  }
  const ProbeResult result = ProbeOf(BlockedFile(variable, 1000));
  EXPECT_EQ(result.shortestRecord, shortest);
  EXPECT_EQ(result.longestRecord, longest);
  EXPECT_EQ(result.lreclNeeded, longest);
  EXPECT_LE(result.largestBlock, 1000);
  EXPECT_GT(result.largestBlock, 1000 - longest);
  EXPECT_EQ(result.blksizeNeeded, result.largestBlock);
  EXPECT_EQ(result.characterSet, CharacterSet::kAscii);

  std::vector<std::string> long_records = VariableRecords(60);
  for (std::string& r : long_records) r += std::string(900, 'X');
  const ProbeResult spanned = ProbeOf(SpannedFile(long_records, 800));
  EXPECT_EQ(spanned.spannedRecords, 60);
  EXPECT_EQ(spanned.largestBlock, 800);
  EXPECT_GT(spanned.longestRecord, 900);

  const ProbeResult extended = ProbeOf(ExtendedBlock(500));
  EXPECT_EQ(extended.largestBlock, 42004);
  EXPECT_EQ(extended.blksizeNeeded, 42004);
  EXPECT_EQ(extended.blocks, 1);
}

TEST(ProbeTest, NothingConverts) {
  struct Case {
    const char* name;
    std::string file;
    ProbeReason reason;
  };
  const std::vector<Case> cases = {
      {"empty", "", ProbeReason::kEmpty},
      {"random bytes", RandomBytes(100800), ProbeReason::kNothingStands},
      {"eight zero-ish bytes: an empty record in a block", std::string("\0\x08\0\0\0\x04\0\0", 8),
       ProbeReason::kNothingStands},
      {"eight zero-ish bytes: a lone RDW", std::string("\0\x08\0\0\0\0\0\x01", 8),
       ProbeReason::kNothingStands},
      {"eight zero bytes", std::string(8, '\0'), ProbeReason::kNothingStands},
      {"a prime size", RandomBytes(100003), ProbeReason::kNoDivisor},
  };
  for (const Case& c : cases) {
    const ProbeResult result = ProbeOf(c.file);
    EXPECT_EQ(result.layout, ProbeLayout::kNothing) << c.name;
    EXPECT_EQ(result.reason, c.reason) << c.name;
    EXPECT_FALSE(Converts(result)) << c.name;
  }
}

// ---- The LRECL guess

// Short records of an account file: a number, then a branch code and a status that take turns in
// a fixed order, as sorted master files often hold them. Every eighth record is alike, so eight
// records line up better than one.
std::string CyclingRecords(std::size_t lrecl, int records) {
  static const char* const kBranches[] = {"NORTH", "EAST", "SOUTHWEST", "WEST",
                                          "CENTRAL", "HARBOUR", "OLD TOWN", "AIRPORT"};
  static const char* const kStatus[] = {"OPEN", "CLOSED", "HELD"};
  Random random(5);
  std::string file;
  for (int i = 0; i < records; ++i) {
    std::string record = std::to_string(10000000 + random.Between(0, 9999999)) + " ";
    record += kBranches[i % 8];
    record.resize(19, ' ');
    record += kStatus[i % 3];
    record.resize(lrecl, ' ');
    file += record;
  }
  return file;
}

TEST(ProbeTest, GuessesTheRecordLength) {
  struct Case {
    bool cycling;  // CyclingRecords, else FixedText
    std::size_t lrecl;
    int records;
    std::int64_t hint;
    std::int64_t likeliest;
    HintCheck check;
  };
  const std::vector<Case> cases = {
      {false, 80, 720, 0, 80, HintCheck::kNone},
      {false, 80, 1260, 0, 80, HintCheck::kNone},
      {false, 110, 720, 0, 110, HintCheck::kNone},
      {false, 110, 1260, 0, 110, HintCheck::kNone},
      {false, 133, 720, 0, 133, HintCheck::kNone},
      {false, 133, 1260, 0, 133, HintCheck::kNone},
      {false, 251, 720, 0, 251, HintCheck::kNone},
      {false, 251, 1260, 0, 251, HintCheck::kNone},
      {false, 80, 5040, 0, 80, HintCheck::kNone},  // 403,200 bytes: the middle sample too
      {false, 80, 720, 80, 80, HintCheck::kFits},
      {false, 80, 720, 160, 160, HintCheck::kFits},      // a multiple lines up as well
      {false, 80, 720, 40, 80, HintCheck::kNotLinedUp},  // a divisor does not
      {false, 80, 720, 81, 80, HintCheck::kNotDivisor},
      // Contents that cycle do not make a multiple the guess.
      {true, 24, 1000, 0, 24, HintCheck::kNone},
      {true, 30, 1000, 0, 30, HintCheck::kNone},
      {true, 40, 1000, 0, 40, HintCheck::kNone},
      {true, 30, 1000, 30, 30, HintCheck::kFits},
      {true, 30, 1000, 240, 240, HintCheck::kFits},     // a multiple lines up as well
      {true, 30, 1000, 15, 30, HintCheck::kNotLinedUp},  // a divisor does not
  };
  for (const Case& c : cases) {
    const std::string file =
        c.cycling ? CyclingRecords(c.lrecl, c.records) : FixedText(c.lrecl, c.records);
    SCOPED_TRACE(std::to_string(c.lrecl) + " x " + std::to_string(c.records) + " hint " +
                 std::to_string(c.hint) + (c.cycling ? " cycling" : ""));
    const ProbeResult result = ProbeOf(file, c.hint);
    EXPECT_EQ(result.layout, ProbeLayout::kFixed);
    EXPECT_EQ(result.likeliestLrecl, c.likeliest);
    EXPECT_EQ(result.lrecl, c.likeliest);
    EXPECT_EQ(result.hint, c.check);
    EXPECT_EQ(result.characterSet, CharacterSet::kAscii);
    if (c.cycling) {
      // The best is a multiple of the record length, not the length itself.
      EXPECT_EQ(result.bestLrecl % static_cast<std::int64_t>(c.lrecl), 0);
      EXPECT_GT(result.bestLrecl, static_cast<std::int64_t>(c.lrecl));
    }
  }
}

TEST(ProbeTest, ListsTheDivisorsThrough500) {
  const ProbeResult result = ProbeOf(FixedText(80, 720));  // 57,600 bytes
  const std::vector<std::int64_t> expected = {
      1,   2,   3,   4,   5,   6,   8,   9,   10,  12,  15,  16,  18,  20,  24,  25,  30,
      32,  36,  40,  45,  48,  50,  60,  64,  72,  75,  80,  90,  96,  100, 120, 128, 144,
      150, 160, 180, 192, 200, 225, 240, 256, 288, 300, 320, 360, 384, 400, 450, 480};
  EXPECT_EQ(result.divisors, expected);
}

// Text alone is not said to hold packed or binary bytes; a file with them says how many.
TEST(ProbeTest, PureTextHoldsNoPackedBytes) {
  const struct {
    const char* name;
    std::string file;
    const char* line;
  } cases[] = {
      {"EBCDIC text", ToEbcdic(FixedText(80, 720)),
       "Character set:         EBCDIC text, no packed or binary bytes"},
      {"EBCDIC with packed amounts", FixedEbcdic(100, 720),
       "Character set:         EBCDIC, 2.5% packed or binary"},
      {"ASCII text", FixedText(80, 720), "Character set:         ASCII-like text"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = ProbeReport(ProbeOf(c.file), "IN.DAT", "");
    EXPECT_EQ(LinesFrom(lines, "Character set:").front(), c.line) << c.name;
  }
}

// Records with packed or binary fields are no text: the report says so before the command,
// points to a copybook and marks the text command unfit for those columns; a stray control
// character in text, or bytes past a chain's break, do not count.
TEST(ProbeTest, PackedOrBinaryFieldsAreSaidFirst) {
  std::string halfwords = FixedText(80, 720);
  for (std::size_t at = 70; at < halfwords.size(); at += 80) {
    halfwords[at] = '\0';
    halfwords[at + 1] = static_cast<char>(at / 80 % 256);
  }
  std::string strayNul = FixedText(80, 720);
  strayNul[4000] = '\0';
  std::string strayEbcdic = ToEbcdic(FixedText(80, 720));
  strayEbcdic[4000] = '\0';
  std::vector<std::string> broken = VariableRecords(200);
  std::string brokenFile = RdwFile(broken);
  brokenFile.replace(RdwFile(std::vector<std::string>(broken.begin(), broken.begin() + 100)).size(),
                     4, "\x12\x34\x56\x78");
  const struct {
    const char* name;
    std::string file;
    bool fields;  // the records hold packed or binary fields
  } cases[] = {
      {"EBCDIC with packed amounts", FixedEbcdic(100, 720), true},
      {"ASCII with binary halfwords", halfwords, true},
      {"EBCDIC text", ToEbcdic(FixedText(80, 720)), false},
      {"ASCII text", FixedText(80, 720), false},
      {"ASCII text with one NUL", strayNul, false},
      {"EBCDIC text with one NUL", strayEbcdic, false},
      {"RDW records whose chain breaks and holds again", brokenFile, false},
  };
  const std::vector<std::string> notice = {
      "Packed or binary:      fields in the records; their copybook decodes them",
      "  Check a copybook:    debloker IN.DAT OUT.TXT /INFO /COPYBOOK=FILE.CPY",
      "Command (as text: unfit for the packed or binary columns):"};
  for (const auto& c : cases) {
    const ProbeResult result = ProbeOf(c.file);
    const std::vector<std::string> lines = ProbeReport(result, "IN.DAT", "OUT.TXT");
    ASSERT_GE(lines.size(), 4u) << c.name;
    const std::vector<std::string> last(lines.end() - 4, lines.end() - 1);
    if (c.fields) {
      EXPECT_EQ(last, notice) << c.name;
    } else {
      EXPECT_EQ(lines[lines.size() - 2], "Command:") << c.name;
      EXPECT_TRUE(LinesFrom(lines, "Packed or binary:").empty()) << c.name;
    }
    EXPECT_EQ(lines.back().rfind("debloker IN.DAT OUT.TXT ", 0), 0u) << c.name;
    // A command that decodes the fields by a copybook needs neither.
    const std::vector<std::string> decoded =
        ProbeReport(result, "IN.DAT", "OUT.TXT", " /COPYBOOK=IN.CPY", true);
    EXPECT_EQ(decoded[decoded.size() - 2], "Command:") << c.name;
    EXPECT_TRUE(LinesFrom(decoded, "Packed or binary:").empty()) << c.name;
  }
}

TEST(ProbeTest, JudgesTheCharacterSet) {
  const ProbeResult ebcdic = ProbeOf(FixedEbcdic(100, 720));
  EXPECT_EQ(ebcdic.characterSet, CharacterSet::kEbcdic);
  EXPECT_EQ(ebcdic.likeliestLrecl, 100);
  EXPECT_GT(ebcdic.notTextPerMille, 10);
  EXPECT_LT(ebcdic.notTextPerMille, 60);
  EXPECT_EQ(ProbeOf(RandomBytes(100800)).characterSet, CharacterSet::kUnknown);
  EXPECT_EQ(ProbeOf(FixedText(80, 720)).characterSet, CharacterSet::kAscii);
}

// ---- A chain that breaks

TEST(ProbeTest, ReportsTheBreakOfAChain) {
  const std::vector<std::string> variable = VariableRecords(400);
  std::string file = RdwFile(std::vector<std::string>(variable.begin(), variable.begin() + 200));
  const auto breakAt = static_cast<std::int64_t>(file.size());
  file += "\x12\x34\x56\x78" +
          RdwFile(std::vector<std::string>(variable.begin() + 200, variable.end()));
  const ProbeResult result = ProbeOf(file);
  EXPECT_EQ(result.layout, ProbeLayout::kRecords);
  ASSERT_TRUE(result.fault);
  EXPECT_EQ(result.fault->offset, breakAt);
  EXPECT_EQ(result.records, 200);
  EXPECT_TRUE(Converts(result));
  // The records after the bad RDW hold again: /SKIP goes on past it.
  EXPECT_TRUE(result.holdsAgain);
  EXPECT_EQ(CommandWords(result), "/RDW /SKIP");

  // A blocked file with a block whose second RDW is bad: its blocks still read as records,
  // each block one, but the blocks and their break are the truth.
  std::string blocked =
      BlockedFile(std::vector<std::string>(variable.begin(), variable.begin() + 200), 1000);
  const auto badAt = static_cast<std::int64_t>(blocked.size()) + 4 + 20;
  blocked += Word4(4 + 20 + 12) + WithRdw("GOOD RECORD DATA") + std::string("\x00\x0C\x41\x41", 4) +
             "BAD DATA";
  blocked += BlockedFile(std::vector<std::string>(variable.begin() + 200, variable.end()), 1000);
  const ProbeResult inBlock = ProbeOf(blocked);
  EXPECT_EQ(inBlock.layout, ProbeLayout::kBlocks);
  ASSERT_TRUE(inBlock.fault);
  EXPECT_EQ(inBlock.fault->offset, badAt);
  EXPECT_EQ(inBlock.records, 201);
  EXPECT_EQ(CommandWords(inBlock), "/RDW /VB /SKIP");

  // Nothing readable after the break: the data up to it converts, and no /SKIP is suggested.
  std::string ends = RdwFile(std::vector<std::string>(variable.begin(), variable.begin() + 200));
  ends += "\x12\x34\x56\x78 and nothing that reads as records after it";
  const ProbeResult broken = ProbeOf(ends);
  ASSERT_TRUE(broken.fault);
  EXPECT_FALSE(broken.holdsAgain);
  EXPECT_EQ(CommandWords(broken), "/RDW");
}

// A chain that breaks counts from 8 records before its break on, fewer may be chance; fewer
// count as well when the chain holds again after the break.
TEST(ProbeTest, ABreakCountsAfterEightRecords) {
  const std::vector<std::string> variable = VariableRecords(400);
  const struct {
    int before;
    bool holdsAgain;  // records follow the bad RDW, else bytes of no chain
    ProbeLayout layout;
    const char* words;
  } cases[] = {
      {3, true, ProbeLayout::kRecords, "/RDW /SKIP"},
      {7, true, ProbeLayout::kRecords, "/RDW /SKIP"},
      {8, true, ProbeLayout::kRecords, "/RDW /SKIP"},
      {3, false, ProbeLayout::kNothing, ""},
      {7, false, ProbeLayout::kNothing, ""},
      {8, false, ProbeLayout::kRecords, "/RDW"},
  };
  for (const auto& c : cases) {
    std::string file =
        RdwFile(std::vector<std::string>(variable.begin(), variable.begin() + c.before));
    const auto breakAt = static_cast<std::int64_t>(file.size());
    file += "\x12\x34\x56\x78";
    file += c.holdsAgain ? RdwFile(variable) : std::string(5000, '\xFF');
    const ProbeResult result = ProbeOf(file);
    SCOPED_TRACE(std::to_string(c.before) + (c.holdsAgain ? " holds again" : " no chain after"));
    EXPECT_EQ(result.layout, c.layout);
    EXPECT_EQ(CommandWords(result), c.words);
    EXPECT_EQ(result.fault.has_value(), c.layout != ProbeLayout::kNothing);
    if (result.fault) {
      EXPECT_EQ(result.fault->offset, breakAt);
    }
  }
}

// ---- Record word forms

// The word of the form before a record of `data` bytes.
std::string FormWord(RecordWord word, std::size_t data) {
  const auto b = [](std::size_t value, int shift) { return static_cast<char>(value >> shift); };
  switch (word) {
    case RecordWord::kRdw:
      return Word4(static_cast<std::int64_t>(data) + 4);
    case RecordWord::kRdwLittleEndian:
      return {b(data + 4, 0), b(data + 4, 8), '\0', '\0'};
    case RecordWord::kDataLength:
      return {b(data, 8), b(data, 0), '\0', '\0'};
    case RecordWord::kBigEndian4:
      return {b(data, 24), b(data, 16), b(data, 8), b(data, 0)};
    case RecordWord::kLittleEndian4:
      return {b(data, 0), b(data, 8), b(data, 16), b(data, 24)};
    case RecordWord::kBigEndian2:
      return {b(data, 8), b(data, 0)};
    case RecordWord::kDataLittleEndian:
      return {'\0', '\0', b(data, 0), b(data, 8)};
  }
  return {};
}

std::string FormFile(RecordWord word, const std::vector<std::string>& records) {
  std::string file;
  for (const std::string& r : records) file += FormWord(word, r.size()) + r;
  return file;
}

TEST(ProbeTest, FindsEachRecordWordForm) {
  const std::vector<std::string> variable = VariableRecords(400);
  std::vector<std::string> ebcdic;
  for (const std::string& r : VariableRecords(200)) ebcdic.push_back(ToEbcdic(r));
  // Records of 257 and 514 bytes: their RDWs (01 01 00 00, 02 02 00 00) read the same in either
  // byte order.
  std::vector<std::string> symmetric;
  for (int i = 0; i < 40; ++i) symmetric.push_back(std::string(i % 2 == 0 ? 253 : 510, 'S'));
  const struct {
    const char* name;
    std::string file;
    const char* layout;  // the report's first line
    const char* words;
    std::int64_t records;
  } cases[] = {
      {"DATA", FormFile(RecordWord::kDataLength, variable),
       "Layout found:          /RDW=DATA, records led by data length, BE, 2 zero bytes",
       "/RDW=DATA", 400},
      {"LE", FormFile(RecordWord::kRdwLittleEndian, variable),
       "Layout found:          /RDW=LE, records led by RDWs, little-endian", "/RDW=LE", 400},
      {"BE4", FormFile(RecordWord::kBigEndian4, variable),
       "Layout found:          /RDW=BE4, records led by data length, 4 bytes BE", "/RDW=BE4", 400},
      {"LE4", FormFile(RecordWord::kLittleEndian4, variable),
       "Layout found:          /RDW=LE4, records led by data length, 4 bytes LE", "/RDW=LE4", 400},
      {"BE2", FormFile(RecordWord::kBigEndian2, variable),
       "Layout found:          /RDW=BE2, records led by data length, 2 bytes BE", "/RDW=BE2", 400},
      {"DATALE", FormFile(RecordWord::kDataLittleEndian, variable),
       "Layout found:          /RDW=DATALE, records led by 2 zero bytes, data length LE",
       "/RDW=DATALE", 400},
      {"DATALE, EBCDIC", FormFile(RecordWord::kDataLittleEndian, ebcdic),
       "Layout found:          /RDW=DATALE, records led by 2 zero bytes, data length LE",
       "/RDW=DATALE /CP=037", 200},
      {"BE4, EBCDIC", FormFile(RecordWord::kBigEndian4, ebcdic),
       "Layout found:          /RDW=BE4, records led by data length, 4 bytes BE",
       "/RDW=BE4 /CP=037", 200},
      {"BE2, 8 records", FormFile(RecordWord::kBigEndian2, {variable.begin(), variable.begin() + 8}),
       "Layout found:          /RDW=BE2, records led by data length, 2 bytes BE", "/RDW=BE2", 8},
      // Plain /RDW keeps its files, also where another form reads them as well.
      {"RDW", FormFile(RecordWord::kRdw, variable), "Layout found:          /RDW, records led by RDWs",
       "/RDW", 400},
      {"RDW, read the same little-endian", FormFile(RecordWord::kRdw, symmetric),
       "Layout found:          /RDW, records led by RDWs", "/RDW", 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeResult result = ProbeOf(c.file);
    EXPECT_EQ(result.layout, ProbeLayout::kRecords);
    EXPECT_EQ(ProbeReport(result, "IN.DAT", "").front(), c.layout);
    EXPECT_EQ(CommandWords(result), c.words);
    EXPECT_EQ(result.records, c.records);
    EXPECT_FALSE(result.fault);
  }
}

// The forms whose words have no zero bytes count only when they hold to the end over 8 records
// or more; DATA, DATALE and LE break after 8 records as RDWs do.
TEST(ProbeTest, WhenARecordWordFormCounts) {
  const std::vector<std::string> variable = VariableRecords(400);
  const std::vector<std::string> first200(variable.begin(), variable.begin() + 200);
  const std::vector<std::string> last200(variable.begin() + 200, variable.end());
  const std::string bad = "\x12\x34\x56\x78";
  const struct {
    const char* name;
    std::string file;
    const char* words;  // empty: no chain, the fixed-length reading's
    bool fault;
  } cases[] = {
      {"BE2, 7 records", FormFile(RecordWord::kBigEndian2, {variable.begin(), variable.begin() + 7}),
       "", false},
      {"BE4, 7 records", FormFile(RecordWord::kBigEndian4, {variable.begin(), variable.begin() + 7}),
       "", false},
      {"BE2, broken", FormFile(RecordWord::kBigEndian2, first200) + bad, "", false},
      {"LE4, broken and holding again",
       FormFile(RecordWord::kLittleEndian4, first200) + bad +
           FormFile(RecordWord::kLittleEndian4, last200),
       "", false},
      {"BE2, mostly empty records", FormFile(RecordWord::kBigEndian2, std::vector<std::string>(
                                                                         300, std::string())) +
                                        FormFile(RecordWord::kBigEndian2, first200),
       "", false},
      {"DATA, broken and holding again",
       FormFile(RecordWord::kDataLength, first200) + bad + FormFile(RecordWord::kDataLength, last200),
       "/RDW=DATA /SKIP", true},
      {"DATALE, broken and holding again",
       FormFile(RecordWord::kDataLittleEndian, first200) + bad +
           FormFile(RecordWord::kDataLittleEndian, last200),
       "/RDW=DATALE /SKIP", true},
      {"LE, broken", FormFile(RecordWord::kRdwLittleEndian, first200) + bad +
                         std::string(5000, '\xFF'),
       "/RDW=LE", true},
      // The search for where a chain holds again starts at its break, far into the file, not at
      // the start of the bytes the chain was given.
      {"RDW, broken", FormFile(RecordWord::kRdw, first200) + bad + std::string(5000, '\xFF'),
       "/RDW", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeResult result = ProbeOf(c.file);
    if (c.words[0] == '\0') {
      EXPECT_NE(result.layout, ProbeLayout::kRecords);
    } else {
      EXPECT_EQ(result.layout, ProbeLayout::kRecords);
      EXPECT_EQ(CommandWords(result), c.words);
      EXPECT_EQ(result.records, 200);
    }
    EXPECT_EQ(result.fault.has_value(), c.fault);
  }
}

TEST(ProbeTest, ReportOfARecordWordForm) {
  std::vector<std::string> records;
  for (int i = 0; i < 30; ++i) {
    records.push_back("ITEM " + std::to_string(1000 + i) + std::string(static_cast<std::size_t>(i), '.'));
  }
  EXPECT_EQ(ProbeReport(ProbeOf(FormFile(RecordWord::kBigEndian2, records)), "GNUVAR.DAT", ""),
            (std::vector<std::string>{
                "Layout found:          /RDW=BE2, records led by data length, 2 bytes BE",
                "  Records:                      30",
                "  Shortest record:              11 (header included)",
                "  Longest record:               40",
                "  LRECL needed:                 40",
                "Character set:         ASCII-like text",
                "Command:",
                "debloker GNUVAR.DAT GNUVAR.DAT.txt /RDW=BE2",
            }));
}

// ---- Pieces of any size

TEST(ProbeTest, PieceSizesDoNotMatter) {
  const std::vector<std::string> variable = VariableRecords(400);
  std::vector<std::string> long_records = VariableRecords(60);
  for (std::string& r : long_records) r += std::string(40000, 'X');
  std::string broken = RdwFile(std::vector<std::string>(variable.begin(), variable.begin() + 200));
  broken += std::string(4, '\0') + RdwFile(variable);
  const std::vector<std::string> files = {FixedText(80, 5040),
                                          FixedEbcdic(100, 720),
                                          RdwFile(variable),
                                          BlockedFile(variable, 1000),
                                          SpannedFile(long_records, 27998),
                                          broken};
  for (const std::string& file : files) {
    const ProbeResult whole = ProbeOf(file, 0, file.size());
    EXPECT_TRUE(Converts(whole));
    for (const std::size_t piece : {1u, 3u, 4096u, 32768u, 100000u}) {
      const ProbeResult cut = ProbeOf(file, 0, piece);
      EXPECT_EQ(cut.layout, whole.layout) << piece;
      EXPECT_EQ(cut.records, whole.records) << piece;
      EXPECT_EQ(cut.blocks, whole.blocks) << piece;
      EXPECT_EQ(cut.largestBlock, whole.largestBlock) << piece;
      EXPECT_EQ(cut.longestRecord, whole.longestRecord) << piece;
      EXPECT_EQ(cut.likeliestLrecl, whole.likeliestLrecl) << piece;
      EXPECT_EQ(cut.likeliestScore, whole.likeliestScore) << piece;
      EXPECT_EQ(cut.characterSet, whole.characterSet) << piece;
      EXPECT_EQ(CommandWords(cut), CommandWords(whole)) << piece;
      EXPECT_EQ(cut.fault, whole.fault) << piece;
      EXPECT_EQ(cut.notTextPerMille, whole.notTextPerMille) << piece;
    }
  }
}

// ---- The report lines

// 120 EBCDIC records of 24 to 84 bytes (RDW included), ten a block; each ends in a packed
// number whose first three bytes are no text.
std::string EbcdicBlocks() {
  std::vector<std::string> records;
  for (int i = 0; i < 120; ++i) {
    std::string text = "RECORD " + std::to_string(1000 + i) + " ";
    while (text.size() < static_cast<std::size_t>(16 + 6 * (i % 11))) text += "DATA ";
    text.resize(static_cast<std::size_t>(16 + 6 * (i % 11)));
    records.push_back(ToEbcdic(text) + std::string("\x00\x12\x34\x5C", 4));
  }
  std::string file;
  for (std::size_t b = 0; b < records.size(); b += 10) {
    std::string block;
    for (std::size_t i = b; i < b + 10; ++i) block += WithRdw(records[i]);
    file += Word4(static_cast<std::int64_t>(block.size()) + 4) + block;
  }
  return file;
}

TEST(ProbeTest, ReportOfBlocks) {
  const std::vector<std::string> expected = {
      "Layout found:          /RDW /VB, blocks led by BDWs, records by RDWs",
      "  Blocks:                       12",
      "  Records:                     120",
      "  Shortest record:              24 (RDW included)",
      "  Longest record:               84",
      "  Largest block:               574",
      "  LRECL needed:                 84   BLKSIZE needed:    574",
      "Character set:         EBCDIC, 6.0% packed or binary",
      "Code page:             037: no byte of the text tells the EBCDIC pages apart",
      "Packed or binary:      fields in the records; their copybook decodes them",
      "  Check a copybook:    debloker IN.DAT /INFO /COPYBOOK=FILE.CPY",
      "Command (as text: unfit for the packed or binary columns):",
      "debloker IN.DAT IN.DAT.txt /RDW /VB /CP=037",
  };
  EXPECT_EQ(ProbeReport(ProbeOf(EbcdicBlocks()), "IN.DAT", ""), expected);
}

TEST(ProbeTest, ReportOfFixedLengthRecords) {
  const std::vector<std::string> expected = {
      "Layout found:          FB, fixed-length records back to back",
      "Possible LRECL's (through 500):",
      " 1  2  3  4  5  6  8  9  10  12  15  16  18  20  24  25  30  32  36  40  45  48",
      " 50  60  64  72  75  80  90  96  100  120  128  144  150  160  180  192  200",
      " 225  240  256  288  300  320  360  384  400  450  480",
      "Likeliest LRECL:                80 (columns line up 54.7%)",
      "  Records:                     720",
      "LRECL given:                    81: it does not divide the file size",
      "Character set:         ASCII-like text",
      "Command:",
      "debloker in.dat out.txt 80",
  };
  EXPECT_EQ(ProbeReport(ProbeOf(FixedText(80, 720), 81), "in.dat", "out.txt"), expected);
}

TEST(ProbeTest, ReportOfABrokenChain) {
  const std::vector<std::string> variable = VariableRecords(400);
  std::string file = RdwFile(std::vector<std::string>(variable.begin(), variable.begin() + 200));
  file += "\x12\x34\x56\x78" +
          RdwFile(std::vector<std::string>(variable.begin() + 200, variable.end()));
  const std::vector<std::string> expected = {
      "Layout found:          /RDW, records led by RDWs",
      "  Records:                     200 (up to the break)",
      "  Shortest record:              38 (RDW included)",
      "  Longest record:              119",
      "  LRECL needed:                119",
      "Chain breaks:          at byte 10,473; the data up to there is convertible",
      "  Bad RDW at byte 10,473 (12 34 56 78): bytes 2 and 3 must be zero",
      "After the break:       the chain holds again; /SKIP goes on there",
      "Character set:         ASCII-like text",
      "Command:",
      "debloker IN.DAT IN.DAT.txt /RDW /SKIP",
  };
  EXPECT_EQ(ProbeReport(ProbeOf(file), "IN.DAT", ""), expected);
}

// A last record that the end of the file cut is no record: the longest stays that of the whole
// records, however long its RDW claims it to be, and only the bytes its word has are shown.
TEST(ProbeTest, ACutLastRecordIsNotTheLongest) {
  const std::string whole = RdwFile(VariableRecords(40));
  const struct {
    const char* name;
    std::string end;
    std::vector<std::string> lines;  // from "  Longest record:" on
  } cases[] = {
      {"an RDW of 32,760 and a few bytes", Word4(32760) + "SOME DATA",
       {"  Longest record:              119", "  LRECL needed:                119",
        "Chain breaks:          at byte 2,146; the data up to there is convertible",
        "  Bad RDW at byte 2,146 (7F F8 00 00): record runs past end of file"}},
      {"an RDW above 32,760 cut after 2 bytes", "\x7F\xFF",
       {"  Longest record:              119", "  LRECL needed:                119",
        "Chain breaks:          at byte 2,146; the data up to there is convertible",
        "  Bad RDW at byte 2,146 (7F FF): length 32,767 is above 32,760"}},
      {"an RDW cut after 3 bytes", std::string("\x7F\xF0\0", 3),
       {"  Longest record:              119", "  LRECL needed:                119",
        "Chain breaks:          at byte 2,146; the data up to there is convertible",
        "  Bad RDW at byte 2,146 (7F F0 00): record runs past end of file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeResult result = ProbeOf(whole + c.end);
    EXPECT_LE(result.longestRecord, 32760);
    std::vector<std::string> lines = LinesFrom(ProbeReport(result, "IN.DAT", ""), "  Longest");
    lines.resize(std::min(lines.size(), c.lines.size()));
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(ProbeTest, ReportWhenNothingConverts) {
  const std::vector<std::string> expected = {
      "Layout found:          none",
      "Possible LRECL's (through 500):",
      " 1  2  3  4  5  6  7  8  9  10  12  14  15  16  18  20  21  24  25  28  30  32",
      " 35  36  40  42  45  48  50  56  60  63  64  70  72  75  80  84  90  96  100",
      " 105  112  120  126  140  144  150  160  168  175  180  192  200  210  224  225",
      " 240  252  280  288  300  315  320  336  350  360  400  420  448  450  480",
      "Likeliest LRECL:       none stands out",
      "LRECL given:                    80: it divides the size, the data show no length",
      "Character set:         no text stands out (binary data)",
      "Packed or binary:      fields in the records; their copybook decodes them",
      "  Check a copybook:    debloker IN.DAT /INFO /COPYBOOK=FILE.CPY",
      "Nothing converts:      no descriptor chain holds, no record length stands out",
  };
  const ProbeResult result = ProbeOf(RandomBytes(100800), 80);
  EXPECT_EQ(ProbeReport(result, "IN.DAT", ""), expected);
  EXPECT_FALSE(Converts(result));
  EXPECT_EQ(ProbeReport(ProbeOf(""), "IN.DAT", ""),
            (std::vector<std::string>{"Layout found:          none",
                                      "Nothing converts:      the file is empty"}));
}

TEST(ProbeTest, ReportLinesOfTheDescribedForms) {
  std::vector<std::string> even(100, std::string(80, 'A'));
  for (std::size_t i = 0; i < even.size(); ++i) even[i].replace(0, 3, std::to_string(100 + i));
  EXPECT_EQ(ProbeReport(ProbeOf(BlockedFile(even, 844)), "IN.DAT", ""),
            (std::vector<std::string>{
                "Layout found:          /VB, BDW-led blocks of 10 RDW-led records of one length",
                "  Blocks:                       10",
                "  Records:                     100",
                "  Record length:                84 (RDW included)",
                "  Records per block:            10",
                "  LRECL needed:                 84   BLKSIZE needed:    844",
                "Character set:         ASCII-like text",
                "Command:",
                "debloker IN.DAT IN.DAT.txt 84 844 /VB",
            }));
  EXPECT_EQ(ProbeReport(ProbeOf(RdwFile(even), 80), "IN.DAT", ""),
            (std::vector<std::string>{
                "Layout found:          /VL, RDW-led records all of one length",
                "  Records:                     100",
                "  Record length:                84 (RDW included)",
                "  LRECL needed:                 84",
                "LRECL given:                    80: the records are 84 bytes",
                "Character set:         ASCII-like text",
                "Command:",
                "debloker IN.DAT IN.DAT.txt 84 /VL",
            }));
}

TEST(ProbeTest, ALongCommandStandsAlone) {
  const std::string name(60, 'N');
  const std::vector<std::string> lines = ProbeReport(ProbeOf(FixedText(80, 720)), name, "");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Command:");
  EXPECT_EQ(lines.back(), "debloker " + name + " " + name + ".txt 80");
}

TEST(ProbeTest, EveryLineFitsTheScreen) {
  std::vector<std::string> long_records = VariableRecords(60);
  for (std::string& r : long_records) r += std::string(900, 'X');
  const std::vector<std::string> files = {FixedText(133, 1260), EbcdicBlocks(),
                                          SpannedFile(long_records, 800), RandomBytes(100800)};
  for (const std::string& file : files) {
    for (const std::string& line : ProbeReport(ProbeOf(file, 77), "IN.DAT", "OUT.TXT")) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
}

// ---- The LRECL given, and bytes 0x1A

TEST(ProbeTest, ChecksTheLreclGiven) {
  std::vector<std::string> even(100, std::string(80, 'A'));
  const std::vector<std::string> variable = VariableRecords(400);
  struct Case {
    const char* name;
    std::string file;
    std::int64_t hint;
    HintCheck check;
  };
  const std::vector<Case> cases = {
      {"VL of its length", RdwFile(even), 84, HintCheck::kFits},
      {"VL of another", RdwFile(even), 80, HintCheck::kDiffers},
      {"VB of another", BlockedFile(even, 844), 88, HintCheck::kDiffers},
      {"RDW, the longest", RdwFile(variable), 124, HintCheck::kFits},
      {"RDW, shorter than the longest", RdwFile(variable), 100, HintCheck::kBelowLongest},
      {"no LRECL given", RdwFile(variable), 0, HintCheck::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(ProbeOf(c.file, c.hint).hint, c.check) << c.name;
}

// A 0x1A in the data of records at fixed offsets would end text input there: the suggestion
// makes it data (/BINARY, or the code page of EBCDIC), so it never stops early.
TEST(ProbeTest, AByte0x1AInTheData) {
  std::vector<std::string> even(100, std::string(80, 'A'));
  even[50][10] = '\x1A';
  std::vector<std::string> ebcdic(100, ToEbcdic(std::string(80, 'E')));
  ebcdic[50][10] = '\x1A';
  std::string fixed = FixedText(80, 720);
  fixed[8000] = '\x1A';
  const struct {
    const char* name;
    std::string file;
    ProbeLayout layout;
    std::vector<std::string> lines;  // from the 0x1A line on
  } cases[] = {
      {"VL", RdwFile(even), ProbeLayout::kDescribedVl,
       {"0x1A in the data:                1: data with /BINARY",
        "Character set:         ASCII-like text", "Command:",
        "debloker IN.DAT IN.DAT.txt 84 /VL /BINARY"}},
      {"VB", BlockedFile(even, 844), ProbeLayout::kDescribedVb,
       {"0x1A in the data:                1: data with /BINARY",
        "Character set:         ASCII-like text", "Command:",
        "debloker IN.DAT IN.DAT.txt 84 844 /VB /BINARY"}},
      {"VL in EBCDIC", RdwFile(ebcdic), ProbeLayout::kDescribedVl,
       {"0x1A in the data:                1: data under the code page",
        "Character set:         EBCDIC, 0.0% packed or binary",
        "Code page:             037: no byte of the text tells the EBCDIC pages apart", "Command:",
        "debloker IN.DAT IN.DAT.txt 84 /VL /CP=037"}},
      {"FB", fixed, ProbeLayout::kFixed,
       {"0x1A in the data:                1, the first at byte 8,000: data with /BINARY",
        "Character set:         ASCII-like text", "Command:",
        "debloker IN.DAT IN.DAT.txt 80 /BINARY"}},
      // A record length of 26 puts 0x1A into RDWs only: /VL reads them as lengths.
      {"in the RDWs alone", RdwFile(std::vector<std::string>(50, std::string(22, 'B'))),
       ProbeLayout::kDescribedVl,
       {"Character set:         ASCII-like text", "Command:",
        "debloker IN.DAT IN.DAT.txt 26 /VL"}},
  };
  for (const auto& c : cases) {
    const ProbeResult result = ProbeOf(c.file);
    EXPECT_EQ(result.layout, c.layout) << c.name;
    const std::vector<std::string> lines = ProbeReport(result, "IN.DAT", "");
    EXPECT_EQ(LinesFrom(lines, c.lines.front().substr(0, 10)), c.lines) << c.name;
  }
}

// Whole records plus a short rest, or plus a DOS end-of-file mark, or a last block cut by the
// end of the file: /PARTIAL converts every whole record and the short one, and drops the mark.
TEST(ProbeTest, FilesThatAreAlmostRight) {
  const std::string fixed = FixedText(80, 720);
  std::vector<std::string> even(100, std::string(80, 'A'));
  for (std::size_t i = 0; i < even.size(); ++i) even[i].replace(0, 3, std::to_string(100 + i));
  const std::string blocked = BlockedFile(even, 844);
  const std::string records = RdwFile(even);
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> lines;  // from the first line that starts as the first of these
  } cases[] = {
      {"FB and a short rest", fixed.substr(0, fixed.size() - 30),
       {"Likeliest LRECL:                80 (columns line up 54.7%)",
        "  Records:                     719 whole, and a short one",
        "  Short last record:            50 bytes of data, a line with /PARTIAL",
        "Character set:         ASCII-like text", "Command:",
        "debloker IN.DAT IN.DAT.txt 80 /PARTIAL"}},
      {"FB and a DOS end-of-file mark", fixed + "\x1A",
       {"Likeliest LRECL:                80 (columns line up 54.7%)",
        "  Records:                     720",
        "Final 0x1A:            a DOS end-of-file mark, dropped by /PARTIAL",
        "Character set:         ASCII-like text", "Command:",
        "debloker IN.DAT IN.DAT.txt 80 /PARTIAL"}},
      {"FB, a short rest and a mark", fixed.substr(0, fixed.size() - 30) + "\x1A",
       {"Likeliest LRECL:                80 (columns line up 54.7%)",
        "  Records:                     719 whole, and a short one",
        "  Short last record:            50 bytes of data, a line with /PARTIAL",
        "Final 0x1A:            a DOS end-of-file mark, dropped by /PARTIAL",
        "Character set:         ASCII-like text", "Command:",
        "debloker IN.DAT IN.DAT.txt 80 /PARTIAL"}},
      {"VB, the last block cut", blocked.substr(0, blocked.size() - 200),
       {"  Blocks:                        9",
        "  Records:                      90 (up to the break)",
        "  Record length:                84 (RDW included)",
        "  Records per block:            10",
        "  LRECL needed:                 84   BLKSIZE needed:    844",
        "Last block cut:        at byte 7,596 by the end of the file",
        "  Bad BDW at byte 7,596 (03 4C 00 00): block runs past end of file",
        "  In the cut block:              8 records, the last cut, lines with /PARTIAL",
        "  Short last record:            48 bytes of data",
        "Character set:         ASCII-like text", "Command:",
        "debloker IN.DAT IN.DAT.txt 84 844 /VB /PARTIAL"}},
      {"VB, cut after whole records", blocked.substr(0, blocked.size() - 168),
       {"Last block cut:        at byte 7,596 by the end of the file",
        "  Bad BDW at byte 7,596 (03 4C 00 00): block runs past end of file",
        "  In the cut block:              8 whole records, lines with /PARTIAL",
        "Character set:         ASCII-like text", "Command:",
        "debloker IN.DAT IN.DAT.txt 84 844 /VB /PARTIAL"}},
      // The BDW itself is cut: only its bytes that the file has are shown.
      {"VB, cut inside a BDW", blocked.substr(0, 7598),
       {"Last block cut:        at byte 7,596 by the end of the file",
        "  Bad BDW at byte 7,596 (03 4C): block runs past end of file",
        "Character set:         ASCII-like text", "Command:",
        "debloker IN.DAT IN.DAT.txt 84 844 /VB /PARTIAL"}},
      {"VL, cut inside an RDW", records.substr(0, 8319),
       {"Last record cut:       at byte 8,316 by the end of the file",
        "  Bad RDW at byte 8,316 (00 54 00): record runs past end of file",
        "Character set:         ASCII-like text", "Command:",
        "debloker IN.DAT IN.DAT.txt 84 /VL /PARTIAL"}},
      {"VL, the last record cut", records.substr(0, records.size() - 50),
       {"  Records:                      99 (up to the break)",
        "  Record length:                84 (RDW included)",
        "  LRECL needed:                 84",
        "Last record cut:       at byte 8,316 by the end of the file",
        "  Bad RDW at byte 8,316 (00 54 00 00): record runs past end of file",
        "  Short last record:            30 bytes of data",
        "Character set:         ASCII-like text", "Command:",
        "debloker IN.DAT IN.DAT.txt 84 /VL /PARTIAL"}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = ProbeReport(ProbeOf(c.file), "IN.DAT", "");
    EXPECT_EQ(LinesFrom(lines, c.lines.front().substr(0, 12)), c.lines) << c.name;
  }
}

// Lines already: ASCII lines ended by CR LF or LF, EBCDIC lines ended by NL or CR LF. Nothing
// converts ASCII lines; EBCDIC lines get the iconv command that makes them UTF-8 lines.
// `text` cut into lines of `width`, trailing blanks dropped when `trim`, each ended by `end`.
std::string Lines(const std::string& text, std::size_t width, const std::string& end, bool trim,
                  bool ebcdic = false) {
  std::string file;
  for (std::size_t at = 0; at < text.size(); at += width) {
    std::string line = text.substr(at, width);
    while (trim && !line.empty() && line.back() == ' ') line.pop_back();
    file += (ebcdic ? ToEbcdic(line) : line) + end;
  }
  return file;
}

TEST(ProbeTest, FilesThatAreTextAlready) {
  const std::string text = FixedText(80, 300);
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> lines;  // the whole report
  } cases[] = {
      {"FB 80 sent as text, CR LF", Lines(text, 80, "\r\n", false),
       {"Layout found:          already text, lines of 80 characters ending in CR LF",
        "  Lines:                       300", "Character set:         ASCII-like text",
        "Nothing converts:      the file is text already"}},
      {"lines of 80 ending in LF, the last without one", Lines(text, 80, "\n", false).substr(0, 81 * 300 - 1),
       {"Layout found:          already text, lines of 80 characters ending in LF",
        "  Lines:                       300", "Character set:         ASCII-like text",
        "Nothing converts:      the file is text already"}},
      {"lines of varying length ending in LF", Lines(text, 80, "\n", true),
       {"Layout found:          already text, lines of varying length ending in LF",
        "  Lines:                       300", "  Longest line:                 80 characters",
        "Character set:         ASCII-like text",
        "Nothing converts:      the file is text already"}},
      {"EBCDIC lines ending in NL", Lines(text, 80, "\x15", true, true),
       {"Layout found:          already text, EBCDIC lines of varying length ending in NL",
        "  Lines:                       300", "  Longest line:                 80 characters",
        "Character set:         EBCDIC text, no packed or binary bytes",
        "Code page:             037: no byte of the text tells the EBCDIC pages apart", "Command:",
        "tr '\\025' '\\045' < IN.DAT | iconv -f IBM037 -t UTF-8 > IN.DAT.txt"}},
      {"EBCDIC lines of 80 ending in CR LF", Lines(text, 80, "\x0D\x25", false, true),
       {"Layout found:          already text, EBCDIC lines of 80 characters ending in CR LF",
        "  Lines:                       300",
        "Character set:         EBCDIC text, no packed or binary bytes",
        "Code page:             037: no byte of the text tells the EBCDIC pages apart", "Command:",
        "iconv -f IBM037 -t UTF-8 IN.DAT > IN.DAT.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeResult result = ProbeOf(c.file);
    EXPECT_EQ(result.layout, ProbeLayout::kText);
    EXPECT_EQ(result.lrecl, 0) << "no LRECL that keeps the line ends";
    EXPECT_TRUE(CommandWords(result).empty());
    EXPECT_EQ(ProbeReport(result, "IN.DAT", ""), c.lines);
  }
}

// Files that only look a little like text lines are read as before.
TEST(ProbeTest, WhatIsNoTextAlready) {
  const std::string text = FixedText(80, 300);
  std::vector<std::string> records;
  for (std::size_t at = 0; at < text.size(); at += 80) records.push_back(text.substr(at, 78) + "\r\n");
  std::string packed = FixedEbcdic(100, 300);
  for (std::size_t at = 50; at < packed.size(); at += 100) packed[at] = '\x15';
  const struct {
    const char* name;
    std::string file;
    ProbeLayout layout;
    std::string words;
  } cases[] = {
      {"FB text without line ends", text, ProbeLayout::kFixed, "80"},
      {"RDW records whose data end in CR LF", RdwFile(records), ProbeLayout::kDescribedVl,
       "84 /VL"},
      {"lines longer than 1,000 characters", Lines(FixedText(1200, 30), 1200, "\n", false),
       ProbeLayout::kFixed, "1201"},
      {"EBCDIC records with packed bytes and a 0x15 in each", packed, ProbeLayout::kFixed,
       "100 /CP=037"},
      {"EBCDIC text with LF alone", Lines(text, 80, "\x25", false, true), ProbeLayout::kFixed,
       "81 /CP=037"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeResult result = ProbeOf(c.file);
    EXPECT_EQ(result.layout, c.layout);
    EXPECT_EQ(CommandWords(result), c.words);
  }
  // Random bytes hold an LF every 256 bytes or so, but are no text.
  EXPECT_NE(ProbeOf(RandomBytes(100000)).layout, ProbeLayout::kText);
}

TEST(ProbeTest, AFileShorterThanItsSize) {
  Probe probe(1000, 0);
  probe.Feed(std::string(600, ' '));
  const ProbeResult result = probe.Finish();
  EXPECT_EQ(result.reason, ProbeReason::kIncomplete);
  EXPECT_FALSE(Converts(result));

  // Bytes past the size are ignored.
  const std::string file = FixedText(80, 720);
  Probe longer(static_cast<std::int64_t>(file.size()), 0);
  longer.Feed(file + "\x00\x01\x02");
  EXPECT_EQ(CommandWords(longer.Finish()), "80");
}

// ---- The start of a stream that goes on

// The first `bytes` bytes of `file`, told to the probe as the start of a longer stream.
ProbeResult ProbeOfStart(const std::string& file, std::size_t bytes, std::int64_t hint = 0) {
  const std::string start = file.substr(0, bytes);
  Probe probe(static_cast<std::int64_t>(start.size()), hint);
  for (std::size_t at = 0; at < start.size(); at += 4096) {
    probe.Feed(std::string_view(start).substr(at, 4096));
  }
  probe.StreamGoesOn();
  return probe.Finish();
}

// Where the bytes read end, a record or block runs on past them: that is no break, no cut last
// record and no short rest, and the size divides by nothing that counts. A loose record word
// form, which holds by chance on any bytes but where the file ends, and a chain of a few long
// records do not count.
TEST(ProbeTest, TheStartOfAStreamThatGoesOn) {
  const std::vector<std::string> variable = VariableRecords(400);
  std::vector<std::string> even(100, std::string(80, 'A'));
  for (std::size_t i = 0; i < even.size(); ++i) even[i].replace(0, 3, std::to_string(100 + i));
  const std::string lines = Lines(FixedText(80, 300), 80, "\n", true);
  const struct {
    const char* name;
    std::string file;
    std::size_t bytes;
    ProbeLayout layout;
    std::string words;
    std::int64_t records;
  } cases[] = {
      {"FB cut inside a record", FixedText(80, 720), 57555, ProbeLayout::kFixed, "80", 719},
      {"FB cut inside a 0x1A-marked record", FixedText(80, 720) + "\x1A", 57601,
       ProbeLayout::kFixed, "80 /BINARY", 720},
      {"RDW cut inside a record", RdwFile(variable), 20003, ProbeLayout::kRecords, "/RDW", -1},
      {"blocks cut inside a block", BlockedFile(variable, 1000), 20003, ProbeLayout::kBlocks,
       "/RDW /VB", -1},
      {"VB of one length cut inside a block", BlockedFile(even, 844), 5000,
       ProbeLayout::kDescribedVb, "84 844 /VB", 50},
      {"VL cut inside an RDW", RdwFile(even), 4202, ProbeLayout::kDescribedVl, "84 /VL", 50},
      {"text lines cut inside a line", lines, lines.size() - 30, ProbeLayout::kText, "", 299},
  };
  for (const auto& c : cases) {
    const ProbeResult result = ProbeOfStart(c.file, c.bytes);
    EXPECT_TRUE(result.streamCut) << c.name;
    EXPECT_EQ(result.layout, c.layout) << c.name;
    EXPECT_EQ(CommandWords(result), c.words) << c.name;
    if (c.records >= 0) {
      EXPECT_EQ(result.records, c.records) << c.name;
    }
    EXPECT_FALSE(result.fault) << c.name;
    EXPECT_FALSE(result.partial) << c.name;
    EXPECT_TRUE(result.divisors.empty()) << c.name;
  }
  const ProbeResult loose = ProbeOfStart(FormFile(RecordWord::kBigEndian2, variable), 20003);
  EXPECT_FALSE(loose.layout == ProbeLayout::kRecords &&
               loose.recordWord == RecordWord::kBigEndian2);
  const ProbeResult few =
      ProbeOfStart(RdwFile(std::vector<std::string>(20, std::string(3000, 'F'))), 20000);
  EXPECT_NE(few.layout, ProbeLayout::kRecords);
  EXPECT_NE(few.layout, ProbeLayout::kDescribedVl);
}

// The report says how many bytes were judged, never as the file's size, and counts in them.
TEST(ProbeTest, ReportOfTheStartOfAStream) {
  const std::vector<std::string> fixed = {
      "Bytes read:                 57,555 (the start of a longer stream)",
      "Layout found:          FB, fixed-length records back to back",
      "Likeliest LRECL:                80 (columns line up 54.7%)",
      "  Records:                     719 (in the bytes read)",
      "LRECL given:                    80: it fits",
      "Character set:         ASCII-like text",
      "Command:",
      "debloker - - 80",
  };
  EXPECT_EQ(ProbeReport(ProbeOfStart(FixedText(80, 720), 57555, 80), "-", ""), fixed);
  const std::vector<std::string> blocks = {
      "Bytes read:                 20,003 (the start of a longer stream)",
      "Layout found:          /RDW /VB, blocks led by BDWs, records by RDWs",
  };
  const std::vector<std::string> report =
      ProbeReport(ProbeOfStart(BlockedFile(VariableRecords(400), 1000), 20003), "-", "");
  EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + 2), blocks);
  EXPECT_EQ(report[2].substr(0, 34), "  Blocks:                       20");
  EXPECT_EQ(report[2].substr(34), " (in the bytes read)");
  EXPECT_EQ(report[3].substr(34), " (in the bytes read)");
}

}  // namespace
}  // namespace debloker
