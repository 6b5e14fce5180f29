// SPDX-License-Identifier: Apache-2.0
#include "platform/screen.h"

#include <algorithm>

namespace debloker {

// The cell vectors are sized from the clamped members, not the arguments, which works because
// columns_ and rows_ are declared before them. A request for 40 x 10 gives 80 x 25 and so 2000
// cells. chars_ and attributes_ share one row-by-row index and must keep the same size.
Screen::Screen(int columns, int rows)
    : columns_(std::max(columns, 80)),
      rows_(std::max(rows, 25)),
      chars_(static_cast<std::size_t>(columns_) * rows_, ' '),
      attributes_(chars_.size(), kNormalAttribute),
      written_(static_cast<std::size_t>(rows_), false) {}

bool Screen::Inside(int row, int column) const {
  return row >= 1 && row <= rows_ && column >= 1 && column <= columns_;
}

std::uint8_t Screen::CharAt(int row, int column) const {
  return Inside(row, column) ? chars_[Index(row, column)] : ' ';
}

std::uint8_t Screen::AttributeAt(int row, int column) const {
  return Inside(row, column) ? attributes_[Index(row, column)] : kNormalAttribute;
}

void Screen::Put(int row, int column, std::uint8_t ch, std::uint8_t attribute) {
  if (!Inside(row, column)) return;
  chars_[Index(row, column)] = ch;
  attributes_[Index(row, column)] = attribute;
  written_[static_cast<std::size_t>(row - 1)] = true;
  ++version_;
}

// The last column is computed in 64 bits, since column + count may exceed an int, and is then cut
// to the row's end. From column -1, a count of 4 ends at column 2, so two cells are written.
void Screen::Fill(int row, int column, int count, std::uint8_t ch, std::uint8_t attribute) {
  if (row < 1 || row > rows_ || column > columns_ || count <= 0) return;
  // Cells left of column 1 are counted but not written, as with cells past the row's end.
  const int last = static_cast<int>(
      std::min(static_cast<long long>(columns_), static_cast<long long>(column) + count - 1));
  column = std::max(column, 1);
  // A run that ends left of column 1 (column -5, count 3, last -3) changes nothing, so neither
  // written_ nor version_ moves.
  if (last < column) return;
  for (int c = column; c <= last; ++c) {
    chars_[Index(row, c)] = ch;
    attributes_[Index(row, c)] = attribute;
  }
  written_[static_cast<std::size_t>(row - 1)] = true;
  ++version_;
}

void Screen::BlankRows(int first, int last) {
  first = std::max(first, 1);
  last = std::min(last, rows_);
  // Going through Fill marks each row as written and raises the version once per row.
  for (int r = first; r <= last; ++r) Fill(r, 1, columns_, ' ', kNormalAttribute);
}

void Screen::ScrollUp(int first, int last) {
  first = std::max(first, 1);
  last = std::min(last, rows_);
  if (first > last) return;
  auto begin = static_cast<std::ptrdiff_t>(Index(first, 1));
  auto end = static_cast<std::ptrdiff_t>(Index(last, 1)) + columns_;
  // Rotating by one row's width moves every row of the window up and brings the old first row to
  // the bottom, where BlankRows clears it. That call also raises the version for the whole scroll.
  std::rotate(chars_.begin() + begin, chars_.begin() + begin + columns_, chars_.begin() + end);
  std::rotate(attributes_.begin() + begin, attributes_.begin() + begin + columns_,
              attributes_.begin() + end);
  for (int r = first; r <= last; ++r) written_[static_cast<std::size_t>(r - 1)] = true;
  BlankRows(last, last);
}

void Screen::SetCursor(int row, int column) {
  cursorRow_ = std::clamp(row, 1, rows_);
  cursorColumn_ = std::clamp(column, 1, columns_);
  // Counted even when the clamped position equals the old one.
  ++version_;
}

std::string Screen::RowText(int row) const {
  std::string text;
  if (row < 1 || row > rows_) return text;
  for (int c = 1; c <= columns_; ++c) {
    std::uint8_t ch = chars_[Index(row, c)];
    text += static_cast<char>(ch == 0 ? ' ' : ch);
  }
  // On a blank row the search returns npos, and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Screen::Text() const {
  std::string text;
  for (int r = 1; r <= rows_; ++r) {
    text += RowText(r);
    text += '\n';
  }
  return text;
}

}  // namespace debloker
