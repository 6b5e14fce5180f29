// SPDX-License-Identifier: Apache-2.0
// SplitWords over arbitrary text and separators. The words must read back as the text they came
// from: each word in order, a separator and blanks between them, and slot 0 holding the rest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "settings/split_words.h"

namespace {

using debloker::fuzz::InputReader;
using debloker::fuzz::Require;

constexpr std::size_t kSlots = 7;

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  // Mostly the program's own separator, one blank; otherwise one to three bytes of the input.
  const std::size_t separatorLength = in.Byte() % 4;
  const std::string_view separator = separatorLength == 0 ? " " : in.Bytes(separatorLength);
  const std::string_view text = in.Rest();

  debloker::WordTable words;
  words.fill("stale");
  debloker::SplitWords(text, separator, words);

  for (std::size_t slot = 1; slot < kSlots; ++slot) {
    Require(separator.empty() || words[slot].find(separator) == std::string::npos,
            "a word holds no separator");
  }
  for (const std::string& word : words) {
    Require(word.empty() || word.front() != ' ', "no word starts with a blank");
  }

  // Walk the trimmed text: word 1, separator, blanks, word 2, ... and slot 0 the rest.
  const std::string_view rest = TrimBlanks(text);
  std::size_t at = 0;
  std::size_t slot = 1;
  for (; slot < kSlots; ++slot) {
    const std::string& word = words[slot];
    Require(rest.compare(at, word.size(), word) == 0, "the words appear in order in the text");
    at += word.size();
    if (at == rest.size()) break;
    Require(rest.compare(at, separator.size(), separator) == 0,
            "a separator follows each word but the last");
    at += separator.size();
    while (at < rest.size() && rest[at] == ' ') ++at;
  }
  if (slot < kSlots) {
    for (std::size_t later = slot + 1; later < kSlots; ++later) {
      Require(words[later].empty(), "the slots after the text ran out are empty");
    }
    Require(words[0].empty(), "nothing is left over when the text ran out");
  } else {
    Require(words[0] == rest.substr(at), "slot 0 holds what follows the sixth word");
  }

  if (separator == " ") {
    for (std::size_t word = 1; word < kSlots; ++word) {
      Require(words[word].empty() || words[word].back() != ' ', "no word ends in a blank");
      if (words[word].empty()) {
        for (std::size_t later = word + 1; later < kSlots; ++later) {
          Require(words[later].empty(), "with blanks between words, no word is empty");
        }
      }
    }
  }
  return 0;
}
