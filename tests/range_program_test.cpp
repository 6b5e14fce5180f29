// A file converted in parts through the built program: the ranges /SPLITS= lists, and others
// at places where records start, each converted by /RANGE=, give in order the very lines of the
// whole file converted at once, byte for byte, for every sample layout, every split count from 1
// to 16, a copybook with CSV and JSON, a code page, the worker threads, and spanned records
// across the ranges' ends. A fault in the descriptors is reported by /SPLITS= as the conversion
// reports it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "records/descriptor_words_test.h"
#include "tests/program_runner.h"

namespace debloker::testing {
namespace {

struct Range {
  std::int64_t start = 0;
  std::int64_t length = 0;
};

std::vector<Range> ParseRanges(const std::string& lines) {
  std::vector<Range> ranges;
  std::istringstream in(lines);
  Range range;
  while (in >> range.start >> range.length) ranges.push_back(range);
  return ranges;
}

std::vector<std::string> Args(const std::string& in, const std::string& out,
                              const std::vector<std::string>& words, const std::string& last) {
  std::vector<std::string> args{in};
  if (!out.empty()) args.push_back(out);
  args.insert(args.end(), words.begin(), words.end());
  args.push_back(last);
  return args;
}

// The lines of the ranges, one run each, in order.
std::string RangesConverted(const TempDir& dir, const std::string& in,
                            const std::vector<std::string>& words,
                            const std::vector<Range>& ranges) {
  std::string lines;
  for (const Range& range : ranges) {
    const Captured run = RunCaptured(
        Args(in, "-", words,
             "/RANGE=" + std::to_string(range.start) + "," + std::to_string(range.length)),
        dir.path());
    EXPECT_EQ(run.exitCode, 0) << range.start << "," << range.length << "\n" << run.err;
    lines += run.out;
  }
  return lines;
}

// A segment of data "R<block>-<what>" with its code.
std::string Segment(int block, const char* what, std::uint8_t code) {
  std::string data = "R";
  data += std::to_string(block);
  data += what;
  return WithRdw(data, code);
}

// A spanned file whose records fall across its blocks now and then, and start some of them.
std::string SpannedFile() {
  std::string file;
  for (int b = 0; b < 39; ++b) {
    if (b % 3 == 0) {
      file += WithBdw(Segment(b, "-whole", 0) + Segment(b, "-first", 1));
    } else if (b % 3 == 1) {
      file += WithBdw(Segment(b, "-middle", 3));
    } else {
      file += WithBdw(Segment(b, "-last", 2) + Segment(b, "-alone", 0));
    }
  }
  return file;
}

struct Case {
  const char* label;
  std::string file;  // a sample's name, or the bytes of a file made here
  std::vector<std::string> words;
};

TEST(RangeProgram, TheRangesConvertedInOrderAreTheWholeFilesLines) {
  const std::string samples = DEBLOKER_SAMPLES;
  const std::string cpy = "/COPYBOOK=" + samples + "/orders.cpy";
  const Case cases[] = {
      {"fb80", "fb80.dat", {"80", "800"}},
      {"vb84", "vb84.dat", {"84", "1012", "/VB"}},
      {"vl84", "vl84.dat", {"84", "/VL"}},
      {"rdw", "rdw.dat", {"/RDW"}},
      {"rdwvb", "rdwvb.dat", {"/RDW", "/VB"}},
      {"vbs", "vbs.dat", {"/VBS"}},
      {"spanned", SpannedFile(), {"/VBS"}},
      {"ebcdic80", "ebcdic80.dat", {"80", "/CP=037"}},
      {"ebcdic80 threads", "ebcdic80.dat", {"80", "800", "/CP=037", "/THREADS=3"}},
      {"orders csv", "orders.dat", {cpy}},
      {"orders csv threads", "orders.dat", {cpy, "/THREADS=4"}},
      {"orders json", "orders.dat", {cpy, "/JSON"}},
  };
  std::mt19937 random(31);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const bool sample = c.file.ends_with(".dat");
    dir.Write("in.dat", sample ? FileContents(samples + "/" + c.file) : c.file);
    const Captured whole = RunCaptured(Args("in.dat", "-", c.words, "/LF"), dir.path());
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    std::vector<std::string> words = c.words;
    words.push_back("/LF");
    std::set<std::int64_t> starts;
    for (int count = 1; count <= 16; ++count) {
      const Captured listed =
          RunCaptured(Args("in.dat", "", c.words, "/SPLITS=" + std::to_string(count)), dir.path());
      ASSERT_EQ(listed.exitCode, 0) << listed.err;
      const std::vector<Range> ranges = ParseRanges(listed.out);
      ASSERT_FALSE(ranges.empty());
      ASSERT_LE(ranges.size(), static_cast<std::size_t>(count));
      for (const Range& range : ranges) starts.insert(range.start);
      EXPECT_EQ(RangesConverted(dir, "in.dat", words, ranges), whole.out) << count;
    }
    // Ranges at other places a record starts: some of those listed, chosen at random.
    const std::int64_t size = static_cast<std::int64_t>(dir.Read("in.dat").size());
    for (int trial = 0; trial < 3; ++trial) {
      std::vector<std::int64_t> cuts{0};
      for (const std::int64_t s : starts) {
        if (s > 0 && random() % 2 == 0) cuts.push_back(s);
      }
      std::vector<Range> ranges;
      for (std::size_t k = 0; k < cuts.size(); ++k) {
        // The last one asks for more than the file has left.
        const std::int64_t end = k + 1 < cuts.size() ? cuts[k + 1] : size + 1000;
        ranges.push_back({cuts[k], end - cuts[k]});
      }
      EXPECT_EQ(RangesConverted(dir, "in.dat", words, ranges), whole.out) << trial;
    }
  }
}

// Without the words of a layout /SPLITS= lists the ranges of the layout the probe finds.
TEST(RangeProgram, WithoutALayoutTheProbesLayoutIsSplit) {
  const std::string samples = DEBLOKER_SAMPLES;
  const struct {
    const char* sample;
    std::vector<std::string> words;
  } cases[] = {{"rdwvb.dat", {"/RDW", "/VB"}}, {"rdw.dat", {"/RDW"}}, {"fb80.dat", {"80"}}};
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in.dat", FileContents(samples + "/" + c.sample));
    const Captured probed = RunCaptured({"in.dat", "/SPLITS=5"}, dir.path());
    std::vector<std::string> args{"in.dat", "/SPLITS=5"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const Captured given = RunCaptured(args, dir.path());
    EXPECT_EQ(probed.exitCode, 0) << c.sample << probed.err;
    EXPECT_EQ(probed.out, given.out) << c.sample;
    EXPECT_EQ(ParseRanges(given.out).size(), 5u) << c.sample;
  }
}

// /HEADER and /NOHEADER decide the CSV header row, whatever the range.
TEST(RangeProgram, TheHeaderRowComesWithTheRangeFromByteZeroOrWhenAskedFor) {
  const std::string samples = DEBLOKER_SAMPLES;
  TempDir dir;
  dir.Write("in.dat", FileContents(samples + "/orders.dat"));
  const std::string cpy = "/COPYBOOK=" + samples + "/orders.cpy";
  const std::string whole = RunCaptured({"in.dat", "-", cpy}, dir.path()).out;
  const std::string header = whole.substr(0, whole.find('\n') + 1);
  const std::string rows = whole.substr(header.size());
  const struct {
    std::vector<std::string> words;
    std::string lines;
  } cases[] = {
      {{"/RANGE=0,99999"}, whole},
      {{"/RANGE=0,99999", "/NOHEADER"}, rows},
      {{"/RANGE=65,99999"}, rows.substr(rows.find('\n') + 1)},
      {{"/RANGE=65,99999", "/HEADER"}, header + rows.substr(rows.find('\n') + 1)},
      {{"/NOHEADER"}, rows},
      {{"/HEADER"}, whole},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"in.dat", "-", cpy};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const Captured run = RunCaptured(args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.lines) << c.words.front();
  }
}

