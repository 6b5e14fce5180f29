// SPDX-License-Identifier: Apache-2.0
#include "probe/probe.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "format/record_format.h"
#include "probe/descriptor_chains.h"
#include "probe/lrecl_guess.h"
#include "settings/read_settings.h"

namespace debloker {

struct Probe::State {
  State(std::int64_t size, std::int64_t hint)
      : fileSize(std::max<std::int64_t>(size, 0)),
        lreclHint(hint),
        chains{Chain(DescriptorLayout::kRecords, fileSize),
               Chain(DescriptorLayout::kBlocks, fileSize),
               Chain(DescriptorLayout::kSpanned, fileSize),
               Chain(DescriptorLayout::kRecords, fileSize, kOtherForms[0]),
               Chain(DescriptorLayout::kRecords, fileSize, kOtherForms[1]),
               Chain(DescriptorLayout::kRecords, fileSize, kOtherForms[2]),
               Chain(DescriptorLayout::kRecords, fileSize, kOtherForms[3]),
               Chain(DescriptorLayout::kRecords, fileSize, kOtherForms[4]),
               Chain(DescriptorLayout::kRecords, fileSize, kOtherForms[5])} {
    samples[0].offset = 0;
    // The middle sample starts at the middle, or right after the first when the file is too
    // short for both to stand apart.
    samples[1].offset = std::max<std::int64_t>(kSampleBytes, fileSize / 2);
  }

  void Count(std::string_view piece);
  void Capture(std::string_view piece);
  void Cut(std::string_view piece);
  void Fixed(const Histogram& counts, ProbeResult& result, bool chosen) const;
  void CheckFixedHint(std::int64_t likeliest, ProbeResult& result) const;
  std::int64_t TakeOtherReading(const FixedGuess& guess, ProbeResult& result) const;
  void LayOutFixed(const Histogram& counts, std::int64_t lrecl, ProbeResult& result) const;
  void CutFixed(const Histogram& counts, ProbeResult& result, bool chosen) const;
  void SettleChainsAtStreamCut();
  void CloseCutBlocks();
  CharacterSetFound JudgeCharacters(const Chain* chain, const Histogram& counts,
                                    ProbeResult& result);
  bool TakeText(const Histogram& counts, ProbeResult& result);
  // The last byte is a DOS end-of-file mark.
  bool MarkLast() const { return lastByte == static_cast<unsigned char>(kEndOfFileMark); }
  // How many bytes of the file are of each value.
  Histogram Counts() const {
    Histogram counts{};
    for (std::size_t b = 0; b < counts.size(); ++b) {
      counts[b] = histograms[0][b] + histograms[1][b] + histograms[2][b] + histograms[3][b];
    }
    return counts;
  }

