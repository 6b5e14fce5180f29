#include "platform/decompressor.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

namespace debloker {
namespace {

// Compressed bytes are pulled in pieces of this size: large enough that the cost of a call
// through the library's callback disappears behind the decompression.
constexpr std::size_t kPieceSize = 256 * 1024;

struct Magic {
  Compression compression;
  std::string_view bytes;
};

// bzip2's fourth byte, the block size digit, is checked apart. gzip takes its method byte as well:
// deflate is the only method it defines, and the third byte makes a record file less likely to be
// taken for gzip by accident.
constexpr std::array<Magic, 4> kMagics{{
    {Compression::kGzip, std::string_view("\x1F\x8B\x08", 3)},
    {Compression::kBzip2, std::string_view("BZh", 3)},
    {Compression::kXz, std::string_view("\xFD" "7zXZ\x00", 6)},
    {Compression::kZstd, std::string_view("\x28\xB5\x2F\xFD", 4)},
}};

int FilterCode(Compression compression) {
  switch (compression) {
    case Compression::kGzip: return ARCHIVE_FILTER_GZIP;
    case Compression::kBzip2: return ARCHIVE_FILTER_BZIP2;
    case Compression::kXz: return ARCHIVE_FILTER_XZ;
    case Compression::kZstd: return ARCHIVE_FILTER_ZSTD;
    case Compression::kNone: break;
  }
  return ARCHIVE_FILTER_NONE;
}

// Whether this build of the library decompresses `compression` itself. A filter it can only
// offer by running an external program answers ARCHIVE_WARN; such a filter is not used, because
// the program would then depend on what else is installed. The question is put to a throwaway
// reader, so that no reader that is used ever has the external filter registered.
bool DecompressesItself(Compression compression) {
  static const std::array<bool, 5> answers = [] {
    std::array<bool, 5> built{};
    using Support = int (*)(struct archive*);
    const std::array<std::pair<Compression, Support>, 4> filters{{
        {Compression::kGzip, archive_read_support_filter_gzip},
        {Compression::kBzip2, archive_read_support_filter_bzip2},
        {Compression::kXz, archive_read_support_filter_xz},
        {Compression::kZstd, archive_read_support_filter_zstd},
    }};
    for (const auto& [compression, support] : filters) {
      struct archive* probe = archive_read_new();
      if (probe == nullptr) continue;
      built[static_cast<std::size_t>(compression)] = support(probe) == ARCHIVE_OK;
      archive_read_free(probe);
    }
    return built;
  }();
  return answers[static_cast<std::size_t>(compression)];
}

// The tables of CRC-32 eight bytes at a time: kCrcTables[k][b] is the CRC of byte b followed by
// k zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> kCrcTables = [] {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t crc = b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0);
    tables[0][b] = crc;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t b = 0; b < 256; ++b) {
      tables[k][b] = (tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xFF];
    }
  }
  return tables;
}();

std::uint32_t LittleEndian32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

bool AllZero(const char* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](char c) { return c == 0; });
}

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  crc = ~crc;
  for (; left >= 8; left -= 8, at += 8) {
    const std::uint32_t low = crc ^ LittleEndian32(at);
    const std::uint32_t high = LittleEndian32(at + 4);
    crc = kCrcTables[7][low & 0xFF] ^ kCrcTables[6][(low >> 8) & 0xFF] ^
          kCrcTables[5][(low >> 16) & 0xFF] ^ kCrcTables[4][low >> 24] ^
          kCrcTables[3][high & 0xFF] ^ kCrcTables[2][(high >> 8) & 0xFF] ^
          kCrcTables[1][(high >> 16) & 0xFF] ^ kCrcTables[0][high >> 24];
  }
  for (; left > 0; --left, ++at) crc = (crc >> 8) ^ kCrcTables[0][(crc ^ *at) & 0xFF];
  return ~crc;
}

Compression CompressionOf(std::string_view firstBytes) {
  for (const Magic& magic : kMagics) {
    if (!firstBytes.starts_with(magic.bytes)) continue;
    if (magic.compression == Compression::kBzip2) {
      if (firstBytes.size() < 4 || firstBytes[3] < '1' || firstBytes[3] > '9') continue;
    }
    return magic.compression;
  }
  return Compression::kNone;
}

std::string_view CompressionName(Compression compression) {
  switch (compression) {
    case Compression::kGzip: return "gzip";
    case Compression::kBzip2: return "bzip2";
    case Compression::kXz: return "xz";
    case Compression::kZstd: return "zstd";
    case Compression::kNone: break;
  }
  return {};
}

struct Decompressor::State {
  enum class Phase { kUnopened, kReading, kEnded, kFailed };

  // A piece of compressed bytes handed to the library, and where it lies in the input.
  struct Piece {
    const char* bytes = nullptr;
    std::size_t size = 0;
    std::int64_t start = 0;
  };

  State(std::string_view alreadyRead, RawRead read) : pending(alreadyRead), raw(std::move(read)) {}
  ~State() {
    if (reader != nullptr) archive_read_free(reader);
  }

