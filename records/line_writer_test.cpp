// SPDX-License-Identifier: Apache-2.0
#include "records/line_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace debloker {
namespace {

using namespace std::string_literals;

TEST(TrimTrailingBlanks, RemovesOnlyTrailingBlanks) {
  EXPECT_EQ(TrimTrailingBlanks(""), "");
  EXPECT_EQ(TrimTrailingBlanks("    "), "");
  EXPECT_EQ(TrimTrailingBlanks("  a  b  "), "  a  b");
  EXPECT_EQ(TrimTrailingBlanks("a\t"), "a\t");
}

TEST(TrimTrailingBlanks, AcrossEightByteWords) {
  struct Case {
    std::string record;
    std::string trimmed;
  };
  const Case cases[] = {
      {"abcdefgh", "abcdefgh"},
      {"abcdefg ", "abcdefg"},
      {"a               ", "a"},
      {"       b        ", "       b"},
      {"        c       ", "        c"},
      {"12345678        x", "12345678        x"},
      {"x"s + std::string(40, ' '), "x"},
      {std::string(1, '\0') + std::string(15, ' '), "\0"s},
      {std::string(9, ' ') + "\xA0" + std::string(7, ' '), std::string(9, ' ') + "\xA0"},
      {std::string(17, ' '), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimTrailingBlanks(c.record), c.trimmed) << "[" << c.record << "]";
  }
}

// The line of a record as the rule says, written the plain way: each kept byte's UTF-8 form
// read from the code page's table where one translates it.
std::string ReferenceLine(const std::string& record, const LineRule& rule) {
  std::size_t kept = record.size();
  if (rule.trim) {
    while (kept > 0 && record[kept - 1] == rule.blank) --kept;
  }
  std::string line = record.substr(0, kept);
  if (rule.codePage != nullptr) {
    line.clear();
    for (std::size_t i = 0; i < kept; ++i) {
      const auto byte = static_cast<unsigned char>(record[i]);
      for (int k = 0; k < rule.codePage->length[byte]; ++k) {
        line += static_cast<char>(rule.codePage->utf8[byte] >> (8 * k));
      }
    }
  }
  return line + (rule.crlf ? "\r\n" : "\n");
}

// The bytes of a record that are no text in the code page, up to its last kept one.
std::int64_t ReferenceNotText(const std::string& record, const LineRule& rule) {
  std::size_t kept = record.size();
  if (rule.trim) {
    while (kept > 0 && record[kept - 1] == rule.blank) --kept;
  }
  std::int64_t count = 0;
  for (std::size_t i = 0; i < kept; ++i) {
    count += rule.codePage->notText[static_cast<unsigned char>(record[i])];
  }
  return count;
}

// `length` bytes whose last `blanks` are blanks; before them bytes of every value, blanks among
// them, the last of them no blank.
std::string RecordWith(std::size_t length, std::size_t blanks, char blank, std::mt19937& random) {
  std::string record(length, blank);
  for (std::size_t i = 0; i + blanks < length; ++i) {
    const auto byte = static_cast<char>(random() % 256);
    record[i] = random() % 4 == 0 ? blank : byte;
    if (record[i] == blank && i + 1 + blanks == length) record[i] = blank == 'x' ? 'y' : 'x';
  }
  return record;
}

constexpr std::size_t kGuard = 64;
constexpr char kGuardByte = '\xA5';

// Puts the records one after the other into a buffer exactly as large as Room() says for them,
// with guard bytes after it, and checks the lines and the guard.
void ExpectLines(const std::vector<std::string>& records, const LineRule& rule, RecordStep step,
                 const std::string& what) {
  LineWriter writer(rule, step);
  std::size_t bytes = 0;
  std::string expected;
  for (const std::string& record : records) {
    bytes += record.size();
    expected += ReferenceLine(record, rule);
  }
  const std::size_t room = writer.Room(bytes, static_cast<std::int64_t>(records.size()));
  std::vector<char> buffer(room + kGuard, kGuardByte);
  char* out = buffer.data();
  for (const std::string& record : records) out = writer.Put(record, out);
  ASSERT_EQ(std::string(buffer.data(), out), expected) << what;
  ASSERT_LE(static_cast<std::size_t>(out - buffer.data()), room) << what;
  for (std::size_t i = room; i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], kGuardByte) << what << ": byte " << i - room << " after the room";
  }
}

