// SPDX-License-Identifier: Apache-2.0
#include "platform/decompressor.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "platform/file_system.h"
#include "platform/temp_directory_test.h"

namespace debloker {
namespace {

using testing::TempDir;

// Bytes of every value, with runs of the end-of-file mark and of zeros among them.
std::string SmallData() {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>((i * 7) % 256);
  data += std::string("\x1A\x1A\x00\x00\x1A", 5);
  return data;
}

// About 1 MB of 80-byte text records, words chosen by a fixed sequence: long enough to cross the
// library's buffers and ours many times.
const std::string& LargeData() {
  static const std::string data = [] {
    static const char* const words[] = {"alpha", "beta",  "gamma",  "delta",  "epsilon", "zeta",
                                        "eta",   "theta", "iota",   "kappa",  "lambda",  "mu",
                                        "nu",    "xi",    "omicron", "pi",    "rho",     "sigma"};
    std::string all;
    unsigned seed = 12345;
    for (int record = 0; record < 12000; ++record) {
      std::string line = std::to_string(100000000 + record).substr(1);
      while (line.size() < 79) {
        seed = seed * 1103515245u + 12345u;
        line += ' ';
        line += words[(seed >> 16) % std::size(words)];
      }
      line.resize(79);
      all += line + '\n';
    }
    return all;
  }();
  return data;
}

struct Row {
  Compression compression;
  const char* program;
  // bzip2 in its smallest blocks, so that damage in the middle leaves whole blocks before it.
  const char* command;
};

const Row kRows[] = {
    {Compression::kGzip, "gzip", "gzip -c"},
    {Compression::kBzip2, "bzip2", "bzip2 -c -1"},
    {Compression::kXz, "xz", "xz -c"},
    {Compression::kZstd, "zstd", "zstd -q -c"},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.program; }

bool HaveProgram(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A RawRead over a descriptor, through the host file system as the file table reads.
Decompressor::RawRead ReadFrom(int fd) {
  return [fd](char* to, std::size_t count, std::size_t& got) {
    return HostFileSystem().Read(fd, to, count, got);
  };
}

// A RawRead that hands out `bytes` in pieces of at most `piece` bytes.
Decompressor::RawRead ReadFromMemory(std::string bytes, std::size_t piece) {
  return [bytes = std::move(bytes), piece, at = std::size_t{0}](
             char* to, std::size_t count, std::size_t& got) mutable {
    got = std::min({count, piece, bytes.size() - at});
    std::memcpy(to, bytes.data() + at, got);
    at += got;
    return 0;
  };
}

struct Outcome {
  bool ok = false;
  std::string data;
  std::string why;
  int rawError = 0;
  Decompressor::Failure failure = Decompressor::Failure::kNone;
  // Every verified end seen after a read: the data bytes and the input byte it lies at.
  std::vector<std::pair<std::int64_t, std::int64_t>> verifiedEnds;
  // Reads that handed out bytes past a verified end they reached.
  int crossings = 0;
};

// Reads the decompressor to its end or its failure, in pieces of an odd size.
Outcome ReadAll(Decompressor& decompressor) {
  Outcome outcome;
  std::vector<char> piece(70001);
  std::size_t got = 0;
  std::int64_t verified = 0;
  while ((outcome.ok = decompressor.Read(piece.data(), piece.size(), got)) && got > 0) {
    outcome.data.append(piece.data(), got);
    const auto handedOut = static_cast<std::int64_t>(outcome.data.size());
    if (decompressor.verifiedData() != verified) {
      verified = decompressor.verifiedData();
      outcome.verifiedEnds.emplace_back(verified, decompressor.verifiedInput());
      if (verified != handedOut) ++outcome.crossings;
    }
  }
  outcome.why = decompressor.why();
  outcome.rawError = decompressor.rawError();
  outcome.failure = decompressor.failure();
  return outcome;
}

// Where two byte strings first differ, for a failure message that fits on a screen.
std::string FirstDifference(const std::string& got, const std::string& expected) {
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  if (at == got.size() && at == expected.size()) return "equal";
  return "differ at byte " + std::to_string(at) + " (sizes " + std::to_string(got.size()) + ", " +
         std::to_string(expected.size()) + ")";
}

class DecompressorTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    if (!HaveProgram(GetParam().program)) GTEST_SKIP() << GetParam().program << " is missing";
  }

  // `data` compressed by the row's own compressor.
  std::string Compress(const std::string& data) {
    dir_.Write("plain", data);
    const std::string command = std::string(GetParam().command) + " < '" + (dir_ / "plain") +
                                "' > '" + (dir_ / "packed") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return dir_.Read("packed");
  }

