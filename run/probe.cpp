#include "run/probe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "console/formatted_line.h"
#include "settings/read_settings.h"

namespace debloker {
namespace {

using Histogram = std::array<std::uint64_t, 256>;

// Each sample of the fixed-length guess: the file's start and its middle.
constexpr std::size_t kSampleBytes = 256 * 1024;
// A record length the guess considers: at most what an RDW could give, at least 2 (a length of 1
// has a single column, which cannot line up with anything but itself).
constexpr std::int64_t kLongestFixedRecord = kLongestShortDescriptor;
constexpr std::int64_t kShortestFixedRecord = 2;
// The divisors listed, as the program's own failure message lists them.
constexpr std::int64_t kDivisorsThrough = kFixedDivisorsThrough;
// A short length has thousands of rows in a sample; this many of each sample are plenty.
constexpr std::int64_t kMostRows = 4096;
// With fewer rows than this a length's columns say nothing.
constexpr std::int64_t kFewestRows = 3;
// The score (per thousand, 0 for an unrelated length) the best length needs to stand out, and how
// far below a length one of its divisors may score and still be taken instead. A multiple of the
// record length scores as well as the length itself, give or take the noise of its fewer rows,
// and better where the records' contents repeat every few records (a code that cycles, record
// types that take turns): short records gain most from that, far more than a margin below the
// best would allow. A divisor of the record length falls far below it, as its columns mix
// unrelated fields; so the guess steps down from the best length to a divisor while each step
// loses little.
constexpr int kStandsOut = 100;
constexpr int kLeastMargin = 20;
constexpr int kMarginDivisor = 5;

// A chain that breaks counts only after this many records: fewer may be chance.
constexpr std::int64_t kFewestRecordsBeforeBreak = 8;
// A chain of a single descriptor is chance in a tiny file: it counts from this size on.
constexpr std::int64_t kSmallestLoneRecordFile = 32;
constexpr unsigned char kAsciiBlank = 0x20;
constexpr unsigned char kEbcdicBlank = 0x40;

// Report lines: labels padded to column 24, numbers right-aligned in fields ending at column 34.
constexpr std::size_t kLabelWidth = 23;
constexpr std::size_t kNumberWidth = 11;
constexpr std::size_t kScreenWidth = 80;

bool IsAsciiText(unsigned byte) {
  return byte == kAsciiBlank || (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z');
}

bool IsEbcdicLetterOrDigit(unsigned byte) {
  const unsigned low = byte & 0x0F;
  const unsigned high = byte >> 4;
  switch (high) {
    case 0x8:
    case 0x9:
    case 0xC:
    case 0xD:
      return low >= 1 && low <= 9;
    case 0xA:
    case 0xE:
      return low >= 2 && low <= 9;
    case 0xF:
      return low <= 9;
    default:
      return false;
  }
}

bool IsEbcdicText(unsigned byte) { return byte == kEbcdicBlank || IsEbcdicLetterOrDigit(byte); }

// A byte no EBCDIC text holds: a control character other than the tab and the line ends, the
// byte 0xFF, or a packed decimal's sign byte whose character text hardly ever uses.
bool LooksPackedOrBinary(unsigned byte) {
  if (byte < 0x40) return byte != 0x05 && byte != 0x0D && byte != 0x15 && byte != 0x25;
  if (byte == 0xFF) return true;
  const unsigned low = byte & 0x0F;
  return (byte >> 4 == 0x8 || byte >> 4 == 0x9) && (low == 0xC || low == 0xD || low == 0xF);
}

// ---- The descriptor chains

// One way of reading the file by its descriptor words, with what its records show. It is the
// cutter's sink: every record or segment comes as a view into the window, so its offset in the
// file, and the descriptor words before it, follow from where the window lies.
struct Chain {
  Chain(DescriptorLayout l, std::int64_t fileSize) : layout(l), cutter(l, {}, fileSize) {}

  void Record(std::string_view data) {
    Segment(data);
    Whole(static_cast<std::int64_t>(data.size()) + kPrefixLength);
    if (layout == DescriptorLayout::kRecords && LooksLikeDescriptor(data)) ++nested;
  }
  void Part(std::string_view data) {
    Segment(data);
    joined += static_cast<std::int64_t>(data.size());
  }
  void LastPart(std::string_view data) {
    Segment(data);
    Whole(joined + static_cast<std::int64_t>(data.size()) + kPrefixLength);
    joined = 0;
    ++spanned;
  }

  // The segment's descriptor (and the BDW before it, when a block starts there) go into the
  // histogram of descriptor bytes; a BDW shows as a gap of 4 bytes after the last segment.
  void Segment(std::string_view data) {
    const auto* word = reinterpret_cast<const std::uint8_t*>(data.data()) - kPrefixLength;
    const std::int64_t offset = baseOffset + (data.data() - base);
    if (offset - kPrefixLength != end) {
      CloseBlock(end);
      blockStart = end;
      CountWord(word - kPrefixLength);
    }
    CountWord(word);
    ++segments;
    ++blockRecords;
    end = offset + static_cast<std::int64_t>(data.size());
  }

  void Whole(std::int64_t length) {
    ++records;
    shortest = std::min(shortest, length);
    longest = std::max(longest, length);
  }

  void CountWord(const std::uint8_t* word) {
    for (int i = 0; i < 4; ++i) ++descriptorBytes[word[i]];
  }

  // A block ends where the next begins or the chain ends: its length, and whether its record
  // count is the one of the full blocks before it.
  void CloseBlock(std::int64_t blockEnd) {
    if (blockStart < 0) return;
    largestBlock = std::max(largestBlock, blockEnd - blockStart);
    if (++closedBlocks == 1) {
      perBlock = blockRecords;
    } else if (blockRecords != perBlock) {
      evenBlocks = false;
    }
    blockRecords = 0;
  }

  // The chain's last block, which may hold fewer records than the full ones.
  void CloseLastBlock() {
    if (blockStart < 0 || end == blockStart) return;
    largestBlock = std::max(largestBlock, end - blockStart);
    if (closedBlocks == 0) {
      perBlock = blockRecords;
    } else if (blockRecords > perBlock) {
      evenBlocks = false;
    }
    lastBlockRecords = blockRecords;
  }

  static bool LooksLikeDescriptor(std::string_view data) {
    if (data.size() < 4) return false;
    const auto* at = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::int64_t length = ShortLength(at);
    return at[3] == 0 && at[2] <= 3 && length >= kShortestRecord &&
           length <= static_cast<std::int64_t>(data.size());
  }

  std::int64_t descriptorCount() const { return segments + cutter.blocks(); }

  DescriptorLayout layout;
  DescriptorCutter cutter;
  bool live = true;
  // Where the window of the current Cut lies.
  const char* base = nullptr;
  std::int64_t baseOffset = 0;

  std::int64_t end = 0;  // the offset after the last segment
  std::int64_t segments = 0;
  std::int64_t records = 0;
  std::int64_t spanned = 0;
  std::int64_t nested = 0;  // records whose data begin as a descriptor would
  std::int64_t joined = 0;
  std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
  std::int64_t longest = 0;
  std::int64_t blockStart = -1;
  std::int64_t blockRecords = 0;
  std::int64_t closedBlocks = 0;
  std::int64_t perBlock = 0;
  std::int64_t lastBlockRecords = 0;
  bool evenBlocks = true;
  std::int64_t largestBlock = 0;
  Histogram descriptorBytes{};
};

enum class ChainStatus { kFails, kHolds, kBreaks };

// ---- The fixed-length guess

struct Sample {
  std::int64_t offset = 0;
  std::string bytes;
};

enum ByteClass : std::uint8_t { kBlank, kText, kOther, kClasses };

// How well the columns of records of `lrecl` bytes line up, per thousand: the chance that two
// bytes of one column are of one class (blank, letter or digit, other), against the chance for
// any two bytes of the samples, scaled so that 1,000 is columns that never vary. Both chances
// count pairs of distinct bytes, so a long length's few rows do not raise its score. Returns
// nullopt when the samples hold too few rows.
std::optional<int> ColumnScore(const std::array<Sample, 2>& samples,
                               const std::array<ByteClass, 256>& classOf, std::int64_t lrecl,
                               std::vector<std::uint32_t>& counts) {
  const auto width = static_cast<std::size_t>(lrecl);
  counts.assign(width * kClasses, 0);
  std::int64_t used = 0;
  for (const Sample& sample : samples) {
    const std::size_t take = std::min<std::size_t>(sample.bytes.size(), width * kMostRows);
    const auto* at = reinterpret_cast<const unsigned char*>(sample.bytes.data());
    std::size_t column = static_cast<std::size_t>(sample.offset % lrecl);
    for (std::size_t i = 0; i < take; ++i) {
      ++counts[column * kClasses + classOf[at[i]]];
      if (++column == width) column = 0;
    }
    used += static_cast<std::int64_t>(take);
  }
  if (used / lrecl < kFewestRows) return std::nullopt;
  double same = 0;
  double pairs = 0;
  std::array<double, kClasses> totals{};
  for (std::size_t column = 0; column < width; ++column) {
    double rows = 0;
    for (std::size_t k = 0; k < kClasses; ++k) {
      const double c = counts[column * kClasses + k];
      same += c * (c - 1);
      rows += c;
      totals[k] += c;
    }
    pairs += rows * (rows - 1);
  }
  const double all = static_cast<double>(used);
  double anySame = 0;
  for (const double t : totals) anySame += t * (t - 1);
  const double chance = anySame / (all * (all - 1));
  if (pairs <= 0 || chance >= 1) return 0;
  const double score = (same / pairs - chance) / (1 - chance);
  return static_cast<int>(std::lround(std::clamp(score, -1.0, 1.0) * 1000));
}

struct FixedGuess {
  std::int64_t likeliest = 0;
  int likeliestScore = 0;
  std::int64_t best = 0;
  int bestScore = 0;
  std::optional<int> hintScore;
  bool anyCandidate = false;
};

FixedGuess GuessLrecl(const std::array<Sample, 2>& samples, std::int64_t fileSize,
                      CharacterSet characterSet, std::int64_t hint) {
  std::array<ByteClass, 256> classOf{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const bool ebcdic = characterSet == CharacterSet::kEbcdic;
    if (byte == (ebcdic ? kEbcdicBlank : kAsciiBlank)) {
      classOf[byte] = kBlank;
    } else if (ebcdic ? IsEbcdicLetterOrDigit(byte) : IsAsciiText(byte)) {
      classOf[byte] = kText;
    } else {
      classOf[byte] = kOther;
    }
  }
  struct Scored {
    std::int64_t lrecl;
    int score;
  };
  std::vector<Scored> scored;
  std::vector<std::uint32_t> counts;
  FixedGuess guess;
  const std::int64_t longest = std::min(kLongestFixedRecord, fileSize / kFewestRows);
  for (std::int64_t lrecl = kShortestFixedRecord; lrecl <= longest; ++lrecl) {
    if (fileSize % lrecl != 0) continue;
    const std::optional<int> score = ColumnScore(samples, classOf, lrecl, counts);
    if (!score) continue;
    guess.anyCandidate = true;
    scored.push_back({lrecl, *score});
    if (lrecl == hint) guess.hintScore = score;
    if (*score > guess.bestScore || guess.best == 0) {
      guess.best = lrecl;
      guess.bestScore = *score;
    }
  }
  if (guess.bestScore < kStandsOut) return guess;
  const auto least = [](int score) {
    return score - std::max(kLeastMargin, score / kMarginDivisor);
  };
  // Each step goes to the divisor that scores best among those within the margin of the length
  // before it, the shorter of two that score alike; `scored` is in ascending order.
  Scored at{guess.best, guess.bestScore};
  for (;;) {
    const Scored* next = nullptr;
    for (const Scored& s : scored) {
      if (s.lrecl >= at.lrecl) break;
      if (at.lrecl % s.lrecl != 0 || s.score < least(at.score)) continue;
      if (next == nullptr || s.score > next->score) next = &s;
    }
    if (next == nullptr) break;
    at = *next;
  }
  guess.likeliest = at.lrecl;
  guess.likeliestScore = at.score;
  // A length given that lines up as well as the likeliest (a multiple of it, mostly) is the
  // user's knowledge of the file, which the columns cannot refute.
  if (guess.hintScore && *guess.hintScore >= least(at.score)) {
    guess.likeliest = hint;
    guess.likeliestScore = *guess.hintScore;
  }
  return guess;
}

// ---- Report helpers

// A number right-aligned in a field, which grows rather than cut a long number.
std::string Field(std::int64_t number, std::size_t width = kNumberWidth) {
  const std::string text = GroupedNumber(number);
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string Label(std::string_view label) {
  std::string line(label);
  line.resize(std::max(line.size() + 1, kLabelWidth), ' ');
  return line;
}

std::string NumberLine(std::string_view label, std::int64_t number, std::string_view after = {}) {
  return Label(label) + Field(number) + std::string(after);
}

std::string PerCent(int perMille) {
  return std::to_string(perMille / 10) + "." + std::to_string(perMille % 10) + "%";
}

std::string LayoutText(const ProbeResult& result) {
  switch (result.layout) {
    case ProbeLayout::kFixed:
      return "FB, fixed-length records back to back";
    case ProbeLayout::kDescribedVl:
      return "/VL, RDW-led records all of one length";
    case ProbeLayout::kDescribedVb:
      return "/VB, BDW-led blocks of " + GroupedNumber(result.recordsPerBlock) +
             " RDW-led records of one length";
    case ProbeLayout::kRecords:
      return "/RDW, records led by RDWs";
    case ProbeLayout::kBlocks:
      return "/RDW /VB, blocks led by BDWs, records by RDWs";
    case ProbeLayout::kSpanned:
      return "/VBS, blocks led by BDWs, spanned records";
    case ProbeLayout::kNothing:
      break;
  }
  return "none";
}

std::string ReasonText(const ProbeResult& result) {
  switch (result.reason) {
    case ProbeReason::kEmpty:
      return "the file is empty";
    case ProbeReason::kIncomplete:
      return "the file ended short of its size";
    case ProbeReason::kNoDivisor:
      return "no descriptor chain holds, the size fits no LRECL";
    case ProbeReason::kNothingStands:
      return "no descriptor chain holds, no record length stands out";
    case ProbeReason::kNone:
      break;
  }
  return "nothing found";
}

// Items as the program prints the possible LRECL's: " 7 " each, a row broken between items.
void DivisorLines(const std::vector<std::int64_t>& divisors, std::vector<std::string>& lines) {
  std::string row;
  for (const std::int64_t divisor : divisors) {
    const std::string item = NumberItem(divisor);
    if (!row.empty() && row.size() + item.size() > kScreenWidth) {
      while (!row.empty() && row.back() == ' ') row.pop_back();
      lines.push_back(row);
      row.clear();
    }
    row += item;
  }
  while (!row.empty() && row.back() == ' ') row.pop_back();
  lines.push_back(row);
}

// The fault as the run would report it, indented, broken after its bytes when too long.
void FaultLines(const std::string& message, std::vector<std::string>& lines) {
  constexpr std::string_view kIndent = "  ";
  const std::size_t split = message.find("): ");
  if (kIndent.size() + message.size() <= kScreenWidth || split == std::string::npos) {
    lines.push_back(std::string(kIndent) + message);
    return;
  }
  lines.push_back(std::string(kIndent) + message.substr(0, split + 2));
  lines.push_back(std::string(kIndent) + "  " + message.substr(split + 3));
}

// A label and its text, the text alone on the next line when both do not fit one.
void LabelledLines(std::string_view label, const std::string& text,
                   std::vector<std::string>& lines) {
  const std::string line = Label(label) + text;
  if (line.size() <= kScreenWidth) {
    lines.push_back(line);
    return;
  }
  lines.emplace_back(label);
  lines.push_back(text);
}

}  // namespace

// ---- The probe

struct Probe::State {
  State(std::int64_t size, std::int64_t hint)
      : fileSize(std::max<std::int64_t>(size, 0)),
        lreclHint(hint),
        chains{Chain(DescriptorLayout::kRecords, fileSize),
               Chain(DescriptorLayout::kBlocks, fileSize),
               Chain(DescriptorLayout::kSpanned, fileSize)} {
    samples[0].offset = 0;
    // The middle sample starts at the middle, or right after the first when the file is too
    // short for both to stand apart.
    samples[1].offset = std::max<std::int64_t>(kSampleBytes, fileSize / 2);
  }

  void Count(std::string_view piece);
  void Capture(std::string_view piece);
  void Cut(std::string_view piece);
  ChainStatus StatusOf(const Chain& chain) const;
  const Chain* Choose() const;
  void Describe(const Chain& chain, ProbeResult& result) const;
  void JudgeCharacterSet(const Chain* chain, ProbeResult& result) const;
  void Fixed(ProbeResult& result, bool chosen) const;
  // How many bytes of the file are `byte`.
  std::uint64_t CountOf(unsigned byte) const {
    return histograms[0][byte] + histograms[1][byte] + histograms[2][byte] + histograms[3][byte];
  }

  std::int64_t fileSize;
  std::int64_t lreclHint;
  std::int64_t fed = 0;
  // Four histograms, merged at the end, keep the counting loop free of store-to-load stalls.
  std::array<Histogram, 4> histograms{};
  std::array<Sample, 2> samples;
  std::int64_t firstMark = -1;
  std::array<Chain, 3> chains;  // records, blocks, spanned: the order of DescriptorLayout
  int live = 3;
  // The file's bytes from carryStart on, from 4 bytes before the earliest live chain's place.
  std::string carry;
  std::int64_t carryStart = 0;
};

void Probe::State::Count(std::string_view piece) {
  const auto* at = reinterpret_cast<const unsigned char*>(piece.data());
  const std::size_t size = piece.size();
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    ++histograms[0][at[i]];
    ++histograms[1][at[i + 1]];
    ++histograms[2][at[i + 2]];
    ++histograms[3][at[i + 3]];
  }
  for (; i < size; ++i) ++histograms[0][at[i]];
  if (firstMark < 0) {
    const void* mark = std::memchr(piece.data(), kEndOfFileMark, size);
    if (mark != nullptr) firstMark = fed + (static_cast<const char*>(mark) - piece.data());
  }
}

void Probe::State::Capture(std::string_view piece) {
  const std::int64_t begin = fed;
  const std::int64_t end = fed + static_cast<std::int64_t>(piece.size());
  for (Sample& sample : samples) {
    const std::int64_t from =
        std::max(begin, sample.offset + static_cast<std::int64_t>(sample.bytes.size()));
    const std::int64_t to = std::min(end, sample.offset + static_cast<std::int64_t>(kSampleBytes));
    // Only a sample's next bytes are taken: it grows from its start without gaps.
    if (from < to && from == sample.offset + static_cast<std::int64_t>(sample.bytes.size())) {
      sample.bytes.append(piece.substr(static_cast<std::size_t>(from - begin),
                                       static_cast<std::size_t>(to - from)));
    }
  }
}

// Every live chain cuts what it can of the carried bytes; a chain that faults is dropped, and the
// carry keeps only what a live chain still needs (and the BDW before it, which its next record's
// block may start with).
void Probe::State::Cut(std::string_view piece) {
  carry.append(piece);
  std::int64_t earliest = fed + static_cast<std::int64_t>(piece.size());
  for (Chain& chain : chains) {
    if (!chain.live) continue;
    const std::int64_t offset = chain.cutter.consumed();
    const std::string_view window =
        std::string_view(carry).substr(static_cast<std::size_t>(offset - carryStart));
    chain.base = window.data();
    chain.baseOffset = offset;
    if (!chain.cutter.Cut(window, chain)) {
      chain.live = false;
      --live;
      continue;
    }
    earliest = std::min(earliest, chain.cutter.consumed());
  }
  if (live == 0) {
    carry.clear();
    carry.shrink_to_fit();
    return;
  }
  const std::int64_t keepFrom = std::max(carryStart, earliest - kPrefixLength);
  carry.erase(0, static_cast<std::size_t>(keepFrom - carryStart));
  carryStart = keepFrom;
}

ChainStatus Probe::State::StatusOf(const Chain& chain) const {
  if (chain.live && chain.cutter.finished()) {
    // The chain holds to the end; it counts when its data are more than zeros, and when it is
    // more than one descriptor in a tiny file.
    std::uint64_t nonZeroData = 0;
    for (std::size_t b = 1; b < 256; ++b) {
      nonZeroData += CountOf(static_cast<unsigned>(b)) - chain.descriptorBytes[b];
    }
    if (nonZeroData == 0) return ChainStatus::kFails;
    if (chain.descriptorCount() < 2 && fileSize < kSmallestLoneRecordFile) {
      return ChainStatus::kFails;
    }
    return ChainStatus::kHolds;
  }
  const std::int64_t dataBytes =
      chain.end - (chain.segments + chain.cutter.blocks()) * kPrefixLength;
  if (!chain.live && chain.records >= kFewestRecordsBeforeBreak && dataBytes > 0) {
    return ChainStatus::kBreaks;
  }
  return ChainStatus::kFails;
}

// The narrowest chain that holds: blocks (spanned ones only when a record is spanned, else
// they are the same blocks), then records. Every blocked file also reads as records, each block
// one of them; so when the records hold only because each is a block whose own chain breaks, the
// blocks and their break are the truth. Without a chain that holds, the one that got farthest
// before its break.
const Chain* Probe::State::Choose() const {
  const Chain& records = chains[0];
  const Chain& blocks = chains[1];
  const Chain& spanned = chains[2];
  const ChainStatus recordsStatus = StatusOf(records);
  const ChainStatus blocksStatus = StatusOf(blocks);
  const ChainStatus spannedStatus = StatusOf(spanned);
  if (spannedStatus == ChainStatus::kHolds && spanned.spanned > 0) return &spanned;
  if (blocksStatus == ChainStatus::kHolds) return &blocks;
  const Chain* broken = nullptr;
  if (spannedStatus == ChainStatus::kBreaks && spanned.spanned > 0 &&
      (blocksStatus != ChainStatus::kBreaks || spanned.end > blocks.end)) {
    broken = &spanned;
  } else if (blocksStatus == ChainStatus::kBreaks) {
    broken = &blocks;
  }
  if (recordsStatus == ChainStatus::kHolds) {
    if (broken != nullptr && records.nested == records.records) return broken;
    return &records;
  }
  if (recordsStatus == ChainStatus::kBreaks && (broken == nullptr || records.end > broken->end)) {
    broken = &records;
  }
  return broken;
}

void Probe::State::Describe(const Chain& chain, ProbeResult& result) const {
  const bool holds = chain.live;
  result.blocks = chain.cutter.blocks();
  result.records = chain.records;
  result.spannedRecords = chain.spanned;
  result.shortestRecord = chain.records > 0 ? chain.shortest : 0;
  result.longestRecord = chain.longest;
  result.largestBlock = chain.largestBlock;
  if (!holds) result.fault = chain.cutter.fault();
  result.lreclNeeded = chain.longest;
  switch (chain.layout) {
    case DescriptorLayout::kRecords:
      result.layout = ProbeLayout::kRecords;
      break;
    case DescriptorLayout::kBlocks:
      result.layout = ProbeLayout::kBlocks;
      result.blksizeNeeded = chain.largestBlock;
      break;
    case DescriptorLayout::kSpanned:
      result.layout = ProbeLayout::kSpanned;
      result.blksizeNeeded = chain.largestBlock;
      break;
  }
  // The records' data (descriptor words left out) hold a 0x1A: the fixed-offset modes end there.
  const std::uint64_t marks = CountOf(kEndOfFileMark);
  result.marks = static_cast<std::int64_t>(marks - chain.descriptorBytes[kEndOfFileMark]);

  // Records of one length are what /VL and /VB cut at fixed offsets; with one record a block /VB
  // would keep each RDW in its line, and the fixed reads take blocks of at most 32,767 bytes.
  const bool oneLength = holds && chain.records > 0 && chain.shortest == chain.longest &&
                         chain.longest <= kLargestBlock;
  if (!oneLength) return;
  const std::int64_t length = chain.longest;
  bool described = false;
  if (chain.layout == DescriptorLayout::kRecords) {
    described = true;
    if (result.marks == 0) {
      result.layout = ProbeLayout::kDescribedVl;
      result.lrecl = length;
    }
  } else if (chain.layout == DescriptorLayout::kBlocks && chain.evenBlocks && chain.perBlock >= 2 &&
             chain.perBlock * length + kPrefixLength <= kLargestBlock) {
    described = true;
    if (result.marks == 0) {
      result.layout = ProbeLayout::kDescribedVb;
      result.recordsPerBlock = chain.perBlock;
      result.lrecl = length;
      result.blksize = chain.perBlock * length + kPrefixLength;
      result.blksizeNeeded = result.blksize;
    }
  }
  result.markKeepsDescriptors = described && result.marks > 0;
}

void Probe::State::JudgeCharacterSet(const Chain* chain, ProbeResult& result) const {
  std::uint64_t all = 0;
  std::uint64_t ebcdic = 0;
  std::uint64_t ascii = 0;
  std::uint64_t notText = 0;
  for (unsigned b = 0; b < 256; ++b) {
    std::uint64_t count = CountOf(b);
    if (chain != nullptr) count -= chain->descriptorBytes[b];
    all += count;
    if (IsEbcdicText(b)) ebcdic += count;
    if (IsAsciiText(b)) ascii += count;
    if (LooksPackedOrBinary(b)) notText += count;
  }
  if (all == 0) return;
  // One set stands out when its letters, digits and blanks are a quarter of the bytes at least
  // and twice the other's: random bytes hold about as many of both.
  if (ebcdic * 4 >= all && ebcdic >= 2 * ascii) {
    result.characterSet = CharacterSet::kEbcdic;
    result.notTextPerMille = static_cast<int>((notText * 1000 + all / 2) / all);
  } else if (ascii * 4 >= all && ascii >= 2 * ebcdic) {
    result.characterSet = CharacterSet::kAscii;
  }
}

void Probe::State::Fixed(ProbeResult& result, bool chosen) const {
  for (std::int64_t i = 1; i <= std::min(kDivisorsThrough, fileSize); ++i) {
    if (fileSize % i == 0) result.divisors.push_back(i);
  }
  const FixedGuess guess = GuessLrecl(samples, fileSize, result.characterSet, lreclHint);
  result.likeliestLrecl = guess.likeliest;
  result.likeliestScore = guess.likeliestScore;
  result.bestLrecl = guess.best;
  result.bestScore = guess.bestScore;
  if (!chosen) return;

  const bool hintDivides =
      lreclHint >= 1 && lreclHint <= kLargestBlock && fileSize % lreclHint == 0;
  std::int64_t lrecl = guess.likeliest;
  if (lreclHint != 0) {
    if (!hintDivides) {
      result.hint = HintCheck::kNotDivisor;
    } else if (lrecl == lreclHint) {
      result.hint = HintCheck::kFits;
    } else {
      // It fits the size, but another length lines up clearly better, or none lines up at all
      // and then the one given is no likelier than any other divisor.
      result.hint = HintCheck::kNotLinedUp;
    }
  }
  if (lrecl == 0) {
    result.reason = guess.anyCandidate ? ProbeReason::kNothingStands : ProbeReason::kNoDivisor;
    return;
  }
  result.layout = ProbeLayout::kFixed;
  result.lrecl = lrecl;
  result.lreclNeeded = lrecl;
  result.records = fileSize / lrecl;
  result.firstMark = firstMark;
  const std::uint64_t marks = CountOf(kEndOfFileMark);
  result.marks = static_cast<std::int64_t>(marks);
}

Probe::Probe(std::int64_t fileSize, std::int64_t lreclHint)
    : state_(std::make_unique<State>(fileSize, lreclHint)) {}

Probe::~Probe() = default;

void Probe::Feed(std::string_view piece) {
  State& s = *state_;
  if (s.fed >= s.fileSize) return;
  piece = piece.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(
                              static_cast<std::int64_t>(piece.size()), s.fileSize - s.fed)));
  s.Count(piece);
  s.Capture(piece);
  if (s.live > 0) s.Cut(piece);
  s.fed += static_cast<std::int64_t>(piece.size());
}

