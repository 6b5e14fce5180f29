// SPDX-License-Identifier: Apache-2.0
#include "platform/failure.h"

#include <utility>

#include <string>

namespace debloker {

// Turns error numbers into fixed message texts and ends a run by throwing. The two fatal raisers
// pack the number with a Site, a 32-bit hash of the caller's file name and line, while EndRun
// throws a separate type carrying just an exit code. Messages are views of string literals, so
// they stay valid for the whole run, and an unlisted number still gets a text.
std::string_view ErrorMessage(int number) {
  switch (number) {
    case kIllegalFunctionCall: return "Illegal function call";
    case kOverflow: return "Overflow";
    case kTypeMismatch: return "Type mismatch";
    case kOutOfStringSpace: return "Out of string space";
    case kDeviceTimeout: return "Device timeout";
    case kDeviceFault: return "Device fault";
    case kOutOfPaper: return "Out of paper";
    case kFileNotFound: return "File not found";
    case kFileAlreadyOpen: return "File already open";
    case kDeviceIOError: return "Device I/O error";
    case kDiskFull: return "Disk full";
    case kInputPastEndOfFile: return "Input past end of file";
    case kBadFileName: return "Bad file name";
    case kTooManyFiles: return "Too many files";
    case kDeviceUnavailable: return "Device unavailable";
    case kPermissionDenied: return "Permission denied";
    case kDiskNotReady: return "Disk not ready";
    case kDiskMediaError: return "Disk-media error";
    case kPathFileAccessError: return "Path/File access error";
    case kPathNotFound: return "Path not found";
    default: return "Unprintable error";
  }
}

Site SiteOf(const std::source_location& where) {
  // The build may name the file by an absolute path; only its last component is stable.
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::string key(file);
  key += ':';
  key += std::to_string(where.line());
  // FNV-1a: small, fixed and the same on every build.
  std::uint32_t hash = 2166136261u;
  // The unsigned type keeps bytes from 0x80 up from being sign-extended into the upper hash bits.
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 16777619u;
  }
  // High half first: a hash of 0x12345678 becomes 0x1234 and 0x5678.
  return Site{static_cast<std::uint16_t>(hash >> 16), static_cast<std::uint16_t>(hash & 0xFFFF)};
}

void RaiseFatal(int number, std::source_location where) {
  throw FatalError{number, SiteOf(where)};
}

// The text is taken by value so that it can be moved into the exception.
void RaiseFatalText(int number, std::string text, std::source_location where) {
  throw FatalError{number, SiteOf(where), std::move(text)};
}

void EndRun(int exitCode) { throw RunEnd{exitCode}; }

}  // namespace debloker
