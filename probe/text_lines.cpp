// SPDX-License-Identifier: Apache-2.0
#include "probe/text_lines.h"

#include <algorithm>
#include <cstring>

namespace debloker {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;

// The bytes that text lines hold: ASCII's printable characters (those above 0x7F too, the
// accents of Latin-1 or UTF-8), tab, form feed and line ends; EBCDIC's characters from the blank
// up but the bytes that look packed or binary, its tab, form feed and line ends.
bool IsTextByte(unsigned byte, bool ebcdic) {
  if (ebcdic) {
    return byte == 0x0C || (byte >= 0x40 && !LooksPackedOrBinary(byte)) || byte == 0x05 ||
           byte == 0x0D || byte == 0x15 || byte == 0x25;
  }
  return (byte >= 0x20 && byte != 0x7F) || byte == 0x09 || byte == 0x0A || byte == 0x0C ||
         byte == 0x0D;
}

}  // namespace

void TextLines::FeedEnds(LineEnds& ends, std::string_view piece, std::int64_t offset) {
  const char* const begin = piece.data();
  const char* const stop = begin + piece.size();
  const char* at = begin;
  while (ends.alive) {
    const void* found = std::memchr(at, ends.end, static_cast<std::size_t>(stop - at));
    if (found == nullptr) break;
    const char* hit = static_cast<const char*>(found);
    const std::int64_t where = offset + (hit - begin);
    const int before = hit > begin ? static_cast<unsigned char>(hit[-1]) : previous_;
    const bool cr = before == kCarriageReturn;
    const std::int64_t length = where - ends.lastEnd - 1 - (cr ? 1 : 0);
    if (where - ends.lastEnd > kLongestTextLine) {
      ends.alive = false;
      break;
    }
    ++ends.count;
    ends.afterCr += cr ? 1 : 0;
    if (ends.firstLength < 0) ends.firstLength = length;
    if (length != ends.firstLength) ends.oneLength = false;
    ends.longest = std::max(ends.longest, length);
    ends.lastEnd = where;
    at = hit + 1;
  }
  // A line that has run past the bound already, its end not yet come, is no text line either.
  if (ends.alive && offset + static_cast<std::int64_t>(piece.size()) - ends.lastEnd - 1 >
                        kLongestTextLine) {
    ends.alive = false;
  }
}

void TextLines::Feed(std::string_view piece, std::int64_t offset) {
  if (piece.empty()) return;
  for (LineEnds& ends : ends_) FeedEnds(ends, piece, offset);
  previous_ = static_cast<unsigned char>(piece.back());
}

TextLinesFound TextLines::Lines(const LineEnds& ends, std::int64_t fileSize, bool ebcdic,
                                bool crLfOnly, bool cut) {
  TextLinesFound found;
  if (!ends.alive || ends.count == 0) return found;
  const bool crLf = ends.afterCr == ends.count;
  if (crLfOnly && !crLf) return found;
  // A last line without its end counts as a line; of one length only with the others'.
  const std::int64_t tail = cut ? 0 : fileSize - ends.lastEnd - 1;
  found.lines = ends.count + (tail > 0 ? 1 : 0);
  found.longest = std::max(ends.longest, tail);
  found.oneLength = ends.oneLength && (tail == 0 || tail == ends.firstLength);
  found.length = found.oneLength ? ends.firstLength : 0;
  found.ebcdic = ebcdic;
  found.ending = crLf ? TextEnding::kCrLf : ebcdic ? TextEnding::kNl : TextEnding::kLf;
  return found;
}

TextLinesFound TextLines::Finish(CharacterSet set, const Histogram& counts,
                                 std::int64_t fileSize, bool cut) const {
  if (set == CharacterSet::kUnknown || fileSize <= 0) return {};
  const bool ebcdic = set == CharacterSet::kEbcdic;
  std::uint64_t text = 0;
  for (unsigned b = 0; b < 256; ++b) {
    if (IsTextByte(b, ebcdic)) text += counts[b];
  }
  if (text * 1000 < kTextPerMille * static_cast<std::uint64_t>(fileSize)) return {};
  if (!ebcdic) return Lines(ends_[0], fileSize, false, false, cut);
  // EBCDIC: lines ended by NL, or by CR LF; an LF alone is no line end of EBCDIC text.
  const TextLinesFound nl = Lines(ends_[1], fileSize, true, false, cut);
  if (nl.ending != TextEnding::kNone && ends_[1].afterCr == 0) return nl;
  return Lines(ends_[2], fileSize, true, true, cut);
}

}  // namespace debloker
