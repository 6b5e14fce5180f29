// SPDX-License-Identifier: Apache-2.0
#include "records/copybook_pictures.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "records/copybook_characters.h"
#include "records/copybook_refusal.h"

namespace debloker::detail::copybook {
namespace {

// A picture character, or CR or DB, with the positions it takes by its repetitions.
struct Symbol {
  char c;  // upper case; 'C' is CR, 'D' is DB
  std::int64_t count;
};

std::string SymbolText(char c) {
  if (c == 'C') return "CR";
  if (c == 'D') return "DB";
  return std::string(1, c);
}

// Reads one picture for one item; each step refuses with the picture as written.
class PictureReader {
 public:
  PictureReader(const std::string& picture, int line, Usage usage, const std::string& usageWord,
                CopybookItem& item)
      : picture_(picture),
        line_(line),
        usage_(usage),
        usageWord_(usageWord),
        item_(item),
        pic_("PIC " + picture) {}

  void Read() {
    ReadSymbols();
    if (Find("NG")) {
      DoubleByteItem();
      return;
    }
    if (usage_ == Usage::kNational || usage_ == Usage::kDbcs) {
      Refuse(line_, pic_ + " cannot be " + usageWord_ + ": " + usageWord_ + " takes " +
                        (usage_ == Usage::kNational ? "PIC N." : "PIC G or N."));
    }
    if (const char alpha = Find("XA")) {
      if (const char other = Find("9SVPZ*+-,.$CD")) {
        Refuse(line_, pic_ + " mixes " + SymbolText(other) + " with " + SymbolText(alpha) + ".");
      }
      TextItem(total_);
    } else if (Find("Z*+-,.B0/$CD")) {
      EditedNumber();
    } else {
      Number();
    }
  }

 private:
  // The symbols and the positions they take; a repetition count adds to the symbol before it.
  void ReadSymbols() {
    const std::string upper = UpperCase(picture_);
    for (std::size_t i = 0; i < upper.size(); ++i) {
      const char c = upper[i];
      if (c == '(') {
        i = Repetition(upper, i);
        continue;
      }
      if ((c == 'C' && i + 1 < upper.size() && upper[i + 1] == 'R') ||
          (c == 'D' && i + 1 < upper.size() && upper[i + 1] == 'B')) {
        symbols_.push_back({c, 1});
        ++i;
      } else if (std::string_view("XA9SVPZ*+-,.B0/$NG").find(c) != std::string_view::npos) {
        symbols_.push_back({c, 1});
      } else {
        Refuse(line_, pic_ + ": " + std::string(1, picture_[i]) + " is not a picture character.");
      }
      ++total_;
    }
  }

  // The count in parentheses opening at `open`, added to the symbol before it; gives where the
  // parentheses close.
  std::size_t Repetition(const std::string& upper, std::size_t open) {
    const std::size_t close = upper.find(')', open + 1);
    if (symbols_.empty() || symbols_.back().c == 'C' || symbols_.back().c == 'D' ||
        close == std::string::npos || close == open + 1 ||
        !IsUnsignedInteger(std::string_view(upper).substr(open + 1, close - open - 1))) {
      Refuse(line_, pic_ + ": a repetition needs a count from 1 up.");
    }
    std::int64_t count = 0;
    for (std::size_t k = open + 1; k < close; ++k) {
      count = count * 10 + (upper[k] - '0');
      if (count > kMostBytes) Refuse(line_, pic_ + " is too long.");
    }
    if (count == 0) Refuse(line_, pic_ + ": a repetition needs a count from 1 up.");
    total_ += count - 1;
    if (total_ > kMostBytes) Refuse(line_, pic_ + " is too long.");
    symbols_.back().count += count - 1;
    return close;
  }

  std::int64_t Count(char c) const {
    std::int64_t n = 0;
    for (const Symbol& s : symbols_) n += s.c == c ? s.count : 0;
    return n;
  }
  // The first symbol of the set, or '\0' for none.
  char Find(std::string_view set) const {
    for (const Symbol& s : symbols_) {
      if (set.find(s.c) != std::string_view::npos) return s.c;
    }
    return '\0';
  }

  void TextItem(std::int64_t length) {
    if (usage_ != Usage::kDisplay) {
      Refuse(line_, pic_ + " is not numeric and cannot be " + usageWord_ + ".");
    }
    item_.category = Category::kText;
    item_.length = length;
  }

  // National (PIC N) or DBCS (PIC G, or N with DISPLAY-1) text: two bytes a position, B a
  // blank of two bytes among them.
  void DoubleByteItem() {
    const char first = Find("NG");
    const char other = first == 'N' ? 'G' : 'N';
    if (const char mixed = Find(std::string(1, other) + "XA9SVPZ*+-,.0/$CD")) {
      Refuse(line_, pic_ + " mixes " + SymbolText(mixed) + " with " + SymbolText(first) + ".");
    }
    const bool display = usage_ == Usage::kDisplay;
    if (first == 'N' && !display && usage_ != Usage::kNational && usage_ != Usage::kDbcs) {
      Refuse(line_, pic_ + " cannot be " + usageWord_ + ": PIC N is NATIONAL or DISPLAY-1.");
    }
    if (first == 'G' && !display && usage_ != Usage::kDbcs) {
      Refuse(line_, pic_ + " cannot be " + usageWord_ + ": PIC G is DISPLAY-1.");
    }
    if (2 * total_ > kMostBytes) Refuse(line_, pic_ + " is too long.");
    item_.category = Category::kText;
    item_.usage = first == 'G' || usage_ == Usage::kDbcs ? Usage::kDbcs : Usage::kNational;
    item_.length = 2 * total_;
  }

