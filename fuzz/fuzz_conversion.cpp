// CutBlock over random bytes with random geometry: LRECL, the layout flags and the record count
// come from the input's first five bytes, the block is the rest. Every line is checked against
// the record cut out of the block by hand, and the lines are written the way the run driver
// writes them, into a buffer of exactly LinesRoom bytes, so that any write past it is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/failure.h"
#include "run/conversion.h"

namespace {

using debloker::BlockLayout;
using debloker::FatalError;
using debloker::fuzz::InputReader;
using debloker::fuzz::Require;

constexpr std::int64_t kLongestRecord = 600;
constexpr std::size_t kPrefix = 4;

std::string_view WithoutPrefix(std::string_view bytes) {
  bytes.remove_prefix(std::min(bytes.size(), kPrefix));
  return bytes;
}

std::string_view Trimmed(std::string_view record) {
  while (!record.empty() && record.back() == ' ') record.remove_suffix(1);
  return record;
}

// The bytes that are data (not prefixes) hold the end-of-file mark. Only the prefixes of the
// records that give a line are dropped; whatever follows them is data.
bool DataHoldsMark(std::string_view records, std::int64_t count, const BlockLayout& layout) {
  if (!layout.dropRecordPrefix) return records.find('\x1A') != std::string_view::npos;
  const auto lrecl = static_cast<std::size_t>(layout.lrecl);
  std::size_t at = 0;
  for (std::int64_t i = 0; i < count && at < records.size(); ++i, at += lrecl) {
    if (WithoutPrefix(records.substr(at, lrecl)).find('\x1A') != std::string_view::npos) {
      return true;
    }
  }
  return at < records.size() && records.substr(at).find('\x1A') != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  BlockLayout layout;
  layout.lrecl = 1 + in.Word() % kLongestRecord;
  const std::uint8_t flags = in.Byte();
  layout.dropBlockPrefix = (flags & 1) != 0;
  layout.dropRecordPrefix = (flags & 2) != 0;
  const std::uint16_t recordsWord = in.Word();
  const std::string_view block = in.Rest();
  const auto lrecl = static_cast<std::size_t>(layout.lrecl);
  // The driver never asks for more records than the block holds; a few more probe the edge.
  const std::int64_t records =
      recordsWord % static_cast<std::int64_t>(block.size() / lrecl + 3);

  const std::string_view recordBytes = layout.dropBlockPrefix ? WithoutPrefix(block) : block;
  std::vector<std::string_view> expected;
  for (std::int64_t i = 0; i < records; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * lrecl;
    std::string_view record = at < recordBytes.size() ? recordBytes.substr(at, lrecl) : "";
    if (layout.dropRecordPrefix) record = WithoutPrefix(record);
    expected.push_back(Trimmed(record));
  }

  const std::size_t room = debloker::LinesRoom(block.size(), records);
  const auto buffer = std::make_unique<char[]>(room);
  char* out = buffer.get();
  std::vector<std::string_view> lines;
  bool pastEnd = false;
  try {
    debloker::CutBlock(block, records, layout, [&](std::string_view line) {
      Require(line.size() <= lrecl, "no line is longer than LRECL");
      Require(line.empty() || line.back() != ' ', "no line ends in a blank");
      Require(static_cast<std::size_t>(out - buffer.get()) + line.size() + 2 <= room,
              "LinesRoom bounds the lines of a block");
      if (!line.empty()) std::memcpy(out, line.data(), line.size());
      out += line.size();
      *out++ = '\r';
      *out++ = '\n';
      lines.push_back(line);
    });
  } catch (const FatalError& error) {
    Require(error.number == debloker::kInputPastEndOfFile,
            "cutting a block fails only with Input past end of file");
    pastEnd = true;
  }

  Require(pastEnd == DataHoldsMark(recordBytes, records, layout),
          "Input past end of file exactly when the data holds a 0x1A");
  if (pastEnd) {
    Require(lines.empty(), "no line of a block with a 0x1A is emitted");
  } else {
    Require(lines.size() == static_cast<std::size_t>(records), "one line per record");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      Require(lines[i] == expected[i], "each line is its record without trailing blanks");
    }
  }
  return 0;
}
