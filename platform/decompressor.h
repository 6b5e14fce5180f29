// SPDX-License-Identifier: Apache-2.0
// Compressed input: which compression the first bytes of an input announce, and a decompressor
// that turns the compressed bytes, pulled as they are needed, into the data they hold. Memory
// stays the same however long the input is, so a pipe serves as well as a regular file.
//
// Compressed data comes in units, each checked at its end: a gzip member (its CRC-32 and size),
// a bzip2 stream (every block's CRC and the stream's), an xz stream (its blocks' checks and its
// index), a zstd frame (its checksum, when it has one). The data of a unit is handed out as it is
// decompressed, before its check; the decompressor tells where the verified data ends, so that
// what was made from a damaged unit can be taken back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace debloker {

enum class Compression : std::uint8_t { kNone, kGzip, kBzip2, kXz, kZstd };

// The most bytes CompressionOf looks at.
inline constexpr std::size_t kLongestMagic = 6;

// The compression the first bytes of an input announce by their magic; kNone for anything else,
// and for fewer bytes than the magic needs.
Compression CompressionOf(std::string_view firstBytes);

// "gzip", "bzip2", "xz", "zstd"; empty for kNone.
std::string_view CompressionName(Compression compression);

class Decompressor {
 public:
  // Pulls compressed bytes: fills up to `count` bytes at `to`, sets `got` (0 at the end of the
  // input) and returns 0, or returns an errno. An EINTR is a failure like any other, so retrying
  // is the function's own business. It may throw; the exception comes out of Read.
  using RawRead = std::function<int(char* to, std::size_t count, std::size_t& got)>;

  // Why Read failed.
  enum class Failure : std::uint8_t {
    kNone,
    kRawRead,     // the raw read failed (rawError())
    kDamaged,     // a unit does not decompress, fails its check, or the input ends inside it
    kNotItsKind,  // the first unit is refused before it gives a byte: the magic was by chance
    kGoesOn,      // the compressed data ended, and something other than zero bytes follows
  };

  // `alreadyRead`: the bytes taken from the input before (the magic that was looked at), which
  // are decompressed first; `raw` pulls the rest. Nothing is read until the first Read.
  Decompressor(std::string_view alreadyRead, RawRead raw);
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Up to `count` decompressed bytes at `to`; `got` is 0 at the end of the data. A read never
  // goes past the end of a unit: the read that ends one hands out its last bytes and nothing
  // after them, and verifiedData() then counts up to there. Units joined one after another
  // (`cat a.gz b.gz`) are decompressed in turn; zero bytes after the last are padding. False on
  // a failure (failure(), why()); every later call is false as well. What was decompressed
  // before the failure has been handed out.
  bool Read(char* to, std::size_t count, std::size_t& got);

  Failure failure() const;
  // Why Read failed, in one line; empty while it has not.
  const std::string& why() const;
  // The errno of the raw read that failed (EIO when it threw); 0 when none did.
  int rawError() const;
  // The compression the input's magic announced; kNone until the first Read.
  Compression compression() const;
  // The bytes handed out that belong to whole units whose checks passed.
  std::int64_t verifiedData() const;
  // The input byte (counted from 0) where the data not verified begins: the first byte after
  // the last whole unit, 0 before one has ended.
  std::int64_t verifiedInput() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace debloker
