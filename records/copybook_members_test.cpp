// SPDX-License-Identifier: Apache-2.0
// COPY and REPLACE: members from a library held in memory, copied, nested and replaced into the
// copybook, and the refusals that name the member and its line.
#include "records/copybook_members.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "records/copybook.h"
#include "records/copybook_test.h"

namespace debloker {
namespace {

using testing::Layout;

// Members by the name a COPY statement writes, each kept as the file "NAME.cpy".
class MemoryLibrary : public CopybookLibrary {
 public:
  explicit MemoryLibrary(std::map<std::string, std::string> members)
      : members_(std::move(members)) {}
  bool ReadMember(const CopybookMemberName& name, std::size_t room, CopybookMemberFile& member,
                  std::string& why) override {
    const auto found = members_.find(name.text);
    if (found == members_.end()) {
      why = "no file " + name.text + " in the test.";
      return false;
    }
    if (found->second.size() > room) {
      why = "too large.";
      return false;
    }
    member.file = name.text + ".cpy";
    member.identity = name.text;
    member.text = found->second;
    names.push_back(name.text + (name.library.empty() ? "" : " of " + name.library));
    return true;
  }
  std::vector<std::string> names;

 private:
  std::map<std::string, std::string> members_;
};

struct MemberCase {
  std::string copybook;
  std::map<std::string, std::string> members;
  std::string expected;  // the layout, or the refusal as "FILE line N: message"
};

std::string Outcome(const MemberCase& c) {
  MemoryLibrary library(c.members);
  Copybook book;
  CopybookError error;
  if (ReadCopybook(c.copybook, library, book, error)) return Layout(book);
  return (error.member.empty() ? std::string("copybook") : error.member) + " line " +
         std::to_string(error.line) + ": " + error.message;
}

class Members : public ::testing::TestWithParam<MemberCase> {};

TEST_P(Members, CopyAndReplace) {
  EXPECT_EQ(Outcome(GetParam()), GetParam().expected) << GetParam().copybook;
}

INSTANTIATE_TEST_SUITE_P(
    Copybook, Members,
    ::testing::Values(
        // A member in place of its COPY statement, in the middle of a record.
        MemberCase{"01 R.\n  05 A PIC X.\n  COPY MID.\n  05 C PIC X(3).\n",
                   {{"MID", "  05 B PIC 9(2).\n"}},
                   "R @0 +6\n  A @0 +1\n  B @1 +2\n  C @3 +3\nlength 6-6, fields 3\n"},
        // OF and IN name a library, which the lookup is given; SUPPRESS is taken.
        MemberCase{"01 R. COPY M OF LIB. COPY N IN LIB SUPPRESS.\n",
                   {{"M", "05 A PIC X.\n"}, {"N", "05 B PIC X.\n"}},
                   "R @0 +2\n  A @0 +1\n  B @1 +1\nlength 2-2, fields 2\n"},
        // The literal form names the file.
        MemberCase{"01 R. COPY 'M'.\n", {{"M", "05 A PIC X.\n"}}, "R @0 +1\n  A @0 +1\nlength 1-1, fields 1\n"},
        // Each member has its own format: a fixed-format member in a free-format copybook.
        MemberCase{"01 R.\nCOPY FIX.\n",
                   {{"FIX", "000100     05  A  PIC X(2).\n000200*    05  B  PIC X.\n"}},
                   "R @0 +2\n  A @0 +2\nlength 2-2, fields 1\n"},
        // Nested COPY, and the :TAG: convention through both levels.
        MemberCase{"COPY OUTER REPLACING ==:P:== BY ==CU== ==:LEN:== BY ==7== LEN BY 3.\n",
                   {{"OUTER", "01 :P:-REC.\n  05 :P:-A PIC 9(4).\n  COPY INNER.\n"},
                    {"INNER", "  05 :P:-IN PIC X(:LEN:).\n  05 XLEN PIC X(LEN).\n"}},
                   "CU-REC @0 +14\n  CU-A @0 +4\n  CU-IN @4 +7\n  XLEN @11 +3\n"
                   "length 14-14, fields 3\n"},
        // Whole words only: A-B is no A; a literal matches as written; pseudo-text over lines.
        MemberCase{"01 R. COPY M REPLACING A BY Z 'x' BY 'yy'\n"
                   "  ==PIC X(2)\n VALUE 'q'== BY ==PIC X(4)==.\n",
                   {{"M", "05 A PIC X(2) VALUE 'q'. 05 A-B PIC X(1) VALUE 'x'.\n"}},
                   "R @0 +5\n  Z @0 +4\n  A-B @4 +1\nlength 5-5, fields 2\n"},
        // LEADING and TRAILING replace a part of a word.
        MemberCase{"01 R. COPY M REPLACING LEADING ==WS-== BY ==IN-== TRAILING ==-X== BY ==-Y==.",
                   {{"M", "05 WS-A PIC X. 05 B-X PIC X. 05 C PIC X.\n"}},
                   "R @0 +3\n  IN-A @0 +1\n  B-Y @1 +1\n  C @2 +1\nlength 3-3, fields 3\n"},
        // An empty replacement takes words out.
        MemberCase{"01 R. COPY M REPLACING ==COMP-3== BY ====.",
                   {{"M", "05 A PIC S9(5) COMP-3.\n"}}, "R @0 +5\n  A @0 +5\nlength 5-5, fields 1\n"},
        // REPLACE: from its period on, over members too; OFF ends it; ALSO adds to it.
        MemberCase{"01 R. 05 A PIC X(2). REPLACE ==X(2)== BY ==X(3)==.\n"
                   "05 B PIC X(2). COPY M. REPLACE ALSO ==C== BY ==D==.\n"
                   "05 C PIC X(2). REPLACE OFF. 05 E PIC X(2).\n",
                   {{"M", "05 C PIC X(2).\n"}},
                   "R @0 +13\n  A @0 +2\n  B @2 +3\n  C @5 +3\n  D @8 +3\n  E @11 +2\n"
                   "length 13-13, fields 5\n"},
        // A member the library does not have; the copybook's own lines as before.
        MemberCase{"01 R.\n  05 A PIC X.\n  COPY NONE.\n", {},
                   "copybook line 3: COPY NONE: no file NONE in the test."},
        // A refusal inside a member names it and its line.
        MemberCase{"01 R.\n  COPY M.\n  05 C PIC X.\n",
                   {{"M", "  05 A PIC X.\n  05 B PIC Q.\n"}},
                   "M.cpy line 2: PIC Q: Q is not a picture character."},
        MemberCase{"01 R.\n  COPY M.\n  05 C PIC.\n", {{"M", "  05 A PIC X.\n"}},
                   "copybook line 3: PIC needs a picture string."},
        MemberCase{"01 R.\n  COPY OUTER.\n",
                   {{"OUTER", "05 A PIC X.\n\nCOPY INNER.\n"}, {"INNER", "05 B PIC X\n"}},
                   "INNER.cpy line 1: Entry without a period at the end of the copybook."},
        // Members that copy themselves, directly and through another.
        MemberCase{"01 R. COPY M.\n", {{"M", "05 A PIC X.\n COPY M.\n"}},
                   "M.cpy line 2: COPY M: M.cpy copies itself."},
        MemberCase{"01 R. COPY M.\n", {{"M", "COPY N.\n"}, {"N", "\nCOPY M.\n"}},
                   "N.cpy line 2: COPY M: M.cpy copies itself by way of N.cpy."},
        // The statements as written wrongly.
        MemberCase{"01 R. COPY.\n", {}, "copybook line 1: COPY needs the name of a member."},
        MemberCase{"01 R. COPY M\n", {{"M", ""}},
                   "copybook line 1: COPY M: a period should end the statement."},
        MemberCase{"01 R. COPY M 05 A PIC X.\n", {{"M", ""}},
                   "copybook line 1: COPY M: a period should end the statement before 05."},
        MemberCase{"01 R. COPY M REPLACING ==A== Z.\n", {{"M", ""}},
                   "copybook line 1: COPY M: BY should follow ==."},
        MemberCase{"01 R. COPY M REPLACING ==A BY ==B==.\n", {{"M", ""}},
                   "copybook line 1: COPY M: BY should follow ==."},
        MemberCase{"01 R. COPY M REPLACING ==== BY ==B==.\n", {{"M", ""}},
                   "copybook line 1: COPY M: the text to replace cannot be empty."},
        MemberCase{"01 R. COPY M REPLACING LEADING ==A B== BY ==C==.\n", {{"M", ""}},
                   "copybook line 1: COPY M: LEADING and TRAILING replace a part of one word."},
        MemberCase{"01 R. COPY M REPLACING.\n", {{"M", ""}},
                   "copybook line 1: COPY M: it names no text to replace."},
        MemberCase{"01 R. REPLACE ==A== BY ==B==\n", {},
                   "copybook line 1: REPLACE: a period should end the statement."},
        MemberCase{"01 R. REPLACE LAST.\n", {},
                   "copybook line 1: REPLACE: LAST should be followed by OFF."},
        // A replacement's text is not read for statements.
        MemberCase{"01 R. REPLACE ==X== BY ==COPY==.\n X.\n", {},
                   "copybook line 2: COPY is in the text of a replacement, where statements are "
                   "not carried out."}));

TEST(CopybookMembers, NestingIsBounded) {
  // Each member copies the next, 40 deep: no member copies itself, the depth ends it. The members
  // are free format: "COPY M1." puts a digit in column 7 after a word, no level number there.
  std::map<std::string, std::string> members;
  for (int i = 0; i < 40; ++i) {
    std::string name = "M";
    name += std::to_string(i);
    std::string text = "COPY M";
    text += std::to_string(i + 1);
    text += ".\n";
    members[name] = text;
  }
  EXPECT_EQ(Outcome({"01 R. COPY M0.\n", members, ""}),
            "M31.cpy line 1: COPY M32: COPY statements nested more than 32 deep.");
}

TEST(CopybookMembers, TheLibraryGetsTheRoomLeft) {
  // A member of 1 MiB copied three times: the third finds less room than it needs.
  const std::string big = "05 A PIC X.\n" + std::string(1024 * 1024 - 12, ' ') + "\n";
  EXPECT_EQ(Outcome({"01 R. COPY M. COPY M. COPY M.\n", {{"M", big}}, ""}),
            "copybook line 1: COPY M: too large.");
}

TEST(CopybookMembers, ACopybookWithoutStatementsIsUntouched) {
  // Without COPY and REPLACE, the same refusals on the same lines as before.
  MemoryLibrary library(std::map<std::string, std::string>{});
  Copybook book;
  CopybookError error;
  EXPECT_FALSE(ReadCopybook("01 R.\n  05 A PIC X(0).\n", library, book, error));
  EXPECT_EQ(error.line, 2);
  EXPECT_EQ(error.member, "");
  EXPECT_TRUE(library.names.empty());
}

TEST(CopybookMembers, WithoutALibraryCopyIsRefused) {
  EXPECT_EQ(testing::Refusal("01 R.\n COPY X.\n"), "2: COPY X: no members can be read here.");
}

TEST(CopybookMembers, TheLibraryIsToldOfOfAndIn) {
  MemoryLibrary library(std::map<std::string, std::string>{{"M", "05 A PIC X."}});
  Copybook book;
  CopybookError error;
  EXPECT_TRUE(ReadCopybook("01 R. COPY M OF SYSLIB. COPY M.", library, book, error));
  EXPECT_EQ(library.names, (std::vector<std::string>{"M of SYSLIB", "M"}));
}

}  // namespace
}  // namespace debloker
