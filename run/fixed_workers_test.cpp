// SPDX-License-Identifier: Apache-2.0
#include "run/fixed_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/file_table.h"
#include "platform/temp_directory_test.h"
#include "records/copybook.h"
#include "records/fixed_records_test.h"
#include "run/conversion.h"
#include "run/convert_file_test.h"
#include "settings/run_settings.h"

namespace debloker {
namespace {

using namespace std::string_literals;
using testing::FixedRecords;
using testing::Settings;

// Everything a conversion gives that a run shows or writes: the output's bytes, the counts, the
// progress reported, and the fatal error with the place that raised it.
using testing::ConvertAll;
using testing::Everything;

void ExpectSame(const Everything& one, const Everything& many, const std::string& what) {
  EXPECT_EQ(many.output, one.output) << what;
  EXPECT_EQ(many.progress, one.progress) << what;
  EXPECT_EQ(many.error, one.error) << what;
  EXPECT_EQ(many.errorText, one.errorText) << what;
  EXPECT_EQ(many.segment, one.segment) << what << ": raised from another place";
  EXPECT_EQ(many.offset, one.offset) << what << ": raised from another place";
  EXPECT_EQ(many.counts.records, one.counts.records) << what;
  EXPECT_EQ(many.counts.notText, one.counts.notText) << what;
  EXPECT_EQ(many.counts.invalidValues, one.counts.invalidValues) << what;
  EXPECT_EQ(many.counts.longerRecords, one.counts.longerRecords) << what;
  ASSERT_EQ(many.counts.firstInvalid.has_value(), one.counts.firstInvalid.has_value()) << what;
  if (one.counts.firstInvalid) {
    EXPECT_EQ(many.counts.firstInvalid->record, one.counts.firstInvalid->record) << what;
    EXPECT_EQ(many.counts.firstInvalid->field, one.counts.firstInvalid->field) << what;
    EXPECT_EQ(many.counts.firstInvalid->offset, one.counts.firstInvalid->offset) << what;
    EXPECT_EQ(many.counts.firstInvalid->bytes, one.counts.firstInvalid->bytes) << what;
  }
}

// The plan converted on one thread and on 2 and 8, with passes of a few blocks and jobs of one
// pass and of several, so that a small input spreads over many jobs.
void ExpectSameOnAnyThreads(ConversionPlan plan, const std::string& input, const std::string& what) {
  plan.passBlocks = 3;
  plan.threads = 1;
  const Everything one = ConvertAll(plan, input);
  for (const std::size_t jobBytes : {std::size_t{1}, std::size_t{2000}}) {
    for (const int threads : {2, 8}) {
      plan.threads = threads;
      plan.jobBytes = jobBytes;
      ExpectSame(one, ConvertAll(plan, input),
                 what + ", " + std::to_string(threads) + " threads, jobs of " +
                     std::to_string(jobBytes));
    }
  }
}

ConversionPlan FixedPlan(int lrecl, int blksize, bool vb, std::int64_t size) {
  RunSettings s = Settings(lrecl, blksize, vb ? "Y" : "N", "N");
  s.fileSize = size;
  return PlanOf(s);
}

// The workers a large input takes by itself: as many as pay for the kind of conversion, never
// more than the cores leave (one kept for the writer from three cores on, except for fields,
// whose conversion costs more than the writing), two on two cores, and none on one core.
TEST(ConvertThreads, ChosenByTheKindOfConversionAndTheCores) {
  ConversionPlan lines = FixedPlan(80, 80, false, 500 << 20);
  CodePage page;
  ConversionPlan codePage = lines;
  codePage.lines.codePage = &page;
  Copybook book;
  ConversionPlan fields = lines;
  fields.copybook = &book;
  struct Case {
    const char* kind;
    const ConversionPlan* plan;
    int cores;
    int threads;
  };
  const Case cases[] = {
      {"lines", &lines, 1, 1},        {"lines", &lines, 2, 2},
      {"lines", &lines, 3, 2},        {"lines", &lines, 4, 3},
      {"lines", &lines, 15, 3},       {"code page", &codePage, 2, 2},
      {"code page", &codePage, 3, 2}, {"code page", &codePage, 4, 3},
      {"code page", &codePage, 5, 4},
      {"code page", &codePage, 64, 4}, {"fields", &fields, 1, 1},
      {"fields", &fields, 2, 2},      {"fields", &fields, 8, 8},
      {"fields", &fields, 15, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChosenThreads(*c.plan, c.cores), c.threads)
        << c.kind << " on " << c.cores << " cores";
  }
}

// A 0x1A at every place that matters (and many that do not), a file shorter than its size, a
// short last block: the same lines, progress, counts and fault on any number of threads.
TEST(ConvertThreads, FaultsAnywhereEndTheSameOnAnyNumberOfThreads) {
  const std::string data = FixedRecords(3000, 10);
  ConversionPlan plan = FixedPlan(10, 100, false, static_cast<std::int64_t>(data.size()));
  ExpectSameOnAnyThreads(plan, data, "no fault");
  for (std::size_t place = 0; place < data.size(); place += 199) {
    for (const std::size_t at : {place, place / 100 * 100, place / 100 * 100 + 99}) {
      std::string marked = data;
      marked[std::min(at, data.size() - 1)] = '\x1A';
      ExpectSameOnAnyThreads(plan, marked, "0x1A at " + std::to_string(at));
    }
  }
  // Cut: the file holds fewer bytes than the size the run was given.
  for (const std::size_t cut : {0u, 1u, 99u, 100u, 2999u, 15000u, 29901u, 29999u}) {
    ExpectSameOnAnyThreads(plan, data.substr(0, cut), "cut to " + std::to_string(cut));
  }
  // A short last block, and 0x1A in it.
  const std::string shorter = data.substr(0, data.size() - 50);
  ConversionPlan tail = FixedPlan(10, 100, false, static_cast<std::int64_t>(shorter.size()));
  ExpectSameOnAnyThreads(tail, shorter, "short last block");
  std::string lastMarked = shorter;
  lastMarked[lastMarked.size() - 3] = '\x1A';
  ExpectSameOnAnyThreads(tail, lastMarked, "0x1A in the short last block");
  // The line rules and /BINARY, where the mark is data.
  std::string marked = data;
  marked[12345] = '\x1A';
  ConversionPlan rules = plan;
  rules.lines.trim = false;
  rules.lines.crlf = false;
  ExpectSameOnAnyThreads(rules, marked, "/KEEP /LF");
  rules.endsAtMark = false;
  ExpectSameOnAnyThreads(rules, marked, "/BINARY");
}

// Blocks with prefixes (/VB): a 0x1A in a prefix is a length, not data.
TEST(ConvertThreads, VariableBlocksOnAnyNumberOfThreads) {
  std::string data;
  for (int b = 0; b < 200; ++b) {
    data += "BD\x1A" + std::string(1, static_cast<char>('0' + b % 10));
    for (int r = 0; r < 3; ++r) data += "RD\x1A" + std::string(1, 'a' + r) + "x" + std::to_string(b) + "    ";
    data.resize(static_cast<std::size_t>(b + 1) * 40, ' ');
  }
  ConversionPlan plan = FixedPlan(12, 40, true, static_cast<std::int64_t>(data.size()));
  ExpectSameOnAnyThreads(plan, data, "prefixes holding 0x1A");
  std::string marked = data;
  marked[4321] = '\x1A';
  ExpectSameOnAnyThreads(plan, marked, "0x1A in a record");
}

// Text translated from a code page: the bytes that became control characters counted alike.
TEST(ConvertThreads, CodePageCountsAddUp) {
  CodePage page;
  std::string why;
  ASSERT_TRUE(BuildCodePage("IBM037", page, why)) << why;
  std::string data;
  for (int i = 0; i < 4000; ++i) {
    std::string record(20, '\x40');
    record[0] = static_cast<char>(0xC1 + i % 9);
    if (i % 7 == 0) record[3] = '\x05';  // a control character
    data += record;
  }
  RunSettings s = Settings(20, 200, "N", "N");
  s.fileSize = static_cast<std::int64_t>(data.size());
  s.codePageName = "037";
  s.codePage = page;
  ExpectSameOnAnyThreads(PlanOf(s), data, "/CP=037");
}

// Records decoded by a copybook: the invalid values' count, the first of them (its record number
// and its offset in the file) and the longer records come out as on one thread, faults too.
TEST(ConvertThreads, CopybookFieldsCountTheSameOnAnyNumberOfThreads) {
  Copybook book;
  CopybookError error;
  ASSERT_TRUE(ReadCopybook("       01  REC.\n"
                           "           05  NAME     PIC X(6).\n"
                           "           05  AMOUNT   PIC S9(5) COMP-3.\n"
                           "           05  FILLER   PIC X(1).\n",
                           book, error));
  CodePage page;
  std::string why;
  ASSERT_TRUE(BuildCodePage("IBM037", page, why)) << why;
  std::string data;
  for (int i = 0; i < 3000; ++i) {
    std::string record = "\xC1\xC2\xC3\x40\x40\x40"s + "\x00\x12\x3C"s + "\x40"s;
    record[7] = static_cast<char>(0x10 + i % 9 * 0x10);
    data += record;
  }
  ConversionPlan plan = FixedPlan(10, 100, false, static_cast<std::int64_t>(data.size()));
  plan.copybook = &book;
  plan.fields.codePage = &page;
  plan.endsAtMark = false;
  ExpectSameOnAnyThreads(plan, data, "valid fields");
  for (const std::size_t bad : {8u, 1008u, 15008u, 29998u}) {
    std::string invalid = data;
    invalid[bad] = '\xFF';
    // A second invalid value 100 records on, where the file has one.
    if (bad + 1000 < invalid.size()) invalid[bad + 1000] = '\xAA';
    ExpectSameOnAnyThreads(plan, invalid, "invalid packed at " + std::to_string(bad));
  }
  // A cut file and a 0x1A where marks end the data.
  ExpectSameOnAnyThreads(plan, data.substr(0, 17777), "cut");
  std::string marked = data;
  marked[20001] = '\x1A';
  marked[18] = '\xFF';
  plan.endsAtMark = true;
  ExpectSameOnAnyThreads(plan, marked, "0x1A");
  plan.fields.format = FieldFormat::kJson;
  ExpectSameOnAnyThreads(plan, marked, "JSON");
}

}  // namespace
}  // namespace debloker
