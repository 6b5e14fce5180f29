// SPDX-License-Identifier: Apache-2.0
// The host file system as the program's seam: a thin veneer over the POSIX calls the program
// makes, so tests can replace or wrap it (to inject a failing device, say). Every call returns 0 or
// the errno of its failure.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

namespace debloker {

struct FileInfo {
  bool isDirectory = false;
  bool isRegular = false;
  std::int64_t size = 0;
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  std::time_t modified = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // stat(2): follows symbolic links.
  [[nodiscard]] virtual int Stat(const std::string& path, FileInfo& info);
  // The names in a directory, without "." and "..", in no particular order.
  [[nodiscard]] virtual int ListDirectory(const std::string& path, std::vector<std::string>& names);
  // open(2) with O_CLOEXEC added; new files get mode 0666 less the umask.
  [[nodiscard]] virtual int Open(const std::string& path, int flags, int& fd);
  [[nodiscard]] virtual int Read(int fd, char* buffer, std::size_t count, std::size_t& got);
  // pread(2): bytes at an offset of a regular file, the file's position left where it is.
  [[nodiscard]] virtual int ReadAt(int fd, char* buffer, std::size_t count, std::int64_t offset,
                                   std::size_t& got);
  [[nodiscard]] virtual int Write(int fd, const char* bytes, std::size_t count, std::size_t& put);
  [[nodiscard]] virtual int Seek(int fd, std::int64_t offset, int whence, std::int64_t& position);
  [[nodiscard]] virtual int Truncate(int fd, std::int64_t length);
  [[nodiscard]] virtual int FileStat(int fd, FileInfo& info);
  [[nodiscard]] virtual int Close(int fd);
  // A second descriptor for an open one (fcntl F_DUPFD_CLOEXEC): how a standard stream becomes a
  // file of the run that can be closed without closing the stream itself.
  [[nodiscard]] virtual int Duplicate(int fd, int& copy);
  [[nodiscard]] virtual int Remove(const std::string& path);
  // flock(2) LOCK_EX | LOCK_NB: an exclusive lock on the open file, held until its last
  // descriptor is closed; EWOULDBLOCK when another open of the file holds one.
  [[nodiscard]] virtual int LockExclusive(int fd);
  // The current directory, absolute.
  virtual std::string CurrentDirectory();
};

// The real host file system.
FileSystem& HostFileSystem();

}  // namespace debloker
