// SPDX-License-Identifier: Apache-2.0
#include "run/descriptor_workers.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/file_table.h"
#include "platform/process.h"
#include "platform/temp_directory_test.h"
#include "records/copybook.h"
#include "records/descriptor_words_test.h"
#include "run/conversion.h"
#include "run/convert_file_test.h"

namespace debloker {
namespace {

using namespace std::string_literals;
using testing::DescriptorWord;
using testing::WithBdw;
using testing::WithRdw;

// The host's file system, but an output that holds at most `room` bytes: a write past them puts
// what fits and the next one finds the disk full.
class SmallDisk : public FileSystem {
 public:
  explicit SmallDisk(std::int64_t room) : room_(room) {}
  int Open(const std::string& path, int flags, int& fd) override {
    const int error = FileSystem::Open(path, flags, fd);
    if (error == 0 && (flags & O_ACCMODE) != O_RDONLY) outputs_.insert(fd);
    return error;
  }
  int Write(int fd, const char* bytes, std::size_t count, std::size_t& put) override {
    if (outputs_.count(fd) == 0) return FileSystem::Write(fd, bytes, count, put);
    const std::int64_t left = room_ - written_;
    if (left <= 0) {
      put = 0;
      return ENOSPC;
    }
    const std::size_t fits = std::min(count, static_cast<std::size_t>(left));
    const int error = FileSystem::Write(fd, bytes, fits, put);
    written_ += static_cast<std::int64_t>(put);
    return error;
  }