  // An edited number: text as the picture lays it out. V and P take no place in it.
  void EditedNumber() {
    if (Find("S")) Refuse(line_, pic_ + ": S does not go with editing characters.");
    if (Count('V') > 1) Refuse(line_, pic_ + " has two V.");
    if (Count('.') > 1) Refuse(line_, pic_ + " has two decimal points.");
    for (std::size_t k = 0; k < symbols_.size(); ++k) {
      const char c = symbols_[k].c;
      if ((c == 'C' || c == 'D') && k + 1 != symbols_.size()) {
        Refuse(line_, pic_ + ": " + SymbolText(c) + " must come last.");
      }
    }
    TextItem(total_ + Count('C') + Count('D') - Count('V') - Count('P'));
  }

  // A number: [S], 9s with at most one V, and P positions at one end of the digits.
  void Number() {
    for (std::size_t k = 0; k < symbols_.size(); ++k) {
      if (symbols_[k].c == 'S' && (k != 0 || symbols_[k].count != 1)) {
        Refuse(line_, pic_ + ": S is not first.");
      }
    }
    if (Count('V') > 1) Refuse(line_, pic_ + " has two V.");
    const std::int64_t digits = Count('9');
    if (digits == 0) Refuse(line_, pic_ + " has no 9.");
    const std::int64_t scale = Scale(digits);
    const bool binary = usage_ == Usage::kBinary || usage_ == Usage::kNative;
    const int most = binary ? 18 : 31;
    if (digits > most) {
      Refuse(line_, pic_ + " has " + std::to_string(digits) + " digits; " + usageWord_ + " holds " +
                        std::to_string(most) + " at most.");
    }
    item_.category = Category::kNumber;
    item_.digits = static_cast<int>(digits);
    item_.scale = static_cast<int>(scale);
    item_.isSigned = Count('S') > 0;
    item_.length = NumberLength(digits);
  }

  // The digits after the point: those after a V; with P positions before the digits, the P and
  // the digits (PPP99: 5); with P positions after them, minus the P (9(3)PP: -2).
  std::int64_t Scale(std::int64_t digits) const {
    std::size_t firstDigit = symbols_.size();
    std::size_t lastDigit = 0;
    std::optional<std::size_t> point;
    for (std::size_t k = 0; k < symbols_.size(); ++k) {
      if (symbols_[k].c == '9') {
        firstDigit = std::min(firstDigit, k);
        lastDigit = k;
      }
      if (symbols_[k].c == 'V') point = k;
    }
    bool pLeft = false;
    bool pRight = false;
    for (std::size_t k = 0; k < symbols_.size(); ++k) {
      if (symbols_[k].c != 'P') continue;
      if (k < firstDigit) {
        pLeft = true;
      } else if (k > lastDigit) {
        pRight = true;
      } else {
        pLeft = pRight = true;
      }
    }
    if (pLeft && pRight) Refuse(line_, pic_ + ": P must stand at one end of the digits.");
    const std::int64_t scaling = Count('P');
    std::int64_t scale = 0;
    if (pLeft || pRight) {
      // The assumed point lies beyond the P positions: a V, if written, must stand there.
      for (std::size_t k = 0; point && k < symbols_.size(); ++k) {
        if (symbols_[k].c == 'P' && (pLeft ? k < *point : k > *point)) {
          Refuse(line_, pic_ + ": V and P are out of order.");
        }
      }
      scale = pLeft ? scaling + digits : -scaling;
    } else if (point) {
      for (std::size_t k = *point + 1; k < symbols_.size(); ++k) scale += symbols_[k].count;
    }
    return scale;
  }

  // The bytes of a number of `digits` digits in the item's usage.
  std::int64_t NumberLength(std::int64_t digits) const {
    switch (usage_) {
      case Usage::kDisplay:
        return digits;
      case Usage::kPacked:
        return digits / 2 + 1;
      default:
        return digits <= 4 ? 2 : digits <= 9 ? 4 : 8;
    }
  }

  const std::string& picture_;
  const int line_;
  const Usage usage_;
  const std::string& usageWord_;
  CopybookItem& item_;
  const std::string pic_;  // "PIC " and the picture, as the refusals name it
  std::vector<Symbol> symbols_;
  std::int64_t total_ = 0;  // the positions of all symbols
};

}  // namespace

void ReadPicture(const std::string& picture, int line, Usage usage, const std::string& usageWord,
                 CopybookItem& item) {
  PictureReader(picture, line, usage, usageWord, item).Read();
}

}  // namespace debloker::detail::copybook
