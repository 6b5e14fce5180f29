// SPDX-License-Identifier: Apache-2.0
// Files of several record types through the engine: each record decoded by the layout its type
// field chooses, in every loop (fixed offsets on one thread and on the workers, the descriptor
// loops, spanned records joined), JSON Lines into one output and CSV into a file a layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/file_table.h"
#include "platform/temp_directory_test.h"
#include "records/copybook.h"
#include "records/copybook_library.h"
#include "records/descriptor_words_test.h"
#include "records/field_writer.h"
#include "records/record_layouts.h"
#include "run/conversion.h"
#include "run/convert_file_test.h"

namespace debloker {
namespace {

using testing::Settings;
using testing::TempDir;
using testing::WithBdw;
using testing::WithRdw;

// Three record types of 8 bytes, told apart by their first byte.
constexpr const char* kCopybook =
    "01 REC-A. 05 REC-TYPE PIC X. 05 A-AMOUNT PIC S9(5) COMP-3. 05 A-NAME PIC X(4).\n"
    "01 REC-B. 05 B-TYPE PIC X. 05 B-COUNT PIC S9(4) COMP. 05 B-CODE PIC X(5).\n"
    "01 REC-C. 05 C-TYPE PIC X. 05 C-DATE PIC 9(7).\n";

const CodePage& Ebcdic() {
  static CodePage page;
  static const bool built = [] {
    std::string why;
    return BuildCodePage("IBM037", page, why);
  }();
  EXPECT_TRUE(built);
  return page;
}

// ASCII text as IBM037 bytes.
std::string E(std::string_view text) {
  const CodePage& page = Ebcdic();
  std::string bytes;
  for (const char c : text) {
    for (int b = 0; b < 256; ++b) {
      if (page.length[b] == 1 && static_cast<char>(page.utf8[b]) == c) {
        bytes += static_cast<char>(b);
        break;
      }
    }
  }
  return bytes;
}

// The records, the layouts chosen by REC-TYPE (A, B, C; any other value unmatched) and a plan of
// each output form for them.
struct Types {
  CopybookRecords records;
  std::vector<RecordLayout> layouts;
  RecordSelector selector;

  Types() {
    NoCopybookMembers none;
    CopybookError error;
    EXPECT_TRUE(ReadCopybookRecords(kCopybook, none, records, error)) << error.message;
    const std::vector<WhenRule> rules = {{{"A"}, "REC-A"}, {{"B"}, "REC-B"}, {{"C"}, "REC-C"}};
    std::string why;
    EXPECT_TRUE(RecordSelector::Build(records, "REC-TYPE", rules, Ebcdic(), NumberForms::kByPage,
                                      selector, layouts, why))
        << why;
    EXPECT_EQ(layouts.size(), 3u);
  }

