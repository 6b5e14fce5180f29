// SPDX-License-Identifier: Apache-2.0
#include "probe/copybook_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "records/copybook.h"
#include "records/descriptor_words_test.h"

namespace debloker {
namespace {

using testing::WithBdw;
using testing::WithRdw;

// Checks the copybook report against small in-memory files: which bytes become the first record,
// whether the records fit the file's size, and the exact text of the layout and value lines. The
// tests fill a ProbeResult by hand instead of running the probe, so its layout and fileSize must
// agree with the bytes passed as the head. Two tests need nothing but record lengths and take
// their copybook from this helper; the others parse real copybook source, because names, offsets
// and pictures show in their lines. Columns are compared as literal text, so a change of spacing
// in the report fails here too.
Copybook BookOf(std::int64_t shortest, std::int64_t longest) {
  Copybook book;
  // One default item stands in for a real field list; the tests that use this book look at its
  // lengths, not at its items.
  book.items.resize(1);
  book.shortestLength = shortest;
  book.longestLength = longest;
  return book;
}

// The record the report decodes comes from the layout found, its descriptor words dropped; a
// head that ends inside it gives what there is.
TEST(CopybookReport, TheFirstRecordIsTakenAsTheLayoutFoundSays) {
  struct Case {
    ProbeLayout layout;
    std::string head;
    std::string first;
  };
  // The book passed below has records of 4 bytes throughout, so the cases of 2 and 3 bytes show
  // that descriptor words, where there are some, decide the length. Without them the copybook
  // does: ABCDEFGH is cut to ABCD, and a head of 2 bytes gives both. The last case keeps 6 of the
  // 7 bytes of an RDW and XYZ; a record cut that way gives nothing, whereas a cut spanned record
  // keeps the segments that are complete.
  const std::vector<Case> cases = {
      {ProbeLayout::kFixed, "ABCDEFGH", "ABCD"},
      {ProbeLayout::kNothing, "AB", "AB"},
      {ProbeLayout::kRecords, WithRdw("XYZ") + WithRdw("Q"), "XYZ"},
      {ProbeLayout::kDescribedVl, WithRdw("WXYZ"), "WXYZ"},
      {ProbeLayout::kBlocks, WithBdw(WithRdw("PQ") + WithRdw("R")), "PQ"},
      // A record in two segments: its first segment code 1, its last code 2.
      {ProbeLayout::kSpanned, WithBdw(WithRdw("AB", 1) + WithRdw("CD", 2) + WithRdw("")), "ABCD"},
      // Cut by the end of the head in the block of its second segment: the first one alone.
      {ProbeLayout::kSpanned, WithBdw(WithRdw("AB", 1)) + WithBdw(WithRdw("CD", 2)).substr(0, 7),
       "AB"},
      {ProbeLayout::kRecords, WithRdw("XYZ").substr(0, 6), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // A new result for each case, with the layout alone set; the other members keep their
    // defaults.
    ProbeResult result;
    result.layout = c.layout;
    EXPECT_EQ(FirstRecord(BookOf(4, 4), result, c.head), c.first);
  }
}

// Records of the copybook's length fit a file's size, or do not; the start of a longer stream
// has no size, only the records its bytes hold.
TEST(CopybookReport, HowTheRecordsFitTheSize) {
  CodePage page;
  std::string why;
  // ASSERT rather than EXPECT: a page that was not built would make the report's lines
  // meaningless, so the test stops here.
  ASSERT_TRUE(BuildCodePage("IBM037", page, why)) << why;
  const struct {
    // 650 is 10 times 65 and 651 leaves one byte over. 67,108,864 leaves 4 bytes over as well, but
    // with streamCut set the remainder is no misfit: the 1,032,444 whole records are reported.
    std::int64_t size;
    bool streamCut;
    const char* line;
  } cases[] = {
      {650, false, "Fit to the copybook:   650 bytes are 10 records of 65"},
      {651, false, "Fit to the copybook:   the size 651 is no multiple of its 65 bytes"},
      {67108864, true, "Fit to the copybook:   1,032,444 records of 65 in the bytes read"},
  };
  for (const auto& c : cases) {
    ProbeResult result;
    result.layout = ProbeLayout::kFixed;
    result.fileSize = c.size;
    result.streamCut = c.streamCut;
    // The empty head holds no record to decode; the fit line comes from fileSize alone.
    const std::vector<std::string> lines = CopybookReport(BookOf(65, 65), page, result, "");
    // Searched for anywhere in the report, so lines added before it do not break this test.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
  }
}

// The level 66 names come after the items, with the bytes they cover; they are no fields.
TEST(CopybookReport, TheLayoutListsTheRenamesAfterTheItems) {
  Copybook book;
  CopybookError error;
  // A lies at 0 to 2, B at 3 and 4, C at 5. A THRU B therefore starts at 0 and covers 3 + 2 = 5
  // bytes.
  ASSERT_TRUE(ReadCopybook("01 R.\n 05 A PIC X(3).\n 05 B PIC 9(2).\n 05 C PIC X.\n"
                           "66 A-AND-B RENAMES A THRU B.\n66 ALSO-C RENAMES C.\n",
                           book, error))
      << error.message;
  CodePage page;
  std::string why;
  ASSERT_TRUE(BuildCodePage("IBM037", page, why)) << why;
  ProbeResult result;
  result.layout = ProbeLayout::kFixed;
  result.fileSize = 6;
  const std::vector<std::string> lines =
      CopybookReport(book, page, result, "\xC1\xC2\xC3\xF1\xF2\xC4");
  // The title, the column heading, three items and two renames make seven lines.
  const std::vector<std::string> layout(lines.begin(), lines.begin() + 7);
  EXPECT_EQ(layout, (std::vector<std::string>{
                        "Copybook layout:       R, 6 bytes",
                        "  Lvl Name                     Offset  Length  Usage    Picture",
                        "   05 A                            0       3  DISPLAY  X(3)",
                        "   05 B                            3       2  DISPLAY  9(2)",
                        "   05 C                            5       1  DISPLAY  X",
                        "   66 A-AND-B                      0       5  RENAMES  A THRU B",
                        "   66 ALSO-C                       5       1  RENAMES  C",
                    }));
  EXPECT_EQ(lines[7], "First record:          6 bytes, field by field:");
  // The 12 are the seven layout lines, the record's heading, one line for each of A, B and C, and
  // the fit line. A rename decoded as a field would raise the count.
  EXPECT_EQ(lines.size(), 12u);
}

// The first record's values: a text value's control characters in hex, never raw; the empty
// values as "(empty)"; COMP-1 and COMP-2 in the forms in force.
TEST(CopybookReport, ControlBytesInHexEmptyValuesAndNumberForms) {
  Copybook book;
  CopybookError error;
  // The fields take 4, 2, 2, 2 and 4 bytes, 14 in all: three packed digits and their sign fill 2
  // bytes.
  ASSERT_TRUE(ReadCopybook("01 R.\n 05 T PIC X(4).\n 05 Z PIC X(2).\n 05 N PIC 9(2).\n"
                           " 05 P PIC 9(3) COMP-3.\n 05 F COMP-1.\n",
                           book, error))
      << error.message;
  const struct {
    const char* page;
    NumberForms forms;
    // Built with an explicit length, since the zero bytes would otherwise end the string. The
    // literal is split before 12 because a hex escape would take those digits as its own.
    std::string record;
    // The hex in angle brackets is the decoded character's code, not the file's byte: under IBM037
    // the byte 25 shows as <0A> and 07 as <7F>. The right column keeps the raw bytes. F is 1 in
    // both forms: 41 10 00 00 in IBM's, 00 00 80 3F as little-endian IEEE.
    std::vector<std::string> values;
  } cases[] = {
      {"IBM037", NumberForms::kByPage,
       std::string("\xC1\x00\x25\x07\x00\x00\x40\x40\x00\x00\x41\x10\x00\x00", 14),
       {"  T                     A<00><0A><7F>           C1 00 25 07",
        "  Z                     (empty)                 00 00",
        "  N                     (empty)                 40 40",
        "  P                     (empty)                 00 00",
        "  F                     1                       41 10 00 00"}},
      {"ISO-8859-1", NumberForms::kByPage,
       std::string("A\x1B[m\x00\x00" "12\x12\x3F\x00\x00\x80\x3F", 14),
       {"  T                     A<1B>[m                 41 1B 5B 6D",
        "  Z                     (empty)                 00 00",
        "  N                     12                      31 32",
        "  P                     123                     12 3F",
        "  F                     1                       00 00 80 3F"}},
      {"ISO-8859-1", NumberForms::kIbm,
       std::string("A\x85\x9B\x7F\x00\x00" "12\x12\x3F\x41\x10\x00\x00", 14),
       {"  T                     A<85><9B><7F>           41 85 9B 7F",
        "  Z                     (empty)                 00 00",
        "  N                     12                      31 32",
        "  P                     123                     12 3F",
        "  F                     1                       41 10 00 00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    CodePage page;
    std::string why;
    ASSERT_TRUE(BuildCodePage(c.page, page, why)) << why;
    ProbeResult result;
    result.layout = ProbeLayout::kFixed;
    result.fileSize = 14;
    const std::vector<std::string> lines = CopybookReport(book, page, result, c.record, c.forms);
    // Must come before the slice below, which would run past the end of a shorter report.
    ASSERT_GE(lines.size(), 13u);
    // Skips the title, the heading, five items and the record's heading, eight lines, to reach the
    // five values.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.begin() + 13), c.values);
  }
}

// SYNC: each run of slack bytes a line of its own where it lies, before the item it aligns, and
// after a table's last item the slack bytes that end each occurrence; pointers in hexadecimal.
TEST(CopybookReport, TheLayoutShowsTheSlackBytes) {
  Copybook book;
  CopybookError error;
  // B needs an even offset, hence one slack byte at 1. TB and TC take 5 bytes, and 3 more keep TB
  // of the next occurrence on a multiple of 4. Two occurrences of 8 from offset 4 put P at 20.
  ASSERT_TRUE(ReadCopybook("01 R.\n 05 A PIC X.\n 05 B PIC S9(4) COMP SYNC.\n"
                           " 05 T OCCURS 2.\n  10 TB PIC S9(9) COMP SYNC.\n  10 TC PIC X.\n"
                           " 05 P POINTER.\n",
                           book, error))
      << error.message;
  CodePage page;
  std::string why;
  ASSERT_TRUE(BuildCodePage("IBM037", page, why)) << why;
  ProbeResult result;
  result.layout = ProbeLayout::kFixed;
  result.fileSize = 24;
  // The second occurrence holds 8 and D, which the expected lines leave out: a table shows its
  // first occurrence. Slack bytes get no value line either.
  const std::string record("\xC1\x00\xFF\xFE\x00\x00\x00\x07\xC3\x00\x00\x00"
                           "\x00\x00\x00\x08\xC4\x00\x00\x00\x0A\x1B\x2C\xFF",
                           24);
  const std::vector<std::string> lines = CopybookReport(book, page, result, record);
  // The whole report is compared, so the order of the lines and the absence of others are checked
  // too.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Copybook layout:       R, 24 bytes",
                       "  Lvl Name                     Offset  Length  Usage    Picture",
                       "   05 A                            0       1  DISPLAY  X",
                       "      (slack bytes)                1       1",
                       "   05 B                            2       2  COMP     S9(4) SYNC",
                       "   05 T                            4       8  group    OCCURS 2",
                       "   10 TB                           4       4  COMP     S9(9) SYNC",
                       "   10 TC                           8       1  DISPLAY  X",
                       "      (slack bytes)                9       3",
                       "   05 P                           20       4  POINTER",
                       "First record:          24 bytes, field by field:",
                       "  A                     A                       C1",
                       "  B                     -2                      FF FE",
                       "  TB                    7                       00 00 00 07",
                       "  TC                    C                       C3",
                       "  P                     0A1B2CFF                0A 1B 2C FF",
                       "Fit to the copybook:   24 bytes are 1 records of 24",
                   }));
}

}  // namespace
}  // namespace debloker
