/*
 * Runs SplitWords on literal texts and compares all seven slots at once, so a misplaced word or a
 * wrong remainder in slot 0 fails the test.
 */
#include <gtest/gtest.h>

#include "settings/split_words.h"

namespace debloker {
namespace {

struct SplitCase {
  std::string text;
  WordTable expected;  // slot 0 first
};

TEST(SplitWordsTest, CutsAtBlanksIntoSixWordsAndKeepsTheRest) {
  const SplitCase cases[] = {
      {"", {"", "", "", "", "", "", ""}},
      {"     ", {"", "", "", "", "", "", ""}},
      {"IN.DAT OUT.TXT 80 800", {"", "IN.DAT", "OUT.TXT", "80", "800", "", ""}},
      {"   A    B  ", {"", "A", "B", "", "", "", ""}},
      {"80\t0 X", {"", "80\t0", "X", "", "", "", ""}},
      {"1 2 3 4 5 6", {"", "1", "2", "3", "4", "5", "6"}},
      {"1 2 3 4 5 6 7", {"7", "1", "2", "3", "4", "5", "6"}},
      {"1 2 3 4 5 6    7  8 ", {"7  8", "1", "2", "3", "4", "5", "6"}},
      {"\tA B\t", {"", "\tA", "B\t", "", "", "", ""}},
  };
  for (const SplitCase& c : cases) {
    WordTable words;
    // Filled beforehand so that a slot left without a word must be emptied by the call to match.
    words.fill("stale");
    SplitWords(c.text, " ", words);
    EXPECT_EQ(words, c.expected) << '"' << c.text << '"';
  }
}

TEST(SplitWordsTest, SeparatorOfSeveralCharacters) {
  WordTable words;
  // The separator matches only as a whole: "B,C" has no blank after its comma, so it stays one
  // word in slot 2.
  SplitWords("A, B,C, D", ", ", words);
  EXPECT_EQ(words, (WordTable{"", "A", "B,C", "D", "", "", ""}));
}

}  // namespace
}  // namespace debloker