  bool Open();
  // Every failure is final; an exception the raw read threw is passed on once the failure is
  // recorded.
  bool Fail(std::string reason) {
    phase = Phase::kFailed;
    why = std::move(reason);
    if (thrown) std::rethrow_exception(std::exchange(thrown, nullptr));
    return false;
  }
  // With the library's reason for its last failure, or `otherwise` when it gives none.
  bool FailWithLibraryReason(const std::string& otherwise);
  // Calls the raw read once, keeping an exception it throws for Fail to pass on.
  int Pull(char* to, std::size_t count, std::size_t& got);
  static la_ssize_t ReadCallback(struct archive* reader, void* self, const void** buffer);
  // The next piece of compressed bytes: its size, 0 at the end of the input, or -1 when the raw
  // read failed.
  la_ssize_t NextPiece(const void** buffer);
  // At the end of the data: only zero bytes may follow it in the input, as padding.
  bool CheckTheRest();
  // At the end of gzip data that ends at byte `end` of the input: its trailer's CRC-32 and size
  // against the data handed out, where they are of the whole data (one member).
  bool CheckTheTrailer(std::int64_t end);

  Phase phase = Phase::kUnopened;
  Compression compression = Compression::kNone;
  // The bytes read before the library took over: handed to it first.
  std::string pending;
  bool pendingHanded = false;
  RawRead raw;
  struct archive* reader = nullptr;
  // Before it asks for a piece, the library copies what it still needs of the last one; so at
  // the end, the bytes it took and did not use may lie in the piece before the last, which is
  // why two buffers alternate.
  std::array<std::unique_ptr<char[]>, 2> buffers;
  int lastBuffer = -1;
  Piece last, beforeLast;
  std::int64_t delivered = 0;
  // The CRC-32 and the size of the gzip data handed out.
  std::uint32_t crc = 0;
  std::uint64_t produced = 0;
  bool rawEnded = false;
  std::string why;
  int rawError = 0;
  std::exception_ptr thrown;
};

int Decompressor::State::Pull(char* to, std::size_t count, std::size_t& got) {
  got = 0;
  try {
    return raw(to, count, got);
  } catch (...) {
    // The exception must not unwind through the library's C frames.
    thrown = std::current_exception();
    return EIO;
  }
}

la_ssize_t Decompressor::State::ReadCallback(struct archive* reader, void* self,
                                             const void** buffer) {
  State& state = *static_cast<State*>(self);
  const la_ssize_t size = state.NextPiece(buffer);
  if (size < 0) {
    archive_set_error(reader, state.rawError, "%s", std::strerror(state.rawError));
  }
  return size;
}

la_ssize_t Decompressor::State::NextPiece(const void** buffer) {
  Piece next{nullptr, 0, delivered};
  if (!pendingHanded && !pending.empty()) {
    pendingHanded = true;
    next.bytes = pending.data();
    next.size = pending.size();
  } else {
    if (rawEnded) return 0;
    const int index = lastBuffer == 0 ? 1 : 0;
    if (!buffers[index]) buffers[index] = std::make_unique<char[]>(kPieceSize);
    std::size_t got = 0;
    const int error = Pull(buffers[index].get(), kPieceSize, got);
    if (error != 0) {
      rawError = error;
      return -1;
    }
    if (got == 0) {
      rawEnded = true;
      return 0;
    }
    next.bytes = buffers[index].get();
    next.size = got;
    lastBuffer = index;
  }
  // The bytes read before are let go once they cannot be looked at again.
  if (beforeLast.bytes != nullptr && beforeLast.bytes == pending.data()) {
    std::string().swap(pending);
  }
  beforeLast = last;
  last = next;
  delivered += static_cast<std::int64_t>(next.size);
  *buffer = next.bytes;
  return static_cast<la_ssize_t>(next.size);
}

bool Decompressor::State::FailWithLibraryReason(const std::string& otherwise) {
  // A filter that runs short of input puts its own reason over the raw read's ("truncated
  // input"), which would hide the cause.
  if (rawError != 0) return Fail(std::strerror(rawError));
  const char* reason = reader != nullptr ? archive_error_string(reader) : nullptr;
  std::string line = reason != nullptr && *reason != '\0' ? reason : otherwise;
  std::replace(line.begin(), line.end(), '\n', ' ');
  return Fail(std::move(line));
}

