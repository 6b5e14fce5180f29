#include "probe/copybook_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "records/descriptor_words_test.h"

namespace debloker {
namespace {

using testing::WithBdw;
using testing::WithRdw;

Copybook BookOf(std::int64_t shortest, std::int64_t longest) {
  Copybook book;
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
  ASSERT_TRUE(BuildCodePage("IBM037", page, why)) << why;
  const struct {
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
    const std::vector<std::string> lines = CopybookReport(BookOf(65, 65), page, result, "");
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
  }
}

}  // namespace
}  // namespace debloker
