// SPDX-License-Identifier: Apache-2.0
#include "platform/decompressor.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

namespace debloker {
namespace {

// Compressed bytes are pulled in pieces of this size: large enough that the cost of a call to
// the raw read disappears behind the decompression.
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

bool AllZero(const char* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](char c) { return c == 0; });
}

// One compression's library, decompressing unit by unit.
class Codec {
 public:
  enum class Step : std::uint8_t { kGoing, kUnitEnded, kFailed };
  struct Progress {
    std::size_t used = 0;  // input bytes taken
    std::size_t made = 0;  // output bytes made
  };

  virtual ~Codec() = default;
  // Makes the library ready for a new unit; false with the reason when it cannot.
  virtual bool Begin(std::string& why) = 0;
  // Decompresses from `in` into `out`; `finish`: no input follows what is given. A failure sets
  // `why` and, when the library refused the unit's header (the bytes that follow the magic and
  // describe the unit), `refused`: what follows the magic is then no such data at all.
  virtual Step Run(std::string_view in, char* out, std::size_t room, Progress& progress,
                   bool finish, std::string& why, bool& refused) = 0;
};

class GzipCodec final : public Codec {
 public:
  ~GzipCodec() override {
    if (ready_) inflateEnd(&stream_);
  }
  bool Begin(std::string& why) override {
    // 16 + the largest window: the gzip wrapping alone, whose trailer inflate checks.
    int result = ready_ ? inflateReset(&stream_) : inflateInit2(&stream_, 16 + MAX_WBITS);
    ready_ = ready_ || result == Z_OK;
    // The header is read into `header_` only so that its end is known.
    header_ = gz_header{};
    if (result == Z_OK) result = inflateGetHeader(&stream_, &header_);
    if (result != Z_OK) {
      why = "zlib could not start inflating";
      return false;
    }
    return true;
  }
  Step Run(std::string_view in, char* out, std::size_t room, Progress& progress, bool,
           std::string& why, bool& refused) override {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream_.avail_in = static_cast<uInt>(in.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = static_cast<uInt>(room);
    const int result = inflate(&stream_, Z_NO_FLUSH);
    progress.used = in.size() - stream_.avail_in;
    progress.made = room - stream_.avail_out;
    switch (result) {
      case Z_OK:
      case Z_BUF_ERROR:  // no progress: more input is needed
        return Step::kGoing;
      case Z_STREAM_END:
        return Step::kUnitEnded;
      case Z_DATA_ERROR:
      case Z_NEED_DICT:
        refused = header_.done == 0;
        why = ReasonOf(stream_.msg);
        return Step::kFailed;
      default:
        why = result == Z_MEM_ERROR ? "out of memory" : ReasonOf(stream_.msg);
        return Step::kFailed;
    }
  }

 private:
  // zlib's reasons, the two trailer checks in the words of the gzip format.
  static std::string ReasonOf(const char* message) {
    const std::string_view text = message != nullptr ? message : "damaged data";
    if (text == "incorrect data check") return "CRC-32 does not match the data";
    if (text == "incorrect length check") return "the size in the trailer does not match the data";
    return std::string(text);
  }

  z_stream stream_{};
  gz_header header_{};
  bool ready_ = false;
};

class Bzip2Codec final : public Codec {
 public:
  ~Bzip2Codec() override {
    if (ready_) BZ2_bzDecompressEnd(&stream_);
  }
  bool Begin(std::string& why) override {
    if (ready_) BZ2_bzDecompressEnd(&stream_);
    stream_ = bz_stream{};
    ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    if (!ready_) why = "libbz2 could not start decompressing";
    return ready_;
  }
  Step Run(std::string_view in, char* out, std::size_t room, Progress& progress, bool,
           std::string& why, bool& refused) override {
    stream_.next_in = const_cast<char*>(in.data());
    stream_.avail_in = static_cast<unsigned>(in.size());
    stream_.next_out = out;
    stream_.avail_out = static_cast<unsigned>(room);
    const int result = BZ2_bzDecompress(&stream_);
    progress.used = in.size() - stream_.avail_in;
    progress.made = room - stream_.avail_out;
    switch (result) {
      case BZ_OK:
        return Step::kGoing;
      case BZ_STREAM_END:
        return Step::kUnitEnded;
      case BZ_DATA_ERROR:
      case BZ_DATA_ERROR_MAGIC:
        // The library tells a failed CRC from broken coding by neither code. Within the first
        // ten bytes lie the magic and that of the first block (or of the stream's end).
        refused = result == BZ_DATA_ERROR_MAGIC ||
                  (stream_.total_in_hi32 == 0 && stream_.total_in_lo32 <= kHeaderBytes);
        why = "a block's CRC does not match, or its coding is broken";
        return Step::kFailed;
      default:
        why = result == BZ_MEM_ERROR ? "out of memory" : "libbz2 failed";
        return Step::kFailed;
    }
  }

