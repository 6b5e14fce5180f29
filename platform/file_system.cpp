// SPDX-License-Identifier: Apache-2.0
#include "platform/file_system.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace debloker {
namespace {

// Wraps POSIX calls in methods that hand results out by reference and pick up errno straight after
// a failure. A read or write makes one host call, so it may move fewer bytes than asked, and an
// interruption comes back as EINTR: looping and retrying are the caller's part. Stat and FileStat
// fill the same fields, so a file found by name can be matched to an open descriptor by device and
// inode.
void FillInfo(const struct stat& st, FileInfo& info) {
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.size = static_cast<std::int64_t>(st.st_size);
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.mode = st.st_mode;
  info.modified = st.st_mtime;
}

}  // namespace

int FileSystem::Stat(const std::string& path, FileInfo& info) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  FillInfo(st, info);
  return 0;
}

int FileSystem::ListDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return errno;
  int error = 0;
  for (;;) {
    // readdir reports its failure only through errno, so it must start clear.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // Still 0 at the plain end of the directory. It is saved here because closedir may change
      // errno; names read before a failure stay in the list.
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return error;
}

int FileSystem::Open(const std::string& path, int flags, int& fd) {
  // The mode counts only when the flags let open create a file.
  fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  return fd < 0 ? errno : 0;
}

int FileSystem::Read(int fd, char* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  const ssize_t n = ::read(fd, buffer, count);
  if (n < 0) return errno;
  // With a nonzero count, 0 bytes and a return of 0 mean the end of the input.
  got = static_cast<std::size_t>(n);
  return 0;
}

int FileSystem::ReadAt(int fd, char* buffer, std::size_t count, std::int64_t offset,
                       std::size_t& got) {
  got = 0;
  const ssize_t n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
  if (n < 0) return errno;
  got = static_cast<std::size_t>(n);
  return 0;
}

int FileSystem::Write(int fd, const char* bytes, std::size_t count, std::size_t& put) {
  put = 0;
  const ssize_t n = ::write(fd, bytes, count);
  if (n < 0) return errno;
  put = static_cast<std::size_t>(n);
  return 0;
}

int FileSystem::Seek(int fd, std::int64_t offset, int whence, std::int64_t& position) {
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
  // On failure `position` keeps its old value.
  if (at < 0) return errno;
  position = static_cast<std::int64_t>(at);
  return 0;
}

int FileSystem::Truncate(int fd, std::int64_t length) {
  return ::ftruncate(fd, static_cast<off_t>(length)) != 0 ? errno : 0;
}

int FileSystem::FileStat(int fd, FileInfo& info) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  FillInfo(st, info);
  return 0;
}

int FileSystem::Close(int fd) { return ::close(fd) != 0 ? errno : 0; }

int FileSystem::Duplicate(int fd, int& copy) {
  // The copy shares its file position with the original, so reading through one moves both.
  copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return copy < 0 ? errno : 0;
}

int FileSystem::Remove(const std::string& path) {
  return ::unlink(path.c_str()) != 0 ? errno : 0;
}

int FileSystem::LockExclusive(int fd) {
  return ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
}

std::string FileSystem::CurrentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      // Cuts the buffer at the terminator: "/tmp" leaves 4 of the 256 characters.
      buffer.resize(std::char_traits<char>::length(buffer.data()));
      return buffer;
    }
    // ERANGE means the path did not fit, so the buffer doubles, 256 to 512 and on; another error
    // ends the loop.
    if (errno != ERANGE) break;
    buffer.resize(buffer.size() * 2);
  }
  // A current directory that was removed has no name; the root is the only sound stand-in for
  // completing names, and opening through such a name fails on its own.
  return "/";
}

FileSystem& HostFileSystem() {
  static FileSystem host;
  return host;
}

}  // namespace debloker
