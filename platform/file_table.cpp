// SPDX-License-Identifier: Apache-2.0
#include "platform/file_table.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <deque>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/failure.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/text.h"

namespace debloker {
namespace {

// An appended file is written from its first end-of-file mark, looked for this far from its end.
constexpr std::int64_t kMarkSearchLength = 128;

// A read lands in the input's buffer at the place in a page that its first byte has in the file
// (or in the stream's bytes so far): the host copies several times slower into memory a few bytes
// past that place on some processors (a byte to 31 on AMD EPYC), which bytes left over from the
// piece before would otherwise put it at. The buffer has a page more for it.
constexpr std::size_t kPageLength = 4096;
constexpr std::size_t kInputBufferSize =
    FileTable::kInputChunkSize + static_cast<std::size_t>(FileTable::kLargestRead) + kPageLength;

// Where in `buffer` the `left` bytes before the input's byte `fetched` go, so that the read of that
// byte lands at its place in a page.
std::size_t LeftOverStart(const char* buffer, std::size_t left, std::int64_t fetched) {
  return (static_cast<std::uintptr_t>(fetched) - left - reinterpret_cast<std::uintptr_t>(buffer)) %
         kPageLength;
}
// The host's page: output is written up to the page boundaries of the file where it can be.
constexpr std::size_t kPageSize = 4096;

enum class Mode { kInput, kOutput, kAppend };

std::string ParentOf(const std::string& path) {
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const std::size_t slash = parent.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return parent.substr(0, slash);
}

int OpenErrorNumberFor(FileSystem& fs, const std::string& path, int error, bool forOutput) {
  switch (error) {
    case ENOENT: {
      FileInfo parent;
      if (fs.Stat(ParentOf(path), parent) == 0 && parent.isDirectory) return kFileNotFound;
      return kPathNotFound;
    }
    case ENOTDIR:
    case ELOOP:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kPathFileAccessError;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
      return kPermissionDenied;
    case EMFILE:
    case ENFILE:
    // No room in the directory for a new entry.
    case ENOSPC:
    case EDQUOT:
      return kTooManyFiles;
    case EIO:
    case EPIPE:
      return kDeviceIOError;
    case ENOMEDIUM:
      return kDiskNotReady;
    case ENODEV:
    case ENXIO:
      return kDeviceUnavailable;
    case ENAMETOOLONG:
      return kBadFileName;
    default:
      return forOutput ? kTooManyFiles : kFileNotFound;
  }
}

}  // namespace

bool ReachesStream(FileSystem& fs, std::string_view name, std::string_view typed, int fd) {
  if (name.empty() || CheckName(name) != 0) return false;
  FileInfo named;
  FileInfo open;
  const NameUse use = fd == STDOUT_FILENO ? NameUse::kWrite : NameUse::kRead;
  return fs.Stat(HostPath(fs, name, typed, use), named) == 0 && fs.FileStat(fd, open) == 0 &&
         named.device == open.device && named.inode == open.inode;
}

int OpenErrorNumber(FileSystem& fs, const std::string& path, int error) {
  return OpenErrorNumberFor(fs, path, error, false);
}

int TransferErrorNumber(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case ENOMEDIUM:
      return kDiskNotReady;
    case ENODEV:
    case ENXIO:
      return kDeviceUnavailable;
    case EROFS:
      return kPermissionDenied;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kPathFileAccessError;
    default:
      // EIO, EPIPE and whatever else keeps a transfer from completing.
      return kDeviceIOError;
  }
}

struct FileTable::OpenFile {
  Mode mode = Mode::kInput;
  int fd = -1;
  std::string completePath;
  dev_t device = 0;
  ino_t inode = 0;

  // Input: bytes [begin, end) of buffer are fetched and not yet handed out. A block never
  // straddles more than the bytes left over from the last piece plus one new piece.
  std::unique_ptr<char[]> buffer;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool atEnd = false;  // the host has said the input ends (Peek)
  // A regular input read through a window mapped from the file (SetMapping) instead of copied
  // into the buffer: begin and end then index the window, which holds the file's bytes from
  // mapOffset on. Null while no window is mapped.
  bool mapped = false;
  char* window = nullptr;
  std::size_t windowLength = 0;
  std::int64_t mapOffset = 0;
  // Read to its end with no size known before: not a regular file, or decompressed.
  bool stream = false;
  Compression compression = Compression::kNone;
  std::unique_ptr<Decompressor> decompressor;
  // What ended the input before the end of its data (a damaged compressed input); raised once
  // the bytes before it have been used. Damage cuts the output back to `trustedOutput` first.
  int failureNumber = 0;
  std::string failureText;
  bool damaged = false;
  // A decompressed input: the data bytes of whole units seen so far, and whether the buffer ends
  // where the last of them ended and the reads have not yet gone past it.
  std::int64_t verified = 0;
  bool atVerifiedEnd = false;
  // Each output's size that is kept when damage is found (KeepOutput, PassVerifiedEnd), by the
  // output's number less one.
  std::array<std::int64_t, kFileNumbers> trustedOutput{};
  std::int64_t fetched = 0;  // data bytes put into the buffer since the open

  // Standard input or output ("-"): the stream the program was started with, never cut back.
  bool standard = false;

  // Output: bytes [begin, end) of buffer await writing. The cut of an existing file waits for
  // the first flush or the close.
  bool cutPending = false;
  std::int64_t cutAt = 0;
  std::int64_t kept = 0;
  std::int64_t written = 0;
  std::int64_t flushed = 0;  // bytes handed to the host, after `kept`
  // Where whole lines end, as file offsets (CommitOutput's endsLine): wholeOnDisk is the last of
  // them that reached the host, lineEnds those after it, in order, whose bytes are still
  // buffered. A failed write cuts the file back to the last that it reached.
  std::int64_t wholeOnDisk = 0;
  std::deque<std::int64_t> lineEnds;