 private:
  static constexpr unsigned kHeaderBytes = 10;

  bz_stream stream_{};
  bool ready_ = false;
};

class XzCodec final : public Codec {
 public:
  ~XzCodec() override { lzma_end(&stream_); }
  bool Begin(std::string& why) override {
    // One stream a unit (no LZMA_CONCATENATED): the end of each is seen. No memory limit, as
    // the xz tool sets none for decompression.
    if (lzma_stream_decoder(&stream_, UINT64_MAX, 0) != LZMA_OK) {
      why = "liblzma could not start decoding";
      return false;
    }
    return true;
  }
  Step Run(std::string_view in, char* out, std::size_t room, Progress& progress, bool finish,
           std::string& why, bool& refused) override {
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    stream_.avail_in = in.size();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
    stream_.avail_out = room;
    const lzma_ret result = lzma_code(&stream_, finish ? LZMA_FINISH : LZMA_RUN);
    progress.used = in.size() - stream_.avail_in;
    progress.made = room - stream_.avail_out;
    switch (result) {
      case LZMA_OK:
      case LZMA_BUF_ERROR:  // no progress: more input is needed
        return Step::kGoing;
      case LZMA_STREAM_END:
        return Step::kUnitEnded;
      case LZMA_FORMAT_ERROR:
      case LZMA_DATA_ERROR:
        refused = stream_.total_in <= kHeaderBytes;
        why = result == LZMA_FORMAT_ERROR ? "no xz stream header"
                                          : "a check does not match, or the coding is broken";
        return Step::kFailed;
      case LZMA_OPTIONS_ERROR:
        refused = stream_.total_in <= kHeaderBytes;
        why = "the stream uses options this build of liblzma does not support";
        return Step::kFailed;
      default:
        why = result == LZMA_MEM_ERROR ? "out of memory" : "liblzma failed";
        return Step::kFailed;
    }
  }

 private:
  // The stream header: the magic, the flags and their CRC-32.
  static constexpr std::uint64_t kHeaderBytes = 12;

  lzma_stream stream_ = LZMA_STREAM_INIT;
};

class ZstdCodec final : public Codec {
 public:
  ~ZstdCodec() override { ZSTD_freeDStream(stream_); }
  bool Begin(std::string& why) override {
    if (stream_ == nullptr) stream_ = ZSTD_createDStream();
    if (stream_ == nullptr ||
        ZSTD_isError(ZSTD_DCtx_reset(stream_, ZSTD_reset_session_only)) != 0) {
      why = "libzstd could not start decompressing";
      return false;
    }
    return true;
  }
  Step Run(std::string_view in, char* out, std::size_t room, Progress& progress, bool,
           std::string& why, bool& refused) override {
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out, room, 0};
    const std::size_t result = ZSTD_decompressStream(stream_, &output, &input);
    progress.used = input.pos;
    progress.made = output.pos;
    if (ZSTD_isError(result) != 0) {
      // The two faults of a frame header; a broken block is corruption_detected or the like.
      const ZSTD_ErrorCode code = ZSTD_getErrorCode(result);
      refused = code == ZSTD_error_prefix_unknown || code == ZSTD_error_frameParameter_unsupported;
      why = ZSTD_getErrorName(result);
      return Step::kFailed;
    }
    // 0: the frame is decoded whole and its checksum, when it has one, matched.
    return result == 0 ? Step::kUnitEnded : Step::kGoing;
  }

 private:
  ZSTD_DStream* stream_ = nullptr;
};

std::unique_ptr<Codec> CodecFor(Compression compression) {
  switch (compression) {
    case Compression::kGzip: return std::make_unique<GzipCodec>();
    case Compression::kBzip2: return std::make_unique<Bzip2Codec>();
    case Compression::kXz: return std::make_unique<XzCodec>();
    case Compression::kZstd: return std::make_unique<ZstdCodec>();
    case Compression::kNone: break;
  }
  return nullptr;
}

