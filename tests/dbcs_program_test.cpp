// SPDX-License-Identifier: Apache-2.0
// The built program decoding national, DBCS and mixed text by a copybook: a PIC G field and a
// mixed PIC X field in code page 939 become the UTF-8 that iconv gives for them, through /CP=939
// and through /DBCS=939; a PIC N field is UTF-16; the settings report names the DBCS page, and
// the settings phase refuses what has no page or a page without double-byte characters.
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/help_text_test.h"
#include "tests/program_runner.h"

namespace debloker::testing {
namespace {

using namespace std::string_literals;

bool Known(const char* name) {
  const iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

const std::string kCopybook =
    "       01  NAMES.\n"
    "           05  MIXED          PIC X(10).\n"
    "           05  KANJI          PIC G(3).\n"
    "           05  WIDE           PIC N(3).\n";

// Two records of 22 bytes; the second's KANJI holds a pair that is no character of 939.
const std::string kRecords =
    // "A" SO 一 二 SI "B" blanks; 一 二 and a DBCS blank; "A" あ and a blank in UTF-16
    "\xC1\x0E\x45\x41\x45\x42\x0F\xC2\x40\x40"
    "\x45\x41\x45\x42\x40\x40"
    "\x00\x41\x30\x42\x00\x20"
    // "ab" and blanks; 一 and FFFF; a blank
    "\x81\x82\x40\x40\x40\x40\x40\x40\x40\x40"
    "\x45\x41\xFF\xFF\x40\x40"
    "\x00\x20\x00\x20\x00\x20"s;

struct Converted {
  ProgramResult run;
  std::string output;
};

Converted Convert(const std::vector<std::string>& words) {
  TempDir dir;
  dir.Write("NAMES.DAT", kRecords);
  dir.Write("names.cpy", kCopybook);
  std::vector<std::string> args = {"NAMES.DAT", "NAMES.OUT", "/COPYBOOK=names.cpy"};
  args.insert(args.end(), words.begin(), words.end());
  Converted converted;
  converted.run = RunProgram(args, dir.path());
  if (std::filesystem::exists(dir / "NAMES.OUT")) converted.output = dir.Read("NAMES.OUT");
  return converted;
}

TEST(DbcsProgram, MixedAndDbcsFieldsOf939BecomeUtf8) {
  if (!Known("IBM939")) GTEST_SKIP() << "this iconv has no IBM939";
  const Converted converted = Convert({"/CP=939"});
  EXPECT_EQ(converted.run.exitCode, 0);
  EXPECT_EQ(converted.output,
            "MIXED,KANJI,WIDE\r\n"
            "A\xE4\xB8\x80\xE4\xBA\x8C" "B,\xE4\xB8\x80\xE4\xBA\x8C,A\xE3\x81\x82\r\n"
            "ab,,\r\n");
  EXPECT_NE(converted.run.output.find("Code page:             IBM939 to UTF-8\r\n"),
            std::string::npos);
  EXPECT_NE(converted.run.output.find("  Invalid values:                1\r\n"
                                      "  First invalid:       record 2, KANJI at byte 32"
                                      " (45 41 FF FF 40 40)\r\n"),
            std::string::npos)
      << converted.run.output;
}

TEST(DbcsProgram, DbcsPageNamedApartFromTheCodePage) {
  if (!Known("IBM939")) GTEST_SKIP() << "this iconv has no IBM939";
  const Converted converted = Convert({"/DBCS=939", "/JSON"});
  EXPECT_EQ(converted.run.exitCode, 0);
  // In code page 037 the shift bytes of MIXED are control characters, as they always were.
  EXPECT_EQ(converted.output,
            "{\"MIXED\":\"A\\u000e\xC3\xA1\xC2\xA0\xC3\xA1\xC3\xA2\\u000fB\",\"KANJI\":\"\xE4\xB8\x80\xE4\xBA\x8C\","
            "\"WIDE\":\"A\xE3\x81\x82\"}\r\n"
            "{\"MIXED\":\"ab\",\"KANJI\":null,\"WIDE\":\"\"}\r\n");
  EXPECT_NE(converted.run.output.find("Code page:             IBM037 to UTF-8\r\n"
                                      "DBCS code page:        IBM939 to UTF-8\r\n"),
            std::string::npos)
      << converted.run.output;
}

TEST(DbcsProgram, RefusalsComeWithTheHelp) {
  struct Case {
    std::vector<std::string> words;
    std::string line;
  };
  const Case cases[] = {
      {{}, "Copybook field KANJI is DBCS text: name its code page, /DBCS=939 say.\r\n"},
      {{"/DBCS="}, "A DBCS code page needs a name: /DBCS=939, say.\r\n"},
      {{"/DBCS=XYZ"}, "Code page XYZ is not known.\r\n"},
      {{"/DBCS=037"}, "Code page IBM037 has no double-byte characters.\r\n"},
  };
  for (const Case& c : cases) {
    const Converted converted = Convert(c.words);
    EXPECT_EQ(converted.run.exitCode, 2) << c.line;
    EXPECT_EQ(converted.output, "") << c.line;
    EXPECT_NE(converted.run.output.find(c.line + kHelp), std::string::npos) << converted.run.output;
  }
  TempDir dir;
  dir.Write("in.dat", std::string(80, '\x40'));
  const ProgramResult run = RunProgram({"in.dat", "out.txt", "80", "/DBCS=939"}, dir.path());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output.find(kBanner + "/DBCS= is for DBCS fields: give it with /COPYBOOK=.\r\n" +
                            kHelp),
            0u);
}

}  // namespace
}  // namespace debloker::testing
