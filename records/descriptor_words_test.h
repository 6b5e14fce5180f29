// SPDX-License-Identifier: Apache-2.0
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

// Blocks of records numbered "B1R1", "B1R2", ... each followed by `padding` (trailing blanks,
// say), and the lines they convert to.
struct NumberedBlocks {
  std::string file;
  std::string lines;
};
inline NumberedBlocks NumberedBlockFile(int blocks, int recordsPerBlock,
                                        const std::string& padding = "") {
  NumberedBlocks numbered;
  for (int b = 1; b <= blocks; ++b) {
    std::string records;
    for (int r = 1; r <= recordsPerBlock; ++r) {
      std::string data(1, 'B');
      data += std::to_string(b);
      data += 'R';
      data += std::to_string(r);
      records += WithRdw(data + padding);
      numbered.lines += data + "\r\n";
    }
    numbered.file += WithBdw(records);
  }
  return numbered;
}

}  // namespace debloker::testing
