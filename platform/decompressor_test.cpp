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
};

// Reads the decompressor to its end or its failure, in pieces of an odd size.
Outcome ReadAll(Decompressor& decompressor) {
  Outcome outcome;
  std::vector<char> piece(70001);
  std::size_t got = 0;
  while ((outcome.ok = decompressor.Read(piece.data(), piece.size(), got)) && got > 0) {
    outcome.data.append(piece.data(), got);
  }
  outcome.why = decompressor.why();
  outcome.rawError = decompressor.rawError();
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

// As `cat a.gz b.gz` makes: every stream is decompressed, one after the other.
TEST_P(DecompressorTest, DecompressesConcatenatedStreamsOneAfterTheOther) {
  const std::string small = SmallData();
  const std::string packed = Compress(small) + Compress(LargeData()) + Compress(small);
  const Outcome outcome = Decompress(packed, kLongestMagic, false);
  EXPECT_TRUE(outcome.ok) << outcome.why;
  EXPECT_EQ(FirstDifference(outcome.data, small + LargeData() + small), "equal");
}

TEST_P(DecompressorTest, ATruncatedInputFailsAfterHandingOutItsGoodPrefix) {
  const std::string packed = Compress(LargeData());
  const Outcome outcome = Decompress(packed.substr(0, packed.size() / 2), 0, false);
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.why, "");
  EXPECT_EQ(outcome.rawError, 0);
  EXPECT_GE(outcome.data.size(), LargeData().size() / 4);
  EXPECT_EQ(FirstDifference(outcome.data, LargeData().substr(0, outcome.data.size())), "equal");
}

// The damage lies in the second of two streams, so the first is known to be good. A byte in the
// middle of bzip2, xz or zstd data is caught by their checks. libarchive's gzip reader does not
// check the CRC, so a gzip member is damaged where the inflater itself sees it: its first block
// is given the reserved block type.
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
  const Outcome outcome = Decompress(Compress(first) + second, kLongestMagic, false);
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.why, "");
  EXPECT_EQ(outcome.rawError, 0);
  ASSERT_GE(outcome.data.size(), first.size() / 2);
  const std::size_t good = first.size() / 2;
  EXPECT_EQ(FirstDifference(outcome.data.substr(0, good), first.substr(0, good)), "equal");
}

TEST_P(DecompressorTest, AnInputThatGoesOnAfterTheCompressedDataFails) {
  const Outcome outcome = Decompress(Compress(SmallData()) + "more text\n", 0, false);
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.why, "");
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

TEST(Crc32Test, TheCheckValueAndPiecesOfAnySize) {
  EXPECT_EQ(Crc32(0, "123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(0, ""), 0u);
  const std::string data = SmallData();
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, data.size() / 2}) {
    EXPECT_EQ(Crc32(Crc32(0, data.substr(0, cut)), data.substr(cut)), Crc32(0, data)) << cut;
  }
}

// A gzip member of `data` in stored deflate blocks, made by hand so that a flipped data byte still
// inflates: only the trailer's CRC-32 tells. (The trailer is checked where the reads that brought
// it are still held, as reads of a file or a pipe of 4 KiB and more are.)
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

TEST(DecompressorGzipTest, TheTrailersCrcIsCheckedForOneMember) {
  const std::string& data = LargeData();
  const auto size = static_cast<std::uint32_t>(data.size());
  std::string flipped = data;
  flipped[data.size() / 3] ^= 0x01;
  const std::string good = StoredGzip(data, Crc32(0, data), size);
  const std::string small = SmallData();
  const std::string smallGood =
      StoredGzip(small, Crc32(0, small), static_cast<std::uint32_t>(small.size()));
  const struct {
    const char* name;
    std::string packed;
    bool ok;
  } cases[] = {
      {"whole", good, true},
      {"whole, zero bytes after it", good + std::string(5000, '\0'), true},
      {"a data byte flipped", StoredGzip(flipped, Crc32(0, data), size), false},
      {"the CRC changed", StoredGzip(data, Crc32(0, data) ^ 0x80000000u, size), false},
      // The size of the last member is not the whole data's: members are not checked.
      {"two members", smallGood + good, true},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{4096}, std::size_t{65536}, c.packed.size()}) {
      Decompressor decompressor({}, ReadFromMemory(c.packed, piece));
      const Outcome outcome = ReadAll(decompressor);
      EXPECT_EQ(outcome.ok, c.ok) << c.name << ", pieces of " << piece << ": " << outcome.why;
      if (!c.ok) {
        EXPECT_EQ(outcome.why, "CRC-32 does not match the data") << c.name;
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
       "bzip2 data ends at byte 0 of the input, but the input goes on."},
  };
  for (const auto& [input, compression, why] : kCases) {
    SCOPED_TRACE(input);
    // The magic is completed from the raw read, a byte at a time.
    const std::size_t before = std::min<std::size_t>(3, input.size());
    Decompressor decompressor(input.substr(0, before), ReadFromMemory(input.substr(before), 1));
    const Outcome outcome = ReadAll(decompressor);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.why, why);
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