  // `base` decoding its records by the layouts into `format`.
  ConversionPlan Plan(ConversionPlan base, FieldFormat format) const {
    base.copybook = &layouts[0].book;
    base.layouts = &layouts;
    base.selector = &selector;
    base.fields.format = format;
    base.fields.codePage = &Ebcdic();
    base.endsAtMark = false;
    return base;
  }
};

// Record i (from 1) of the test files: mostly A, then B, C, and now and then a type no rule takes
// ("X"); record 7 is a C with a date that is no number, record 11 an A with a bad packed amount.
char TypeOf(int i) {
  if (i == 7) return 'C';
  if (i == 11) return 'A';
  return "AABCAXBAACBA"[i % 12];
}

std::string Packed5(int value) {
  char digits[12];
  std::snprintf(digits, sizeof digits, "%05d", value < 0 ? -value : value);
  const std::string nibbles = std::string(digits) + (value < 0 ? 'D' : 'C');
  std::string bytes;
  for (std::size_t at = 0; at < 6; at += 2) {
    bytes += static_cast<char>(((nibbles[at] - '0') << 4) | (nibbles[at + 1] <= '9'
                                                                  ? nibbles[at + 1] - '0'
                                                                  : nibbles[at + 1] - 'A' + 10));
  }
  return bytes;
}

std::string Record(int i) {
  char text[16];
  switch (TypeOf(i)) {
    case 'A':
      std::snprintf(text, sizeof text, "n%03d", i % 1000);
      return E("A") + (i == 11 ? std::string("\xFF\xFF\xFF", 3) : Packed5(i % 2 ? i : -i)) +
             E(text);
    case 'B':
      std::snprintf(text, sizeof text, "CODE%d", i % 10);
      return E("B") + std::string{static_cast<char>((i >> 8) & 0x7F), static_cast<char>(i & 0xFF)} +
             E(text);
    case 'C':
      std::snprintf(text, sizeof text, "%07d", i);
      return E("C") + (i == 7 ? E("2024-01") : E(text));
    default:
      return E("Xunknown").substr(0, 8);
  }
}

constexpr int kCount = 2340;  // whole blocks of 3, 4 and 5 records

std::vector<std::string> AllRecords() {
  std::vector<std::string> records;
  for (int i = 1; i <= kCount; ++i) records.push_back(Record(i));
  return records;
}

// An input of the records, and where each record's data starts in it.
struct Input {
  std::string bytes;
  std::vector<std::int64_t> offsets;

  void Add(const std::string& data) {
    offsets.push_back(static_cast<std::int64_t>(bytes.size()));
    bytes += data;
  }
};

Input FixedInput(const std::vector<std::string>& records) {
  Input input;
  for (const std::string& record : records) input.Add(record);
  return input;
}

// /VB at fixed offsets: blocks of three records of 12 bytes, each led by its prefix; /VL: blocks
// of a prefix and three records of 8.
Input PrefixedInput(const std::vector<std::string>& records, bool recordPrefix) {
  Input input;
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (r % 3 == 0) input.bytes += recordPrefix ? WithBdw(std::string(36, '\0')).substr(0, 4)
                                                : std::string(4, '\0');
    if (recordPrefix) input.bytes += WithRdw(records[r]).substr(0, 4);
    input.Add(records[r]);
  }
  return input;
}

// Records by their RDWs, alone or in blocks of four.
Input RdwInput(const std::vector<std::string>& records, bool blocks) {
  Input input;
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (blocks && r % 4 == 0) input.bytes += WithBdw(std::string(4 * 12, '\0')).substr(0, 4);
    input.bytes += WithRdw(records[r]).substr(0, 4);
    input.Add(records[r]);
  }
  return input;
}

// Spanned records: every third whole, the others in two or three segments, each segment in a
// block of its own, so that the records are joined across blocks.
Input SpannedInput(const std::vector<std::string>& records) {
  Input input;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::string& data = records[r];
    std::vector<std::pair<std::string, std::uint8_t>> segments;
    if (r % 3 == 0) {
      segments = {{data, 0}};
    } else if (r % 3 == 1) {
      segments = {{data.substr(0, 3), 1}, {data.substr(3), 2}};
    } else {
      segments = {{data.substr(0, 2), 1}, {data.substr(2, 3), 3}, {data.substr(5), 2}};
    }
    input.offsets.push_back(static_cast<std::int64_t>(input.bytes.size()) + 8);
    for (const auto& [part, code] : segments) input.bytes += WithBdw(WithRdw(part, code));
  }
  return input;
}

// What a conversion wrote into each output file and gave back.
struct Result {
  std::vector<std::string> files;  // by layout output: LayoutOutputFile(k)
  ConversionCounts counts;
  std::vector<std::int64_t> progress;
  int error = 0;
};