  // Decompresses `packed` from a file, or from a pipe with `cat` at its other end; the first
  // `alreadyRead` bytes are taken from the descriptor beforehand, as a caller looking for the
  // magic does.
  Outcome Decompress(const std::string& packed, std::size_t alreadyRead, bool fromPipe) {
    dir_.Write("input", packed);
    FILE* pipe = nullptr;
    int fd = -1;
    if (fromPipe) {
      pipe = popen(("cat '" + (dir_ / "input") + "'").c_str(), "r");
      if (pipe == nullptr) ADD_FAILURE() << "popen: " << std::strerror(errno);
      fd = pipe != nullptr ? fileno(pipe) : -1;
    } else {
      EXPECT_EQ(HostFileSystem().Open(dir_ / "input", O_RDONLY, fd), 0);
    }
    std::string first;
    while (first.size() < alreadyRead) {
      char byte;
      std::size_t got = 0;
      if (HostFileSystem().Read(fd, &byte, 1, got) != 0 || got == 0) break;
      first += byte;
    }
    Decompressor decompressor(first, ReadFrom(fd));
    Outcome outcome = ReadAll(decompressor);
    EXPECT_EQ(decompressor.compression(), GetParam().compression);
    if (pipe != nullptr) {
      pclose(pipe);
    } else if (fd >= 0) {
      EXPECT_EQ(HostFileSystem().Close(fd), 0);
    }
    return outcome;
  }

  TempDir dir_;
};

TEST_P(DecompressorTest, GivesBackWhatTheSystemCompressorTookByteForByte) {
  const struct {
    const char* what;
    std::string data;
  } kData[] = {
      {"small", SmallData()},
      {"large", LargeData()},
      {"nothing", ""},
  };
  for (const auto& [what, data] : kData) {
    const std::string packed = Compress(data);
    for (const std::size_t alreadyRead : {std::size_t{0}, kLongestMagic}) {
      for (const bool fromPipe : {false, true}) {
        SCOPED_TRACE(::testing::Message() << what << ", " << alreadyRead << " bytes read before, "
                                          << (fromPipe ? "pipe" : "file"));
        const Outcome outcome = Decompress(packed, alreadyRead, fromPipe);
        EXPECT_TRUE(outcome.ok) << outcome.why;
        EXPECT_EQ(FirstDifference(outcome.data, data), "equal");
        EXPECT_EQ(outcome.why, "");
      }
    }
  }
}

// As `cat a.gz b.gz` makes: every stream is decompressed, one after the other, and each one's end
// is told where it lies, in the data and in the input, by a read that ends there.
TEST_P(DecompressorTest, DecompressesConcatenatedStreamsOneAfterTheOther) {
  const std::string small = SmallData();
  const std::string first = Compress(small);
  const std::string second = Compress(LargeData());
  const std::string packed = first + second + first;
  const Outcome outcome = Decompress(packed, kLongestMagic, false);
  EXPECT_TRUE(outcome.ok) << outcome.why;
  EXPECT_EQ(FirstDifference(outcome.data, small + LargeData() + small), "equal");
  const auto smallSize = static_cast<std::int64_t>(small.size());
  const auto largeSize = static_cast<std::int64_t>(LargeData().size());
  const std::vector<std::pair<std::int64_t, std::int64_t>> ends = {
      {smallSize, static_cast<std::int64_t>(first.size())},
      {smallSize + largeSize, static_cast<std::int64_t>(first.size() + second.size())},
      {2 * smallSize + largeSize, static_cast<std::int64_t>(packed.size())},
  };
  EXPECT_EQ(outcome.verifiedEnds, ends);
  EXPECT_EQ(outcome.crossings, 0);
}

TEST_P(DecompressorTest, ATruncatedInputFailsAfterHandingOutItsGoodPrefix) {
  const std::string packed = Compress(LargeData());
  const Outcome outcome = Decompress(packed.substr(0, packed.size() / 2), 0, false);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.failure, Decompressor::Failure::kDamaged);
  EXPECT_EQ(outcome.why, "the input ends inside the " +
                             std::string(CompressionName(GetParam().compression)) + " data");
  EXPECT_TRUE(outcome.verifiedEnds.empty());
  EXPECT_EQ(outcome.rawError, 0);
  EXPECT_GE(outcome.data.size(), LargeData().size() / 4);
  EXPECT_EQ(FirstDifference(outcome.data, LargeData().substr(0, outcome.data.size())), "equal");
}