  // The output as it stands ends with a whole line.
  void MarkLineEnd() {
    const std::int64_t at = kept + written;
    if (failed || at <= (lineEnds.empty() ? wholeOnDisk : lineEnds.back())) return;
    lineEnds.push_back(at);
  }
  // The marks of the lines that have reached the host move to wholeOnDisk.
  void PassLineEnds() {
    const std::int64_t onDisk = kept + flushed;
    while (!lineEnds.empty() && lineEnds.front() <= onDisk) {
      wholeOnDisk = lineEnds.front();
      lineEnds.pop_front();
    }
  }
  // After a failed write the rest cannot reach the file; it is dropped rather than retried.
  bool failed = false;
  // From this size on the output holds a line not yet finished (HoldOutput); -1 for none.
  std::int64_t held = -1;
};

FileTable::FileTable(FileSystem& fs) : fs_(fs), files_(kFileNumbers) {}

FileTable::~FileTable() {
  CloseAllQuietly();
}

FileTable::OpenFile* FileTable::Slot(int number, std::source_location where) {
  if (number < 1 || number > kFileNumbers) RaiseFatal(kIllegalFunctionCall, where);
  return files_[static_cast<std::size_t>(number - 1)].get();
}

namespace {

// The window of a mapped input that the handler of SIGBUS knows. A page of the window that the
// host cannot give (the file was cut while it was read, or a file system with no room left for a
// page it makes up) is read into a page of its own instead; when the file no longer has its
// bytes, the cut is noted, so that nothing made from the zeros in their place reaches the output
// (CommitOutput) and the run ends as at an input that ended early. One input is mapped at a time.
std::atomic<char*> gWindowStart{nullptr};
std::atomic<char*> gWindowEnd{nullptr};
std::atomic<std::int64_t> gWindowOffset{0};
std::atomic<int> gWindowFd{-1};
std::atomic<bool> gMappedInputCut{false};

void OnBusError(int, siginfo_t* info, void*) {
  char* const at = static_cast<char*>(info->si_addr);
  char* const start = gWindowStart.load();
  char* const end = gWindowEnd.load();
  if (start != nullptr && at >= start && at < end) {
    char* const page = start + (at - start) / 4096 * 4096;
    if (::mmap(page, 4096, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1,
               0) != MAP_FAILED) {
      // Only async-signal-safe calls here: pread and mmap are.
      const std::size_t needed = std::min<std::size_t>(4096, static_cast<std::size_t>(end - page));
      const std::int64_t offset = gWindowOffset.load() + (page - start);
      std::size_t got = 0;
      while (got < needed) {
        const ssize_t n = ::pread(gWindowFd.load(), page + got, needed - got,
                                  static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (got < needed) gMappedInputCut.store(true);
      return;
    }
  }
  // Not the input's window: the fault is what it would have been without the handler.
  ::signal(SIGBUS, SIG_DFL);
}

// Whether a file has holes: fewer blocks on the disk than its size. Such a file is read, as a
// mapped hole takes a page of memory of its own on some file systems (tmpfs), whose room may be
// gone.
bool HasHoles(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) != 0 ||
         static_cast<std::int64_t>(info.st_blocks) * 512 < static_cast<std::int64_t>(info.st_size);
}

void CatchBusErrors() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)installed;
}

// Opens a file, retrying when a signal interrupts a blocking open (a FIFO, say).
int OpenRetrying(FileSystem& fs, const std::string& path, int flags, int& fd) {
  for (;;) {
    const int error = fs.Open(path, flags, fd);
    if (error != EINTR) return error;
    CheckTermination();
  }
}

// Reads up to count bytes, fewer only at the end of the file; returns 0 or the errno.
int ReadFully(FileSystem& fs, int fd, char* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  while (got < count) {
    std::size_t n = 0;
    const int error = fs.Read(fd, buffer + got, count - got, n);
    if (error == EINTR) {
      CheckTermination();
      continue;
    }
    if (error != 0) return error;
    if (n == 0) break;
    got += n;
  }
  return 0;
}

}  // namespace

bool FileTable::Clashes(bool found, const FileInfo& info, const std::string& complete,
                        bool forInput) const {
  for (const auto& open : files_) {
    if (open == nullptr) continue;
    if (forInput && open->mode == Mode::kInput) continue;
    if (found && open->device == info.device && open->inode == info.inode) return true;
    if (open->completePath == complete) return true;
  }
  // A file read and closed is still the run's input in all but its descriptor.
  if (forInput) return false;
  for (const FileRead& read : filesRead_) {
    if (found && read.device == info.device && read.inode == info.inode) return true;
    if (read.completePath == complete) return true;
  }
  return false;
}

void FileTable::NoteFileRead(std::string_view hostPath, const FileInfo& info) {
  filesRead_.push_back({info.device, info.inode, CompletePath(fs_, hostPath)});
}

// A name about to be opened, checked before anything is: one the host can take, for a free file
// number, reaching no file that is open already (unless both are for reading).
struct FileTable::Target {
  std::string host;
  std::string complete;
  FileInfo info;
  bool found = false;
};

FileTable::Target FileTable::CheckTarget(int number, std::string_view name, std::string_view typed,
                                         bool forInput, std::source_location where) {
  if (const int error = CheckName(name); error != 0) RaiseFatal(error, where);
  if (Slot(number, where) != nullptr) RaiseFatal(kFileAlreadyOpen, where);
  Target target;
  target.host = HostPath(fs_, name, typed, forInput ? NameUse::kRead : NameUse::kWrite);
  target.complete = CompletePath(fs_, target.host);
  target.found = fs_.Stat(target.host, target.info) == 0;
  if (Clashes(target.found, target.info, target.complete, forInput)) {
    RaiseFatal(kFileAlreadyOpen, where);
  }
  return target;
}

