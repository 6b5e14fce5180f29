// SPDX-License-Identifier: Apache-2.0
#include "files/file_services.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "console/console.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/names.h"

namespace debloker {

namespace {

// The system's own numbers for the outcomes of a directory search.
constexpr std::int16_t kStatusFound = 0;
constexpr std::int16_t kStatusFileNotFound = 2;
constexpr std::int16_t kStatusPathNotFound = 3;
constexpr std::int16_t kStatusNoMoreFiles = 18;
// A device-level failure comes back as this plus the critical-error code (19 write-protected,
// 21 not ready, 31 general failure), the number the system itself reports for it.
constexpr std::int16_t kStatusCriticalBase = 19;

constexpr std::uint8_t kAttributeReadOnly = 0x01;
constexpr std::uint8_t kAttributeDirectory = 0x10;

// The NUL that callers put behind a name ends it; the host takes the rest whole.
std::string_view UpToNul(std::string_view name) {
  return name.substr(0, name.find('\0'));
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// The critical-error code (0 write-protected, 2 not ready, 12 general failure) for a host errno
// that means a device failed, or -1 when it does not.
int CriticalErrorCode(int error) {
  switch (error) {
    case EROFS:
      return 0;
    case ENOMEDIUM:
    case ENXIO:
      return 2;
    case EIO:
    case EREMOTEIO:
    case ESTALE:
      return 12;
    default:
      return -1;
  }
}

// The status for a host error: a device failure always wins, so that the caller learns that the
// device, not the name, is at fault.
std::int16_t StatusFor(int error, std::int16_t otherwise) {
  const int critical = CriticalErrorCode(error);
  if (critical >= 0) return static_cast<std::int16_t>(kStatusCriticalBase + critical);
  return otherwise;
}

// Packs a local modification time into the directory entry's two 16-bit fields. Entries cannot
// express years before 1980 or after 2107; such times are pinned to the nearest one they can.
void PackTime(std::time_t modified, std::uint16_t& time, std::uint16_t& date) {
  std::tm local{};
  if (localtime_r(&modified, &local) == nullptr || local.tm_year + 1900 < 1980) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  if (local.tm_year + 1900 > 2107) {
    time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    return;
  }
  // A leap second (60) still fits the five bits of seconds / 2.
  time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                    (local.tm_sec / 2));
  date = static_cast<std::uint16_t>(((local.tm_year + 1900 - 1980) << 9) |
                                    ((local.tm_mon + 1) << 5) | local.tm_mday);
}

std::string JoinPath(const std::string& directory, const std::string& entry) {
  if (!directory.empty() && directory.back() == '/') return directory + entry;
  return directory + "/" + entry;
}

std::string LastComponent(const std::string& hostPath) {
  const auto slash = hostPath.find_last_of('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

void Fill(SearchRecord& record, const std::string& entryName, const FileInfo& info) {
  std::uint8_t attribute = (info.mode & 0222) == 0 ? kAttributeReadOnly : 0;
  if (info.isDirectory) attribute |= kAttributeDirectory;
  record.attribute = attribute;
  PackTime(info.modified, record.time, record.date);
  // Devices and pipes have no size of their own to report.
  record.size = info.isRegular ? info.size : 0;
  record.name = entryName;
}

}  // namespace

FileServices::FileServices(FileSystem& fs) : fs_(fs) {}

std::int16_t FileServices::FileExists(std::string_view name, std::string_view typed,
                                      NameUse use) {
  name = UpToNul(name);
  if (name.empty()) return 0;
  nameBuffer_.assign(name);
  // A name the host cannot take names no file the run could open.
  if (CheckName(name) != 0) return 0;
  FileInfo info;
  if (fs_.Stat(HostPath(fs_, name, typed, use), info) != 0) return 0;
  return info.isDirectory ? 0 : -1;
}

void FileServices::FindFirst(std::string_view name, std::string_view typed, std::int16_t mask,
                             std::int16_t& status) {
  name = UpToNul(name);
  if (name.empty()) {
    status = kStatusFileNotFound;
    return;
  }
  nameBuffer_.assign(name);

  // There are no drives here, so a drive letter names a path that cannot be followed; any other
  // character the host refuses names no file.
  if (const int bad = CheckPattern(name); bad != 0) {
    status = bad == kDeviceUnavailable ? kStatusPathNotFound : kStatusFileNotFound;
    return;
  }

  const auto separator = name.find_last_of("/\\");
  const std::string_view last =
      separator == std::string_view::npos ? name : name.substr(separator + 1);
  if (!HasWildcard(last)) {
    FindPlain(name, typed, mask, status);
    return;
  }

  FindPattern(name, separator, mask, status);
}

void FileServices::FindPattern(std::string_view name, std::size_t separator, std::int16_t mask,
                               std::int16_t& status) {
  const std::string_view last =
      separator == std::string_view::npos ? name : name.substr(separator + 1);
  std::string_view directory;
  if (separator != std::string_view::npos) {
    // A pattern right under the root keeps the root as its directory.
    directory = name.substr(0, separator == 0 ? 1 : separator);
  }
  if (HasWildcard(directory)) {
    status = kStatusPathNotFound;
    return;
  }
  // A typed spelling belongs to a whole name, so the directory of a pattern is resolved as it is.
  const std::string hostDirectory = directory.empty() ? "." : HostPath(fs_, directory, {});
  FileInfo info;
  if (const int error = fs_.Stat(hostDirectory, info); error != 0) {
    status = StatusFor(error, kStatusPathNotFound);
    return;
  }
  if (!info.isDirectory) {
    status = kStatusPathNotFound;
    return;
  }
  std::vector<std::string> entries;
  if (const int error = fs_.ListDirectory(hostDirectory, entries); error != 0) {
    status = StatusFor(error, kStatusPathNotFound);
    return;
  }
  std::vector<std::string> matches;
  for (auto& entry : entries) {
    if (MatchesPattern(last, entry)) matches.push_back(std::move(entry));
  }
  std::sort(matches.begin(), matches.end());
  SearchRecord search;
  search.directory = hostDirectory;
  search.matches = std::move(matches);
  search.mask = mask;
  status = Advance(search);
  if (status == kStatusFound) record_ = std::move(search);
}

void FileServices::FindPlain(std::string_view name, std::string_view typed, std::int16_t mask,
                             std::int16_t& status) {
  const std::string path = HostPath(fs_, name, typed);
  FileInfo info;
  if (const int error = fs_.Stat(path, info); error != 0) {
    if (CriticalErrorCode(error) >= 0) {
      status = StatusFor(error, kStatusFileNotFound);
    } else if (error == ENOTDIR || (error == ENOENT && !ParentIsDirectory(path))) {
      status = kStatusPathNotFound;
    } else {
      status = kStatusFileNotFound;
    }
    return;
  }
  if (info.isDirectory && (mask & kAttributeDirectory) == 0) {
    status = kStatusFileNotFound;
    return;
  }
  // A plain name leaves nothing for FindNext to continue.
  SearchRecord search;
  search.mask = mask;
  Fill(search, LastComponent(path), info);
  record_ = std::move(search);
  status = kStatusFound;
}

std::int16_t FileServices::Advance(SearchRecord& search) {
  for (std::size_t i = search.next; i < search.matches.size(); ++i) {
    FileInfo info;
    const int error = fs_.Stat(JoinPath(search.directory, search.matches[i]), info);
    if (error != 0) {
      // A failing device leaves the search where it was, so that it can be taken up again; an
      // entry that has gone since the listing is simply passed over.
      if (CriticalErrorCode(error) >= 0) return StatusFor(error, kStatusNoMoreFiles);
      continue;
    }
    if (info.isDirectory && (search.mask & kAttributeDirectory) == 0) continue;
    search.next = i + 1;
    Fill(search, search.matches[i], info);
    return kStatusFound;
  }
  return kStatusNoMoreFiles;
}

bool FileServices::ParentIsDirectory(const std::string& hostPath) {
  const auto slash = hostPath.find_last_of('/');
  std::string parent = ".";
  if (slash != std::string::npos) parent = slash == 0 ? "/" : hostPath.substr(0, slash);
  FileInfo info;
  return fs_.Stat(parent, info) == 0 && info.isDirectory;
}

void FileServices::FoundSize(std::int64_t& size) const { size = record_.size; }

void FileServices::ClearToEndOfRow(Console& console) { console.ClearToEndOfRow(); }

}  // namespace debloker
