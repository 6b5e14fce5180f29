// SPDX-License-Identifier: Apache-2.0
#include "platform/names.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "platform/failure.h"
#include "platform/temp_directory_test.h"

namespace debloker {
namespace {

// The expected numbers show the order of precedence: "A:B" is a drive prefix on a valid rest and
// gives kDeviceUnavailable, but "D:A:B" and "D:A*" give kBadFileName, so a bad character after the
// prefix outranks the missing drive. The long cases sit on both sides of the limits: a component
// of 255 bytes passes and 256 fails, a path of 4095 bytes passes and 4096 fails.
TEST(CheckName, Table) {
  struct Case {
    // A std::string rather than a char pointer, because one case holds a NUL byte in the middle
    // and is built with its length of 3; a pointer would end that name at "A" and the case would
    // pass as a plain letter.
    std::string name;
    int expected;
  };
  const Case cases[] = {
      {"IN.DAT", 0},
      {"data.2026.dat", 0},
      {"x..y", 0},
      {"NUL", 0},
      {"/dev/null", 0},
      {"dir\\sub/file.txt", 0},
      {"", kBadFileName},
      {"A*.DAT", kBadFileName},
      {"A?.DAT", kBadFileName},
      {"A\x01.DAT", kBadFileName},
      {"A\x1F.DAT", kBadFileName},
      {std::string("A\0B", 3), kBadFileName},
      {"A+B", kBadFileName},
      {"A,B", kBadFileName},
      {"A;B", kBadFileName},
      {"A<B", kBadFileName},
      {"A=B", kBadFileName},
      {"A>B", kBadFileName},
      {"A[B", kBadFileName},
      {"A]B", kBadFileName},
      {"A|B", kBadFileName},
      {"A\"B", kBadFileName},
      {"AB:C", kBadFileName},
      {"A:B", kDeviceUnavailable},
      {":AB", kBadFileName},
      {"1:AB", kBadFileName},
      {"D:OUT.TXT", kDeviceUnavailable},
      {"c:\\dir\\x", kDeviceUnavailable},
      {"D:A:B", kBadFileName},
      {"D:A*", kBadFileName},
      {"dir/" + std::string(255, 'n'), 0},
      {"dir/" + std::string(256, 'n') + "/x", kBadFileName},
      {std::string(200, 'p'), 0},
      {std::string(4095, '/'), 0},
      {std::string(4096, '/'), kBadFileName},
  };
  for (const Case& c : cases) {
    // Only the first 40 characters are printed, so a failing case of thousands of bytes does not
    // flood the report.
    EXPECT_EQ(CheckName(c.name), c.expected) << c.name.substr(0, 40);
  }
}

// Wildcards lift only the ban on * and ?: "A|*" still fails for its bar, "C:*.*" for its drive and
// the empty pattern for being empty.
TEST(CheckPattern, AllowsWildcardsOnly) {
  EXPECT_EQ(CheckPattern("*.*"), 0);
  EXPECT_EQ(CheckPattern("dir/IN?.D*"), 0);
  EXPECT_EQ(CheckPattern("A|*"), kBadFileName);
  EXPECT_EQ(CheckPattern("C:*.*"), kDeviceUnavailable);
  EXPECT_EQ(CheckPattern(""), kBadFileName);
}

TEST(HostSeparators, BackslashBecomesSlash) {
  EXPECT_EQ(HostSeparators("a\\b/c\\"), "a/b/c/");
}

// The cases fix rules that differ from a shell's. "*" alone matches README but not in.dat, so an
// extension needs its own pattern, and "*.DAT" matches data.2026.dat, whose extension starts at
// the last dot. What follows a * within a part is ignored: "A*B.TXT" matches AXYZ.TXT. A ? at the
// end of a part may stand for nothing, so "IN?.DAT" matches IN.DAT, but never for two characters,
// so "I?.DAT" does not match IN1.DAT.
TEST(MatchesPattern, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {"*.*", "README", true},
      {"*.*", "data.2026.dat", true},
      {"*.*", ".profile", true},
      {"*.DAT", "in.dat", true},
      {"*.DAT", "in.txt", false},
      {"*.DAT", "data.2026.dat", true},
      {"*", "README", true},
      {"*", "in.dat", false},
      {"in.dat", "IN.DAT", true},
      {"IN?.DAT", "IN1.DAT", true},
      {"IN?.DAT", "IN.DAT", true},
      {"I?.DAT", "IN1.DAT", false},
      {"A*B.TXT", "AXYZ.TXT", true},
      {"IN.DA", "IN.DAT", false},
      {"IN.DAT", "IN.DA", false},
      {"?.?", "a.b", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.expected) << c.pattern << " " << c.name;
  }
}

// Pins the current directory, so the completed paths expected below do not depend on where the
// test is run.
class FixedDirectory final : public FileSystem {
 public:
  std::string CurrentDirectory() override { return "/home/user"; }
};

// The base is two levels deep, so the four ".." of the fourth case go past the root and stay
// there, giving /X. A trailing separator is dropped, except that the root itself remains "/".
TEST(CompletePath, Table) {
  FixedDirectory fs;
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"out.txt", "/HOME/USER/OUT.TXT"},
      {"./a/../b.txt", "/HOME/USER/B.TXT"},
      {"../x", "/HOME/X"},
      {"..\\..\\..\\..\\x", "/X"},
      {"/a//b/./c", "/A/B/C"},
      {"sub\\", "/HOME/USER/SUB"},
      {"/", "/"},
      {"data.2026.Dat", "/HOME/USER/DATA.2026.DAT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompletePath(fs, c.name), c.expected) << c.name;
  }
}