namespace {

// A pipe holds 64 KiB unless asked for more: each read then hands over a small piece and each
// piece costs the writer and the reader a wake-up. A pipe of 1 MiB (the most an ordinary user is
// granted by default) takes a whole input piece and more in one go. Where the system refuses, the
// pipe is read as it is.
void WidenPipe(int fd, const FileInfo& info) {
  constexpr int kPipeSize = static_cast<int>(FileTable::kInputChunkSize * 4);
  if (S_ISFIFO(info.mode)) (void)::fcntl(fd, F_SETPIPE_SZ, kPipeSize);
}

// What stands for a standard stream's completed path: no completed path looks like it.
std::string StandardStreamPath(bool input) {
  return input ? "<standard input>" : "<standard output>";
}

}  // namespace

void FileTable::OpenStandardStream(int number, bool forInput, std::source_location where) {
  if (Slot(number, where) != nullptr) RaiseFatal(kFileAlreadyOpen, where);
  int fd = -1;
  if (const int error = fs_.Duplicate(forInput ? STDIN_FILENO : STDOUT_FILENO, fd); error != 0) {
    // A stream the program was started without is no device to read or write.
    RaiseFatal(error == EBADF ? kDeviceUnavailable : kTooManyFiles, where);
  }
  FileInfo info;
  const int statError = fs_.FileStat(fd, info);
  if (statError != 0 || (forInput && info.isDirectory) ||
      Clashes(true, info, StandardStreamPath(forInput), forInput)) {
    (void)fs_.Close(fd);
    if (statError != 0) RaiseFatal(TransferErrorNumber(statError), where);
    RaiseFatal(info.isDirectory ? kPathFileAccessError : kFileAlreadyOpen, where);
  }
  auto file = std::make_unique<OpenFile>();
  file->mode = forInput ? Mode::kInput : Mode::kOutput;
  file->fd = fd;
  file->completePath = StandardStreamPath(forInput);
  file->device = info.device;
  file->inode = info.inode;
  file->standard = true;
  // Standard input is read as a stream even when it is a regular file: the shell may have
  // read part of it already, so its size says nothing about what is left.
  file->stream = forInput;
  if (forInput) WidenPipe(fd, info);
  file->buffer = std::make_unique<char[]>(forInput ? kInputBufferSize : kOutputBufferSize);
  files_[static_cast<std::size_t>(number - 1)] = std::move(file);
}

void FileTable::DetectCompression(OpenFile& file, std::source_location where) {
  char first[kLongestMagic];
  std::size_t got = 0;
  // A regular file is looked at where it lies, so that its reads still start at its beginning
  // and go in whole pieces; a stream gives its first bytes once, and they stay in the buffer.
  const bool inPlace = !file.stream;
  int error = 0;
  for (;;) {
    std::size_t more = 0;
    error = inPlace ? fs_.ReadAt(file.fd, first + got, sizeof first - got,
                                 static_cast<std::int64_t>(got), more)
                    : fs_.Read(file.fd, first + got, sizeof first - got, more);
    if (error == EINTR) {
      CheckTermination();
      continue;
    }
    if (error != 0 || more == 0) break;
    got += more;
    if (got == sizeof first) break;
  }
  if (error != 0) RaiseFatal(TransferErrorNumber(error), where);
  const std::string_view head(first, got);
  const Compression compression = CompressionOf(head);
  if (compression == Compression::kNone) {
    if (inPlace) return;
    std::memcpy(file.buffer.get(), first, got);
    file.end = got;
    file.fetched = static_cast<std::int64_t>(got);
    file.stream = true;
    file.atEnd = got < sizeof first;
    return;
  }
  file.compression = compression;
  file.stream = true;
  // The decompressor goes on from the bytes looked at: a regular file's position moves past them.
  std::int64_t position = 0;
  if (inPlace && (error = fs_.Seek(file.fd, static_cast<std::int64_t>(got), SEEK_SET,
                                   position)) != 0) {
    RaiseFatal(TransferErrorNumber(error), where);
  }
  FileSystem& fs = fs_;
  const int fd = file.fd;
  file.decompressor = std::make_unique<Decompressor>(
      head, [&fs, fd](char* to, std::size_t count, std::size_t& read) {
        for (;;) {
          const int error = fs.Read(fd, to, count, read);
          if (error != EINTR) return error;
          CheckTermination();
        }
      });
}

void FileTable::OpenInput(int number, std::string_view name, std::string_view typed,
                          std::source_location where) {
  if (name == kStandardStreamName) {
    OpenStandardStream(number, true, where);
    if (decompress_) DetectCompression(*Slot(number, where), where);
    return;
  }
  Target target = CheckTarget(number, name, typed, true, where);
  const std::string& host = target.host;
  const std::string& complete = target.complete;
  FileInfo& info = target.info;

  int fd = -1;
  if (const int error = OpenRetrying(fs_, host, O_RDONLY, fd); error != 0) {
    RaiseFatal(OpenErrorNumberFor(fs_, host, error, false), where);
  }
  // open(2) takes a directory for reading; a directory is no file to read.
  const int statError = fs_.FileStat(fd, info);
  if (statError != 0 || info.isDirectory) {
    (void)fs_.Close(fd);
    RaiseFatal(statError != 0 ? TransferErrorNumber(statError) : kPathFileAccessError, where);
  }
  auto file = std::make_unique<OpenFile>();
  file->mode = Mode::kInput;
  file->fd = fd;
  file->completePath = complete;
  file->device = info.device;
  file->inode = info.inode;
  // Devices and pipes have no size: they are read to their end.
  file->stream = !info.isRegular;
  WidenPipe(fd, info);
  file->buffer = std::make_unique<char[]>(kInputBufferSize);
  OpenFile& opened = *file;
  files_[static_cast<std::size_t>(number - 1)] = std::move(file);
  if (decompress_) DetectCompression(opened, where);
  // A regular file is read where it lies: no copy of every byte into the buffer. A compressed
  // one goes through its decompressor, which reads.
  if (map_ && !opened.stream && opened.decompressor == nullptr && !HasHoles(fd)) {
    CatchBusErrors();
    opened.mapped = true;
    opened.buffer.reset();
  }
}

