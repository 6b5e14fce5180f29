// SPDX-License-Identifier: Apache-2.0
#include "files/file_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/temp_directory_test.h"
#include "platform/terminal.h"

namespace debloker {
namespace {

using testing::WriteFile;

// Runs each test inside a fresh temporary directory, so relative names reach its files.
class InquiryTest : public ::testing::Test {
 protected:
  // Takes the month as 1 to 12 and the full year, in local time: 2024 and 3 become tm_year 124 and
  // tm_mon 2. The getters are expected to give the same local fields back, so the tests do not
  // depend on the time zone of the host.
  static void SetModified(const std::string& name, int year, int month, int day, int hour,
                          int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // With -1 mktime works out itself whether daylight saving holds on that date. A fixed 0 would
    // put a summer date an hour off in a zone that has it.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const utimbuf times{when, when};
    // ASSERT returns from this helper only. A failed utime is reported, but the calling test goes
    // on with its next line.
    ASSERT_EQ(utime(name.c_str(), &times), 0);
  }

  // Each test gets its own fixture object, and so its own directory: no test meets files that
  // another one left.
  testing::TempDir directory_{testing::TempDir::kEntered};
};

// Stat fails with a chosen error while `failing` is set: a device that goes away.
class FailingFileSystem final : public FileSystem {
 public:
  // The chosen error comes back before the path is looked at, so existing and missing names fail
  // alike, and info stays as the caller passed it. Only Stat is replaced; the other calls still
  // reach the real directory.
  int Stat(const std::string& path, FileInfo& info) override {
    if (failing != 0) return failing;
    return FileSystem::Stat(path, info);
  }
  // An errno value, or 0 to let Stat through. Tests change it between calls on the same object, so
  // a device can fail and later answer again.
  int failing = 0;
};

TEST_F(InquiryTest, FileExistsForAnyNonDirectoryEntry) {
  WriteFile("a.dat", "hello");
  WriteFile("readonly.dat", "r");
  // The permissions go after the write, which needs them.
  chmod("readonly.dat", 0444);
  WriteFile("secret.dat", "s");
  chmod("secret.dat", 0);
  std::filesystem::create_directory("sub");
  // The whole name has 120 + 1 + 83 = 204 characters, well past 79, so a cut at that length would
  // miss the file. Each component alone stays below the 255 bytes that common file systems allow.
  const std::string longDirectory(120, 'd');
  const std::string longName = longDirectory + "/" + std::string(79, 'f') + ".dat";
  std::filesystem::create_directory(longDirectory);
  WriteFile(longName, "x");

  struct Case {
    std::string name;
    std::int16_t expected;
  };
  // Names with a NUL are built with their length, since a plain literal would end at the NUL.
  // Whatever follows the NUL is no part of the name: "a.dat\0junk" asks for a.dat. The pattern
  // a*.dat would match a.dat if it were expanded here, but FileExists takes it as a plain name,
  // and gives 0.
  const Case cases[] = {
      {"", 0},
      {std::string("\0", 1), 0},
      {"sub", 0},
      {"missing.dat", 0},
      {"nodir/a.dat", 0},
      {"a.dat", -1},
      {"readonly.dat", -1},
      {"secret.dat", -1},  // unreadable, but still there: the guard must ask before replacing
      {"/dev/null", -1},
      {longName, -1},
      {std::string("a.dat\0", 6), -1},
      {std::string("a.dat\0junk", 10), -1},
      {"a*.dat", 0},
      {"D:A.DAT", 0},
  };
  FileSystem& fs = HostFileSystem();
  FileServices services(fs);
  for (const Case& c : cases) {
    EXPECT_EQ(services.FileExists(c.name), c.expected) << c.name;
  }
}

TEST_F(InquiryTest, NameBufferKeepsTheWholeNameUpToTheNul) {
  const std::string longDirectory(120, 'd');
  const std::string longName = longDirectory + "/" + std::string(79, 'f') + ".dat";
  std::filesystem::create_directory(longDirectory);
  WriteFile(longName, "0123456789");
  FileSystem& fs = HostFileSystem();
  FileServices services(fs);

  std::int16_t status = -1;
  // The NUL is added to show that it ends the name without entering the buffer.
  services.FindFirst(longName + '\0', "", 0, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(services.nameBuffer(), longName);
  // Starts at a value that no size can have, so a getter that wrote nothing would show.
  std::int64_t size = -1;
  services.FoundSize(size);
  EXPECT_EQ(size, 10);

  // No x.dat exists, yet the buffer changes: it keeps the last name asked for, not the last one
  // found.
  EXPECT_EQ(services.FileExists(std::string("x.dat\0y", 7)), 0);
  EXPECT_EQ(services.nameBuffer(), "x.dat");
  // An empty name reaches no host call and leaves the buffer as it was.
  EXPECT_EQ(services.FileExists(""), 0);
  EXPECT_EQ(services.nameBuffer(), "x.dat");
}

TEST_F(InquiryTest, FindFirstStatuses) {
  WriteFile("a.dat", "hello");
  std::filesystem::create_directory("sub");
  struct Case {
    std::string name;
    std::int16_t mask;
    std::int16_t expected;
  };
  // A plain name that is missing gives 2, while a pattern without matches gives 18. Trouble before
  // the last component gives 3 for both: a missing directory, a file used as a directory
  // (a.dat/b.dat), or a wildcard there, which is not expanded. The two rows for sub differ only in
  // the mask, so bit 0x10 alone turns 2 into 0.
  const Case cases[] = {
      {"", 0, 2},
      {"a.dat", 0, 0},
      {std::string("a.dat\0", 6), 0, 0},
      {"A.DAT", 0, 0},
      {"missing.dat", 0, 2},
      {"nodir/a.dat", 0, 3},
      {"a.dat/b.dat", 0, 3},
      {"sub", 0, 2},
      {"sub", 0x10, 0},
      {"*.xyz", 0, 18},
      {"nodir/*.dat", 0, 3},
      {"*/a.dat", 0, 3},
      {"bad;name.dat", 0, 2},
      {"D:A.DAT", 0, 3},
      {"/dev/null", 0, 0},
  };
  FileSystem& fs = HostFileSystem();
  FileServices services(fs);
  for (const Case& c : cases) {
    // No search gives -1, so a call that left status alone could not pass with the value of the
    // case before.
    std::int16_t status = -1;
    services.FindFirst(c.name, "", c.mask, status);
    EXPECT_EQ(status, c.expected) << c.name << " mask " << c.mask;
  }
}

TEST_F(InquiryTest, WildcardsFindMatchesInByteOrderThenNoMoreFiles) {
  // The files are not written in the order in which they must be found, so the sorting has
  // something to do.
  WriteFile("b.DAT", "bb");
  WriteFile("a.dat", "a");
  WriteFile("c.txt", "ccc");
  std::filesystem::create_directory("d.dat");
  FileSystem& fs = HostFileSystem();
  FileServices services(fs);

  std::int16_t status = -1;
  std::int64_t size = -1;
  // The upper-case pattern must find both the .dat and the .DAT spelling, and its closing NUL must
  // not count as a character to match.
  services.FindFirst(std::string("*.DAT\0", 6), "", 0, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(services.record().name, "a.dat");
  services.FoundSize(size);
  EXPECT_EQ(size, 1);

  services.FindNext(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(services.record().name, "b.DAT");
  services.FoundSize(size);
  EXPECT_EQ(size, 2);

  // The directory d.dat matches the pattern but mask 0 does not find directories.
  services.FindNext(status);
  EXPECT_EQ(status, 18);
  // Running out of entries does not clear the record: it still describes the last entry found.
  EXPECT_EQ(services.record().name, "b.DAT");
  // The end is stable; asking once more gives 18 again and does not start over.
  services.FindNext(status);
  EXPECT_EQ(status, 18);

  // The pattern has a directory part, but the record holds the bare entry name. Mask 0x10 adds
  // directories to the files instead of selecting them alone, so d.dat comes third, after both
  // files.
  services.FindFirst("./?.dat", "", 0x10, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(services.record().name, "a.dat");
  services.FindNext(status);
  EXPECT_EQ(services.record().name, "b.DAT");
  services.FindNext(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(services.record().name, "d.dat");
  std::int16_t attribute = 0;
  services.FoundAttribute(attribute);
  // Exactly 0x10: the directory is writable, so the read-only bit 0x01 stays clear.
  EXPECT_EQ(attribute, 0x10);
}

TEST_F(InquiryTest, FindNextContinuesTheLastSuccessfulSearch) {
  WriteFile("a.dat", "a");
  WriteFile("b.dat", "b");
  WriteFile("c.dat", "c");
  FileSystem& fs = HostFileSystem();
  FileServices services(fs);
  std::int16_t status = -1;
  // A new record has an empty list of matches, so continuing it is an ordinary end and not an
  // error.
  services.FindNext(status);
  EXPECT_EQ(status, 18);  // no search yet

  services.FindFirst("*.dat", "", 0, status);
  // This search succeeds and so replaces the whole record, including the b.dat and c.dat that the
  // pattern search still had to give.
  services.FindFirst("a.dat", "", 0, status);
  services.FindNext(status);
  EXPECT_EQ(status, 18);  // a plain name has nothing to continue

  services.FindFirst("*.dat", "", 0, status);
  // Unlike the plain name above, this search fails. The *.dat search before it stays current with
  // a.dat already given, so the next entry is b.dat.
  services.FindFirst("*.xyz", "", 0, status);
  EXPECT_EQ(status, 18);
  services.FindNext(status);
  EXPECT_EQ(status, 0);  // the failed search changed nothing
  EXPECT_EQ(services.record().name, "b.dat");
}

TEST_F(InquiryTest, EntriesGoneSinceTheListingArePassedOver) {
  WriteFile("a.dat", "a");
  WriteFile("b.dat", "b");
  WriteFile("c.dat", "cc");
  FileSystem& fs = HostFileSystem();
  FileServices services(fs);
  std::int16_t status = -1;
  services.FindFirst("*.dat", "", 0, status);
  // The names were listed by FindFirst, so b.dat is still in the list when it vanishes. FindNext
  // must step over it and give c.dat, neither failing nor ending there.
  std::filesystem::remove("b.dat");
  services.FindNext(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(services.record().name, "c.dat");
}

TEST_F(InquiryTest, FailedSearchKeepsTheLastRecord) {
  WriteFile("a.dat", "hello");
  FileSystem& fs = HostFileSystem();
  FileServices services(fs);
  std::int64_t size = -1;
  // The getter writes the 0 of the empty record over the -1, so a caller gets a defined size even
  // before any search.
  services.FoundSize(size);
  EXPECT_EQ(size, 0);  // no search has succeeded yet

  std::int16_t status = -1;
  services.FindFirst("a.dat", "", 0, status);
  // One name for each way to fail: 2 for the missing and the empty name, 18 for the pattern, 3 for
  // the missing directory. After each the size must still be the 5 bytes of "hello".
  for (const std::string name : {"missing.dat", "", "*.xyz", "nodir/x"}) {
    services.FindFirst(name, "", 0, status);
    EXPECT_NE(status, 0) << name;
    services.FoundSize(size);
    EXPECT_EQ(size, 5) << name;
    EXPECT_EQ(services.record().name, "a.dat") << name;
  }
}

TEST_F(InquiryTest, RecordFieldsAndGetters) {
  WriteFile("plain.dat", "12345678");
  // In the record's layout the date is 44 << 9 | 3 << 5 | 15 = 22639, with 44 for 2024 - 1980, and
  // the time is 13 << 11 | 45 << 5 | 29 = 28093, with 29 for 59 / 2.
  SetModified("plain.dat", 2024, 3, 15, 13, 45, 59);
  WriteFile("ro.dat", "");
  chmod("ro.dat", 0444);
  // The year is stored as an offset from 1980, so 1975 has no form of its own. Setting the times
  // works on the read-only file because its owner may do so without write permission.
  SetModified("ro.dat", 1975, 6, 1, 12, 0, 0);
  FileSystem& fs = HostFileSystem();
  FileServices services(fs);

  // A year of 0 marks a case whose date and time are not compared.
  struct Case {
    std::string name;
    std::int16_t attribute, month, day, year, hour, minute, second;
    std::int64_t size;
  };
  const Case cases[] = {
      // Odd seconds are stored halved, so 59 reads back as 58.
      {"plain.dat", 0, 3, 15, 2024, 13, 45, 58, 8},
      // Before 1980 the entry holds its earliest time.
      {"ro.dat", 1, 1, 1, 1980, 0, 0, 0, 0},
      {"/dev/null", 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::int16_t status = -1;
    services.FindFirst(c.name, "", 0, status);
    // ASSERT, because after a failed search the getters would describe the file of the case
    // before.
    ASSERT_EQ(status, 0) << c.name;
    std::int16_t attribute = -1, month = -1, day = -1, year = -1, hour = -1, minute = -1,
                 second = -1;
    std::int64_t size = -1;
    services.FoundAttribute(attribute);
    services.FoundSize(size);
    EXPECT_EQ(attribute, c.attribute) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
    if (c.year == 0) continue;  // a device's time is whatever the host says
    services.FoundDate(month, day, year);
    services.FoundTime(hour, minute, second);
    EXPECT_EQ(month, c.month) << c.name;
    EXPECT_EQ(day, c.day) << c.name;
    EXPECT_EQ(year, c.year) << c.name;
    EXPECT_EQ(hour, c.hour) << c.name;
    EXPECT_EQ(minute, c.minute) << c.name;
    EXPECT_EQ(second, c.second) << c.name;
  }
}

TEST_F(InquiryTest, FoundNameNeedsTwelveCharactersAndIsCutToTheText) {
  WriteFile("a.dat", "");
  const std::string longName = "a-rather-long-name.dat";
  WriteFile(longName, "");
  FileSystem& fs = HostFileSystem();
  FileServices services(fs);
  std::int16_t status = -1;
  services.FindFirst("a.dat", "", 0, status);

  struct Case {
    std::string text;
    std::string expected;
    std::int16_t length;
  };
  // Eleven characters are one too few: length is -1 and the text stays as it was. Twelve are
  // enough even for a short name. The characters after a.dat keep their old values, 7 spaces or 9
  // dashes, so the caller needs length to know where the name ends.
  const Case cases[] = {
      {"xxxxxxxxxxx", "xxxxxxxxxxx", -1},
      {"", "", -1},
      {"            ", "a.dat       ", 5},
      {"--------------", "a.dat---------", 5},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    std::int16_t length = 0;
    services.FoundName(text, length);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(length, c.length);
  }

  services.FindFirst(longName, "", 0, status);
  // The shortest text that is accepted, for a name of 22 characters. The length that comes back is
  // the 12 written, not the 22 of the name.
  std::string text(12, ' ');
  std::int16_t length = 0;
  services.FoundName(text, length);
  EXPECT_EQ(text, "a-rather-lon");
  EXPECT_EQ(length, 12);
}

TEST_F(InquiryTest, DeviceFailureComesBackAsStatusAndChangesNothing) {
  WriteFile("a.dat", "hello");
  WriteFile("b.dat", "bye");
  struct Case {
    int error;
    std::int16_t status;
  };
  // The status is 19 plus the critical-error code: 19 + 2 = 21 and 19 + 12 = 31.
  const Case cases[] = {
      {ENOMEDIUM, 21},  // drive not ready
      {EIO, 31},        // general failure
  };
  for (const Case& c : cases) {
    FailingFileSystem fs;
    FileServices services(fs);
    std::int16_t status = -1;
    // Succeeds while the device still answers: a.dat is found and b.dat is left for FindNext at
    // the end.
    services.FindFirst("*.dat", "", 0, status);
    ASSERT_EQ(status, 0);

    fs.failing = c.error;
    // FileExists has no status to report through, so a failing device looks the same as a missing
    // file.
    EXPECT_EQ(services.FileExists("a.dat"), 0);
    // A plain name, a pattern, and a pattern in a missing directory. The last would give 3 on a
    // working device; here the device failure must win.
    for (const std::string name : {"b.dat", "*.dat", "nodir/*.dat"}) {
      services.FindFirst(name, "", 0, status);
      EXPECT_EQ(status, c.status) << name;
      EXPECT_EQ(services.record().name, "a.dat") << name;
    }
    std::int64_t size = -1;
    services.FoundSize(size);
    // The 5 bytes of a.dat and not the 3 of b.dat, which the failed searches asked for.
    EXPECT_EQ(size, 5);

    // The failures above left the search as it was, and it goes on once the device answers.
    services.FindNext(status);
    // The failed step must not use up its entry, or b.dat would be lost when the device answers
    // again below.
    EXPECT_EQ(status, c.status);
    fs.failing = 0;
    services.FindNext(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(services.record().name, "b.dat");
  }
}

// The device failures, each with its critical-error code in the status (19 + code); any other
// host error is no device's fault, and a plain name then is not found.
TEST_F(InquiryTest, DeviceFailuresByHostError) {
  WriteFile("a.dat", "hello");
  struct Case {
    int error;
    std::int16_t status;
  };
  const Case cases[] = {
      {EROFS, 19},      // write-protected
      {ENOMEDIUM, 21},  // not ready
      {ENXIO, 21},
      {EIO, 31},        // general failure
      {EREMOTEIO, 31},
      {ESTALE, 31},
      {ENOSPC, 2},
      {EDQUOT, 2},
      {EPIPE, 2},
      {ENODEV, 2},
  };
  for (const Case& c : cases) {
    FailingFileSystem fs;
    FileServices services(fs);
    // The device fails from the start, and a.dat does exist, so a status of 2 can only come from
    // how the error is classed.
    fs.failing = c.error;
    std::int16_t status = -1;
    services.FindFirst("a.dat", "", 0, status);
    EXPECT_EQ(status, c.status) << c.error;
  }
}

// A name reaches the file whose spelling was typed, among files that differ only in case; a
// spelling whose upper-case form is another name is not the name's, and without one the name
// itself is resolved (no exact entry: the first that matches in byte order).
TEST_F(InquiryTest, TheTypedSpellingDecidesWhichFileANameReaches) {
  // Different sizes, 5 and 3, tell which of the two files was reached.
  WriteFile("Mixed.dat", "12345");
  WriteFile("mixed.DAT", "123");
  struct Case {
    std::string typed;
    std::int64_t size;
  };
  // For mixed.dat no entry is spelt exactly so, and both files match without regard to case; 'M'
  // (0x4D) sorts before 'm' (0x6D), so Mixed.dat with its 5 bytes is taken. The upper-case form of
  // other.dat is not MIXED.DAT, so it is dropped and the name itself is resolved, to the same
  // file.
  const Case cases[] = {
      {"mixed.DAT", 3},
      {"Mixed.dat", 5},
      {"mixed.dat", 5},
      {"other.dat", 5},
      {"", 5},
  };
  FileServices services(HostFileSystem());
  for (const Case& c : cases) {
    std::int16_t status = -1;
    services.FindFirst(std::string("MIXED.DAT\0", 10), c.typed, 0, status);
    ASSERT_EQ(status, 0) << c.typed;
    std::int64_t size = -1;
    services.FoundSize(size);
    EXPECT_EQ(size, c.size) << c.typed;
    EXPECT_EQ(services.FileExists("MIXED.DAT", c.typed), -1) << c.typed;
  }
}

// Blanking acts on the screen, also when the console's output is redirected: nothing of it
// reaches the stream.
TEST(ClearToEndOfRow, BlanksFromTheCursorInTheAttributeUnderIt) {
  for (const bool redirected : {false, true}) {
    Screen screen;
    NullDisplay display;
    ScriptedKeyboard keys;
    StringSink sink;
    Console console(screen, display, keys, redirected ? &sink : nullptr);
    FileServices services(HostFileSystem());
    for (int column = 1; column <= 80; ++column) {
      // Only column 5, under the cursor, has the attribute 0x1E. Finding it later in column 80
      // shows that the colour was taken from that cell and spread to the edge.
      screen.Put(3, column, 'x', column == 5 ? 0x1E : Screen::kNormalAttribute);
      screen.Put(4, column, 'y');
    }
    screen.SetCursor(3, 5);
    services.ClearToEndOfRow(console);
    // RowText leaves out trailing blanks, so four letters mean that columns 5 to 80 are blank. The
    // full row 4 shows that the blanking stopped at the edge.
    EXPECT_EQ(screen.RowText(3), "xxxx") << redirected;
    EXPECT_EQ(screen.RowText(4), std::string(80, 'y')) << redirected;
    EXPECT_EQ(screen.AttributeAt(3, 4), Screen::kNormalAttribute) << redirected;
    EXPECT_EQ(screen.AttributeAt(3, 5), 0x1E) << redirected;
    EXPECT_EQ(screen.AttributeAt(3, 80), 0x1E) << redirected;
    EXPECT_EQ(screen.cursorRow(), 3) << redirected;
    EXPECT_EQ(screen.cursorColumn(), 5) << redirected;

    // On the last column exactly one cell is blanked, which leaves 79 letters.
    screen.SetCursor(4, 80);
    services.ClearToEndOfRow(console);
    EXPECT_EQ(screen.RowText(4), std::string(79, 'y')) << redirected;
    // Sends on what the console may still hold, so that an empty sink proves that nothing was
    // written and not just that nothing was sent yet.
    console.Show();
    EXPECT_EQ(sink.bytes(), "") << redirected;
  }
}

}  // namespace
}  // namespace debloker