// The damage lies in the second of two streams, so the first is known to be good. A byte in the
// middle of the data is caught by the checks; for gzip the first block of the second member is
// given the reserved block type, which inflate refuses at once.
TEST_P(DecompressorTest, ADamagedInputFailsAfterTheBytesBeforeTheDamage) {
  const std::string& data = LargeData();
  const std::string first = data.substr(0, data.size() / 2);
  std::string second = Compress(data.substr(data.size() / 2));
  if (GetParam().compression == Compression::kGzip) {
    ASSERT_EQ(second[3], '\0') << "a gzip header of 10 bytes";
    second[10] = '\xFF';
  } else {
    second[second.size() / 2] ^= 0x10;
  }
  const std::string firstPacked = Compress(first);
  const Outcome outcome = Decompress(firstPacked + second, kLongestMagic, false);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.failure, Decompressor::Failure::kDamaged);
  EXPECT_NE(outcome.why, "");
  EXPECT_EQ(outcome.rawError, 0);
  const std::vector<std::pair<std::int64_t, std::int64_t>> ends = {
      {static_cast<std::int64_t>(first.size()), static_cast<std::int64_t>(firstPacked.size())}};
  EXPECT_EQ(outcome.verifiedEnds, ends);
  ASSERT_GE(outcome.data.size(), first.size() / 2);
  const std::size_t good = first.size() / 2;
  EXPECT_EQ(FirstDifference(outcome.data.substr(0, good), first.substr(0, good)), "equal");
}

// Damage in the data of the only unit is damage, not data of another kind: its header was read.
TEST_P(DecompressorTest, DamageInTheOnlyUnitIsNoOtherKindOfData) {
  std::string packed = Compress(LargeData());
  packed[packed.size() / 2] ^= 0x10;
  const Outcome outcome = Decompress(packed, kLongestMagic, false);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.failure, Decompressor::Failure::kDamaged) << outcome.why;
  EXPECT_TRUE(outcome.verifiedEnds.empty());
}

TEST_P(DecompressorTest, AnInputThatGoesOnAfterTheCompressedDataFails) {
  const std::string packed = Compress(SmallData());
  const Outcome outcome = Decompress(packed + "more text\n", 0, false);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.failure, Decompressor::Failure::kGoesOn);
  EXPECT_EQ(outcome.why, std::string(CompressionName(GetParam().compression)) +
                             " data ends at byte " + std::to_string(packed.size()) +
                             " of the input, but the input goes on.");
  EXPECT_EQ(FirstDifference(outcome.data, SmallData()), "equal");
}

TEST_P(DecompressorTest, AFailingRawReadSurfacesItsErrno) {
  const std::string packed = Compress(LargeData());
  std::size_t at = 0;
  Decompressor decompressor({}, [&](char* to, std::size_t count, std::size_t& got) {
    if (at >= packed.size() / 2) return EIO;
    got = std::min(count, packed.size() / 2 - at);
    std::memcpy(to, packed.data() + at, got);
    at += got;
    return 0;
  });
  const Outcome outcome = ReadAll(decompressor);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.failure, Decompressor::Failure::kRawRead);
  EXPECT_EQ(outcome.rawError, EIO);
  EXPECT_EQ(outcome.why, std::strerror(EIO));
  EXPECT_EQ(FirstDifference(outcome.data, LargeData().substr(0, outcome.data.size())), "equal");
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) { return info.param.program; }

INSTANTIATE_TEST_SUITE_P(Compressions, DecompressorTest, ::testing::ValuesIn(kRows), RowName);

TEST(DecompressorGzipTest, ZeroBytesAfterTheDataArePadding) {
  if (!HaveProgram("gzip")) GTEST_SKIP() << "gzip is missing";
  TempDir dir;
  dir.Write("plain", SmallData());
  const std::string command = "gzip -c < '" + (dir / "plain") + "' > '" + (dir / "packed") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string packed = dir.Read("packed");
  Decompressor padded({}, ReadFromMemory(packed + std::string(300000, '\0'), 4096));
  const Outcome outcome = ReadAll(padded);
  EXPECT_TRUE(outcome.ok) << outcome.why;
  EXPECT_EQ(FirstDifference(outcome.data, SmallData()), "equal");

  Decompressor followed({}, ReadFromMemory(packed + std::string(1000, '\0') + "x", 4096));
  const Outcome failed = ReadAll(followed);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.why, "gzip data ends at byte " + std::to_string(packed.size()) +
                            " of the input, but the input goes on.");
}