void FileTable::OpenOutput(int number, std::string_view name, std::string_view typed,
                           std::source_location where) {
  OpenForWriting(number, name, typed, false, where);
}

void FileTable::OpenForWriting(int number, std::string_view name, std::string_view typed,
                               bool append, std::source_location where) {
  if (name == kStandardStreamName) {
    OpenStandardStream(number, false, where);
    return;
  }
  // Decided before anything is opened, so that a file already in use is never changed.
  Target target = CheckTarget(number, name, typed, false, where);
  const std::string& host = target.host;
  const std::string& complete = target.complete;
  FileInfo& info = target.info;
  const bool found = target.found;

  int fd = -1;
  int error = 0;
  if (append && found) {
    // Reading is needed only to find the end-of-file mark; a file that may be written but not
    // read is appended to at its end.
    error = OpenRetrying(fs_, host, O_RDWR | O_CREAT, fd);
    if (error == EACCES) error = OpenRetrying(fs_, host, O_WRONLY | O_CREAT, fd);
  } else {
    error = OpenRetrying(fs_, host, O_WRONLY | O_CREAT, fd);
  }
  if (error != 0) RaiseFatal(OpenErrorNumberFor(fs_, host, error, true), where);

  auto fail = [&](int errorNumber) {
    (void)fs_.Close(fd);
    RaiseFatal(errorNumber, where);
  };
  if ((error = fs_.FileStat(fd, info)) != 0) fail(TransferErrorNumber(error));
  // The name may have been replaced by a link to an open file between the check and the open.
  if (Clashes(true, info, complete, false)) fail(kFileAlreadyOpen);
  // Two runs writing one file at once would mix their lines: the first to open it keeps it, and a
  // second stops here, before it has cut or changed anything. Devices and pipes are shared as
  // they always were; a file system that cannot lock is written unlocked.
  if (info.isRegular && fs_.LockExclusive(fd) == EWOULDBLOCK) fail(kPermissionDenied);

  auto file = std::make_unique<OpenFile>();
  file->mode = append ? Mode::kAppend : Mode::kOutput;
  file->fd = fd;
  file->completePath = complete;
  file->device = info.device;
  file->inode = info.inode;

  PlaceOutputStart(*file, info, append, where);
  // What was kept of an appended file is left as it is, whatever its last line.
  file->wholeOnDisk = file->kept;
  file->buffer = std::make_unique<char[]>(kOutputBufferSize);
  files_[static_cast<std::size_t>(number - 1)] = std::move(file);
}

void FileTable::PlaceOutputStart(OpenFile& file, const FileInfo& info, bool append,
                                 std::source_location where) {
  // Devices and pipes are written as they come: they have no length to cut and no end to seek.
  if (info.isRegular && !append) {
    // An empty file has nothing to cut. Cutting it anyway is not free: a file system may take a
    // cut to length 0 for a replacement in progress and write all the new data out at the close.
    file.cutPending = info.size > 0;
    file.cutAt = 0;
  } else if (info.isRegular && info.size > 0) {
    std::int64_t writeAt = info.size;
    const std::int64_t tail = std::min(info.size, kMarkSearchLength);
    char bytes[kMarkSearchLength];
    std::int64_t position = 0;
    std::size_t got = 0;
    if (fs_.Seek(file.fd, info.size - tail, SEEK_SET, position) == 0 &&
        ReadFully(fs_, file.fd, bytes, static_cast<std::size_t>(tail), got) == 0) {
      if (const void* mark = std::memchr(bytes, kEndOfFileMark, got); mark != nullptr) {
        writeAt = info.size - tail + (static_cast<const char*>(mark) - bytes);
        file.cutPending = true;
        file.cutAt = writeAt;
      }
    }
    if (const int error = fs_.Seek(file.fd, writeAt, SEEK_SET, position); error != 0) {
      (void)fs_.Close(file.fd);
      RaiseFatal(TransferErrorNumber(error), where);
    }
    file.kept = writeAt;
  }
}

std::string_view FileTable::Read(int number, std::int64_t count, std::source_location where) {
  return ReadBlocks(number, count, 1, where);
}

const char* FileTable::Bytes(const OpenFile& file) {
  return file.mapped ? file.window : file.buffer.get();
}

void FileTable::Unmap(OpenFile& file) {
  if (file.window == nullptr) return;
  gWindowStart.store(nullptr);
  gWindowEnd.store(nullptr);
  ::munmap(file.window, file.windowLength);
  file.window = nullptr;
  file.windowLength = 0;
}

bool FileTable::MapWindow(OpenFile& file, std::size_t least, std::source_location where) {
  // The window starts at the page of the first byte not yet taken. The file's size is looked up
  // afresh, so that a file cut before the window is mapped ends where it was cut.
  const std::int64_t position = file.fetched - static_cast<std::int64_t>(file.end - file.begin);
  Unmap(file);
  FileInfo info;
  if (const int error = fs_.FileStat(file.fd, info); error != 0) {
    RaiseFatal(TransferErrorNumber(error), where);
  }
  const std::int64_t from = position - position % static_cast<std::int64_t>(kPageSize);
  const std::int64_t length =
      std::min<std::int64_t>(static_cast<std::int64_t>(kMapWindow), info.size - from);
  file.begin = file.end = 0;
  file.fetched = position;
  if (length <= position - from) {
    file.atEnd = true;
    return false;
  }
  void* window = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ,
                        MAP_SHARED | MAP_POPULATE, file.fd, from);
  if (window == MAP_FAILED) {
    // A file the host cannot map (some devices and special file systems) is read as before.
    file.mapped = false;
    std::int64_t at = 0;
    if (const int error = fs_.Seek(file.fd, position, SEEK_SET, at); error != 0) {
      RaiseFatal(TransferErrorNumber(error), where);
    }
    file.buffer = std::make_unique<char[]>(kInputBufferSize);
    return Fill(file, least, where);
  }
  (void)::madvise(window, static_cast<std::size_t>(length), MADV_SEQUENTIAL);
  file.window = static_cast<char*>(window);
  file.windowLength = static_cast<std::size_t>(length);
  file.mapOffset = from;
  gWindowFd.store(file.fd);
  gWindowOffset.store(from);
  gWindowStart.store(file.window);
  gWindowEnd.store(file.window + file.windowLength);
  file.begin = static_cast<std::size_t>(position - from);
  file.end = file.windowLength;
  file.fetched = from + length;
  if (file.end - file.begin >= least) return true;
  // A window shorter than the most it may be reaches the file's end.
  file.atEnd = true;
  return false;
}

