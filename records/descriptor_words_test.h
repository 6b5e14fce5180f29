// Test helper: descriptor words and the records and blocks they lead, for building small
// variable-length files in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace debloker::testing {

// A descriptor word: the big-endian length that counts the word itself, then two bytes (zero,
// or a spanned segment's code and zero).
inline std::string DescriptorWord(std::size_t length, std::uint8_t code = 0) {
  return {static_cast<char>(length >> 8), static_cast<char>(length & 0xFF),
          static_cast<char>(code), '\0'};
}
// A record (or, with a code, a segment) led by its RDW.
inline std::string WithRdw(const std::string& data, std::uint8_t code = 0) {
  return DescriptorWord(data.size() + 4, code) + data;
}
// A block led by its BDW.
inline std::string WithBdw(const std::string& records) {
  return DescriptorWord(records.size() + 4) + records;
}

}  // namespace debloker::testing