 private:
  std::int64_t room_;
  std::int64_t written_ = 0;
  std::set<int> outputs_;
};

// Everything a conversion gives that a run shows or writes.
using testing::Everything;

Everything ConvertAll(const ConversionPlan& plan, const std::string& input,
                      std::int64_t disk = std::numeric_limits<std::int64_t>::max()) {
  SmallDisk fs(disk);
  return testing::ConvertAll(plan, input, fs);
}

void ExpectSame(const Everything& one, const Everything& many, const std::string& what) {
  EXPECT_EQ(many.output.size(), one.output.size()) << what;
  EXPECT_TRUE(many.output == one.output) << what;
  EXPECT_EQ(many.progress, one.progress) << what;
  EXPECT_EQ(many.error, one.error) << what;
  EXPECT_EQ(many.errorText, one.errorText) << what;
  EXPECT_EQ(many.segment, one.segment) << what << ": raised from another place";
  EXPECT_EQ(many.offset, one.offset) << what << ": raised from another place";
  EXPECT_EQ(many.counts.records, one.counts.records) << what;
  EXPECT_EQ(many.counts.notText, one.counts.notText) << what;
  EXPECT_EQ(many.counts.skips, one.counts.skips) << what;
  EXPECT_EQ(many.counts.skippedBytes, one.counts.skippedBytes) << what;
  EXPECT_EQ(many.counts.firstSkips, one.counts.firstSkips) << what;
  EXPECT_EQ(many.counts.invalidValues, one.counts.invalidValues) << what;
  EXPECT_EQ(many.counts.emptyValues, one.counts.emptyValues) << what;
  EXPECT_EQ(many.counts.longerRecords, one.counts.longerRecords) << what;
  ASSERT_EQ(many.counts.firstInvalid.has_value(), one.counts.firstInvalid.has_value()) << what;
  if (one.counts.firstInvalid) {
    EXPECT_EQ(many.counts.firstInvalid->record, one.counts.firstInvalid->record) << what;
    EXPECT_EQ(many.counts.firstInvalid->field, one.counts.firstInvalid->field) << what;
    EXPECT_EQ(many.counts.firstInvalid->offset, one.counts.firstInvalid->offset) << what;
  }
}

// The plan converted on one thread and on 2 and 8, with jobs of about a unit, of a few units and
// of many, so that a small input spreads over many jobs.
void ExpectSameOnAnyThreads(ConversionPlan plan, const std::string& input, const std::string& what,
                            std::int64_t disk = std::numeric_limits<std::int64_t>::max()) {
  plan.fileSize = static_cast<std::int64_t>(input.size());
  plan.threads = 1;
  const Everything one = ConvertAll(plan, input, disk);
  for (const std::size_t jobBytes : {std::size_t{50}, std::size_t{700}, std::size_t{70000}}) {
    for (const int threads : {2, 8}) {
      plan.threads = threads;
      plan.jobBytes = jobBytes;
      ExpectSame(one, ConvertAll(plan, input, disk),
                 what + ", " + std::to_string(threads) + " threads, jobs of " +
                     std::to_string(jobBytes));
    }
  }
}

ConversionPlan DescriptorPlan(DescriptorLayout layout, RecordWord word = RecordWord::kRdw) {
  ConversionPlan plan;
  plan.descriptors = layout;
  plan.word = word;
  plan.endsAtMark = false;
  return plan;
}

// Record data of 0 to `most` bytes, some with trailing blanks.
std::string Data(std::mt19937& random, int most) {
  std::string data(random() % static_cast<unsigned>(most + 1), 'a');
  for (char& c : data) c = static_cast<char>('a' + random() % 26);
  if (!data.empty() && random() % 3 == 0) data.append(random() % 40, ' ');
  return data;
}

// The record led by the word of `word`.
std::string Prefixed(RecordWord word, const std::string& data) {
  const std::size_t n = data.size();
  const auto byte = [](std::size_t v, int shift) { return static_cast<char>((v >> shift) & 0xFF); };
  switch (word) {
    case RecordWord::kRdw: return WithRdw(data);
    case RecordWord::kRdwLittleEndian: return std::string{byte(n + 4, 0), byte(n + 4, 8), 0, 0} + data;
    case RecordWord::kDataLength: return std::string{byte(n, 8), byte(n, 0), 0, 0} + data;
    case RecordWord::kBigEndian4: return std::string{0, 0, byte(n, 8), byte(n, 0)} + data;
    case RecordWord::kLittleEndian4: return std::string{byte(n, 0), byte(n, 8), 0, 0} + data;
    case RecordWord::kBigEndian2: return std::string{byte(n, 8), byte(n, 0)} + data;
    case RecordWord::kDataLittleEndian: return std::string{0, 0, byte(n, 0), byte(n, 8)} + data;
  }
  return data;
}

std::string RecordsFile(std::mt19937& random, RecordWord word, int count, int most) {
  std::string file;
  for (int i = 0; i < count; ++i) file += Prefixed(word, Data(random, most));
  return file;
}

std::string BlocksFile(std::mt19937& random, int blocks) {
  std::string file;
  for (int b = 0; b < blocks; ++b) {
    std::string records;
    for (int r = 0, n = static_cast<int>(random() % 12) + 1; r < n; ++r) {
      records += WithRdw(Data(random, 300));
    }
    file += WithBdw(records);
  }
  return file;
}

// Spanned records in blocks of at most `blockSize` bytes, each record split where it does not fit.
std::string SpannedFile(std::mt19937& random, int records, std::size_t blockSize, int most) {
  std::string file;
  std::string block;
  const auto close = [&] {
    if (!block.empty()) file += WithBdw(block);
    block.clear();
  };
  for (int r = 0; r < records; ++r) {
    std::string data = Data(random, most);
    bool first = true;
    for (;;) {
      if (blockSize - 4 - block.size() < 5) close();
      const std::size_t room = blockSize - 4 - block.size() - 4;
      const std::string part = data.substr(0, room);
      const bool last = part.size() == data.size();
      const std::uint8_t code = first ? (last ? 0 : 1) : (last ? 2 : 3);
      block += WithRdw(part, code);
      data.erase(0, part.size());
      first = false;
      if (last) break;
    }
  }
  close();
  return file;
}

TEST(DescriptorWorkers, EveryRecordWordForm) {
  std::mt19937 random(1);
  for (const RecordWord word : kRecordWords) {
    const std::string file = RecordsFile(random, word, 3000, 200);
    ExpectSameOnAnyThreads(DescriptorPlan(DescriptorLayout::kRecords, word), file,
                           "/RDW=" + std::string(RecordWordName(word)));
  }
}

TEST(DescriptorWorkers, BlocksAndSpannedRecords) {
  std::mt19937 random(2);
  ExpectSameOnAnyThreads(DescriptorPlan(DescriptorLayout::kBlocks), BlocksFile(random, 400),
                         "/RDW /VB");
  // Records mostly longer than a block, so that jobs meet blocks that go on with a record.
  ExpectSameOnAnyThreads(DescriptorPlan(DescriptorLayout::kSpanned),
                         SpannedFile(random, 800, 400, 1500), "/VBS");
  // Records far longer than a job, and long runs of blanks inside them.
  std::string blanks;
  for (int r = 0; r < 6; ++r) blanks += "x" + std::string(400000, ' ') + "y";
  std::string spanned;
  for (std::size_t at = 0; at < blanks.size(); at += 30000) {
    const std::string part = blanks.substr(at, 30000);
    spanned += WithBdw(WithRdw(part, at == 0 ? 1 : at + 30000 >= blanks.size() ? 2 : 3));
  }
  ExpectSameOnAnyThreads(DescriptorPlan(DescriptorLayout::kSpanned), spanned, "long blanks");
}

// The committed samples that are descriptor files.
TEST(DescriptorWorkers, Samples) {
  const struct {
    const char* name;
    DescriptorLayout layout;
  } samples[] = {{"rdw.dat", DescriptorLayout::kRecords},
                 {"rdwvb.dat", DescriptorLayout::kBlocks},
                 {"vbs.dat", DescriptorLayout::kSpanned}};
  for (const auto& sample : samples) {
    std::ifstream in(std::string(DEBLOKER_SAMPLES) + "/" + sample.name, std::ios::binary);
    ASSERT_TRUE(in.good()) << sample.name;
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ExpectSameOnAnyThreads(DescriptorPlan(sample.layout), file, sample.name);
  }
}

// A fault anywhere: the lines before it, the progress, the message and its offset as on one
// thread, with and without /SKIP.
TEST(DescriptorWorkers, FaultsAnywhere) {
  std::mt19937 random(3);
  const std::string records = RecordsFile(random, RecordWord::kRdw, 2000, 150);
  const std::string blocks = BlocksFile(random, 300);
  const std::string spanned = SpannedFile(random, 600, 500, 1200);
  struct Damage {
    const char* name;
    DescriptorLayout layout;
    const std::string* file;
    std::string bytes;  // put at each place
  };
  const Damage damages[] = {
      {"a bad RDW", DescriptorLayout::kRecords, &records, "\x00\x02\x00\x00"s},
      {"an RDW past the end", DescriptorLayout::kRecords, &records, "\x7F\xFF\x00\x00"s},
      {"a bad BDW or RDW in a block", DescriptorLayout::kBlocks, &blocks, "\x00\x03\x01\x00"s},
      {"a bad segment", DescriptorLayout::kSpanned, &spanned, "\x00\x09\x01\x00"s},
      {"a segment out of order", DescriptorLayout::kSpanned, &spanned, "\x00\x09\x02\x00"s},
  };
  for (const Damage& d : damages) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{37}, d.file->size() / 3,
                                 d.file->size() / 2 + 11, d.file->size() - 3}) {
      std::string file = *d.file;
      file.replace(at, std::min(d.bytes.size(), file.size() - at), d.bytes);
      ConversionPlan plan = DescriptorPlan(d.layout);
      const std::string what = std::string(d.name) + " at " + std::to_string(at);
      ExpectSameOnAnyThreads(plan, file, what);
      plan.skip = true;
      ExpectSameOnAnyThreads(plan, file, what + ", /SKIP");
    }
  }
  // A file cut inside a record or a block, or inside a spanned record.
  ExpectSameOnAnyThreads(DescriptorPlan(DescriptorLayout::kRecords),
                         records.substr(0, records.size() - 5), "records cut");
  ExpectSameOnAnyThreads(DescriptorPlan(DescriptorLayout::kBlocks),
                         blocks.substr(0, blocks.size() - 5), "blocks cut");
  std::string open = spanned + WithBdw(WithRdw("open", 1));
  ExpectSameOnAnyThreads(DescriptorPlan(DescriptorLayout::kSpanned), open, "spanned left open");
}

