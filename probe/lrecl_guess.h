// SPDX-License-Identifier: Apache-2.0
// The fixed-length guess: the record length whose columns line up best in two samples of the
// file (its start and its middle), stepped down to the divisor of it that the records most likely
// have. Pure: samples in, lengths and their scores out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "probe/character_set.h"

namespace debloker {

// Each sample of the fixed-length guess: the file's start and its middle.
inline constexpr std::size_t kSampleBytes = 256 * 1024;

struct Sample {
  std::int64_t offset = 0;  // where in the file the bytes begin
  std::string bytes;        // at most kSampleBytes
};

// What the guess found; the scores are per thousand (0 as for an unrelated length, 1,000 for
// columns that never vary).
struct FixedGuess {
  std::int64_t likeliest = 0;  // 0: no length stands out
  int likeliestScore = 0;
  std::int64_t best = 0;  // the length that scored best, mostly a multiple of the likeliest
  int bestScore = 0;
  std::optional<int> hintScore;  // the score of the length given, when it was scored
  bool anyCandidate = false;     // some length divides the size and has enough rows
};


// The likeliest record length of a file of `fileSize` bytes among its divisors from 2 through
// 32,760 that leave at least 3 rows, judged from `samples` with the byte classes of
// `characterSet`; `hint` (0: none), a length the user gave, wins when it lines up as well.
FixedGuess GuessLrecl(const std::array<Sample, 2>& samples, std::int64_t fileSize,
                      CharacterSet characterSet, std::int64_t hint);

// The lengths a file of whole records plus a short rest may have: any length from 2 through this,
// whether it divides the size or not.
inline constexpr std::int64_t kAnyLengthThrough = 2000;

// As GuessLrecl, for a file whose size no record length divides: every length from 2 through
// kAnyLengthThrough is scored, on the first 32 KiB of each sample (the records lie at multiples
// of the length from the file's start, so the samples' columns still line up).
FixedGuess GuessAnyLrecl(const std::array<Sample, 2>& samples, std::int64_t fileSize,
                         CharacterSet characterSet);

}  // namespace debloker
