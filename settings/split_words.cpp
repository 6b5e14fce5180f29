// SPDX-License-Identifier: Apache-2.0
#include "settings/split_words.h"

#include <algorithm>
#include <cstddef>

namespace debloker {
namespace {

// Only blanks are trimmed: a tab is an ordinary character inside a word.
std::string_view WithoutLeadingBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view WithoutBlanks(std::string_view text) {
  text = WithoutLeadingBlanks(text);
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

}  // namespace

CommandLine JoinArguments(std::span<const std::string_view> arguments) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line.tail += ' ';
    // An argument of blanks alone holds no word to keep together; it adds blanks, as an empty
    // one adds nothing.
    const bool hold = arguments[i].find_first_not_of(' ') != std::string_view::npos;
    for (const char c : arguments[i]) {
      if (c == ' ' && hold) line.heldBlanks.push_back(line.tail.size());
      line.tail += c;
    }
  }
  return line;
}

void RestoreHeldBlanks(std::string& word) {
  std::replace(word.begin(), word.end(), kHeldBlank, ' ');
}

void SplitWords(std::string_view text, std::string_view separator, WordTable& words) {
  for (std::string& slot : words) slot.clear();
  std::string_view rest = WithoutBlanks(text);
  for (std::size_t slot = 1; slot < words.size(); ++slot) {
    // An exhausted text has no separator in it, so every later slot stays empty.
    const std::size_t at = rest.empty() ? std::string_view::npos : rest.find(separator);
    if (at == std::string_view::npos) {
      words[slot] = rest;
      rest = {};
    } else {
      words[slot] = rest.substr(0, at);
      rest = WithoutLeadingBlanks(rest.substr(at + separator.size()));
    }
  }
  words[0] = rest;
}

}  // namespace debloker