class ResolveNameTest : public ::testing::Test {
 protected:
  void Touch(const std::string& relative) { dir_.Write(relative, "x"); }
  // Resolves an absolute path inside the temporary directory and cuts off that directory and one
  // separator. The cut goes by length, which holds because the directory exists in exactly the
  // spelling passed and so comes back unchanged.
  std::string Resolve(const std::string& relative) {
    const std::string path = ResolveName(HostFileSystem(), dir_ / relative);
    return path.substr(dir_.path().size() + 1);
  }

  // GoogleTest builds a new fixture object for each test, so the files one test creates here are
  // not among the candidates of another.
  testing::TempDir dir_;
};

TEST_F(ResolveNameTest, ComponentsMatchWithoutRegardToCase) {
  std::filesystem::create_directory(dir_ / "Sub");
  Touch("in.dat");
  Touch("Sub/Deep.Txt");
  EXPECT_EQ(Resolve("IN.DAT"), "in.dat");
  EXPECT_EQ(Resolve("in.dat"), "in.dat");
  EXPECT_EQ(Resolve("SUB/DEEP.TXT"), "Sub/Deep.Txt");
  EXPECT_EQ(Resolve("SUB\\DEEP.TXT"), "Sub/Deep.Txt");
  // "." and ".." stay in the result as given, unlike in CompletePath; only the named components
  // change spelling.
  EXPECT_EQ(Resolve("./SUB/../IN.DAT"), "./Sub/../in.dat");
}

// Needs a file system that tells case apart, as the three names differ in nothing else. No file is
// spelled MIX.DAT, so byte order decides: "M" (0x4D) sorts before "m" (0x6D) and Mix.dat wins.
TEST_F(ResolveNameTest, ExactSpellingPreferredThenByteOrder) {
  Touch("Mix.dat");
  Touch("mIX.dat");
  Touch("mix.DAT");
  EXPECT_EQ(Resolve("mIX.dat"), "mIX.dat");
  EXPECT_EQ(Resolve("MIX.DAT"), "Mix.dat");
}

TEST_F(ResolveNameTest, MissingPartKeepsTheGivenSpelling) {
  std::filesystem::create_directory(dir_ / "Sub");
  EXPECT_EQ(Resolve("SUB/new.Txt"), "Sub/new.Txt");
  // Sub exists beside the missing NoDir, yet SUB keeps its capitals: after the first component
  // without a match, nothing further is looked up.
  EXPECT_EQ(Resolve("NoDir/SUB/x"), "NoDir/SUB/x");
  EXPECT_EQ(Resolve("sub/NoDir/x"), "Sub/NoDir/x");
}

// A file read is found without regard to case in every component; a file written is the one of
// exactly the spelling typed, in folders found as for reading; a link of another case is not
// followed. A name not typed (or typed for another name) is found as a file read.
TEST(HostPath, AnOutputIsTheFileOfItsExactSpelling) {
  // The names in the table are relative, so the temporary directory has to be the current one
  // while they are resolved.
  testing::TempDir dir(testing::TempDir::kEntered);
  std::filesystem::create_directory("Sub");
  dir.Write("OUT.TXT", "x");
  dir.Write("Sub/DEEP.TXT", "x");
  std::filesystem::create_symlink("OUT.TXT", "LINK.TXT");
  // For "SUB\NEW.TXT" typed as "sub\New.txt", the folder is found as Sub and the last component
  // stays New.txt. In the last case the typed "other.txt" does not become the name when
  // upper-cased, so it is set aside and the name is resolved whole, even for writing.
  const struct {
    const char* name;
    const char* typed;
    NameUse use;
    const char* expected;
  } cases[] = {
      {"OUT.TXT", "out.txt", NameUse::kRead, "OUT.TXT"},
      {"OUT.TXT", "out.txt", NameUse::kWrite, "out.txt"},
      {"OUT.TXT", "OUT.TXT", NameUse::kWrite, "OUT.TXT"},
      {"LINK.TXT", "link.txt", NameUse::kWrite, "link.txt"},
      {"SUB/DEEP.TXT", "sub/deep.txt", NameUse::kRead, "Sub/DEEP.TXT"},
      {"SUB/DEEP.TXT", "sub/deep.txt", NameUse::kWrite, "Sub/deep.txt"},
      {"SUB\\NEW.TXT", "sub\\New.txt", NameUse::kWrite, "Sub/New.txt"},
      {"NODIR/X.TXT", "nodir/x.txt", NameUse::kWrite, "nodir/x.txt"},
      {"OUT.TXT", "", NameUse::kWrite, "OUT.TXT"},
      {"SUB/DEEP.TXT", "", NameUse::kWrite, "Sub/DEEP.TXT"},
      {"SUB/DEEP.TXT", "other.txt", NameUse::kWrite, "Sub/DEEP.TXT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostPath(HostFileSystem(), c.name, c.typed, c.use), c.expected)
        << c.name << " " << c.typed;
  }
}

TEST_F(ResolveNameTest, LongNamesResolve) {
  // 209 bytes with two dots: within the host's 255 for a component, and far beyond a short base
  // name with one extension.
  const std::string longName = std::string(200, 'q') + ".2026.dat";
  Touch(longName);
  std::string upper = std::string(200, 'Q') + ".2026.DAT";
  EXPECT_EQ(Resolve(upper), longName);
}

}  // namespace
}  // namespace debloker