std::vector<RecordStep> StepsToTest() {
  std::vector<RecordStep> steps = {RecordStep::kBest, RecordStep::kPortable};
  if (LineWriter::HasStep(RecordStep::kAvx2)) steps.push_back(RecordStep::kAvx2);
  return steps;
}

std::vector<LineRule> RulesToTest() {
  std::vector<LineRule> rules;
  for (const char blank : {' ', '\0', '\x40'}) {
    for (const bool trim : {true, false}) {
      for (const bool crlf : {true, false}) {
        LineRule rule;
        rule.trim = trim;
        rule.blank = blank;
        rule.crlf = crlf;
        rules.push_back(rule);
      }
    }
  }
  return rules;
}

// The code pages the tests of the program use, those this iconv knows.
const std::vector<CodePage>& PagesToTest() {
  static const std::vector<CodePage> pages = [] {
    std::vector<CodePage> built;
    for (const char* name : {"IBM037", "IBM500", "IBM1047", "IBM273", "IBM280", "IBM284",
                             "IBM285", "IBM297", "IBM871", "IBM930", "ISO-8859-1"}) {
      CodePage page;
      std::string why;
      if (BuildCodePage(name, page, why)) built.push_back(page);
    }
    return built;
  }();
  return pages;
}

std::string Describe(std::size_t length, const LineRule& rule, RecordStep step) {
  return "length " + std::to_string(length) + " blank " +
         std::to_string(static_cast<unsigned char>(rule.blank)) + (rule.trim ? " trim" : " keep") +
         (rule.crlf ? " crlf" : " lf") + " step " + std::to_string(static_cast<int>(step));
}

// The lengths the tables take: every one up to 300, and some long ones up to the largest.
std::vector<std::size_t> LengthsToTest() {
  std::vector<std::size_t> lengths;
  for (std::size_t length = 1; length <= 300; ++length) lengths.push_back(length);
  for (const std::size_t length : {383, 384, 385, 1000, 4096, 32760}) lengths.push_back(length);
  return lengths;
}

// The records made with blanks, made with `blank` instead: the bytes but the blanks the same.
std::vector<std::string> WithBlank(std::vector<std::string> records, char blank) {
  for (std::string& record : records) {
    for (char& byte : record) {
      if (byte == blank) byte = ' ';
      else if (byte == ' ') byte = blank;
    }
  }
  return records;
}

TEST(LineWriter, EveryRecordLengthAndTrailingBlanksAlikeOnEveryStep) {
  std::mt19937 random(22);
  for (const std::size_t length : LengthsToTest()) {
    // Every count of trailing blanks for the short records, the counts about vector edges for
    // the long ones.
    std::vector<std::size_t> blanks;
    if (length <= 300) {
      for (std::size_t b = 0; b <= length; ++b) blanks.push_back(b);
    } else {
      for (const std::size_t b : {0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 95, 96, 97, 200}) {
        blanks.push_back(b);
      }
      for (const std::size_t fromEnd : {0, 1, 2, 31, 32, 33, 96, 97}) blanks.push_back(length - fromEnd);
    }
    std::vector<std::string> records;
    for (const std::size_t b : blanks) records.push_back(RecordWith(length, b, ' ', random));
    std::shuffle(records.begin(), records.end(), random);
    for (const LineRule& rule : RulesToTest()) {
      const std::vector<std::string> own = WithBlank(records, rule.blank);
      for (const RecordStep step : StepsToTest()) {
        const std::string what = Describe(length, rule, step);
        // All of them in one buffer, and each one alone at the very end of its buffer.
        ExpectLines(own, rule, step, what);
        for (const std::string& record : own) ExpectLines({record}, rule, step, what);
      }
    }
  }
}

