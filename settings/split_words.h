// SPDX-License-Identifier: Apache-2.0
// The command line as the program gets it, and cutting its text into the words that the settings
// phase reads.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace debloker {

// The text typed after the program's name, and the places in it of the blanks that stand inside
// one argument of the host's ("my file.dat"): those separate no words, so the argument stays one
// word. A command line made from a text alone has no such blanks.
struct CommandLine {
  // A text is a command line as typed, so it converts implicitly.
  CommandLine(std::string_view text = {}) : tail(text) {}
  CommandLine(const std::string& text) : tail(text) {}
  CommandLine(const char* text) : tail(text) {}

  std::string tail;
  std::vector<std::size_t> heldBlanks;  // offsets into tail, rising
};

// The arguments joined with one blank each into a command tail; every blank inside an argument
// that holds anything else is held, so such an argument is one word. Arguments without blanks
// give the tail they always gave, and one of blanks alone adds no word, as an empty one.
CommandLine JoinArguments(std::span<const std::string_view> arguments);

// What a held blank is while the text is cut into words: a NUL, which the command-line text
// never holds (it ends at the first one), so no rule separates words at it.
inline constexpr char kHeldBlank = '\0';

// The held blanks of a word made blanks again.
void RestoreHeldBlanks(std::string& word);

// The words of a command-line text by slot (see SplitWords).
using WordTable = std::array<std::string, 7>;

// Cuts text into words at separator: slots 1..6 get the first six words, slot 0 what is left.
void SplitWords(std::string_view text, std::string_view separator, WordTable& words);

}  // namespace debloker