// Lines of fields by a copybook: invalid values counted, the first of them numbered and placed
// as on one thread, spanned records joined.
TEST(DescriptorWorkers, CopybookFields) {
  Copybook book;
  CopybookError error;
  ASSERT_TRUE(ReadCopybook("       01  REC.\n"
                           "           05  NAME     PIC X(6).\n"
                           "           05  AMOUNT   PIC S9(5) COMP-3.\n"
                           "           05  REST     PIC X(20).\n",
                           book, error));
  CodePage page;
  std::string why;
  ASSERT_TRUE(BuildCodePage("IBM037", page, why)) << why;
  std::mt19937 random(4);
  std::string records;
  std::string joined;
  for (int i = 0; i < 3000; ++i) {
    std::string record = "ABCDEF"s + "\x00\x12\x3C"s + Data(random, 30);
    if (i % 997 == 500) record[7] = '\xFF';
    records += WithRdw(record);
    joined += record;
  }
  ConversionPlan plan = DescriptorPlan(DescriptorLayout::kRecords);
  plan.copybook = &book;
  plan.fields.codePage = &page;
  ExpectSameOnAnyThreads(plan, records, "CSV");
  plan.fields.format = FieldFormat::kJson;
  ExpectSameOnAnyThreads(plan, records, "JSON");
  plan.descriptors = DescriptorLayout::kSpanned;
  ExpectSameOnAnyThreads(plan, SpannedFile(random, 2000, 60, 50), "JSON, spanned");
}

