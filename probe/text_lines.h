// SPDX-License-Identifier: Apache-2.0
// Whether a file's bytes are lines of text already: ASCII lines ended by LF or CR LF, EBCDIC
// lines ended by NL (0x15) or CR LF (0x0D 0x25). Such a file needs no record cutting, and an
// LRECL that counted its line ends would carry them into every line. The line ends are followed
// as the file is fed, the share of text bytes comes from the probe's histogram at the end.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "probe/character_set.h"

namespace debloker {

// A line comes this often at least, and this share of the bytes (per thousand) are text, in a
// file taken as text: a binary file meets an LF byte every 256 bytes or so by chance, but not the
// share; FB text without line ends has none at all. The share is high because records with a
// packed field or two are text bytes but for a few per cent, and a packed byte may be a 0x15
// in every record.
inline constexpr std::int64_t kLongestTextLine = 1000;
inline constexpr std::uint64_t kTextPerMille = 990;

// The lines ended by one byte (LF in ASCII, NL or LF in EBCDIC), and how they look.
struct LineEnds {
  explicit LineEnds(unsigned char endByte) : end(endByte) {}

  unsigned char end;
  bool alive = true;            // no line so far was longer than kLongestTextLine
  std::int64_t count = 0;       // the line ends
  std::int64_t afterCr = 0;     // of them those with a CR (0x0D in both sets) before them
  std::int64_t lastEnd = -1;    // the offset of the last
  std::int64_t firstLength = -1;  // the first line's characters, its line end left out
  std::int64_t longest = 0;     // the longest line's characters
  bool oneLength = true;        // every line so far had the first one's length
};

// How a file's bytes read as text lines.
enum class TextEnding { kNone, kLf, kCrLf, kNl };

struct TextLinesFound {
  TextEnding ending = TextEnding::kNone;  // kNone: the file is no text lines
  bool ebcdic = false;
  std::int64_t lines = 0;
  bool oneLength = false;    // every line has `length` characters
  std::int64_t length = 0;
  std::int64_t longest = 0;  // the longest line's characters
};

class TextLines {
 public:
  // The file's bytes in order, in pieces of any size; `offset` is where the piece begins.
  void Feed(std::string_view piece, std::int64_t offset);
  // Once the whole file has been fed: the lines, if its bytes are text lines of `set` (the set
  // JudgeCharacterSet found on all of them, `counts`). `cut`: the bytes are the start of a stream
  // that goes on, so the bytes after the last line end are no line of their own.
  TextLinesFound Finish(CharacterSet set, const Histogram& counts, std::int64_t fileSize,
                        bool cut = false) const;

 private:
  void FeedEnds(LineEnds& ends, std::string_view piece, std::int64_t offset);
  static TextLinesFound Lines(const LineEnds& ends, std::int64_t fileSize, bool ebcdic,
                              bool crLfOnly, bool cut);

  // ASCII LF, EBCDIC NL, EBCDIC LF.
  std::array<LineEnds, 3> ends_{LineEnds(0x0A), LineEnds(0x15), LineEnds(0x25)};
  int previous_ = -1;  // the byte before the current piece
};

}  // namespace debloker