// Converts `bytes`, the input file `inputName`, with `plan` into `outputs` files.
Result ConvertInto(const ConversionPlan& plan, const std::string& bytes, int outputs,
                   const std::string& inputName = "in.dat") {
  TempDir dir;
  dir.Write(inputName, bytes);
  Result result;
  {
    FileTable files(HostFileSystem());
    files.OpenInput(kInputFile, dir / inputName);
    for (int k = 0; k < outputs; ++k) {
      files.OpenOutput(LayoutOutputFile(k), dir / ("out" + std::to_string(k) + ".txt"));
    }
    try {
      result.counts = Convert(plan, files, [&](std::int64_t n) { result.progress.push_back(n); });
      files.CloseAll();
    } catch (const FatalError& error) {
      result.error = error.number;
      files.CloseAllQuietly();
    }
  }
  for (int k = 0; k < outputs; ++k) result.files.push_back(dir.Read("out" + std::to_string(k) + ".txt"));
  return result;
}

// The lines the records give, each by the layout of its type, through writers of their own:
// JSON Lines all in one output, CSV a file a layout, each with its header.
std::vector<std::string> ExpectedFiles(const Types& types, const std::vector<std::string>& records,
                                       FieldFormat format, int upTo = kCount) {
  std::vector<FieldWriter> writers;
  for (const RecordLayout& layout : types.layouts) {
    FieldRule rule;
    rule.format = format;
    rule.codePage = &Ebcdic();
    if (format == FieldFormat::kJson) rule.layout = layout.name;
    writers.emplace_back(layout.book, rule);
  }
  std::vector<std::string> files(format == FieldFormat::kCsv ? 3 : 1);
  for (std::size_t k = 0; k < files.size(); ++k) files[k] = writers[k].Header();
  for (int i = 1; i <= upTo; ++i) {
    const std::size_t k = std::string("ABC").find(TypeOf(i));
    if (k == std::string::npos) continue;
    std::string line(writers[k].LineRoom() + 64, '\0');
    char* end = writers[k].Put(records[static_cast<std::size_t>(i - 1)], i, 0, line.data());
    line.resize(static_cast<std::size_t>(end - line.data()));
    files[format == FieldFormat::kCsv ? k : 0] += line;
  }
  return files;
}

// The counts the records give: per layout, the unmatched and the first of them, and the first
// invalid value (record 7's date, before record 11's amount though REC-A comes first).
void ExpectCounts(const Result& result, const Input& input, const std::string& what) {
  std::vector<std::int64_t> perLayout(3, 0);
  std::int64_t unmatched = 0;
  int firstUnmatched = 0;
  for (int i = 1; i <= kCount; ++i) {
    const std::size_t k = std::string("ABC").find(TypeOf(i));
    if (k != std::string::npos) {
      ++perLayout[k];
    } else if (++unmatched == 1) {
      firstUnmatched = i;
    }
  }
  const ConversionCounts& counts = result.counts;
  EXPECT_EQ(counts.records, kCount) << what;
  EXPECT_EQ(counts.layoutRecords, perLayout) << what;
  EXPECT_EQ(counts.unmatched, unmatched) << what;
  ASSERT_TRUE(counts.firstUnmatched.has_value()) << what;
  EXPECT_EQ(counts.firstUnmatched->record, firstUnmatched) << what;
  EXPECT_EQ(counts.firstUnmatched->offset, input.offsets[static_cast<std::size_t>(firstUnmatched - 1)])
      << what;
  EXPECT_EQ(counts.firstUnmatched->bytes, E("X")) << what;
  EXPECT_EQ(counts.invalidValues, 2) << what;
  ASSERT_TRUE(counts.firstInvalid.has_value()) << what;
  EXPECT_EQ(counts.firstInvalid->record, 7) << what;
  EXPECT_EQ(counts.firstInvalid->field, "C-DATE") << what;
  EXPECT_EQ(counts.firstInvalid->offset, input.offsets[6] + 1) << what;
  EXPECT_EQ(result.progress, (std::vector<std::int64_t>{1000, 2000})) << what;
}

// A way of reading the records: the plan's shape and the input it reads.
struct Loop {
  const char* name;
  ConversionPlan plan;
  Input input;
};

