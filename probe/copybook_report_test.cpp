#include "probe/copybook_report.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace debloker
