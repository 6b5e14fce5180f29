// SPDX-License-Identifier: Apache-2.0
#include "platform/failure.h"

#include <gtest/gtest.h>

namespace debloker {
namespace {

// Checks the message, the call-site pair and the exit code that an early end of a run carries,
// catching the thrown types directly where the run driver otherwise would. Here hands back its
// default argument, which is evaluated at the call, so it yields the caller's place.
std::source_location Here(std::source_location where = std::source_location::current()) {
  return where;
}

TEST(ErrorMessage, Table) {
  const struct {
    int number;
    std::string_view message;
  } cases[] = {
      {5, "Illegal function call"},  {6, "Overflow"},
      {13, "Type mismatch"},         {14, "Out of string space"},
      {53, "File not found"},        {55, "File already open"},
      {57, "Device I/O error"},      {61, "Disk full"},
      {62, "Input past end of file"}, {64, "Bad file name"},
      {72, "Disk-media error"},      {75, "Path/File access error"},
      {76, "Path not found"},        {0, "Unprintable error"},
      {19, "Unprintable error"},     {-1, "Unprintable error"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorMessage(c.number), c.message) << c.number;
}

TEST(SiteOf, StablePerCallSiteAndDistinctBetweenLines) {
  std::source_location first[2];
  // Both passes go through one call expression, so the two elements hold the same place; the call
  // for `second` stands on another line and must differ in at least one half of the pair.
  for (auto& where : first) where = Here();
  std::source_location second = Here();
  Site a = SiteOf(first[0]);
  Site b = SiteOf(first[1]);
  Site c = SiteOf(second);
  EXPECT_EQ(a.segment, b.segment);
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_TRUE(a.segment != c.segment || a.offset != c.offset);
}

TEST(RaiseFatal, CarriesTheNumberAndTheCallersSite) {
  std::source_location where = Here();
  try {
    // Passing the place overrides the default argument, which would name this line instead and
    // leave nothing to compare with.
    RaiseFatal(kDiskFull, where);
    FAIL() << "no throw";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.number, 61);
    EXPECT_EQ(error.site.segment, SiteOf(where).segment);
    EXPECT_EQ(error.site.offset, SiteOf(where).offset);
  }
}

TEST(EndRun, CarriesTheExitCode) {
  try {
    EndRun(255);
    FAIL() << "no throw";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exitCode, 255);
  }
}

}  // namespace
}  // namespace debloker
