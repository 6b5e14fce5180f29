// SPDX-License-Identifier: Apache-2.0
#include "platform/screen.h"

#include <gtest/gtest.h>

namespace debloker {
namespace {

// The column runs on without wrapping; Put drops characters past the right edge.
void PutText(Screen& screen, int row, int column, std::string_view text) {
  for (char c : text) screen.Put(row, column++, static_cast<std::uint8_t>(c));
}

TEST(Screen, StartsBlankAtLeast80By25) {
  const struct {
    int columns, rows, expectedColumns, expectedRows;
  } cases[] = {{80, 25, 80, 25}, {40, 10, 80, 25}, {0, 0, 80, 25}, {132, 43, 132, 43}};
  for (const auto& c : cases) {
    Screen screen(c.columns, c.rows);
    EXPECT_EQ(screen.columns(), c.expectedColumns);
    EXPECT_EQ(screen.rows(), c.expectedRows);
  }
  Screen screen;
  // Blank rows lose all their blanks, so each of the 25 leaves only its newline.
  EXPECT_EQ(screen.Text(), std::string(25, '\n'));
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

// From column 78 a count of 10 leaves columns 78 to 80, three stars; from column -1 a count of 4
// covers -1 to 2, of which two are visible. Rows 2 and 4 are checked because the cells lie in one
// run of memory, where a fill that is not clipped would spill into a neighbouring row.
TEST(Screen, FillClipsToTheRow) {
  const struct {
    int row, column, count;
    std::string expectedRow3;
  } cases[] = {
      {3, 1, 3, "***"},
      {3, 78, 10, std::string(77, ' ') + "***"},
      {3, -1, 4, "**"},
      {3, -5, 3, ""},
      {3, 81, 5, ""},
      {3, 5, 0, ""},
      {0, 1, 5, ""},
      {26, 1, 5, ""},
  };
  for (const auto& c : cases) {
    Screen screen;
    screen.Fill(c.row, c.column, c.count, '*', Screen::kNormalAttribute);
    EXPECT_EQ(screen.RowText(3), c.expectedRow3) << c.row << "," << c.column << "," << c.count;
    EXPECT_EQ(screen.RowText(2), "");
    EXPECT_EQ(screen.RowText(4), "");
  }
}

// The filled cells are blanks, which RowText cannot tell from untouched ones, so the attributes
// are read, including those of the cells on either side.
TEST(Screen, FillKeepsTheAttribute) {
  Screen screen;
  screen.Fill(5, 10, 2, ' ', 0x70);
  EXPECT_EQ(screen.AttributeAt(5, 9), 0x07);
  EXPECT_EQ(screen.AttributeAt(5, 10), 0x70);
  EXPECT_EQ(screen.AttributeAt(5, 11), 0x70);
  EXPECT_EQ(screen.AttributeAt(5, 12), 0x07);
}

TEST(Screen, ScrollUpMovesTheWindowAndKeepsTheRowsOutside) {
  Screen screen;
  for (int r = 1; r <= 25; ++r) PutText(screen, r, 1, "row " + std::to_string(r));
  screen.ScrollUp(1, 24);
  EXPECT_EQ(screen.RowText(1), "row 2");
  EXPECT_EQ(screen.RowText(23), "row 24");
  EXPECT_EQ(screen.RowText(24), "");
  EXPECT_EQ(screen.RowText(25), "row 25");
  // A window of one row has nothing to move up, so it is only blanked. Row 3 held "row 4" after
  // the first scroll, and its neighbours must keep their text.
  screen.ScrollUp(3, 3);
  EXPECT_EQ(screen.RowText(2), "row 3");
  EXPECT_EQ(screen.RowText(3), "");
  EXPECT_EQ(screen.RowText(4), "row 5");
}

TEST(Screen, RowTextAndText) {
  Screen screen;
  PutText(screen, 1, 1, "A  B  ");
  screen.Put(2, 3, 0);  // NUL shows as a blank
  screen.Put(2, 4, 'x');
  // Without the range check, column 81 of row 2 would be index 160, the first cell of row 3.
  screen.Put(2, 81, 'y');
  screen.Put(0, 1, 'y');
  PutText(screen, 25, 80, "Z");
  EXPECT_EQ(screen.RowText(1), "A  B");
  EXPECT_EQ(screen.RowText(2), "   x");
  EXPECT_EQ(screen.RowText(26), "");
  // Rows 3 to 24 give the 22 bare newlines. In row 25 the 79 blanks stay because they come before
  // the Z; only trailing blanks are removed.
  EXPECT_EQ(screen.Text(), "A  B\n   x\n" + std::string(22, '\n') + std::string(79, ' ') + "Z\n");
}

TEST(Screen, CursorClampsAndChangesCountAsVersions) {
  Screen screen;
  const struct {
    int row, column, expectedRow, expectedColumn;
  } cases[] = {{5, 7, 5, 7}, {0, 0, 1, 1}, {26, 81, 25, 80}, {25, 80, 25, 80}};
  for (const auto& c : cases) {
    screen.SetCursor(c.row, c.column);
    EXPECT_EQ(screen.cursorRow(), c.expectedRow);
    EXPECT_EQ(screen.cursorColumn(), c.expectedColumn);
  }
  std::uint64_t version = screen.version();
  screen.Put(1, 1, 'a');
  // Only growth is checked, not the step: Put adds one, while BlankRows over 24 rows adds one for
  // each row.
  EXPECT_GT(screen.version(), version);
  version = screen.version();
  screen.BlankRows(1, 24);
  EXPECT_GT(screen.version(), version);
  EXPECT_EQ(screen.CharAt(1, 1), ' ');
}

}  // namespace
}  // namespace debloker
