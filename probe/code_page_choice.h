// SPDX-License-Identifier: Apache-2.0
// The EBCDIC code page under which a file's text reads best. The national pages put their
// accented letters where the others have brackets and signs ("M}nchen" under 037 is "München"
// under 273), so a byte that stands between two letters is judged by what each page makes of it:
// a letter reads well there, a sign does not. Brackets that close what they opened tell apart the
// pages whose letters are the same and whose brackets lie elsewhere (037, 500, 1047, 285).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "probe/character_set.h"

namespace debloker {

// How often each byte stands next to an EBCDIC letter that all these pages share (A-Z and a-z
// without accents), by the kind of byte before and after it: index before * 3 + after, each 0
// for no such letter, 1 for a small letter, 2 for a capital. Bytes that are such letters
// themselves, digits or the blank are not counted: no page differs on them.
class LetterNeighbours {
 public:
  static constexpr std::size_t kClasses = 9;
  void Feed(std::string_view piece);
  // The last byte has no byte after it; counts it as standing before no letter.
  void Finish();
  const std::array<std::array<std::uint64_t, kClasses>, 256>& counts() const { return counts_; }

 private:
  std::array<std::array<std::uint64_t, kClasses>, 256> counts_{};
  int middle_ = -1;  // the byte whose byte after is still to come
  unsigned before_ = 0;
};

struct CodePageChoice {
  std::string page = "037";  // the number for /CP=
  std::string name;          // what its letters are for, e.g. "German"
  // The pages' bytes that tell them apart occur in the data at all; next to a letter (between
  // letters, or at a word's start or end); and the bracket pairs the chosen page closes in the
  // samples.
  bool telling = false;
  std::int64_t nextToLetters = 0;
  std::int64_t bracketPairs = 0;
  // Enough to judge by was found (else the page is 037).
  bool judged = false;
  std::int64_t score = 0;
  // The page that scored next best, when it came close; its score.
  std::string runnerUp;
  std::int64_t runnerUpScore = 0;
};

// The fewest bytes next to letters that a page other than 037 is chosen by, without a bracket
// pair: a byte or two may be a binary field's next to a name.
inline constexpr std::int64_t kFewestNextToLetters = 3;

// Chooses among 037, 273, 277, 278, 280, 284, 285, 297, 500, 871, 1047 and 1140-1149 from the
// neighbour counts of the whole file, the bytes of its data and the samples (`sampled` bytes of
// the file's `fileSize`, where the bracket pairs are counted). Builds the pages' tables the first
// time it is called.
CodePageChoice ChooseCodePage(const LetterNeighbours& neighbours, const Histogram& data,
                              std::string_view firstSample, std::string_view middleSample,
                              std::int64_t fileSize);

}  // namespace debloker
