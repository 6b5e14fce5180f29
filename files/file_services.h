// SPDX-License-Identifier: Apache-2.0
// File services: the file inquiry routines (existence, directory search and its getters) and,
// for the callers that reach the screen through them, the blanking of a row (the console's own).
// The inquiry routines keep the search record and the name buffer for the whole run; they report
// a device-level failure through their result or status and never ask the user anything.
// file_services.cpp holds what the run uses; search_getters.cpp the routines that complete the
// set (continuing a search, the getters beyond the size).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/names.h"

namespace debloker {

class Console;
class FileSystem;
class FileTable;

// What the last successful search found.
struct SearchRecord {
  std::array<std::uint8_t, 21> state{};  // kept zero: the search state is held below
  std::uint8_t attribute = 0;            // 0x01 read-only (no write permission), 0x10 directory
  std::uint16_t time = 0;                // hours bits 15-11, minutes 10-5, seconds/2 4-0
  std::uint16_t date = 0;                // year-1980 bits 15-9, month 8-5, day 4-0
  std::int64_t size = 0;                 // wide enough for host files of any size
  std::string name;                      // the entry's name as the host spells it
  // The search that FindNext continues: the directory, its matching entries and the next one.
  std::string directory;
  std::vector<std::string> matches;
  std::size_t next = 0;
  std::int16_t mask = 0;  // the attribute mask of that search
};

// A name reaches the host as the file table's names do (HostPath): `typed` is the spelling the
// user typed it in, empty when it was not typed.
class FileServices {
 public:
  explicit FileServices(FileSystem& fs);

  // -1 when the host has a non-directory entry of that name (readable or not, devices included),
  // 0 for an empty name, a directory, a missing path or a device-level failure. `use` says how
  // the name reaches its file (HostPath): the guard asks about the output, a file written.
  std::int16_t FileExists(std::string_view name, std::string_view typed = {},
                          NameUse use = NameUse::kRead);

  // Starts a directory search for name (which may end in a NUL; * and ? match in its last
  // component). Mask 0 finds every entry that is not a directory. status: 0 found; 2 file not
  // found; 3 path not found; 18 no more files; 19 + the critical-error code after a device-level
  // failure. Only a successful search changes the search record; an empty name gives 2.
  // The mask bit 0x10 also finds directories; no other bit changes what is found, since the host
  // has no hidden, system or label entries. A name the host refuses gives 2, a drive letter 3.
  void FindFirst(std::string_view name, std::string_view typed, std::int16_t mask,
                 std::int16_t& status);
  // Continues the last successful FindFirst: 0 for a further entry, 18 when there are no more
  // (always after a plain name). A failed search, of any kind, leaves the record whole.
  void FindNext(std::int16_t& status);

  // Getters of the search record; they make no system call.
  void FoundSize(std::int64_t& size) const;
  void FoundAttribute(std::int16_t& attribute) const;
  void FoundDate(std::int16_t& month, std::int16_t& day, std::int16_t& year) const;
  void FoundTime(std::int16_t& hour, std::int16_t& minute, std::int16_t& second) const;
  // When text is shorter than 12 characters: length := -1, nothing written. Otherwise the found
  // name is written over the start of text (cut to text's length), the rest of text stays, and
  // length := the number of characters written.
  void FoundName(std::string& text, std::int16_t& length) const;

  // Blanks the screen row from the display's cursor to the right edge, in the colour of the cell
  // under the cursor. The cursor does not move. It acts on the console's screen alone, even when
  // the console's output is redirected.
  void ClearToEndOfRow(Console& console);

  const SearchRecord& record() const { return record_; }
  // The name buffer: the last name handed to the host, whole (no cut at 79 characters).
  const std::string& nameBuffer() const { return nameBuffer_; }

 private:
  void FindPlain(std::string_view name, std::string_view typed, std::int16_t mask,
                 std::int16_t& status);
  // A search for a pattern in its last component (after `separator`, npos for none): its
  // directory listed, the matching entries in byte order, the first of them found.
  void FindPattern(std::string_view name, std::size_t separator, std::int16_t mask,
                   std::int16_t& status);
  bool ParentIsDirectory(const std::string& hostPath);
  // The next entry of a pattern search: 0 (search advanced and filled), 18 or 19 + code.
  std::int16_t Advance(SearchRecord& search);

  FileSystem& fs_;
  SearchRecord record_;
  std::string nameBuffer_;
};

}  // namespace debloker