bool FileTable::Fill(OpenFile& file, std::size_t least, std::source_location where) {
  if (file.end - file.begin >= least) return true;
  if (file.atEnd) return false;
  if (file.mapped) return MapWindow(file, least, where);
  // What is left moves to the front (within a page of it), so the buffer always has room for a
  // whole new piece.
  const std::size_t left = file.end - file.begin;
  const std::size_t start = LeftOverStart(file.buffer.get(), left, file.fetched);
  std::memmove(file.buffer.get() + start, file.buffer.get() + file.begin, left);
  file.begin = start;
  file.end = start + left;
  while (file.end - file.begin < least) {
    if (file.atVerifiedEnd) PassVerifiedEnd(file);
    if (FetchPiece(file, where) == 0) {
      file.atEnd = true;
      return false;
    }
  }
  return true;
}

std::size_t FileTable::FetchPiece(OpenFile& file, std::source_location where) {
  char* const to = file.buffer.get() + file.end;
  std::size_t got = 0;
  if (file.decompressor != nullptr) {
    // A failure is kept until the bytes before it are used, as the end of a plain input is.
    if (!file.decompressor->Read(to, kInputChunkSize, got)) {
      NoteDecompressionFailure(file);
      return 0;
    }
    // A read ends at the end of a unit, never past it.
    if (file.decompressor->verifiedData() > file.verified) {
      file.verified = file.decompressor->verifiedData();
      file.atVerifiedEnd = true;
    }
  } else {
    for (;;) {
      const int error = fs_.Read(file.fd, to, kInputChunkSize, got);
      if (error == EINTR) {
        CheckTermination();
        continue;
      }
      if (error != 0) RaiseFatal(TransferErrorNumber(error), where);
      break;
    }
  }
  file.end += got;
  file.fetched += static_cast<std::int64_t>(got);
  return got;
}

void FileTable::NoteDecompressionFailure(OpenFile& file) {
  const Decompressor& decompressor = *file.decompressor;
  const std::string name(CompressionName(file.compression));
  switch (decompressor.failure()) {
    case Decompressor::Failure::kRawRead:
      file.failureNumber = TransferErrorNumber(decompressor.rawError());
      return;
    case Decompressor::Failure::kNotItsKind:
      file.failureText = "The input starts like " + name + " data but is not " + name +
                         "; /RAW reads it as it is";
      break;
    case Decompressor::Failure::kGoesOn:
      file.failureText = "Damaged " + name + " input: " + decompressor.why();
      break;
    case Decompressor::Failure::kDamaged:
    case Decompressor::Failure::kNone:
      // Everything from the start of the unit the damage lies in is untrusted.
      file.failureText = "Damaged " + name + " input from byte " +
                         GroupedNumber(decompressor.verifiedInput()) + " on: " +
                         decompressor.why();
      file.damaged = true;
      break;
  }
  file.failureNumber = kDeviceIOError;
}

std::int64_t FileTable::WholeOutput(int number) const {
  if (!IsOpen(number)) return -1;
  const OpenFile& output = *files_[static_cast<std::size_t>(number - 1)];
  if (output.mode == Mode::kInput) return -1;
  const std::int64_t size = output.kept + output.written;
  return output.held >= 0 ? std::min(size, output.held) : size;
}

void FileTable::TrustOutputs(OpenFile& input) {
  for (int number = 1; number <= kFileNumbers; ++number) {
    std::int64_t& trusted = input.trustedOutput[static_cast<std::size_t>(number - 1)];
    trusted = std::max(trusted, WholeOutput(number));
  }
}

void FileTable::PassVerifiedEnd(OpenFile& file) {
  file.atVerifiedEnd = false;
  TrustOutputs(file);
}

void FileTable::KeepOutput(int number, std::source_location where) {
  OpenFile* file = Slot(number, where);
  if (file == nullptr || file->mode != Mode::kInput) RaiseFatal(kIllegalFunctionCall, where);
  TrustOutputs(*file);
}

void FileTable::HoldOutput(int number, std::int64_t size, std::source_location where) {
  OutputSlot(number, where)->held = size;
}

void FileTable::RaisePendingFailure(OpenFile& file, std::source_location where) {
  if (file.failureNumber == 0) return;
  if (file.damaged) {
    // Once only: the cut may raise, and the run's end may come here again.
    file.damaged = false;
    for (int number = 1; number <= kFileNumbers; ++number) {
      if (WholeOutput(number) < 0) continue;
      const std::int64_t size = OutputSize(number);
      const std::int64_t kept = size - files_[static_cast<std::size_t>(number - 1)]->written;
      const std::int64_t trusted = file.trustedOutput[static_cast<std::size_t>(number - 1)];
      DropOutputAfter(number, std::clamp(trusted, kept, size), where);
    }
  }
  if (file.failureText.empty()) RaiseFatal(file.failureNumber, where);
  RaiseFatalText(file.failureNumber, file.failureText, where);
}

std::string_view FileTable::ReadBlocks(int number, std::int64_t length, std::int64_t mostBlocks,
                                       std::source_location where) {
  if (length < 1 || length > kLargestRead) RaiseFatal(kIllegalFunctionCall, where);
  OpenFile* file = Slot(number, where);
  if (file == nullptr || file->mode != Mode::kInput) RaiseFatal(kIllegalFunctionCall, where);

  const auto wanted = static_cast<std::size_t>(length);
  if (!Fill(*file, wanted, where)) {
    RaisePendingFailure(*file, where);
    RaiseFatal(kInputPastEndOfFile, where);
  }
  const std::size_t blocks =
      std::min<std::size_t>((file->end - file->begin) / wanted,
                            static_cast<std::size_t>(std::max<std::int64_t>(mostBlocks, 1)));
  const std::string_view view(Bytes(*file) + file->begin, blocks * wanted);
  file->begin += view.size();
  return view;
}