ProbeResult Probe::Finish() {
  State& s = *state_;
  ProbeResult result;
  result.fileSize = s.fileSize;
  result.lreclHint = s.lreclHint;
  if (s.fileSize == 0) {
    result.reason = ProbeReason::kEmpty;
    return result;
  }
  if (s.fed < s.fileSize) {
    result.reason = ProbeReason::kIncomplete;
    return result;
  }
  for (Chain& chain : s.chains) {
    if (chain.live) chain.CloseLastBlock();
  }
  const Chain* chain = s.Choose();
  s.JudgeCharacterSet(chain, result);
  s.Fixed(result, chain == nullptr);
  if (chain == nullptr) return result;
  s.Describe(*chain, result);
  if (s.lreclHint != 0) {
    const bool described =
        result.layout == ProbeLayout::kDescribedVl || result.layout == ProbeLayout::kDescribedVb;
    if (described) {
      result.hint = s.lreclHint == result.lrecl ? HintCheck::kFits : HintCheck::kDiffers;
    } else {
      result.hint =
          s.lreclHint < result.longestRecord ? HintCheck::kBelowLongest : HintCheck::kFits;
    }
  }
  return result;
}

// ---- The report

bool Converts(const ProbeResult& result) { return result.layout != ProbeLayout::kNothing; }

