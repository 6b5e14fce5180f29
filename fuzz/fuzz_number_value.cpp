// SPDX-License-Identifier: Apache-2.0
// NumberValue over arbitrary text, and the value stored into both command-line fields. Overflow
// and Type mismatch are the number's own failures; anything else that escapes is a fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/failure.h"
#include "settings/number_value.h"

namespace {

using debloker::FatalError;
using debloker::RunEnd;
using debloker::fuzz::Require;

// The value, or the error number that ended the reading (value 0 then).
struct Reading {
  double value = 0;
  int error = 0;
};

Reading Read(std::string_view text) {
  Reading reading;
  try {
    reading.value = debloker::NumberValue(text);
  } catch (const FatalError& error) {
    reading.error = error.number;
  }
  return reading;
}

bool CanStartNumber(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '&';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const Reading reading = Read(text);
    Require(reading.error == 0 || reading.error == debloker::kOverflow ||
                reading.error == debloker::kTypeMismatch,
            "a number fails only with Overflow or Type mismatch");
    Require(std::isfinite(reading.value), "a value beyond the double range is Overflow");

    const std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos || !CanStartNumber(text[first])) {
      Require(reading.error == 0 && reading.value == 0, "a text that starts no number is 0");
    }

    // The rest of the text after the number is ignored, so a letter that can continue no number
    // changes nothing.
    const Reading extended = Read(std::string(text) + 'X');
    Require(extended.error == reading.error && extended.value == reading.value,
            "text after the number is ignored");

    if (reading.error == 0) {
      for (int field = 0; field < 2; ++field) {
        try {
          std::int16_t lrecl = 0;
          std::int32_t blksize = 0;
          if (field == 0) {
            debloker::StoreNumber(reading.value, lrecl);
          } else {
            debloker::StoreNumber(reading.value, blksize);
          }
        } catch (const FatalError& error) {
          Require(error.number == debloker::kOverflow, "storing a number fails only with Overflow");
        }
      }
    }
  } catch (const RunEnd&) {
  }
  return 0;
}