// Zero bytes between xz streams, four at a time, are the format's own padding; a run of another
// length is not.
TEST(DecompressorXzTest, StreamPaddingBetweenStreamsIsSkipped) {
  if (!HaveProgram("xz")) GTEST_SKIP() << "xz is missing";
  TempDir dir;
  dir.Write("plain", SmallData());
  const std::string command = "xz -c < '" + (dir / "plain") + "' > '" + (dir / "packed") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string packed = dir.Read("packed");
  const struct {
    std::size_t zeros;
    bool ok;
  } kCases[] = {{4, true}, {8, true}, {4096, true}, {6, false}, {1, false}};
  for (const auto& [zeros, ok] : kCases) {
    for (const std::size_t piece : {std::size_t{3}, std::size_t{4096}}) {
      SCOPED_TRACE(::testing::Message() << zeros << " zero bytes, pieces of " << piece);
      Decompressor decompressor(
          {}, ReadFromMemory(packed + std::string(zeros, '\0') + packed, piece));
      const Outcome outcome = ReadAll(decompressor);
      EXPECT_EQ(outcome.ok, ok) << outcome.why;
      if (ok) {
        EXPECT_EQ(FirstDifference(outcome.data, SmallData() + SmallData()), "equal");
      }
    }
  }
}

std::uint32_t Crc32(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A gzip member of `data` in stored deflate blocks, made by hand so that a flipped data byte still
// inflates: only the trailer's CRC-32 tells.
std::string StoredGzip(const std::string& data, std::uint32_t crc, std::uint32_t size) {
  std::string member("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
    const bool final = at + length == data.size();
    member += static_cast<char>(final ? 1 : 0);
    const auto word = [&](std::uint32_t value) {
      member += static_cast<char>(value & 0xFF);
      member += static_cast<char>(value >> 8 & 0xFF);
    };
    word(static_cast<std::uint32_t>(length));
    word(static_cast<std::uint32_t>(~length & 0xFFFF));
    member.append(data, at, length);
    at += length;
  } while (at < data.size());
  for (const std::uint32_t value : {crc, size}) {
    for (int shift = 0; shift < 32; shift += 8) member += static_cast<char>(value >> shift & 0xFF);
  }
  return member;
}

// Every member's trailer is checked, its CRC-32 and its size, in whatever pieces the input comes.
TEST(DecompressorGzipTest, EveryMembersTrailerIsChecked) {
  const std::string& data = LargeData();
  const auto size = static_cast<std::uint32_t>(data.size());
  std::string flipped = data;
  flipped[data.size() / 3] ^= 0x01;
  const std::string good = StoredGzip(data, Crc32(data), size);
  const std::string small = SmallData();
  const std::string smallGood =
      StoredGzip(small, Crc32(small), static_cast<std::uint32_t>(small.size()));
  const std::string badCrc = "CRC-32 does not match the data";
  const std::string badSize = "the size in the trailer does not match the data";
  const struct {
    const char* name;
    std::string packed;
    const char* why;  // null: read whole
    std::int64_t verifiedInput;
  } cases[] = {
      {"whole", good, nullptr, 0},
      {"whole, zero bytes after it", good + std::string(5000, '\0'), nullptr, 0},
      {"a data byte flipped", StoredGzip(flipped, Crc32(data), size), badCrc.c_str(), 0},
      {"the CRC changed", StoredGzip(data, Crc32(data) ^ 0x80000000u, size), badCrc.c_str(), 0},
      {"the size changed", StoredGzip(data, Crc32(data), size ^ 0x100u), badSize.c_str(), 0},
      {"two members", smallGood + good, nullptr, 0},
      {"two members, a data byte of the second flipped",
       smallGood + StoredGzip(flipped, Crc32(data), size), badCrc.c_str(),
       static_cast<std::int64_t>(smallGood.size())},
      {"two members, the size of the second changed",
       smallGood + StoredGzip(data, Crc32(data), size + 1), badSize.c_str(),
       static_cast<std::int64_t>(smallGood.size())},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}, c.packed.size()}) {
      if (piece == 1 && c.packed.size() > 200000) continue;
      Decompressor decompressor({}, ReadFromMemory(c.packed, piece));
      const Outcome outcome = ReadAll(decompressor);
      EXPECT_EQ(outcome.ok, c.why == nullptr) << c.name << ", pieces of " << piece << ": "
                                              << outcome.why;
      if (c.why != nullptr) {
        EXPECT_EQ(outcome.why, c.why) << c.name;
        EXPECT_EQ(outcome.failure, Decompressor::Failure::kDamaged) << c.name;
        EXPECT_EQ(decompressor.verifiedInput(), c.verifiedInput) << c.name;
      }
    }
  }
}

