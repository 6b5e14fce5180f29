// SPDX-License-Identifier: Apache-2.0
// The text screen's memory: a grid of cells, each a character byte and its colour attribute, and
// the display's cursor. Rows and columns count from 1. This is what the video service of a PC
// offers; the console writes into it and a Display shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace debloker {

class Screen {
 public:
  static constexpr std::uint8_t kNormalAttribute = 0x07;  // light grey on black

  // At least 80 x 25; a smaller size is taken as 80 x 25.
  explicit Screen(int columns = 80, int rows = 25);

  int columns() const { return columns_; }
  int rows() const { return rows_; }

  std::uint8_t CharAt(int row, int column) const;
  std::uint8_t AttributeAt(int row, int column) const;

  // Writes one cell; out-of-range positions are ignored. The cursor does not move.
  void Put(int row, int column, std::uint8_t ch, std::uint8_t attribute = kNormalAttribute);

  // Writes count copies of ch from (row, column) to at most the row's end. The cursor does not move.
  void Fill(int row, int column, int count, std::uint8_t ch, std::uint8_t attribute);

  // Blanks rows first..last (inclusive) in the normal attribute.
  void BlankRows(int first, int last);

  // Moves rows first+1..last up by one row; row last becomes blank.
  void ScrollUp(int first, int last);

  // The display's cursor. SetCursor clamps to the screen.
  void SetCursor(int row, int column);
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }

  // The characters of one row with trailing blanks removed (NUL shows as a blank).
  std::string RowText(int row) const;
  // All rows, each as RowText and ended by '\n': the form golden-screen tests compare.
  std::string Text() const;

  // Whether anything has been written to the row (a cell, a fill, a blanking or a scroll): the
  // rows never written hold whatever the terminal showed before the run, and stay so.
  bool RowWritten(int row) const {
    return row >= 1 && row <= rows_ && written_[static_cast<std::size_t>(row - 1)];
  }

  // Grows by one on every change of a cell or the cursor; a Display compares it to skip redraws.
  std::uint64_t version() const { return version_; }

 private:
  int Index(int row, int column) const { return (row - 1) * columns_ + (column - 1); }
  bool Inside(int row, int column) const;

  int columns_;
  int rows_;
  std::vector<std::uint8_t> chars_;
  std::vector<std::uint8_t> attributes_;
  std::vector<bool> written_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  std::uint64_t version_ = 0;
};

}  // namespace debloker