  std::int64_t fileSize;
  std::int64_t lreclHint;
  bool cut = false;
  std::int64_t fed = 0;
  // Four histograms, merged at the end, keep the counting loop free of store-to-load stalls.
  std::array<Histogram, 4> histograms{};
  std::array<Sample, 2> samples;
  LetterNeighbours neighbours;
  TextLines text;
  std::int64_t firstMark = -1;
  int lastByte = -1;
  // Records, blocks, spanned (the order of DescriptorLayout), then the other record word forms.
  std::array<Chain, kChains> chains;
  int live = static_cast<int>(kChains);
  // Chains that look for where they hold again after their break.
  int seeking = 0;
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

// Every live chain cuts what it can of the carried bytes; a chain that faults is dropped and then
// looks for where it would hold again, and the carry keeps only what a chain still needs (and the
// BDW before it, which its next record's block may start with).
void Probe::State::Cut(std::string_view piece) {
  carry.append(piece);
  std::int64_t earliest = fed + static_cast<std::int64_t>(piece.size());
  int busy = 0;
  for (Chain& chain : chains) {
    if (!chain.live && !chain.seeking) continue;
    const std::int64_t offset = chain.cutter.consumed();
    const std::string_view window =
        std::string_view(carry).substr(static_cast<std::size_t>(offset - carryStart));
    // The search starts at the cutter's place: the bad descriptor, or where the last search
    // stopped.
    const auto seek = [&] {
      const auto found = chain.cutter.Resume(window.substr(
          static_cast<std::size_t>(chain.cutter.consumed() - offset)));
      chain.seeking = found == DescriptorCutter::Resumption::kNeedMore;
      chain.holdsAgain = found == DescriptorCutter::Resumption::kResumed;
      if (!chain.seeking) --seeking;
    };
    if (chain.seeking) {
      seek();
    } else {
      chain.base = window.data();
      chain.baseOffset = offset;
      if (!chain.cutter.Cut(window, chain)) {
        chain.live = false;
        --live;
        // A chain that does not look past its break is done with at once.
        if (chain.seeksAfterBreak()) {
          ++seeking;
          seek();
        }
      }
    }
    if (!chain.live && !chain.seeking) continue;
    ++busy;
    earliest = std::min(earliest, chain.cutter.consumed());
  }
  if (busy == 0) {
    carry.clear();
    carry.shrink_to_fit();
    return;
  }
  const std::int64_t keepFrom = std::max(carryStart, earliest - kPrefixLength);
  carry.erase(0, static_cast<std::size_t>(keepFrom - carryStart));
  carryStart = keepFrom;
}

namespace {

// The likeliest length of another reading of the file takes the place of the first's.
void Take(const FixedGuess& guess, ProbeResult& result) {
  result.likeliestLrecl = guess.likeliest;
  result.likeliestScore = guess.likeliestScore;
  result.bestLrecl = guess.best;
  result.bestScore = guess.bestScore;
}

}  // namespace

void Probe::State::Fixed(const Histogram& counts, ProbeResult& result, bool chosen) const {
  if (cut) {
    CutFixed(counts, result, chosen);
    return;
  }
  result.divisors = Divisors(fileSize, kFixedDivisorsThrough);
  const FixedGuess guess = GuessLrecl(samples, fileSize, result.characterSet, lreclHint);
  Take(guess, result);
  if (!chosen) return;
  CheckFixedHint(guess.likeliest, result);
  const std::int64_t lrecl = TakeOtherReading(guess, result);
  if (lrecl == 0) {
    result.reason = guess.anyCandidate ? ProbeReason::kNothingStands : ProbeReason::kNoDivisor;
    return;
  }
  LayOutFixed(counts, lrecl, result);
}

// How the length given fits the file's size and the likeliest length of its divisors.
void Probe::State::CheckFixedHint(std::int64_t likeliest, ProbeResult& result) const {
  const bool hintDivides =
      lreclHint >= 1 && lreclHint <= kLargestBlock && fileSize % lreclHint == 0;
  if (lreclHint != 0) {
    if (!hintDivides) {
      result.hint = HintCheck::kNotDivisor;
    } else if (likeliest == lreclHint) {
      result.hint = HintCheck::kFits;
    } else {
      // It fits the size, but another length lines up clearly better, or none lines up at all
      // and then the one given is no likelier than any other divisor.
      result.hint = HintCheck::kNotLinedUp;
    }
  }
}

// Two other readings, which /PARTIAL converts: whole records and a DOS end-of-file mark after
// them, or whole records and a short rest (with a mark or not). One of them is taken when no
// length divides the size, or when its columns line up clearly better than the divisor's: a
// size with a short rest often has some large divisor that lines up a little. Returns the record
// length taken, 0 for none.
std::int64_t Probe::State::TakeOtherReading(const FixedGuess& guess, ProbeResult& result) const {
  std::int64_t lrecl = guess.likeliest;
  // The best score of the divisors is the bar, not the likeliest's, as a multiple of the record
  // length may line up better than the length; and a multiple of the length found is no other
  // reading.
  int score = guess.bestScore;
  const auto clearlyBetter = [&](const FixedGuess& other) {
    if (other.likeliest == 0) return false;
    if (lrecl == 0) return true;
    return other.likeliest % lrecl != 0 && other.bestScore > score + std::max(20, score / 5);
  };
  if (MarkLast() && fileSize > 1) {
    const FixedGuess marked = GuessLrecl(samples, fileSize - 1, result.characterSet, lreclHint);
    if (clearlyBetter(marked)) {
      lrecl = marked.likeliest;
      score = marked.bestScore;
      Take(marked, result);
    }
  }
  const FixedGuess any = GuessAnyLrecl(samples, fileSize, result.characterSet);
  if (clearlyBetter(any)) {
    lrecl = any.likeliest;
    Take(any, result);
  }
  return lrecl;
}

// Records of `lrecl` bytes back to back: how many, what rest and end-of-file mark follow them,
// and the 0x1A among them.
void Probe::State::LayOutFixed(const Histogram& counts, std::int64_t lrecl,
                               ProbeResult& result) const {
  result.layout = ProbeLayout::kFixed;
  result.lrecl = lrecl;
  result.lreclNeeded = lrecl;
  // A 0x1A in the data would end text input there: /BINARY makes it data, as EBCDIC's code page
  // does. The run drops a last 0x1A where it cannot be data: in text input, or after whole
  // records.
  const bool markLast = MarkLast();
  const auto marks = static_cast<std::int64_t>(counts[kEndOfFileMark]);
  const std::int64_t inside = marks - (markLast ? 1 : 0);
  const bool ebcdic = result.characterSet == CharacterSet::kEbcdic;
  result.binary = inside > 0 && !ebcdic;
  const bool text = !ebcdic && !result.binary;
  result.finalMark = markLast && (text || (fileSize - 1) % lrecl == 0);
  const std::int64_t dataSize = fileSize - (result.finalMark ? 1 : 0);
  result.records = dataSize / lrecl;
  const std::int64_t rest = dataSize % lrecl;
  result.partial = rest != 0 || result.finalMark;
  result.restRecords = rest != 0 ? 1 : 0;
  result.lastRecordBytes = rest != 0 ? rest : lrecl;
  result.lastRecordWhole = rest == 0;
  result.marks = result.finalMark ? inside : marks;
  result.firstMark = result.marks > 0 ? firstMark : -1;
}

// The start of a stream: its size says nothing of the record length, so every length through
// kAnyLengthThrough is scored, and no end of it is there to be short or marked.
void Probe::State::CutFixed(const Histogram& counts, ProbeResult& result, bool chosen) const {
  const FixedGuess guess = GuessAnyLrecl(samples, fileSize, result.characterSet);
  Take(guess, result);
  if (!chosen) return;
  if (guess.likeliest == 0) {
    result.reason = guess.anyCandidate ? ProbeReason::kNothingStands : ProbeReason::kNoDivisor;
    return;
  }
  if (lreclHint != 0) {
    result.hint = lreclHint == guess.likeliest ? HintCheck::kFits : HintCheck::kNotLinedUp;
  }
  result.layout = ProbeLayout::kFixed;
  result.lrecl = result.lreclNeeded = guess.likeliest;
  result.records = fileSize / guess.likeliest;
  result.lastRecordBytes = guess.likeliest;
  const auto marks = static_cast<std::int64_t>(counts[kEndOfFileMark]);
  const bool ebcdic = result.characterSet == CharacterSet::kEbcdic;
  result.binary = marks > 0 && !ebcdic;
  result.marks = marks;
  result.firstMark = marks > 0 ? firstMark : -1;
}

// The end of the bytes of a stream that goes on cuts no block or record: a chain that held up to
// there holds, when it is long enough not to be chance (a single descriptor's length may
// reach past any end), and one that ran into it there did not break. A loose form holds by
// chance on any bytes unless it ends where the file does, so it cannot count here.
void Probe::State::SettleChainsAtStreamCut() {
  for (Chain& chain : chains) {
    const bool atEnd = chain.live ||
                       chain.cutter.fault().problem == DescriptorProblem::kPastEndOfFile;
    if (!atEnd) continue;
    if (chain.records >= kFewestRecordsBeforeBreak && !chain.looseForm()) {
      chain.live = true;
      chain.reachedCut = true;
    } else {
      chain.live = false;
    }
    chain.holdsAgain = false;
  }
}

// A chain cut by the end of the file has its last whole block closed as well: the blocks
// before the cut show whether they are of one size.
void Probe::State::CloseCutBlocks() {
  for (Chain& chain : chains) {
    if (chain.live || chain.cutter.fault().problem == DescriptorProblem::kPastEndOfFile) {
      chain.CloseLastBlock();
    }
  }
}

// The character set, and for EBCDIC the code page, into `result`.
CharacterSetFound Probe::State::JudgeCharacters(const Chain* chain, const Histogram& counts,
                                                ProbeResult& result) {
  // The character set is judged from the data alone, the chosen chain's descriptor words left out.
  Histogram data = counts;
  if (chain != nullptr) {
    for (std::size_t b = 0; b < data.size(); ++b) data[b] -= chain->descriptorBytes[b];
  }
  const CharacterSetFound found = JudgeCharacterSet(data);
  result.characterSet = found.set;
  result.notTextPerMille = found.notTextPerMille;
  result.pureText = found.pureText;
  if (found.set == CharacterSet::kEbcdic) {
    neighbours.Finish();
    result.codePage =
        ChooseCodePage(neighbours, data, samples[0].bytes, samples[1].bytes, fileSize);
  }
  return found;
}

// Lines of text already into `result`; false when the file is no lines of text.
bool Probe::State::TakeText(const Histogram& counts, ProbeResult& result) {
  const TextLinesFound lines = text.Finish(result.characterSet, counts, fileSize, cut);
  if (lines.ending == TextEnding::kNone) return false;
  result.layout = ProbeLayout::kText;
  result.text = lines;
  result.records = lines.lines;
  return true;
}

Probe::Probe(std::int64_t fileSize, std::int64_t lreclHint)
    : state_(std::make_unique<State>(fileSize, lreclHint)) {}

Probe::~Probe() = default;

void Probe::ExpectRecords(std::int64_t shortest, std::int64_t longest) {
  for (Chain& chain : state_->chains) {
    chain.fitShortest = shortest + chain.header;
    chain.fitLongest = longest + chain.header;
  }
}

void Probe::Feed(std::string_view piece) {
  State& s = *state_;
  if (s.fed >= s.fileSize) return;
  piece = piece.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(
                              static_cast<std::int64_t>(piece.size()), s.fileSize - s.fed)));
  s.Count(piece);
  s.Capture(piece);
  s.neighbours.Feed(piece);
  s.text.Feed(piece, s.fed);
  if (!piece.empty()) s.lastByte = static_cast<unsigned char>(piece.back());
  if (s.live > 0 || s.seeking > 0) {
    s.Cut(piece);
  }
  s.fed += static_cast<std::int64_t>(piece.size());
}