TEST(DecompressorMagicTest, AnInputItsMagicDoesNotDescribeFails) {
  const struct {
    std::string input;
    Compression compression;
    const char* why;
  } kCases[] = {
      {"plain text records\n", Compression::kNone,
       "The input does not begin with the magic of a compression."},
      {"\x1F\x8B", Compression::kNone, "The input does not begin with the magic of a compression."},
      {"", Compression::kNone, "The input does not begin with the magic of a compression."},
      // The magic and nothing of the data the library could start on.
      {"BZh9 is how this line begins", Compression::kBzip2,
       "a block's CRC does not match, or its coding is broken"},
      // Reserved flag bits in the header.
      {"\x1F\x8B\x08\xE0 is how this line begins", Compression::kGzip, "unknown header flags set"},
      {std::string("\xFD" "7zXZ\x00 is how this line begins", 31), Compression::kXz,
       "a check does not match, or the coding is broken"},
      // The frame header's reserved bit set.
      {"\x28\xB5\x2F\xFD\x08 is how this line begins", Compression::kZstd,
       "Unsupported frame parameter"},
  };
  for (const auto& [input, compression, why] : kCases) {
    SCOPED_TRACE(input);
    // The magic is completed from the raw read, a byte at a time.
    const std::size_t before = std::min<std::size_t>(3, input.size());
    Decompressor decompressor(input.substr(0, before), ReadFromMemory(input.substr(before), 1));
    const Outcome outcome = ReadAll(decompressor);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.why, why);
    EXPECT_EQ(outcome.failure, Decompressor::Failure::kNotItsKind);
    EXPECT_EQ(outcome.data, "");
    EXPECT_EQ(decompressor.compression(), compression);
    std::size_t got = 1;
    char byte;
    EXPECT_FALSE(decompressor.Read(&byte, 1, got)) << "a failure is final";
    EXPECT_EQ(got, 0u);
  }
}

TEST(DecompressorRawReadTest, AnExceptionFromTheRawReadComesOutOfRead) {
  Decompressor decompressor("\x1F\x8B\x08\x00", [](char*, std::size_t, std::size_t&) -> int {
    throw std::runtime_error("stopped");
  });
  char piece[100];
  std::size_t got = 0;
  EXPECT_THROW(decompressor.Read(piece, sizeof piece, got), std::runtime_error);
  EXPECT_FALSE(decompressor.Read(piece, sizeof piece, got));
}

TEST(CompressionOfTest, KnowsTheMagicsAndNothingElse) {
  const struct {
    std::string bytes;
    Compression compression;
  } kCases[] = {
      {std::string("\x1F\x8B\x08\x00\x00\x00", 6), Compression::kGzip},
      {"\x1F\x8B\x08", Compression::kGzip},
      {"\x1F\x8B", Compression::kNone},
      {"\x1F\x8B\x07", Compression::kNone},
      {"\x8B\x1F\x08", Compression::kNone},
      {"BZh91AY&SY", Compression::kBzip2},
      {"BZh1", Compression::kBzip2},
      {"BZh0", Compression::kNone},
      {"BZhX", Compression::kNone},
      {"BZh", Compression::kNone},
      {"bzh9", Compression::kNone},
      {std::string("\xFD" "7zXZ\x00", 6), Compression::kXz},
      {"\xFD" "7zXZ", Compression::kNone},
      {"\xFD" "7zXZ\x01", Compression::kNone},
      {"\x28\xB5\x2F\xFD", Compression::kZstd},
      {"\x28\xB5\x2F", Compression::kNone},
      {"\xFD\x2F\xB5\x28", Compression::kNone},
      {"", Compression::kNone},
      {"HDR1 plain text", Compression::kNone},
      // HDR1 in EBCDIC.
      {"\xC8\xC4\xD9\xF1", Compression::kNone},
  };
  for (const auto& [bytes, compression] : kCases) {
    EXPECT_EQ(CompressionOf(bytes), compression) << ::testing::PrintToString(bytes);
  }
}

TEST(CompressionNameTest, NamesEachCompression) {
  EXPECT_EQ(CompressionName(Compression::kNone), "");
  EXPECT_EQ(CompressionName(Compression::kGzip), "gzip");
  EXPECT_EQ(CompressionName(Compression::kBzip2), "bzip2");
  EXPECT_EQ(CompressionName(Compression::kXz), "xz");
  EXPECT_EQ(CompressionName(Compression::kZstd), "zstd");
}

}  // namespace
}  // namespace debloker