// Whether `bytes` start a unit of `compression`: its magic, or for zstd a skippable frame
// (0x184D2A50 to 0x184D2A5F, little-endian), which the library passes over.
bool StartsUnit(Compression compression, std::string_view bytes) {
  if (compression == Compression::kZstd && bytes.size() >= 4 &&
      (static_cast<unsigned char>(bytes[0]) & 0xF0) == 0x50 && bytes.substr(1, 3) == "\x2A\x4D\x18") {
    return true;
  }
  return CompressionOf(bytes) == compression;
}

}  // namespace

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
  // Between units (or before the first), inside one, after the end, after a failure.
  enum class Phase : std::uint8_t { kUnopened, kBetween, kInUnit, kEnded, kFailed };

  State(std::string_view alreadyRead, RawRead read)
      : raw(std::move(read)),
        capacity(std::max(kPieceSize, alreadyRead.size() + kLongestMagic)),
        input(std::make_unique<char[]>(capacity)) {
    if (!alreadyRead.empty()) std::memcpy(input.get(), alreadyRead.data(), alreadyRead.size());
    end = alreadyRead.size();
  }

  std::string_view Held() const { return {input.get() + begin, end - begin}; }
  void Use(std::size_t count) {
    begin += count;
    inputAt += static_cast<std::int64_t>(count);
  }
  // Pulls compressed bytes until at least `least` are held or the input ends; false when the
  // raw read failed.
  bool Gather(std::size_t least);
  // Calls the raw read once, keeping an exception it throws for Fail to pass on.
  int Pull(char* to, std::size_t count, std::size_t& got);
  bool Open();
  // Between units: starts the next, or ends the data at the end of the input or at zero bytes
  // that run to it.
  bool Next();
  bool Decompress(char* to, std::size_t count, std::size_t& got);
  // Every failure is final; an exception the raw read threw is passed on once the failure is
  // recorded.
  bool Fail(Failure kind, std::string reason) {
    phase = Phase::kFailed;
    failure = kind;
    why = std::move(reason);
    if (thrown) std::rethrow_exception(std::exchange(thrown, nullptr));
    return false;
  }
  bool FailRawRead() { return Fail(Failure::kRawRead, std::strerror(rawError)); }

  Phase phase = Phase::kUnopened;
  Compression compression = Compression::kNone;
  RawRead raw;
  std::unique_ptr<Codec> codec;
  // Compressed bytes [begin, end) of `input` are pulled and not yet used; `inputAt` is the input
  // byte of the first of them.
  std::size_t capacity;
  std::unique_ptr<char[]> input;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::int64_t inputAt = 0;
  bool rawEnded = false;
  std::int64_t units = 0;        // units that ended whole
  std::int64_t produced = 0;     // bytes handed out
  std::int64_t unitMade = 0;     // of them, the unit's being read
  std::int64_t verified = 0;     // of them, those of whole units
  std::int64_t verifiedAt = 0;   // the input byte after the last whole unit
  Failure failure = Failure::kNone;
  std::string why;
  int rawError = 0;
  std::exception_ptr thrown;
};

int Decompressor::State::Pull(char* to, std::size_t count, std::size_t& got) {
  got = 0;
  try {
    return raw(to, count, got);
  } catch (...) {
    thrown = std::current_exception();
    return EIO;
  }
}

bool Decompressor::State::Gather(std::size_t least) {
  if (end - begin >= least || rawEnded) return true;
  // What is held moves to the front, so that a whole piece fits after it.
  std::memmove(input.get(), input.get() + begin, end - begin);
  end -= begin;
  begin = 0;
  while (end < least && !rawEnded) {
    std::size_t got = 0;
    if (const int error = Pull(input.get() + end, capacity - end, got); error != 0) {
      rawError = error;
      return false;
    }
    if (got == 0) rawEnded = true;
    end += got;
  }
  return true;
}

bool Decompressor::State::Open() {
  // The magic decides the one library: a guess from the data would also unpack data that
  // happens to begin with another magic once decompressed, which the compressors' own tools
  // leave alone.
  if (!Gather(kLongestMagic)) return FailRawRead();
  compression = CompressionOf(Held());
  if (compression == Compression::kNone) {
    return Fail(Failure::kNotItsKind, "The input does not begin with the magic of a compression.");
  }
  codec = CodecFor(compression);
  phase = Phase::kBetween;
  return true;
}

