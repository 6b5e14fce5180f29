// SPDX-License-Identifier: Apache-2.0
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

// The end-of-file mark and the largest block, from the record vocabulary of the layer below.
#include "format/record_format.h"
#include "platform/decompressor.h"
#include "platform/file_system.h"

namespace debloker {

// The run's two files: the input, open for sequential reading, and the output.
inline constexpr int kInputFile = 1;
inline constexpr int kOutputFile = 2;

// The name that stands for a standard stream: standard input as an input, standard output as an
// output.
inline constexpr std::string_view kStandardStreamName = "-";

class FileTable {
 public:
  // Output is written to the host when this much is buffered, and at the close.
  // 1 MiB: fewer, fuller writes; more than that was slower, the host zeroing each new page of
  // the file's cache before it takes the bytes.
  static constexpr std::size_t kOutputBufferSize = 1024 * 1024;
  // The input is fetched from the host in pieces of this size.
  static constexpr std::size_t kInputChunkSize = 256 * 1024;
  // A mapped input is mapped this much at a time, so the memory it takes stays the same on any
  // size of file.
  static constexpr std::size_t kMapWindow = 8 * 1024 * 1024;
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
  // empty when it was not typed); the pair reaches the host path that HostPath gives: an input
  // as a file read, an output (and a file deleted) as a file written, exactly as spelt.

  // Opens for sequential reading; "-" is standard input. Fatal errors: the name's own
  // (CheckName), kFileNotFound, kPathNotFound, kPathFileAccessError (no permission, a directory),
  // kTooManyFiles, ... While decompression is on (SetDecompression), an input whose first bytes
  // are the magic of a compression is decompressed as it is read, and is then a stream.
  void OpenInput(int number, std::string_view name, std::string_view typed = {},
                 std::source_location where = std::source_location::current());
  // Opens for output; "-" is standard output, written as it comes (never cut, never locked,
  // whatever it is). Otherwise the file is created when missing; an existing file keeps its
  // contents until the first output is written to it, or until its close when nothing was.
  // Before anything is opened: kFileAlreadyOpen when the name reaches a file that is open already
  // or was read (NoteFileRead): same device and inode, or the same completed path. A regular
  // file is then locked for the run alone before it is changed: kPermissionDenied when another
  // run holds it (a device or a pipe is not locked).
  void OpenOutput(int number, std::string_view name, std::string_view typed = {},
                  std::source_location where = std::source_location::current());

  // Appending and deleting complete the file operations for the output guard, which offers them
  // to callers that allow an append or that open no file; the run itself does neither.

  // Opens for appending: created when missing; otherwise writing starts at the first byte 26
  // within the file's last 128 bytes, or at its end. Same checks as OpenOutput.
  void OpenAppend(int number, std::string_view name, std::string_view typed = {},
                  std::source_location where = std::source_location::current());
  // Deletes a file (not open, not read): kFileNotFound when there is none.
  void Delete(std::string_view name, std::string_view typed = {},
              std::source_location where = std::source_location::current());

  // Notes a file that the run has read through a descriptor of its own and closed (the copybook,
  // a member it copies), with `info` from that descriptor: no output is opened on it afterwards,
  // however it is named, as none is on an open input.
  void NoteFileRead(std::string_view hostPath, const FileInfo& info);

  // Whether inputs opened from now on that start with a compression's magic are decompressed
  // (the default) or read as they are (/RAW).
  void SetDecompression(bool on) { decompress_ = on; }
  // Whether regular inputs opened from now on are read through windows mapped from the file
  // instead of copied by reads (off by default: a file system double sees every read). The bytes
  // and every answer are the same either way; a mapped file cut while it is read ends the run at
  // the next output (kInputPastEndOfFile), nothing made from the bytes gone written.
  void SetMapping(bool on) { map_ = on; }

  // Exactly count bytes of an input file, as a view valid until the next Read. A count outside
  // 1..kLargestRead is kIllegalFunctionCall; fewer bytes left than count is kInputPastEndOfFile,
  // or the failure that ended a compressed input early (see CheckInputEnd).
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

  // For readers on other threads: up to `count` bytes of a regular input (no stream) from data
  // offset `offset`, fewer only where the file ends; the reads above are not moved. Returns 0 or
  // the fatal error number of the failure, raising nothing, so that it is safe on any thread and
  // from several at once.
  int ReadAt(int number, std::int64_t offset, char* to, std::size_t count, std::size_t& got);
  // The bytes of a regular input fetched and not yet handed out, and whether it is read through
  // mapped windows: what a reader that runs ahead needs to foresee the pieces the reads fetch.
  std::size_t Buffered(int number) const;
  bool IsMapped(int number) const;
  // Passes over the next `count` bytes of a regular input read elsewhere (ReadAt), as if they had
  // been handed out, and fetches the `held` bytes after them into the buffer: the reads then go
  // on in the same pieces as if they had fetched everything before.
  void Skip(int number, std::int64_t count, std::size_t held,
            std::source_location where = std::source_location::current());

