// Cutting the command-line text into the words that the settings phase reads.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace debloker {

// The words of a command-line text by slot (see SplitWords).
using WordTable = std::array<std::string, 7>;

// Cuts text into words at separator: slots 1..6 get the first six words, slot 0 what is left.
void SplitWords(std::string_view text, std::string_view separator, WordTable& words);

}  // namespace debloker