std::string_view FileTable::Peek(int number, std::size_t least, std::source_location where) {
  if (least < 1 || least > static_cast<std::size_t>(kLargestRead)) {
    RaiseFatal(kIllegalFunctionCall, where);
  }
  OpenFile* file = Slot(number, where);
  if (file == nullptr || file->mode != Mode::kInput) RaiseFatal(kIllegalFunctionCall, where);
  Fill(*file, least, where);
  return {Bytes(*file) + file->begin, file->end - file->begin};
}

void FileTable::Take(int number, std::size_t count, std::source_location where) {
  OpenFile* file = Slot(number, where);
  if (file == nullptr || file->mode != Mode::kInput || count > file->end - file->begin) {
    RaiseFatal(kIllegalFunctionCall, where);
  }
  file->begin += count;
}

int FileTable::ReadAt(int number, std::int64_t offset, char* to, std::size_t count,
                      std::size_t& got) {
  got = 0;
  if (!IsOpen(number)) return kIllegalFunctionCall;
  const OpenFile& file = *files_[static_cast<std::size_t>(number - 1)];
  if (file.mode != Mode::kInput || file.stream) return kIllegalFunctionCall;
  while (got < count) {
    std::size_t more = 0;
    const int error = fs_.ReadAt(file.fd, to + got, count - got,
                                 offset + static_cast<std::int64_t>(got), more);
    if (error == EINTR) continue;
    if (error != 0) return TransferErrorNumber(error);
    if (more == 0) break;
    got += more;
  }
  return 0;
}

std::size_t FileTable::Buffered(int number) const {
  if (!IsOpen(number)) return 0;
  const OpenFile& file = *files_[static_cast<std::size_t>(number - 1)];
  return file.mode == Mode::kInput ? file.end - file.begin : 0;
}

bool FileTable::IsMapped(int number) const {
  return IsOpen(number) && files_[static_cast<std::size_t>(number - 1)]->mapped;
}

void FileTable::Skip(int number, std::int64_t count, std::size_t held,
                     std::source_location where) {
  OpenFile* file = Slot(number, where);
  if (file == nullptr || file->mode != Mode::kInput || file->stream || file->mapped ||
      count < 0 || held > kInputChunkSize + kLargestRead) {
    RaiseFatal(kIllegalFunctionCall, where);
  }
  const std::int64_t at =
      file->fetched - static_cast<std::int64_t>(file->end - file->begin) + count;
  std::int64_t position = 0;
  if (const int error = fs_.Seek(file->fd, at, SEEK_SET, position); error != 0) {
    RaiseFatal(TransferErrorNumber(error), where);
  }
  file->begin = file->end = 0;
  file->fetched = at;
  file->atEnd = false;
  // A file cut meanwhile gives fewer: the next read then finds its end where it was cut. A failed
  // read is left for the next read to meet again and raise where it is made.
  while (file->end < held) {
    std::size_t got = 0;
    const int error = fs_.Read(file->fd, file->buffer.get() + file->end, held - file->end, got);
    if (error == EINTR) {
      CheckTermination();
      continue;
    }
    if (error != 0 || got == 0) break;
    file->end += got;
    file->fetched += static_cast<std::int64_t>(got);
  }
}

void FileTable::CheckInputEnd(int number, std::source_location where) {
  OpenFile* file = Slot(number, where);
  if (file == nullptr || file->mode != Mode::kInput) RaiseFatal(kIllegalFunctionCall, where);
  RaisePendingFailure(*file, where);
}

bool FileTable::InputFailed(int number) const {
  return IsOpen(number) && files_[static_cast<std::size_t>(number - 1)]->failureNumber != 0;
}

bool FileTable::IsStream(int number) const {
  if (!IsOpen(number)) return false;
  const OpenFile& file = *files_[static_cast<std::size_t>(number - 1)];
  return file.mode == Mode::kInput && file.stream;
}

int FileTable::LastByte(int number, std::int64_t size) {
  if (!IsOpen(number) || IsStream(number) || size <= 0) return -1;
  const OpenFile& file = *files_[static_cast<std::size_t>(number - 1)];
  char byte = 0;
  std::size_t got = 0;
  if (fs_.ReadAt(file.fd, &byte, 1, size - 1, got) != 0 || got != 1) return -1;
  return static_cast<unsigned char>(byte);
}

Compression FileTable::InputCompression(int number) const {
  if (!IsOpen(number)) return Compression::kNone;
  return files_[static_cast<std::size_t>(number - 1)]->compression;
}

std::int64_t FileTable::BytesRead(int number) const {
  if (!IsOpen(number)) return 0;
  const OpenFile& file = *files_[static_cast<std::size_t>(number - 1)];
  if (file.mode != Mode::kInput) return 0;
  return file.fetched - static_cast<std::int64_t>(file.end - file.begin);
}

void FileTable::Refetch(int number, std::source_location where) {
  OpenFile* file = Slot(number, where);
  if (file == nullptr || file->mode != Mode::kInput) RaiseFatal(kIllegalFunctionCall, where);
  if (file->stream) return;
  const auto buffered = static_cast<std::int64_t>(file->end - file->begin);
  if (file->mapped) {
    // The next window is mapped from the first byte not taken, at the file's size then.
    file->fetched -= buffered;
    Unmap(*file);
    file->begin = file->end = 0;
    file->atEnd = false;
    return;
  }
  std::int64_t position = 0;
  if (const int error = fs_.Seek(file->fd, -buffered, SEEK_CUR, position); error != 0) {
    RaiseFatal(TransferErrorNumber(error), where);
  }
  file->fetched -= buffered;
  file->begin = file->end = 0;
  file->atEnd = false;
}