  // Once Peek has given fewer bytes than asked for: raises what ended the input early when it was
  // no end of its data (a damaged compressed input: kDeviceIOError with the library's reason,
  // after the output is cut back, see below; a failed read: its error), and returns when the data
  // really ended there.
  void CheckInputEnd(int number, std::source_location where = std::source_location::current());
  // Whether CheckInputEnd would raise: the input ended before the end of its data.
  bool InputFailed(int number) const;
  // An input read to its end without a size known before: not a regular file (a pipe, a
  // device, standard input), or decompressed.
  bool IsStream(int number) const;
  // The last byte (0..255) of a regular input of `size` bytes, read where it lies without moving
  // the reads; -1 for a stream, an empty file or a failed read.
  int LastByte(int number, std::int64_t size);
  // The compression an input is decompressed from; kNone when it is read as it is.
  Compression InputCompression(int number) const;
  // The data bytes of an input handed out so far (Read, ReadBlocks, Take).
  std::int64_t BytesRead(int number) const;
  // Forgets the bytes of a regular input that were fetched and not yet taken, so that the next
  // read fetches them again from the file as it is now: a file cut while the run waited for an
  // answer then ends where it was cut. Does nothing for a stream, whose bytes once read are its
  // data.
  void Refetch(int number, std::source_location where = std::source_location::current());

  // Appends bytes to an output file's buffer, writing full buffers to the host; what Write and
  // WriteLine give ends with a whole line. A write the host cannot take in full is kDiskFull (or
  // the error for its cause, see the name mapping); a regular file other than standard output is
  // then cut back to its last whole line (see CommitOutput), as it is on every path that writes,
  // the close and the fatal path included. A pipe whose reader has gone (EPIPE) ends the run
  // quietly, EndRun(kReaderGoneExitCode), nothing more written to it.
  void Write(int number, std::string_view bytes,
             std::source_location where = std::source_location::current());
  // The text's bytes, then CR LF.
  void WriteLine(int number, std::string_view text,
                 std::source_location where = std::source_location::current());

