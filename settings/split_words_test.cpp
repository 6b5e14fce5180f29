// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "settings/split_words.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// The arguments joined with one blank each: the tail they always gave, and the places of the
// blanks inside an argument, which hold it together as one word.
TEST(JoinArgumentsTest, JoinsWithOneBlankAndHoldsTheBlanksOfAnArgument) {
  const struct {
    std::vector<std::string_view> arguments;
    std::string tail;
    std::vector<std::size_t> held;
  } cases[] = {
      {{}, "", {}},
      {{"in.dat", "out.txt", "80"}, "in.dat out.txt 80", {}},
      {{"in.dat", "", "out.txt"}, "in.dat  out.txt", {}},
      {{"my file.dat", "out.txt"}, "my file.dat out.txt", {2}},
      {{"in.dat", " a  b "}, "in.dat  a  b ", {7, 9, 10, 12}},
      // Blanks alone hold no word: they separate, as they always did.
      {{"in.dat", "  ", "out.txt"}, "in.dat    out.txt", {}},
  };
  for (const auto& c : cases) {
    const CommandLine line = JoinArguments(c.arguments);
    EXPECT_EQ(line.tail, c.tail);
    EXPECT_EQ(line.heldBlanks, c.held) << c.tail;
  }
  EXPECT_TRUE(CommandLine("in.dat out.txt").heldBlanks.empty());
}

TEST(JoinArgumentsTest, HeldBlanksAreBlanksAgainInTheWord) {
  std::string word = std::string("MY") + kHeldBlank + "FILE" + kHeldBlank + kHeldBlank + ".DAT";
  RestoreHeldBlanks(word);
  EXPECT_EQ(word, "MY FILE  .DAT");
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