FileTable::OpenFile* FileTable::OutputSlot(int number, std::source_location where) {
  OpenFile* file = Slot(number, where);
  if (file == nullptr || file->mode == Mode::kInput) RaiseFatal(kIllegalFunctionCall, where);
  return file;
}

void FileTable::Append(OpenFile& file, const char* bytes, std::size_t count,
                       std::source_location where) {
  file.written += static_cast<std::int64_t>(count);
  if (file.failed) return;
  while (count > 0) {
    if (file.end == kOutputBufferSize) Flush(file, 1, where);
    const std::size_t room = kOutputBufferSize - file.end;
    const std::size_t piece = std::min(room, count);
    std::memcpy(file.buffer.get() + file.end, bytes, piece);
    file.end += piece;
    bytes += piece;
    count -= piece;
  }
}

void FileTable::Write(int number, std::string_view bytes, std::source_location where) {
  OpenFile& file = *OutputSlot(number, where);
  if (bytes.size() > kOutputBufferSize - file.end) Flush(file, bytes.size(), where);
  Append(file, bytes.data(), bytes.size(), where);
  file.MarkLineEnd();
}

void FileTable::WriteLine(int number, std::string_view text, std::source_location where) {
  OpenFile& file = *OutputSlot(number, where);
  // A line that does not fit goes wholly into the next buffer, so that an interruption between
  // two writes to the host never leaves half a line at the end of the file.
  if (text.size() + 2 > kOutputBufferSize - file.end) Flush(file, text.size() + 2, where);
  Append(file, text.data(), text.size(), where);
  Append(file, "\r\n", 2, where);
  file.MarkLineEnd();
}

char* FileTable::OutputRoom(int number, std::size_t count, std::source_location where) {
  OpenFile& file = *OutputSlot(number, where);
  if (count > kOutputBufferSize) RaiseFatal(kIllegalFunctionCall, where);
  if (count > kOutputBufferSize - file.end) Flush(file, count, where);
  return file.buffer.get() + file.end;
}

char* FileTable::OutputRoom(int number, std::size_t count, std::size_t& available,
                            std::source_location where) {
  char* const room = OutputRoom(number, count, where);
  const OpenFile& file = *OutputSlot(number, where);
  available = kOutputBufferSize - file.end;
  return room;
}

std::size_t FileTable::OutputFree(int number, std::source_location where) {
  return kOutputBufferSize - OutputSlot(number, where)->end;
}

void FileTable::DropOutputAfter(int number, std::int64_t size, std::source_location where) {
  OpenFile& file = *OutputSlot(number, where);
  const std::int64_t keep = size - file.kept;
  if (keep < 0 || keep > file.written) RaiseFatal(kIllegalFunctionCall, where);
  const std::int64_t dropped = file.written - keep;
  const auto buffered = static_cast<std::int64_t>(file.end - file.begin);
  file.written = keep;
  while (!file.lineEnds.empty() && file.lineEnds.back() > size) file.lineEnds.pop_back();
  file.wholeOnDisk = std::min(file.wholeOnDisk, size);
  if (file.failed) return;
  if (dropped <= buffered) {
    file.end -= static_cast<std::size_t>(dropped);
    return;
  }
  // Part of it reached the file already: what is buffered goes, and the file is cut back.
  file.begin = file.end = 0;
  FileInfo info;
  if (file.standard || fs_.FileStat(file.fd, info) != 0 || !info.isRegular) return;
  std::int64_t position = 0;
  if (const int error = fs_.Truncate(file.fd, size); error != 0) {
    RaiseFatal(TransferErrorNumber(error), where);
  }
  if (const int error = fs_.Seek(file.fd, size, SEEK_SET, position); error != 0) {
    RaiseFatal(TransferErrorNumber(error), where);
  }
  file.flushed = size - file.kept;
}

void FileTable::CommitOutput(int number, std::size_t used, bool endsLine,
                             std::source_location where) {
  OpenFile& file = *OutputSlot(number, where);
  // Lines made from a mapped input that was cut under the run may hold the zeros that stood in
  // for the bytes gone: they are not output, and the run ends as at an input that ended early.
  if (gMappedInputCut.load(std::memory_order_relaxed)) RaiseFatal(kInputPastEndOfFile, where);
  if (used > kOutputBufferSize - file.end) RaiseFatal(kIllegalFunctionCall, where);
  file.written += static_cast<std::int64_t>(used);
  // After a failed write nothing more reaches the file (see Append).
  if (file.failed) return;
  file.end += used;
  if (endsLine) file.MarkLineEnd();
}

void FileTable::Flush(OpenFile& file, std::size_t room, std::source_location where) {
  // Writes that end on a page boundary of the file let the host take whole pages; the bytes past
  // the last boundary stay buffered for the next write, when the room asked for is left beside
  // them. At the close everything is written, so the file still ends with the last whole line.
  const std::int64_t position = file.kept + file.flushed;
  const std::size_t buffered = file.end - file.begin;
  const auto tail = static_cast<std::size_t>((position + static_cast<std::int64_t>(buffered)) %
                                             static_cast<std::int64_t>(kPageSize));
  if (file.failed || tail >= buffered || kOutputBufferSize - tail < room) {
    FlushFile(file, false, where);
    return;
  }
  const std::size_t from = file.end - tail;
  file.end = from;
  try {
    FlushFile(file, false, where);
  } catch (const RunEnd&) {
    // A signal ended the run during the write: the lines past the boundary are still the
    // close's to write, so that the file ends with a whole line.
    file.end = from + tail;
    throw;
  }
  // The buffer is written up to the boundary; the tail moves to its front.
  std::memmove(file.buffer.get(), file.buffer.get() + from, tail);
  file.begin = 0;
  file.end = tail;
}