bool Decompressor::State::Next() {
  if (!Gather(kLongestMagic)) return FailRawRead();
  if (begin == end) {
    phase = Phase::kEnded;
    return true;
  }
  if (StartsUnit(compression, Held())) {
    std::string reason;
    if (!codec->Begin(reason)) return Fail(Failure::kDamaged, reason);
    unitMade = 0;
    phase = Phase::kInUnit;
    return true;
  }
  // The xz format allows zero bytes between streams, four at a time. A run of them longer than
  // the buffer is taken as the padding at the end.
  if (compression == Compression::kXz) {
    std::size_t zeros = 0;
    bool whole = true;  // the run and the magic after it fit the buffer
    while (whole && begin + zeros < end && input[begin + zeros] == 0) {
      ++zeros;
      whole = zeros + kLongestMagic <= capacity;
      // Gather moves what is held to the front, so the zeros counted stay counted.
      if (whole && !Gather(zeros + kLongestMagic)) return FailRawRead();
    }
    if (whole && zeros > 0 && zeros % 4 == 0 && StartsUnit(compression, Held().substr(zeros))) {
      Use(zeros);
      return Next();
    }
  }
  // Zero bytes that run to the end are padding (a tape block's, or a device's); anything else
  // would otherwise pass for part of a complete input.
  for (;;) {
    if (!AllZero(input.get() + begin, end - begin)) {
      return Fail(Failure::kGoesOn, std::string(CompressionName(compression)) +
                                        " data ends at byte " + std::to_string(verifiedAt) +
                                        " of the input, but the input goes on.");
    }
    Use(end - begin);
    if (!Gather(1)) return FailRawRead();
    if (begin == end) {
      phase = Phase::kEnded;
      return true;
    }
  }
}

bool Decompressor::State::Decompress(char* to, std::size_t count, std::size_t& got) {
  while (got < count) {
    if (begin == end && !Gather(1)) return FailRawRead();
    Codec::Progress progress;
    std::string reason;
    bool refused = false;
    const Codec::Step step = codec->Run(Held(), to + got, count - got, progress,
                                        rawEnded && begin == end, reason, refused);
    Use(progress.used);
    got += progress.made;
    produced += static_cast<std::int64_t>(progress.made);
    unitMade += static_cast<std::int64_t>(progress.made);
    if (step == Codec::Step::kFailed) {
      // The first unit's header refused before any byte was made: the magic was most likely
      // there by chance.
      const bool notItsKind = refused && units == 0 && produced == 0;
      return Fail(notItsKind ? Failure::kNotItsKind : Failure::kDamaged, reason);
    }
    if (step == Codec::Step::kUnitEnded) {
      ++units;
      verified = produced;
      verifiedAt = inputAt;
      phase = Phase::kBetween;
      return true;
    }
    if (progress.used == 0 && progress.made == 0) {
      if (begin == end && rawEnded) {
        return Fail(Failure::kDamaged, "the input ends inside the " +
                                           std::string(CompressionName(compression)) + " data");
      }
      // Input held and room for output, and still nothing: the library is stuck, which would
      // otherwise loop for ever.
      if (begin != end) return Fail(Failure::kDamaged, "the library makes no progress");
    }
  }
  return true;
}

Decompressor::Decompressor(std::string_view alreadyRead, RawRead raw)
    : state_(std::make_unique<State>(alreadyRead, std::move(raw))) {}

Decompressor::~Decompressor() = default;

bool Decompressor::Read(char* to, std::size_t count, std::size_t& got) {
  got = 0;
  State& state = *state_;
  if (state.phase == State::Phase::kUnopened && !state.Open()) return false;
  if (count == 0) return state.phase != State::Phase::kFailed;
  // A unit that ends having given nothing (an empty member) is passed over within the call.
  while (got == 0) {
    switch (state.phase) {
      case State::Phase::kFailed: return false;
      case State::Phase::kEnded: return true;
      case State::Phase::kBetween:
        if (!state.Next()) return false;
        break;
      case State::Phase::kInUnit:
        if (!state.Decompress(to, count, got)) return false;
        break;
      case State::Phase::kUnopened: break;
    }
  }
  return true;
}

Decompressor::Failure Decompressor::failure() const { return state_->failure; }

const std::string& Decompressor::why() const { return state_->why; }

int Decompressor::rawError() const { return state_->rawError; }

Compression Decompressor::compression() const { return state_->compression; }

std::int64_t Decompressor::verifiedData() const { return state_->verified; }

std::int64_t Decompressor::verifiedInput() const { return state_->verifiedAt; }

}  // namespace debloker