// A disk that fills: the whole lines kept are those one thread keeps, which the output's writes
// in the same pieces give. (Spanned records streamed in parts are the exception, see the notes.)
TEST(DescriptorWorkers, AFullDiskKeepsTheSameLines) {
  std::mt19937 random(5);
  const std::string records = RecordsFile(random, RecordWord::kRdw, 40000, 200);
  const std::string blocks = BlocksFile(random, 3000);
  for (const std::int64_t disk : {1000000, 1500000, 2100000}) {
    ConversionPlan plan = DescriptorPlan(DescriptorLayout::kRecords);
    plan.fileSize = static_cast<std::int64_t>(records.size());
    ASSERT_EQ(ConvertAll(plan, records, disk).error, kDiskFull);
    ExpectSameOnAnyThreads(DescriptorPlan(DescriptorLayout::kRecords), records,
                           "records, disk of " + std::to_string(disk), disk);
    ExpectSameOnAnyThreads(DescriptorPlan(DescriptorLayout::kBlocks), blocks,
                           "blocks, disk of " + std::to_string(disk), disk);
  }
}

// Threads by themselves: as at fixed offsets for a large regular input, none for a small one,
// none for spanned records unless asked for.
TEST(DescriptorWorkers, ThreadsChosenBySize) {
  testing::TempDir dir;
  dir.Write("in.dat", WithRdw("abc"));
  FileTable files(HostFileSystem());
  files.OpenInput(kInputFile, dir / "in.dat");
  ConversionPlan plan = DescriptorPlan(DescriptorLayout::kRecords);
  plan.fileSize = 1000;
  EXPECT_EQ(DescriptorThreads(plan, files), 1);
  plan.threads = 5;
  EXPECT_EQ(DescriptorThreads(plan, files), 5);
  plan.threads = 0;
  plan.fileSize = 500 << 20;
  EXPECT_EQ(DescriptorThreads(plan, files, 15), ChosenThreads(plan, 15));
  EXPECT_EQ(DescriptorThreads(plan, files, 2), 1);
  ConversionPlan spanned = plan;
  spanned.descriptors = DescriptorLayout::kSpanned;
  EXPECT_EQ(DescriptorThreads(spanned, files), 1);
  spanned.threads = 3;
  EXPECT_EQ(DescriptorThreads(spanned, files), 3);
  plan.stream = true;
  EXPECT_EQ(DescriptorThreads(plan, files), 1);
}

}  // namespace
}  // namespace debloker