  // The fast way to write many lines: room for `count` bytes (at most kOutputBufferSize) at the
  // end of an output file's buffer, writing what is buffered first when there is less room. The
  // bytes put there count once CommitOutput says how many were used; the pointer is valid until
  // then. `endsLine` says that the output then ends with a whole record's line: the places so
  // marked are where a failed write cuts the file back to, so a line is never left cut short,
  // even one that holds a line end of its own (a quoted CSV field); a commit that leaves a record
  // open (a spanned record streamed in parts) passes false.
  char* OutputRoom(int number, std::size_t count,
                   std::source_location where = std::source_location::current());
  void CommitOutput(int number, std::size_t used, bool endsLine = true,
                    std::source_location where = std::source_location::current());
  // As OutputRoom, also telling how many bytes there are room for in all (at least count).
  char* OutputRoom(int number, std::size_t count, std::size_t& available,
                   std::source_location where = std::source_location::current());
  // The most bytes OutputRoom gives at once without writing what is buffered to the host first.
  std::size_t OutputFree(int number, std::source_location where = std::source_location::current());
  // Damage in a compressed input takes back the output made from data not verified. The reads
  // of a decompressed input stop at the end of each verified unit (a gzip member, a bzip2 or xz
  // stream, a zstd frame) and go past it only when a read needs more: the outputs (file 2, and
  // any other file open for output) then hold the lines of all the records taken before that
  // end, and each one's size is noted. When damage is raised, each output is cut back to the
  // last size noted for it (DropOutputAfter), or to what it held when KeepOutput was last called,
  // whichever is more; a record that straddles the end of a unit is taken back with the unit
  // after it.
  //
  // What the outputs hold now is kept whatever damage in input `number` is found later: bytes
  // that are not made from the input (a CSV header).
  void KeepOutput(int number, std::source_location where = std::source_location::current());
  // From `size` on the output holds a line that is not finished (a spanned record's first
  // parts): a size noted meanwhile goes no further than `size`. -1 lifts it, once the line is
  // whole or taken back.
  void HoldOutput(int number, std::int64_t size,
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
  // will be once it is closed (OutputSize); 0 for a device or a pipe, which keep no size, for a
  // decompressed input, and for a number not open. Standard output gives the bytes written to it.
  std::int64_t FileSize(int number);

  // Closes every open file, writing buffered output. All are closed even when one fails; the
  // first failure is then raised.
  void CloseAll(std::source_location where = std::source_location::current());
  // Closes every open file, writing buffered output, ignoring failures: for the fatal path.
  void CloseAllQuietly();

 private:
  struct OpenFile;
  // A file the run read and closed (NoteFileRead).
  struct FileRead {
    dev_t device = 0;
    ino_t inode = 0;
    std::string completePath;
  };
  // Whether a file (found: its device and inode in `info`) or completed path is one that is open,
  // or that was read; a file open for input may be opened again for input.
  bool Clashes(bool found, const FileInfo& info, const std::string& complete, bool forInput) const;
  // After a failed write: the file cut back to the last whole line that reached it, where it can
  // be cut (a regular file, not standard output).
  void CutToWholeLines(OpenFile& file);
  OpenFile* Slot(int number, std::source_location where);
  OpenFile* OutputSlot(int number, std::source_location where);
  struct Target;
  Target CheckTarget(int number, std::string_view name, std::string_view typed, bool forInput,
                     std::source_location where);
  void OpenForWriting(int number, std::string_view name, std::string_view typed, bool append,
                      std::source_location where);
  // Where the first line goes in an output just opened: a regular file to be replaced is cut at
  // its first write; one appended to is written from its end-of-file mark, or from its end. Raises
  // the fatal error of a failed seek, with `fd` closed.
  void PlaceOutputStart(OpenFile& file, const FileInfo& info, bool append,
                        std::source_location where);
  // Fetches pieces from the host until at least `least` bytes are buffered and not yet taken;
  // false when the input ends first.
  bool Fill(OpenFile& file, std::size_t least, std::source_location where);
  // Maps the next window of a mapped input, from the page of its first byte not yet taken; as
  // Fill. Falls back to reads where the host cannot map the file.
  bool MapWindow(OpenFile& file, std::size_t least, std::source_location where);
  static void Unmap(OpenFile& file);
  static const char* Bytes(const OpenFile& file);
  // One piece from the host or the decompressor into the buffer's end; 0 at the end.
  std::size_t FetchPiece(OpenFile& file, std::source_location where);
  // Raises the failure that ended an input early, if one did, after cutting the output back when
  // it was damage.
  void RaisePendingFailure(OpenFile& file, std::source_location where);
  // The reads go past the verified end that the buffer of a decompressed input ends at: the
  // output's size is noted (see KeepOutput).
  void PassVerifiedEnd(OpenFile& file);
  // An output's size as far as its lines are whole and held by nothing; -1 when it is not open
  // for output.
  std::int64_t WholeOutput(int number) const;
  // Every output's size now is kept whatever damage in `input` is found later.
  void TrustOutputs(OpenFile& input);
  // The failure of a decompressed input's read, kept on the file.
  void NoteDecompressionFailure(OpenFile& file);
  void OpenStandardStream(int number, bool forInput, std::source_location where);
  // Looks at the first bytes of a new input for a compression's magic and, when there is one,
  // puts a decompressor between the descriptor and the buffer.
  void DetectCompression(OpenFile& file, std::source_location where);
  void Append(OpenFile& file, const char* bytes, std::size_t count, std::source_location where);
  // Writes buffered output so that at least `room` bytes are free after it.
  void Flush(OpenFile& file, std::size_t room, std::source_location where);
  void FlushFile(OpenFile& file, bool closing, std::source_location where);
  void CloseFile(std::size_t index, bool quietly, std::source_location where);

  FileSystem& fs_;
  std::vector<std::unique_ptr<OpenFile>> files_;
  std::vector<FileRead> filesRead_;
  bool decompress_ = true;
  bool map_ = false;
};

// Whether a name reaches the file that descriptor `fd` of the program is open on (same device
// and inode): "/dev/stdout", "/proc/self/fd/1" or the file standard output is redirected to,
// for fd 1. `typed` as for the file table's names; for standard output the name is taken as an
// output's, for any other descriptor as an input's.
bool ReachesStream(FileSystem& fs, std::string_view name, std::string_view typed, int fd);

// The fatal error number for a host errno from opening a file; `path` tells a missing file
// from a missing directory.
int OpenErrorNumber(FileSystem& fs, const std::string& path, int error);
// The fatal error number for a host errno from reading or writing.
int TransferErrorNumber(int error);

}  // namespace debloker