// The records laid out `stride` bytes apart in a buffer that ends with the last of them, the
// bytes between them `gap`; PutRecords writes them into a buffer exactly as large as Room() says,
// with guard bytes after it. Checks the lines and the guard; returns what it said of a mark,
// starting from `marked`.
bool ExpectRun(const std::vector<std::string>& records, std::size_t stride, char gap,
               const LineRule& rule, RecordStep step, bool marked, const std::string& what,
               std::int64_t* notText = nullptr) {
  const std::size_t length = records.front().size();
  std::vector<char> input((records.size() - 1) * stride + length, gap);
  std::string expected;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::copy(records[i].begin(), records[i].end(), input.begin() + static_cast<std::ptrdiff_t>(i * stride));
    expected += ReferenceLine(records[i], rule);
  }
  LineWriter writer(rule, step);
  const std::size_t room =
      writer.Room(records.size() * length, static_cast<std::int64_t>(records.size()));
  std::vector<char> buffer(room + kGuard, kGuardByte);
  char* out = writer.PutRecords(input.data(), length, stride, records.size(), buffer.data(), &marked);
  if (notText != nullptr) *notText = writer.notText();
  EXPECT_EQ(std::string(buffer.data(), out), expected) << what;
  EXPECT_LE(static_cast<std::size_t>(out - buffer.data()), room) << what;
  for (std::size_t i = room; i < buffer.size(); ++i) {
    if (buffer[i] != kGuardByte) {
      ADD_FAILURE() << what << ": byte " << i - room << " after the room";
      break;
    }
  }
  return marked;
}

// A record of RecordWith with no end-of-file mark in it.
std::string UnmarkedRecord(std::size_t length, std::size_t blanks, char blank, std::mt19937& random) {
  std::string record = RecordWith(length, blanks, blank, random);
  std::replace(record.begin(), record.end(), kEndOfFileMark, '\x1B');
  return record;
}

TEST(LineWriter, RunsOfRecordsGiveTheLinesOfEachRecordAlone) {
  std::mt19937 random(23);
  for (const std::size_t length : LengthsToTest()) {
    std::vector<std::size_t> blanks;
    if (length <= 300) {
      for (std::size_t b = 0; b <= length; ++b) blanks.push_back(b);
    } else {
      for (const std::size_t b : {0, 1, 31, 32, 33, 64, 96, 97, 200}) blanks.push_back(b);
      for (const std::size_t fromEnd : {0, 1, 32, 97}) blanks.push_back(length - fromEnd);
    }
    std::vector<std::string> records;
    for (const std::size_t b : blanks) records.push_back(UnmarkedRecord(length, b, ' ', random));
    std::shuffle(records.begin(), records.end(), random);
    for (const LineRule& rule : RulesToTest()) {
      const std::vector<std::string> own = WithBlank(records, rule.blank);
      for (const RecordStep step : StepsToTest()) {
        const std::string what = Describe(length, rule, step);
        // Side by side, and with record prefixes between them that hold marks but are no data.
        for (const std::size_t stride : {length, length + 4}) {
          const std::string where = what + " stride " + std::to_string(stride);
          EXPECT_FALSE(ExpectRun(own, stride, kEndOfFileMark, rule, step, false, where));
          EXPECT_TRUE(ExpectRun(own, stride, kEndOfFileMark, rule, step, true, where));
          // A run of one: the record ends the buffer.
          EXPECT_FALSE(ExpectRun({own.back()}, stride, kEndOfFileMark, rule, step, false, where));
        }
      }
    }
  }
}

TEST(LineWriter, AMarkAnywhereInARunIsFoundAndItsLinesWrittenAllTheSame) {
  std::mt19937 random(24);
  LineRule keep;
  keep.trim = false;
  keep.crlf = false;
  // And records translated from a code page, whose lines are looked up in the same vectors.
  LineRule translated;
  translated.codePage = &PagesToTest().front();
  translated.blank = static_cast<char>(translated.codePage->blank);
  const LineRule rules[] = {LineRule{}, keep, translated};
  for (const std::size_t length : LengthsToTest()) {
    std::vector<std::size_t> places;
    if (length <= 300) {
      for (std::size_t at = 0; at < length; ++at) places.push_back(at);
    } else {
      for (const std::size_t at : {0, 1, 31, 32, 33, 64, 96, 97}) places.push_back(at);
      for (const std::size_t fromEnd : {1, 2, 32, 33, 97}) places.push_back(length - fromEnd);
    }
    for (const std::size_t at : places) {
      // The mark in the middle record of three, in the last one, among trailing blanks or not.
      for (const std::size_t which : {1, 2}) {
        std::vector<std::string> records;
        for (int i = 0; i < 3; ++i) records.push_back(UnmarkedRecord(length, random() % (length + 1), ' ', random));
        records[which][at] = kEndOfFileMark;
        for (const LineRule& rule : rules) {
          for (const RecordStep step : StepsToTest()) {
            const std::string what = Describe(length, rule, step) + " mark at " +
                                     std::to_string(at) + " of record " + std::to_string(which);
            for (const std::size_t stride : {length, length + 4}) {
              EXPECT_TRUE(ExpectRun(records, stride, ' ', rule, step, false, what));
            }
          }
        }
      }
    }
  }
}