std::vector<Loop> EveryLoop(const std::vector<std::string>& records) {
  const auto sized = [](ConversionPlan plan, const Input& input) {
    plan.fileSize = static_cast<std::int64_t>(input.bytes.size());
    return plan;
  };
  const auto descriptors = [&](DescriptorLayout layout, const Input& input) {
    ConversionPlan plan = sized(ConversionPlan{}, input);
    plan.descriptors = layout;
    return plan;
  };
  const Input fixed = FixedInput(records);
  ConversionPlan oneThread = sized(PlanOf(Settings(8, 40, "N", "N")), fixed);
  oneThread.threads = 1;
  ConversionPlan workers = oneThread;
  workers.threads = 3;
  workers.jobBytes = 100;
  workers.passBlocks = 3;
  const Input vb = PrefixedInput(records, true);
  const Input vl = PrefixedInput(records, false);
  const Input rdw = RdwInput(records, false);
  const Input rdwBlocks = RdwInput(records, true);
  const Input spanned = SpannedInput(records);
  return {
      {"fixed offsets, one thread", oneThread, fixed},
      {"fixed offsets, workers", workers, fixed},
      {"/VB", sized(PlanOf(Settings(12, 40, "Y", "N")), vb), vb},
      {"/VL", sized(PlanOf(Settings(8, 28, "N", "Y")), vl), vl},
      {"/RDW", descriptors(DescriptorLayout::kRecords, rdw), rdw},
      {"/RDW /VB", descriptors(DescriptorLayout::kBlocks, rdwBlocks), rdwBlocks},
      {"/VBS, spanned records joined", descriptors(DescriptorLayout::kSpanned, spanned), spanned},
  };
}

// Every loop gives the same JSON Lines, each object by its record's layout, and the same counts.
TEST(ConvertLayouts, JsonLinesThroughEveryLoop) {
  const Types types;
  const std::vector<std::string> records = AllRecords();
  const std::vector<std::string> expected = ExpectedFiles(types, records, FieldFormat::kJson);
  for (const Loop& loop : EveryLoop(records)) {
    const Result result =
        ConvertInto(types.Plan(loop.plan, FieldFormat::kJson), loop.input.bytes, 1);
    EXPECT_EQ(result.error, 0) << loop.name;
    EXPECT_TRUE(result.files == expected) << loop.name;
    ExpectCounts(result, loop.input, loop.name);
  }
}

// CSV: each layout's header row and rows in a file of its own, in file order, whatever the loop
// (the workers asked for convert on the run's own thread).
TEST(ConvertLayouts, CsvIntoAFileALayoutThroughEveryLoop) {
  const Types types;
  const std::vector<std::string> records = AllRecords();
  const std::vector<std::string> expected = ExpectedFiles(types, records, FieldFormat::kCsv);
  for (const Loop& loop : EveryLoop(records)) {
    const Result result = ConvertInto(types.Plan(loop.plan, FieldFormat::kCsv), loop.input.bytes, 3);
    EXPECT_EQ(result.error, 0) << loop.name;
    ASSERT_EQ(result.files.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_TRUE(result.files[k] == expected[k]) << loop.name << ", layout " << k;
    }
    ExpectCounts(result, loop.input, loop.name);
  }
}

