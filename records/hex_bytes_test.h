// SPDX-License-Identifier: Apache-2.0
// Test helper: bytes written as hexadecimal text, for the literal records of the field tests.
#pragma once

#include <string>
#include <string_view>

namespace debloker::testing {

// The bytes of a hex text such as "12 34 5C" (blanks between the bytes are optional).
inline std::string Hex(std::string_view hex) {
  std::string bytes;
  int high = -1;
  for (const char c : hex) {
    if (c == ' ') continue;
    const int nibble = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = nibble;
    } else {
      bytes += static_cast<char>(high << 4 | nibble);
      high = -1;
    }
  }
  return bytes;
}

}  // namespace debloker::testing
