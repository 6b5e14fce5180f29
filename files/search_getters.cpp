// SPDX-License-Identifier: Apache-2.0
// The file inquiry routines that complete the file services: continuing a directory search, and
// the getters of the search record beyond its size (attribute, date, time, name). The run asks
// only whether a file exists and how large it is; these complete the set for a caller that walks
// through a pattern's matches or shows more of what a search found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/file_services.h"

namespace debloker {

void FileServices::FindNext(std::int16_t& status) { status = Advance(record_); }

void FileServices::FoundAttribute(std::int16_t& attribute) const {
  attribute = static_cast<std::int8_t>(record_.attribute);
}

void FileServices::FoundDate(std::int16_t& month, std::int16_t& day, std::int16_t& year) const {
  month = static_cast<std::int16_t>((record_.date >> 5) & 0x0F);
  day = static_cast<std::int16_t>(record_.date & 0x1F);
  year = static_cast<std::int16_t>(1980 + (record_.date >> 9));
}

void FileServices::FoundTime(std::int16_t& hour, std::int16_t& minute,
                             std::int16_t& second) const {
  hour = static_cast<std::int16_t>(record_.time >> 11);
  minute = static_cast<std::int16_t>((record_.time >> 5) & 0x3F);
  second = static_cast<std::int16_t>(2 * (record_.time & 0x1F));
}

void FileServices::FoundName(std::string& text, std::int16_t& length) const {
  // Twelve characters hold any NAME.EXT; callers size their text for that.
  if (text.size() < 12) {
    length = -1;
    return;
  }
  const std::size_t count = std::min(record_.name.size(), text.size());
  text.replace(0, count, record_.name, 0, count);
  length = static_cast<std::int16_t>(count);
}

}  // namespace debloker
