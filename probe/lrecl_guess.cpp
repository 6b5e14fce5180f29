// SPDX-License-Identifier: Apache-2.0
#include "probe/lrecl_guess.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "format/record_format.h"

namespace debloker {
namespace {

// A record length the guess considers: at most what an RDW could give, at least 2 (a length of 1
// has a single column, which cannot line up with anything but itself).
constexpr std::int64_t kLongestFixedRecord = kLongestShortDescriptor;
constexpr std::int64_t kShortestFixedRecord = 2;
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

enum ByteClass : std::uint8_t { kBlank, kText, kOther, kClasses };

// How well the columns of records of `lrecl` bytes line up, per thousand: the chance that two
// bytes of one column are of one class (blank, letter or digit, other), against the chance for
// any two bytes of the samples, scaled so that 1,000 is columns that never vary. Both chances
// count pairs of distinct bytes, so a long length's few rows do not raise its score. Returns
// nullopt when the samples hold too few rows.
std::optional<int> ColumnScore(const std::array<Sample, 2>& samples,
                               const std::array<ByteClass, 256>& classOf, std::int64_t lrecl,
                               std::vector<std::uint32_t>& counts,
                               std::size_t mostBytes = kSampleBytes) {
  const auto width = static_cast<std::size_t>(lrecl);
  counts.assign(width * kClasses, 0);
  std::int64_t used = 0;
  for (const Sample& sample : samples) {
    const std::size_t take =
        std::min({sample.bytes.size(), width * kMostRows, mostBytes});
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

// Scoring every length up to kAnyLengthThrough on whole samples would take a second; this much
// of each still gives every length enough rows.
constexpr std::size_t kAnyLengthBytes = 32 * 1024;

FixedGuess Guess(const std::array<Sample, 2>& samples, std::int64_t fileSize,
                 CharacterSet characterSet, std::int64_t hint, bool anyLength);

}  // namespace

FixedGuess GuessLrecl(const std::array<Sample, 2>& samples, std::int64_t fileSize,
                      CharacterSet characterSet, std::int64_t hint) {
  return Guess(samples, fileSize, characterSet, hint, false);
}

FixedGuess GuessAnyLrecl(const std::array<Sample, 2>& samples, std::int64_t fileSize,
                         CharacterSet characterSet) {
  return Guess(samples, fileSize, characterSet, 0, true);
}

namespace {

// Each byte's class under the file's character set: its blank, its letters and digits (or, in
// ASCII, its text), and all else.
std::array<ByteClass, 256> ByteClasses(CharacterSet characterSet) {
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
  return classOf;
}

struct ScoredLength {
  std::int64_t lrecl;
  int score;
};

// Every length considered that the samples hold enough rows of, in ascending order; the guess
// notes whether there was any, the hint's score, and the best length.
std::vector<ScoredLength> ScoreLengths(const std::array<Sample, 2>& samples,
                                       std::int64_t fileSize,
                                       const std::array<ByteClass, 256>& classOf,
                                       std::int64_t hint, bool anyLength, FixedGuess& guess) {
  std::vector<ScoredLength> scored;
  std::vector<std::uint32_t> counts;
  const std::int64_t longest = std::min(anyLength ? kAnyLengthThrough : kLongestFixedRecord,
                                        fileSize / kFewestRows);
  const std::size_t mostBytes = anyLength ? kAnyLengthBytes : kSampleBytes;
  for (std::int64_t lrecl = kShortestFixedRecord; lrecl <= longest; ++lrecl) {
    if (!anyLength && fileSize % lrecl != 0) continue;
    const std::optional<int> score = ColumnScore(samples, classOf, lrecl, counts, mostBytes);
    if (!score) continue;
    guess.anyCandidate = true;
    scored.push_back({lrecl, *score});
    if (lrecl == hint) guess.hintScore = score;
    if (*score > guess.bestScore || guess.best == 0) {
      guess.best = lrecl;
      guess.bestScore = *score;
    }
  }
  return scored;
}

// The lowest score a divisor of a length of this score may have and still be taken instead.
int LeastScore(int score) { return score - std::max(kLeastMargin, score / kMarginDivisor); }

// Each step goes to the divisor that scores best among those within the margin of the length
// before it, the shorter of two that score alike; `scored` is in ascending order.
ScoredLength StepDownToDivisors(const std::vector<ScoredLength>& scored, ScoredLength at) {
  for (;;) {
    const ScoredLength* next = nullptr;
    for (const ScoredLength& s : scored) {
      if (s.lrecl >= at.lrecl) break;
      if (at.lrecl % s.lrecl != 0 || s.score < LeastScore(at.score)) continue;
      if (next == nullptr || s.score > next->score) next = &s;
    }
    if (next == nullptr) break;
    at = *next;
  }
  return at;
}

FixedGuess Guess(const std::array<Sample, 2>& samples, std::int64_t fileSize,
                 CharacterSet characterSet, std::int64_t hint, bool anyLength) {
  const std::array<ByteClass, 256> classOf = ByteClasses(characterSet);
  FixedGuess guess;
  const std::vector<ScoredLength> scored =
      ScoreLengths(samples, fileSize, classOf, hint, anyLength, guess);
  if (guess.bestScore < kStandsOut) return guess;
  const ScoredLength at = StepDownToDivisors(scored, {guess.best, guess.bestScore});
  guess.likeliest = at.lrecl;
  guess.likeliestScore = at.score;
  // A length given that lines up as well as the likeliest (a multiple of it, mostly) is the
  // user's knowledge of the file, which the columns cannot refute.
  if (guess.hintScore && *guess.hintScore >= LeastScore(at.score)) {
    guess.likeliest = hint;
    guess.likeliestScore = *guess.hintScore;
  }
  return guess;
}

}  // namespace

}  // namespace debloker
