// SPDX-License-Identifier: Apache-2.0
#include "run/conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "records/copybook.h"
#include "records/descriptor_words_test.h"
#include "run/convert_file_test.h"

namespace debloker {
namespace {

using testing::ConvertFile;
using testing::Converted;
using testing::WithRdw;

// Each way of converting is reached from the plan: lines or fields, at fixed offsets or by
// descriptor words, and a copybook's CSV header stands before the first record's row.
TEST(Convert, DispatchesByThePlan) {
  Copybook book;
  CopybookError error;
  ASSERT_TRUE(ReadCopybook("       01  REC.\n"
                           "           05  A   PIC X(2).\n"
                           "           05  B   PIC X(2).\n",
                           book, error));
  CodePage page;
  std::string why;
  ASSERT_TRUE(BuildCodePage("IBM037", page, why)) << why;
  // "ABCD" and "EF  " in the code page; a line trims the blank 0x20 alone, the fields the code
  // page's blank.
  const std::string records = "\xC1\xC2\xC3\xC4\xC5\xC6\x40\x40";
  ConversionPlan fixed;
  fixed.fileSize = 8;
  fixed.blksize = 4;
  fixed.recsPerBlock = 1;
  fixed.layout.lrecl = 4;
  fixed.endsAtMark = false;
  ConversionPlan descriptors = fixed;
  descriptors.descriptors = DescriptorLayout::kRecords;
  const std::string rdw = WithRdw(records.substr(0, 4)) + WithRdw(records.substr(4));
  descriptors.fileSize = static_cast<std::int64_t>(rdw.size());
  const struct {
    const char* name;
    ConversionPlan plan;
    bool fields;
    std::string input;
    std::string output;
  } cases[] = {
      {"lines at fixed offsets", fixed, false, records, "\xC1\xC2\xC3\xC4\r\n\xC5\xC6@@\r\n"},
      {"lines by descriptor words", descriptors, false, rdw, "\xC1\xC2\xC3\xC4\r\n\xC5\xC6@@\r\n"},
      {"fields at fixed offsets", fixed, true, records, "A,B\r\nAB,CD\r\nEF,\r\n"},
      {"fields by descriptor words", descriptors, true, rdw, "A,B\r\nAB,CD\r\nEF,\r\n"},
  };
  for (const auto& c : cases) {
    ConversionPlan plan = c.plan;
    if (c.fields) {
      plan.copybook = &book;
      plan.fields.codePage = &page;
    }
    const Converted result = ConvertFile(plan, c.input);
    EXPECT_EQ(result.error, 0) << c.name;
    EXPECT_EQ(result.count, 2) << c.name;
    EXPECT_EQ(result.output, c.output) << c.name;
  }
}

}  // namespace
}  // namespace debloker