// `length` bytes whose last `blanks` are the page's blank, the bytes before them one-byte
// characters of the page but 0x1A (`text`) or bytes of any value, the last of them no blank.
std::string PageRecord(const CodePage& page, std::size_t length, std::size_t blanks, bool text,
                       std::mt19937& random) {
  const auto blank = static_cast<char>(page.blank);
  std::string singles;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<char>(b);
    if (page.single[static_cast<std::size_t>(b)] != 0 && byte != kEndOfFileMark) singles += byte;
  }
  std::string record(length, blank);
  for (std::size_t i = 0; i + blanks < length; ++i) {
    do {
      record[i] = text ? singles[random() % singles.size()] : static_cast<char>(random());
    } while (i + 1 + blanks == length && record[i] == blank);
  }
  return record;
}

// Records translated from every code page the tests use, of every length up to 300 and a few
// longer, at each step the processor has against the lines made byte by byte from the page's
// table: in runs side by side and with prefixes between them (blocks), and alone; one-byte
// characters and bytes of any value, trimmed or kept, CR LF or LF. The count of bytes that are
// no text is the same, and a mark among the records' bytes is found.
TEST(LineWriter, TranslatedRecordsOfEveryLengthAlikeOnEveryStep) {
  ASSERT_FALSE(PagesToTest().empty());
  std::mt19937 random(25);
  for (const CodePage& page : PagesToTest()) {
    SCOPED_TRACE(page.name);
    ASSERT_GE(page.blank, 0);
    for (const std::size_t length : LengthsToTest()) {
      if (length > 1000) continue;
      std::vector<std::string> records;
      for (const std::size_t blanks : {std::size_t{0}, std::size_t{1}, length / 3, length - 1, length}) {
        for (const bool text : {true, true, false}) {
          records.push_back(PageRecord(page, length, blanks, text, random));
        }
      }
      std::shuffle(records.begin(), records.end(), random);
      const auto marked = [](const std::string& record) {
        return record.find(kEndOfFileMark) != std::string::npos;
      };
      const bool holdsMark = std::any_of(records.begin(), records.end(), marked);
      for (const bool trim : {true, false}) {
        for (const bool crlf : {true, false}) {
          LineRule rule;
          rule.trim = trim;
          rule.crlf = crlf;
          rule.codePage = &page;
          rule.blank = static_cast<char>(page.blank);
          std::int64_t notText = 0;
          for (const std::string& record : records) notText += ReferenceNotText(record, rule);
          for (const RecordStep step : StepsToTest()) {
            for (const std::size_t stride : {length, length + 4}) {
              const std::string what = Describe(length, rule, step) + " stride " + std::to_string(stride);
              std::int64_t counted = 0;
              EXPECT_EQ(ExpectRun(records, stride, ' ', rule, step, false, what, &counted), holdsMark)
                  << what;
              EXPECT_EQ(counted, notText) << what;
              EXPECT_EQ(ExpectRun({records.back()}, stride, ' ', rule, step, false, what),
                        marked(records.back()))
                  << what;
            }
          }
        }
      }
    }
  }
}

TEST(LineWriter, TheBestStepIsOneThatThisProcessorHas) {
  EXPECT_TRUE(LineWriter::HasStep(RecordStep::kPortable));
  EXPECT_TRUE(LineWriter::HasStep(RecordStep::kBest));
}

// The tables above test every step the processor has; one it lacks is named here.
TEST(LineWriter, StepsThisProcessorLacksAreNamed) {
  if (!LineWriter::HasStep(RecordStep::kAvx2)) {
    GTEST_SKIP() << "this processor has no AVX2: the AVX2 steps are not tested here";
  }
}

}  // namespace
}  // namespace debloker