void FileTable::FlushFile(OpenFile& file, bool closing, std::source_location where) {
  if (file.failed) {
    file.begin = file.end = 0;
    return;
  }
  auto fail = [&](int errorNumber) {
    file.failed = true;
    file.begin = file.end = 0;
    CutToWholeLines(file);
    RaiseFatal(errorNumber, where);
  };
  if (file.cutPending && (file.end > file.begin || closing)) {
    if (const int error = fs_.Truncate(file.fd, file.cutAt); error != 0) {
      fail(TransferErrorNumber(error));
    }
    file.cutPending = false;
  }
  while (file.begin < file.end) {
    std::size_t put = 0;
    const int error =
        fs_.Write(file.fd, file.buffer.get() + file.begin, file.end - file.begin, put);
    if (error == EINTR) {
      // At the close the run is ending anyway, and what is buffered must still be written.
      if (!closing) CheckTermination();
      continue;
    }
    if (error == EPIPE) {
      // The reader of the pipe has gone: nothing written from now on would be read, and there is
      // nobody to tell. The run ends as a writer in a pipeline does (`| head`).
      file.failed = true;
      file.begin = file.end = 0;
      EndRun(kReaderGoneExitCode);
    }
    if (error == ENOSPC || error == EDQUOT || (error == 0 && put == 0)) fail(kDiskFull);
    if (error != 0) fail(TransferErrorNumber(error));
    file.begin += put;
    file.flushed += static_cast<std::int64_t>(put);
  }
  file.begin = file.end = 0;
  file.PassLineEnds();
}

void FileTable::CutToWholeLines(OpenFile& file) {
  // The host took part of the buffer before it refused the rest, so the file may end inside a
  // line. Standard output and pipes keep what reached them; an old file not yet cut holds nothing
  // of this run.
  if (file.standard || file.cutPending) return;
  FileInfo info;
  if (fs_.FileStat(file.fd, info) != 0 || !info.isRegular) return;
  file.PassLineEnds();
  if (file.kept + file.flushed <= file.wholeOnDisk) return;
  // A cut that fails leaves the file as the failed write left it; the write's error is reported.
  if (fs_.Truncate(file.fd, file.wholeOnDisk) == 0) file.flushed = file.wholeOnDisk - file.kept;
}

bool FileTable::IsOpen(int number) const {
  return number >= 1 && number <= kFileNumbers &&
         files_[static_cast<std::size_t>(number - 1)] != nullptr;
}

std::int64_t FileTable::OutputSize(int number) const {
  if (!IsOpen(number)) return 0;
  const OpenFile& file = *files_[static_cast<std::size_t>(number - 1)];
  if (file.mode == Mode::kInput) return 0;
  return file.kept + file.written;
}

std::int64_t FileTable::FileSize(int number) {
  if (!IsOpen(number)) return 0;
  const OpenFile& file = *files_[static_cast<std::size_t>(number - 1)];
  if (file.standard && file.mode != Mode::kInput) return file.kept + file.written;
  if (file.mode == Mode::kInput && file.decompressor != nullptr) return 0;
  FileInfo info;
  // Devices and pipes have no size of their own to report.
  if (fs_.FileStat(file.fd, info) != 0 || !info.isRegular) return 0;
  return file.mode == Mode::kInput ? info.size : file.kept + file.written;
}

void FileTable::CloseFile(std::size_t index, bool quietly, std::source_location where) {
  std::unique_ptr<OpenFile> file = std::move(files_[index]);
  Unmap(*file);
  int failure = 0;
  int endCode = -1;  // the run's exit code when the flush ended it (a pipe's reader gone)
  if (file->mode != Mode::kInput) {
    // A file opened for output is cut at its close even when nothing was written, on the fatal
    // path too: the user asked for it to be replaced, and an old file that survives a failed run
    // would pass for its output.
    try {
      FlushFile(*file, true, where);
    } catch (const FatalError& error) {
      failure = error.number;
    } catch (const RunEnd& end) {
      endCode = end.exitCode;
    }
  }
  const int error = fs_.Close(file->fd);
  // Linux releases the descriptor even when close is interrupted; retrying could close another.
  if (failure == 0 && error != 0 && error != EINTR) failure = TransferErrorNumber(error);
  if (quietly) return;
  if (failure != 0) RaiseFatal(failure, where);
  if (endCode >= 0) EndRun(endCode);
}

void FileTable::CloseAll(std::source_location where) {
  int first = 0;
  int endCode = -1;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i] == nullptr) continue;
    try {
      CloseFile(i, false, where);
    } catch (const FatalError& error) {
      if (first == 0) first = error.number;
    } catch (const RunEnd& end) {
      endCode = end.exitCode;
    }
  }
  // A failure is reported even when a pipe's reader went too: the report may still reach the
  // screen, and it says more than a quiet end.
  if (first != 0) RaiseFatal(first, where);
  if (endCode >= 0) EndRun(endCode);
}

void FileTable::CloseAllQuietly() {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i] == nullptr) continue;
    try {
      CloseFile(i, true, std::source_location::current());
    } catch (...) {
      // Nothing may escape the fatal path or the destructor.
    }
  }
}

// Appending and deleting: they complete the file operations for the output guard, which offers
// them to callers that allow an append or that open no file. The run itself does neither.

void FileTable::OpenAppend(int number, std::string_view name, std::string_view typed,
                           std::source_location where) {
  OpenForWriting(number, name, typed, true, where);
}

void FileTable::Delete(std::string_view name, std::string_view typed, std::source_location where) {
  if (const int error = CheckName(name); error != 0) RaiseFatal(error, where);
  const std::string host = HostPath(fs_, name, typed, NameUse::kWrite);
  FileInfo info;
  const bool found = fs_.Stat(host, info) == 0;
  if (Clashes(found, info, CompletePath(fs_, host), false)) {
    RaiseFatal(kFileAlreadyOpen, where);
  }
  if (const int error = fs_.Remove(host); error != 0) {
    RaiseFatal(OpenErrorNumberFor(fs_, host, error, false), where);
  }
}

}  // namespace debloker
