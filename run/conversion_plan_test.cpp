// SPDX-License-Identifier: Apache-2.0
#include "run/conversion_plan.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "settings/run_settings.h"

namespace debloker {
namespace {

// How each switch reaches the plan: the line rules, the end-of-file mark, the fields' rules.
TEST(PlanOf, SwitchesBecomeTheRulesOfTheLoops) {
  // Sizes that agree with each other: 800 / 80 gives 10 records a block, and 8000 bytes are ten
  // full blocks. No switch is set, so the checks below pin the defaults that the later cases turn
  // off.
  RunSettings plain;
  plain.lrecl = 80;
  plain.blksize = 800;
  plain.recsPerBlock = 10;
  plain.fileSize = 8000;
  const ConversionPlan lines = PlanOf(plain);
  EXPECT_EQ(lines.fileSize, 8000);
  EXPECT_EQ(lines.blksize, 800);
  EXPECT_EQ(lines.recsPerBlock, 10);
  EXPECT_EQ(lines.layout.lrecl, 80);
  EXPECT_FALSE(lines.layout.dropBlockPrefix);
  EXPECT_TRUE(lines.lines.trim);
  EXPECT_TRUE(lines.lines.crlf);
  EXPECT_TRUE(lines.endsAtMark);
  EXPECT_FALSE(lines.descriptors.has_value());
  EXPECT_EQ(lines.copybook, nullptr);

  // Copied from `plain`, so whatever differs in the plan comes from these three switches alone.
  RunSettings keepLf = plain;
  keepLf.keep = kSwitchSet;
  keepLf.lf = kSwitchSet;
  keepLf.binary = kSwitchSet;
  const ConversionPlan kept = PlanOf(keepLf);
  EXPECT_FALSE(kept.lines.trim);
  EXPECT_FALSE(kept.lines.crlf);
  EXPECT_FALSE(kept.endsAtMark);

  // A code page's text is binary to the program: a 0x1A is a character there.
  RunSettings paged = plain;
  paged.codePageName = std::string_view("IBM037");
  paged.codePage.blank = 0x40;
  const ConversionPlan page = PlanOf(paged);
  // The same address, not an equal copy: the plan points into the settings, which must therefore
  // outlive it.
  EXPECT_EQ(page.lines.codePage, &paged.codePage);
  EXPECT_EQ(page.lines.blank, '\x40');
  EXPECT_TRUE(page.lines.trim);
  EXPECT_FALSE(page.endsAtMark);
  // -1 means no blank. `page` still points at this code page, so its checks have to come before
  // this change.
  paged.codePage.blank = -1;
  EXPECT_FALSE(PlanOf(paged).lines.trim) << "a code page without a blank trims nothing";

  RunSettings rdw = plain;
  rdw.rdw = kSwitchSet;
  rdw.skip = kSwitchSet;
  const ConversionPlan descriptors = PlanOf(rdw);
  // ASSERT ends the test here when the optional is empty; the next line dereferences it.
  ASSERT_TRUE(descriptors.descriptors.has_value());
  EXPECT_EQ(*descriptors.descriptors, DescriptorLayout::kRecords);
  EXPECT_TRUE(descriptors.skip);
  // The binary switch is not set here: descriptor words alone stop a 0x1A from ending the data.
  EXPECT_FALSE(descriptors.endsAtMark);

  // Taken from `keepLf`, so the keep and LF choices must reach the field rules as well as the line
  // rules.
  RunSettings fields = keepLf;
  fields.copybookFile = std::string_view("REC.CPY");
  fields.json = kSwitchSet;
  const ConversionPlan decoded = PlanOf(fields);
  EXPECT_EQ(decoded.copybook, &fields.copybook);
  EXPECT_EQ(decoded.fields.format, FieldFormat::kJson);
  EXPECT_FALSE(decoded.fields.trim);
  EXPECT_FALSE(decoded.fields.crlf);
  EXPECT_EQ(decoded.layouts, nullptr) << "one layout";
  EXPECT_EQ(decoded.selector, nullptr);

  // Several layouts chosen record by record: the settings' layouts and their selector.
  RunSettings selected = fields;
  selected.layouts.resize(2);
  // The selector is optional and needs a value before its address can be compared below.
  selected.selector.emplace();
  const ConversionPlan chosen = PlanOf(selected);
  EXPECT_EQ(chosen.layouts, &selected.layouts);
  EXPECT_EQ(chosen.selector, &*selected.selector);
}

// The span leaves out `before` and takes in `count`: 999 to 1000 reports 1000, while 1000 to 1999
// reports nothing, so successive passes never show a thousand twice.
TEST(ReportProgress, EveryThousandPassed) {
  const struct {
    std::int64_t before;
    std::int64_t count;
    std::vector<std::int64_t> shown;
  } cases[] = {
      {0, 999, {}},
      {0, 1000, {1000}},
      {999, 1000, {1000}},
      {1000, 1999, {}},
      {1000, 3000, {2000, 3000}},
      {1500, 4200, {2000, 3000, 4000}},
  };
  for (const auto& c : cases) {
    std::vector<std::int64_t> shown;
    ReportProgress(c.before, c.count, [&](std::int64_t n) { shown.push_back(n); });
    EXPECT_EQ(shown, c.shown) << c.before << " to " << c.count;
  }
}

}  // namespace
}  // namespace debloker