// The lines themselves: an object names its layout first, as the copybook spells it; a run of
// one layout writes no name; a CSV row goes to its layout's file after that file's header.
TEST(ConvertLayouts, LinesOfEachLayout) {
  const Types types;
  const std::string input = E("A") + Packed5(-123) + E("ab  ") + E("Xunknown") + E("B") +
                            std::string("\x00\x07", 2) + E("CODE1") + E("C0000042");
  ConversionPlan fixed = PlanOf(Settings(8, 8, "N", "N"));
  fixed.fileSize = static_cast<std::int64_t>(input.size());
  ConversionPlan single = types.Plan(fixed, FieldFormat::kJson);
  single.layouts = nullptr;
  single.selector = nullptr;
  const struct {
    const char* what;
    ConversionPlan plan;
    std::vector<std::string> files;
  } cases[] = {
      {"JSON Lines", types.Plan(fixed, FieldFormat::kJson),
       {"{\"layout\":\"REC-A\",\"REC-TYPE\":\"A\",\"A-AMOUNT\":-123,\"A-NAME\":\"ab\"}\r\n"
        "{\"layout\":\"REC-B\",\"B-TYPE\":\"B\",\"B-COUNT\":7,\"B-CODE\":\"CODE1\"}\r\n"
        "{\"layout\":\"REC-C\",\"C-TYPE\":\"C\",\"C-DATE\":42}\r\n"}},
      {"one layout", single,
       {"{\"REC-TYPE\":\"A\",\"A-AMOUNT\":-123,\"A-NAME\":\"ab\"}\r\n"
        "{\"REC-TYPE\":\"X\",\"A-AMOUNT\":null,\"A-NAME\":\"nown\"}\r\n"
        "{\"REC-TYPE\":\"B\",\"A-AMOUNT\":null,\"A-NAME\":\"ODE1\"}\r\n"
        "{\"REC-TYPE\":\"C\",\"A-AMOUNT\":null,\"A-NAME\":\"0042\"}\r\n"}},
      {"CSV", types.Plan(fixed, FieldFormat::kCsv),
       {"REC-TYPE,A-AMOUNT,A-NAME\r\nA,-123,ab\r\n", "B-TYPE,B-COUNT,B-CODE\r\nB,7,CODE1\r\n",
        "C-TYPE,C-DATE\r\nC,42\r\n"}},
  };
  for (const auto& c : cases) {
    const Result result = ConvertInto(c.plan, input, static_cast<int>(c.files.size()));
    EXPECT_EQ(result.error, 0) << c.what;
    EXPECT_EQ(result.files, c.files) << c.what;
  }
}

// Damage in the second gzip member of the input: every layout's file is cut back to its header
// and the rows of the records of the first member, a block that straddles its end taken back
// with it. The second member is long enough that its rows reach the files before the damage at
// its end is found.
TEST(ConvertLayouts, DamagedCompressedInputCutsBackEveryFile) {
  if (std::system("command -v gzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gzip";
  const Types types;
  const std::vector<std::string> records = AllRecords();
  std::string all = FixedInput(records).bytes;
  for (int i = kCount + 1; i <= 300'000; ++i) all += Record(i);
  ConversionPlan stream = PlanOf(Settings(8, 40, "N", "N"));
  stream.stream = true;
  const ConversionPlan plan = types.Plan(stream, FieldFormat::kCsv);
  for (const std::size_t firstSize : {std::size_t{9600}, std::size_t{9612}}) {
    SCOPED_TRACE(firstSize);
    TempDir dir;
    dir.Write("first.dat", all.substr(0, firstSize));
    dir.Write("second.dat", all.substr(firstSize));
    const std::string command = "gzip -c '" + (dir / "first.dat") + "' > '" + (dir / "one.gz") +
                                "' && gzip -c '" + (dir / "second.dat") + "' > '" +
                                (dir / "two.gz") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string second = dir.Read("two.gz");
    second[second.size() - 8] ^= 0x01;  // its CRC-32 no longer matches
    const Result result = ConvertInto(plan, dir.Read("one.gz") + second, 3, "in.gz");
    EXPECT_EQ(result.error, kDeviceIOError);
    // The first 240 blocks lie whole in the first member.
    const std::vector<std::string> expected =
        ExpectedFiles(types, records, FieldFormat::kCsv, 1200);
    ASSERT_EQ(result.files.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_TRUE(result.files[k] == expected[k]) << "layout " << k;
      EXPECT_EQ(result.files[k].size(), expected[k].size()) << "layout " << k;
    }
  }
}

}  // namespace
}  // namespace debloker
