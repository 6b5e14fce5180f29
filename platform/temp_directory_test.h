// SPDX-License-Identifier: Apache-2.0
// A fresh temporary directory for a test, and the few file helpers the tests use on it. Unit
// tests that work with relative names, as a user would, enter it for their duration; the
// black-box tests keep it apart and name its files by path.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace debloker::testing {

// Replaces the file's contents with `bytes`, creating it where it is missing.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The file's bytes; empty where it is missing or unreadable.
inline std::string FileContents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the name is taken, by a link that leads nowhere too.
inline bool FileExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Makes a new, empty directory below the system's temporary directory and removes it, with all
// it holds, when it goes.
class TempDir {
 public:
  enum Use {
    kByPath,   // the current directory stays as it is
    kEntered,  // the directory is the current one until the helper goes
  };

  // Throws std::system_error where no directory can be made or entered, which fails the test.
  explicit TempDir(Use use = kByPath) {
    std::string pattern = (std::filesystem::temp_directory_path() / "debloker-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
    if (use == kEntered) {
      previous_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  // A test may take the owner's rights away from the directory; they come back first, so that
  // nothing is left behind.
  ~TempDir() {
    std::error_code ignored;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path.
  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // The file helpers above, for a name inside the directory.
  void Write(const std::string& name, const std::string& bytes) const {
    WriteFile(*this / name, bytes);
  }
  std::string Read(const std::string& name) const { return FileContents(*this / name); }
  bool Exists(const std::string& name) const { return FileExists(*this / name); }

 private:
  std::string path_;
  std::filesystem::path previous_;
};

}  // namespace debloker::testing