void Probe::StreamGoesOn() { state_->cut = true; }

namespace {

// The words of a block or record that the end of the file cut are none of the chain's, though
// the fixed offsets skip them: as many control characters are not counted as the data's.
void CountDescribedControls(const CharacterSetFound& found, ProbeResult& result) {
  std::uint64_t words = 0;
  if (result.fault && result.partial) {
    words = static_cast<std::uint64_t>(kPrefixLength * (result.restRecords + 1));
  }
  result.controls = ControlsStandOut(found.controls - std::min(found.controls, words),
                                     found.bytes - std::min(found.bytes, words));
}

// How the length given fits the records a descriptor chain found.
void CheckDescribedHint(std::int64_t lreclHint, ProbeResult& result) {
  if (lreclHint == 0) return;
  const bool described =
      result.layout == ProbeLayout::kDescribedVl || result.layout == ProbeLayout::kDescribedVb;
  if (described) {
    result.hint = lreclHint == result.lrecl ? HintCheck::kFits : HintCheck::kDiffers;
  } else {
    result.hint = lreclHint < result.longestRecord ? HintCheck::kBelowLongest : HintCheck::kFits;
  }
}

}  // namespace

ProbeResult Probe::Finish() {
  State& s = *state_;
  ProbeResult result;
  result.fileSize = s.fileSize;
  result.streamCut = s.cut;
  result.lreclHint = s.lreclHint;
  result.head = s.samples[0].bytes;
  if (s.fileSize == 0) {
    result.reason = ProbeReason::kEmpty;
    return result;
  }
  if (s.fed < s.fileSize) {
    result.reason = ProbeReason::kIncomplete;
    return result;
  }
  if (s.cut) s.SettleChainsAtStreamCut();
  s.CloseCutBlocks();
  const Histogram counts = s.Counts();
  const Chain* chain = Choose(s.chains, counts, s.fileSize);
  const CharacterSetFound found = s.JudgeCharacters(chain, counts, result);
  // Lines of text already, where no descriptor chain holds: nothing to cut, and no LRECL that
  // would keep their line ends in every line is suggested.
  if (chain == nullptr || !chain->live) {
    if (s.TakeText(counts, result)) return result;
  }
  s.Fixed(counts, result, chain == nullptr);
  if (chain == nullptr) {
    result.controls = ControlsStandOut(found.controls, found.bytes);
    return result;
  }
  Describe(*chain, counts, result);
  CountDescribedControls(found, result);
  CheckDescribedHint(s.lreclHint, result);
  return result;
}

}  // namespace debloker
