// Compressed input: which compression the first bytes of an input announce, and a decompressor
// that turns the compressed bytes, pulled as they are needed, into the data they hold. Memory
// stays the same however long the input is, so a pipe serves as well as a regular file.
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

// The CRC-32 of gzip (and zip, PNG): `crc` goes on with `bytes`; 0 to start.
std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes);

class Decompressor {
 public:
  // Pulls compressed bytes: fills up to `count` bytes at `to`, sets `got` (0 at the end of the
  // input) and returns 0, or returns an errno. An EINTR is a failure like any other, so retrying
  // is the function's own business. It may throw; the exception comes out of Read.
  using RawRead = std::function<int(char* to, std::size_t count, std::size_t& got)>;

  // `alreadyRead`: the bytes taken from the input before (the magic that was looked at), which
  // are decompressed first; `raw` pulls the rest. Nothing is read until the first Read.
  Decompressor(std::string_view alreadyRead, RawRead raw);
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Up to `count` decompressed bytes at `to`; `got` is 0 at the end of the data. False when the
  // input is damaged, is not what its magic announces, goes on after the compressed data with
  // anything but zero bytes, or when the raw read failed (then rawError() is its errno); every
  // later call is false as well. The library does not check the CRC-32 of gzip data: it is checked
  // here where the input is one gzip member (as gzip and pigz write it), at the end of the data,
  // from the last two raw reads (which hold it unless they were of a few bytes); of several
  // members joined, none is. What was decompressed before the damage has been handed out,
  // except for the piece the library was decompressing when it met the damage.
  bool Read(char* to, std::size_t count, std::size_t& got);

  // Why Read failed, in one line; empty while it has not.
  const std::string& why() const;
  // The errno of the raw read that failed (EIO when it threw); 0 when none did.
  int rawError() const;
  // The compression the input's magic announced; kNone until the first Read.
  Compression compression() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace debloker