bool Decompressor::State::Open() {
  // The magic decides the one filter: the library's own choice would also unpack data that
  // happens to begin with another magic once decompressed, which the compressors' own tools
  // leave alone.
  while (pending.size() < kLongestMagic && !rawEnded) {
    char bytes[kLongestMagic];
    std::size_t got = 0;
    const int error = Pull(bytes, kLongestMagic - pending.size(), got);
    if (error != 0) {
      rawError = error;
      return Fail(std::strerror(error));
    }
    if (got == 0) rawEnded = true;
    pending.append(bytes, got);
  }
  compression = CompressionOf(pending);
  if (compression == Compression::kNone) {
    return Fail("The input does not begin with the magic of a compression.");
  }
  const std::string name(CompressionName(compression));
  if (!DecompressesItself(compression)) {
    return Fail(name + " is not supported by this build of libarchive.");
  }
  reader = archive_read_new();
  if (reader == nullptr) return Fail("libarchive could not make a reader.");
  if (archive_read_append_filter(reader, FilterCode(compression)) != ARCHIVE_OK) {
    return FailWithLibraryReason(name + " is not supported by this build of libarchive.");
  }
  // The raw format is set, not offered for bidding: its bid wants one byte of data, which an
  // input that decompresses to nothing cannot give.
  struct archive_entry* entry = nullptr;
  if (archive_read_set_format(reader, ARCHIVE_FORMAT_RAW) != ARCHIVE_OK ||
      archive_read_open(reader, this, nullptr, ReadCallback, nullptr) != ARCHIVE_OK ||
      archive_read_next_header(reader, &entry) != ARCHIVE_OK) {
    return FailWithLibraryReason("The input could not be opened for decompression.");
  }
  phase = Phase::kReading;
  return true;
}

bool Decompressor::State::CheckTheTrailer(std::int64_t end) {
  // The trailer's 8 bytes lie in the last two pieces; in any other case nothing is checked.
  unsigned char trailer[8];
  std::size_t found = 0;
  for (std::int64_t at = end - 8; at < end; ++at) {
    for (const Piece* piece : {&beforeLast, &last}) {
      if (piece->bytes != nullptr && at >= piece->start &&
          at < piece->start + static_cast<std::int64_t>(piece->size)) {
        trailer[found++] = static_cast<unsigned char>(piece->bytes[at - piece->start]);
        break;
      }
    }
  }
  if (end < 8 || found != sizeof trailer) return true;
  // Several members give the size of the last alone, which is not the whole data's (but for
  // members empty or of 4 GiB together).
  if (LittleEndian32(trailer + 4) != static_cast<std::uint32_t>(produced)) return true;
  if (LittleEndian32(trailer) == crc) return true;
  return Fail("CRC-32 does not match the data");
}

bool Decompressor::State::CheckTheRest() {
  const std::string name(CompressionName(compression));
  const std::int64_t end = archive_filter_bytes(reader, -1);
  if (compression == Compression::kGzip && !CheckTheTrailer(end)) return false;
  const auto goesOn = [&] {
    return Fail(name + " data ends at byte " + std::to_string(end) +
                " of the input, but the input goes on.");
  };
  // The library stops at the end of the compressed data without saying whether more followed,
  // which would otherwise pass for a complete input: the bytes it took and did not use, then
  // the input's rest.
  if (end < delivered) {
    const std::int64_t oldest = beforeLast.bytes != nullptr ? beforeLast.start : last.start;
    if (end < oldest) return goesOn();
    for (const Piece* piece : {&beforeLast, &last}) {
      if (piece->bytes == nullptr) continue;
      const std::int64_t from = std::max(end, piece->start);
      const std::int64_t to = piece->start + static_cast<std::int64_t>(piece->size);
      if (from < to && !AllZero(piece->bytes + (from - piece->start),
                                static_cast<std::size_t>(to - from))) {
        return goesOn();
      }
    }
  }
  while (!rawEnded) {
    const void* bytes = nullptr;
    const la_ssize_t size = NextPiece(&bytes);
    if (size < 0) return Fail(std::strerror(rawError));
    if (size > 0 && !AllZero(static_cast<const char*>(bytes), static_cast<std::size_t>(size))) {
      return goesOn();
    }
  }
  phase = Phase::kEnded;
  return true;
}

Decompressor::Decompressor(std::string_view alreadyRead, RawRead raw)
    : state_(std::make_unique<State>(alreadyRead, std::move(raw))) {}

Decompressor::~Decompressor() = default;

bool Decompressor::Read(char* to, std::size_t count, std::size_t& got) {
  got = 0;
  State& state = *state_;
  if (state.phase == State::Phase::kUnopened && !state.Open()) return false;
  if (state.phase == State::Phase::kFailed) return false;
  if (state.phase == State::Phase::kEnded || count == 0) return true;
  const la_ssize_t size = archive_read_data(state.reader, to, count);
  if (size < 0) {
    return state.FailWithLibraryReason("damaged " +
                                       std::string(CompressionName(state.compression)) + " data");
  }
  if (size == 0) return state.CheckTheRest();
  got = static_cast<std::size_t>(size);
  if (state.compression == Compression::kGzip) {
    state.crc = Crc32(state.crc, std::string_view(to, got));
    state.produced += got;
  }
  return true;
}

const std::string& Decompressor::why() const { return state_->why; }

int Decompressor::rawError() const { return state_->rawError; }

Compression Decompressor::compression() const { return state_->compression; }

}  // namespace debloker