// A bad BDW in the middle of the file: /SPLITS= ends with the fatal report the conversion gives,
// with the same offsets; a range that starts at it gives that report too.
TEST(RangeProgram, AFaultInTheDescriptorsIsReportedAsTheConversionReportsIt) {
  std::string file;
  for (int b = 0; b < 10; ++b) file += WithBdw(WithRdw("record " + std::to_string(b)));
  const std::size_t bad = file.size();
  file += std::string("\x00\x02\x00\x00", 4) + WithBdw(WithRdw("after"));
  TempDir dir;
  dir.Write("in.dat", file);
  const Captured converted = RunCaptured({"in.dat", "-", "/RDW", "/VB"}, dir.path());
  const Captured listed = RunCaptured({"in.dat", "/SPLITS=4", "/RDW", "/VB"}, dir.path());
  const Captured ranged = RunCaptured(
      {"in.dat", "-", "/RDW", "/VB", "/RANGE=" + std::to_string(bad) + ",100"}, dir.path());
  const std::string message = "Bad BDW at byte " + std::to_string(bad);
  for (const Captured* run : {&converted, &listed, &ranged}) {
    EXPECT_EQ(run->exitCode, 255);
    // The report up to where the failure's place in the program, which differs, is told.
    const std::size_t at = run->err.find(message);
    ASSERT_NE(at, std::string::npos) << run->err;
    const std::string report = run->err.substr(at, run->err.find(" in module", at) - at);
    const std::size_t from = converted.err.find(message);
    EXPECT_EQ(report, converted.err.substr(from, converted.err.find(" in module", from) - from));
  }
  EXPECT_EQ(listed.out, "");
}

}  // namespace
}  // namespace debloker::testing
