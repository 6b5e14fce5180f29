// The program's open files by number (1 the input, 2 the output), the ordinary file operations
// that the run uses. Failures are fatal errors with the message for their cause. The input is
// read from the host in large pieces and the output buffered in large pieces; every way out of the
// run writes what is buffered.
#pragma once

#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
// The end-of-file mark and the largest block; the vocabulary header depends on nothing.
#include "records/record_format.h"

namespace debloker {

// The run's two files: the input, open for sequential reading, and the output.
inline constexpr int kInputFile = 1;
inline constexpr int kOutputFile = 2;

class FileTable {
 public:
  // Output is written to the host when this much is buffered, and at the close.
  static constexpr std::size_t kOutputBufferSize = 256 * 1024;
  // The input is fetched from the host in pieces of this size.
  static constexpr std::size_t kInputChunkSize = 256 * 1024;
  // A block read takes a signed 16-bit byte count: the largest block of the record vocabulary.
  static constexpr std::int64_t kLargestRead = kLargestBlock;
  static constexpr int kFileNumbers = 16;

  explicit FileTable(FileSystem& fs);
  // Closes whatever is still open, writing its output and ignoring failures.
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  FileSystem& fileSystem() { return fs_; }

  // A file is named by the program's name for it and the spelling the user typed it in (`typed`,
  // empty when it was not typed); the pair reaches the host path that HostPath gives.

  // Opens for sequential reading. Fatal errors: the name's own (CheckName), kFileNotFound,
  // kPathNotFound, kPathFileAccessError (no permission, a directory), kTooManyFiles, ...
  void OpenInput(int number, std::string_view name, std::string_view typed = {},
                 std::source_location where = std::source_location::current());
  // Opens for output. The file is created when missing; an existing file keeps its contents until
  // the first output is written to it, or until its close when nothing was. Before anything is
  // opened: kFileAlreadyOpen when the name reaches a file that is open already (same device and
  // inode, or the same completed path).
  void OpenOutput(int number, std::string_view name, std::string_view typed = {},
                  std::source_location where = std::source_location::current());

  // Appending and deleting complete the file operations for the output guard, which offers them
  // to callers that allow an append or that open no file; the run itself does neither.

  // Opens for appending: created when missing; otherwise writing starts at the first byte 26
  // within the file's last 128 bytes, or at its end. Same checks as OpenOutput.
  void OpenAppend(int number, std::string_view name, std::string_view typed = {},
                  std::source_location where = std::source_location::current());
  // Deletes a file (not open): kFileNotFound when there is none.
  void Delete(std::string_view name, std::string_view typed = {},
              std::source_location where = std::source_location::current());

  // Exactly count bytes of an input file, as a view valid until the next Read. A count outside
  // 1..kLargestRead is kIllegalFunctionCall; fewer bytes left than count is kInputPastEndOfFile.
  std::string_view Read(int number, std::int64_t count,
                        std::source_location where = std::source_location::current());

  // Whole blocks of `length` bytes: a view of k x length bytes, 1 <= k <= mostBlocks, as many as
  // the input buffer holds (a piece is fetched from the host only when it holds less than one
  // block), valid until the next read. Raises as Read does for one block of `length`.
  std::string_view ReadBlocks(int number, std::int64_t length, std::int64_t mostBlocks,
                              std::source_location where = std::source_location::current());

  // The bytes of an input file that are fetched and not yet taken: at least `least` of them
  // (at most kLargestRead), fewer only when the file ends first (then all that is left). Valid
  // until the next read; Take says how many were used.
  std::string_view Peek(int number, std::size_t least,
                        std::source_location where = std::source_location::current());
  void Take(int number, std::size_t count,
            std::source_location where = std::source_location::current());

  // Appends bytes to an output file's buffer, writing full buffers to the host. A write the host
  // cannot take in full is kDiskFull (or the error for its cause, see the name mapping).
  void Write(int number, std::string_view bytes,
             std::source_location where = std::source_location::current());
  // The text's bytes, then CR LF.
  void WriteLine(int number, std::string_view text,
                 std::source_location where = std::source_location::current());

  // The fast way to write many lines: room for `count` bytes (at most kOutputBufferSize) at the
  // end of an output file's buffer, writing what is buffered first when there is less room. The
  // bytes put there count once CommitOutput says how many were used; the pointer is valid until
  // then.
  char* OutputRoom(int number, std::size_t count,
                   std::source_location where = std::source_location::current());
  void CommitOutput(int number, std::size_t used,
                    std::source_location where = std::source_location::current());
  // As OutputRoom, also telling how many bytes there are room for in all (at least count).
  char* OutputRoom(int number, std::size_t count, std::size_t& available,
                   std::source_location where = std::source_location::current());
  // Takes back what was written to an output file after it held `size` bytes (OutputSize):
  // dropped from the buffer, and the file cut back to that size where it was written already.
  // A file that cannot be cut (a pipe, a device) keeps what reached it.
  void DropOutputAfter(int number, std::int64_t size,
                       std::source_location where = std::source_location::current());

  bool IsOpen(int number) const;
  // Bytes in an output file as it will be once closed: what was kept of it when it was opened for
  // appending plus everything written since.
  std::int64_t OutputSize(int number) const;
  // The size of an open file as the host will report it: an input's bytes, an output's as they
  // will be once it is closed (OutputSize); 0 for a device or a pipe, which keep no size, and for
  // a number not open.
  std::int64_t FileSize(int number);

  // Closes every open file, writing buffered output. All are closed even when one fails; the
  // first failure is then raised.
  void CloseAll(std::source_location where = std::source_location::current());
  // Closes every open file, writing buffered output, ignoring failures: for the fatal path.
  void CloseAllQuietly();

 private:
  struct OpenFile;
  OpenFile* Slot(int number, std::source_location where);
  OpenFile* OutputSlot(int number, std::source_location where);
  struct Target;
  Target CheckTarget(int number, std::string_view name, std::string_view typed, bool forInput,
                     std::source_location where);
  void OpenForWriting(int number, std::string_view name, std::string_view typed, bool append,
                      std::source_location where);
  // Fetches pieces from the host until at least `least` bytes are buffered and not yet taken;
  // false when the input ends first.
  bool Fill(OpenFile& file, std::size_t least, std::source_location where);
  void Append(OpenFile& file, const char* bytes, std::size_t count, std::source_location where);
  // Writes buffered output so that at least `room` bytes are free after it.
  void Flush(OpenFile& file, std::size_t room, std::source_location where);
  void FlushFile(OpenFile& file, bool closing, std::source_location where);
  void CloseFile(std::size_t index, bool quietly, std::source_location where);

  FileSystem& fs_;
  std::vector<std::unique_ptr<OpenFile>> files_;
};

// The fatal error number for a host errno from opening a file; `path` tells a missing file
// from a missing directory.
int OpenErrorNumber(FileSystem& fs, const std::string& path, int error);
// The fatal error number for a host errno from reading or writing.
int TransferErrorNumber(int error);

}  // namespace debloker