std::string CommandWords(const ProbeResult& result) {
  std::string words;
  switch (result.layout) {
    case ProbeLayout::kNothing:
      return {};
    case ProbeLayout::kFixed:
      words = std::to_string(result.lrecl);
      break;
    case ProbeLayout::kDescribedVl:
      words = std::to_string(result.lrecl) + " /VL";
      break;
    case ProbeLayout::kDescribedVb:
      words = std::to_string(result.lrecl) + " " + std::to_string(result.blksize) + " /VB";
      break;
    case ProbeLayout::kRecords:
      words = "/RDW";
      break;
    case ProbeLayout::kBlocks:
      words = "/RDW /VB";
      break;
    case ProbeLayout::kSpanned:
      words = "/VBS";
      break;
  }
  if (result.characterSet == CharacterSet::kEbcdic) words += " /CP=037";
  return words;
}

std::vector<std::string> ProbeReport(const ProbeResult& result, std::string_view inFile,
                                     std::string_view outFile) {
  std::vector<std::string> lines;
  lines.push_back(Label("Layout found:") + LayoutText(result));
  if (result.reason == ProbeReason::kEmpty || result.reason == ProbeReason::kIncomplete) {
    lines.push_back(Label("Nothing converts:") + ReasonText(result));
    return lines;
  }

  const ProbeLayout layout = result.layout;
  const bool fixed = layout == ProbeLayout::kFixed || layout == ProbeLayout::kNothing;
  if (fixed) {
    lines.emplace_back("Possible LRECL's (through 500):");
    DivisorLines(result.divisors, lines);
    if (result.likeliestLrecl != 0) {
      lines.push_back(NumberLine("Likeliest LRECL:", result.likeliestLrecl,
                                 " (columns line up " + PerCent(result.likeliestScore) + ")"));
    } else {
      lines.push_back(Label("Likeliest LRECL:") + "none stands out");
    }
    if (layout == ProbeLayout::kFixed) lines.push_back(NumberLine("  Records:", result.records));
  } else {
    const bool blocked = layout != ProbeLayout::kRecords && layout != ProbeLayout::kDescribedVl;
    const bool oneLength =
        layout == ProbeLayout::kDescribedVl || layout == ProbeLayout::kDescribedVb;
    if (blocked) lines.push_back(NumberLine("  Blocks:", result.blocks));
    lines.push_back(
        NumberLine("  Records:", result.records, result.fault ? " (up to the break)" : ""));
    if (layout == ProbeLayout::kSpanned) {
      lines.push_back(
          NumberLine("  Spanned records:", result.spannedRecords, " (in two or more segments)"));
    }
    if (oneLength) {
      lines.push_back(NumberLine("  Record length:", result.longestRecord, " (RDW included)"));
    } else {
      lines.push_back(NumberLine(
          "  Shortest record:", result.shortestRecord,
          layout == ProbeLayout::kSpanned ? " (joined, RDW included)" : " (RDW included)"));
      lines.push_back(NumberLine("  Longest record:", result.longestRecord));
    }
    if (layout == ProbeLayout::kDescribedVb) {
      lines.push_back(NumberLine("  Records per block:", result.recordsPerBlock));
    } else if (blocked) {
      lines.push_back(NumberLine("  Largest block:", result.largestBlock));
    }
    std::string needed = NumberLine("  LRECL needed:", result.lreclNeeded);
    if (blocked) needed += "   BLKSIZE needed:" + Field(result.blksizeNeeded, 7);
    lines.push_back(needed);
    if (result.fault) {
      lines.push_back(Label("Chain breaks:") + "at byte " + GroupedNumber(result.fault->offset) +
                      "; the data up to there is convertible");
      FaultLines(FaultMessage(*result.fault), lines);
    }
  }

  if (result.lreclHint != 0 && result.hint != HintCheck::kNone) {
    std::string said;
    switch (result.hint) {
      case HintCheck::kFits:
        said = ": it fits";
        break;
      case HintCheck::kNotDivisor:
        said = ": it does not divide the file size";
        break;
      case HintCheck::kNotLinedUp:
        said = result.likeliestLrecl == 0 ? ": it divides the size, the data show no length"
                                          : ": its columns do not line up";
        break;
      case HintCheck::kDiffers:
        said = ": the records are " + GroupedNumber(result.lrecl) + " bytes";
        break;
      case HintCheck::kBelowLongest:
        said = ": a record is longer, the run would stop there";
        break;
      case HintCheck::kNone:
        break;
    }
    lines.push_back(NumberLine("LRECL given:", result.lreclHint, said));
  }

  if (layout == ProbeLayout::kFixed && result.firstMark >= 0) {
    lines.push_back(NumberLine("0x1A at byte:", result.firstMark,
                               " ends the input: the records before it convert"));
  }
  if (result.markKeepsDescriptors) {
    lines.push_back(NumberLine("0x1A in the data:", result.marks,
                               layout == ProbeLayout::kRecords ? " (/VL would end at the first)"
                                                               : " (/VB would end at the first)"));
  }

  switch (result.characterSet) {
    case CharacterSet::kEbcdic:
      lines.push_back(Label("Character set:") + "EBCDIC, " + PerCent(result.notTextPerMille) +
                      " packed or binary");
      break;
    case CharacterSet::kAscii:
      lines.push_back(Label("Character set:") + "ASCII-like text");
      break;
    case CharacterSet::kUnknown:
      lines.push_back(Label("Character set:") + "no text stands out (binary data)");
      break;
  }

  if (!Converts(result)) {
    lines.push_back(Label("Nothing converts:") + ReasonText(result));
    return lines;
  }
  const std::string out = outFile.empty() ? std::string(inFile) + ".txt" : std::string(outFile);
  const std::string command =
      "debloker " + std::string(inFile) + " " + out + " " + CommandWords(result);
  LabelledLines("Command:", command, lines);
  return lines;
}

}  // namespace debloker
