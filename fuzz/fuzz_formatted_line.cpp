// SPDX-License-Identifier: Apache-2.0
// FormatLine with a template and values decoded from the input: a count of values, each a number
// or a text, and the rest of the input as the template. A template without a field and a value
// of the wrong kind are the line's own failures; anything else that escapes is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/formatted_line.h"
#include "fuzz/fuzz_support.h"
#include "platform/failure.h"

namespace {

using debloker::FatalError;
using debloker::FormatValue;
using debloker::RunEnd;
using debloker::fuzz::InputReader;
using debloker::fuzz::Require;

constexpr std::size_t kMostValues = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  std::vector<FormatValue> values;
  const std::size_t count = in.Byte() % kMostValues;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t kind = in.Byte();
    if (kind & 1) {
      values.emplace_back(in.Bytes(kind >> 1));
    } else {
      // Shifting spreads the values over every magnitude, not only the huge ones.
      values.emplace_back(static_cast<std::int64_t>(in.Quad()) >> ((kind >> 1) % 64));
    }
  }
  const std::string_view pattern = in.Rest();
  const bool hasSimpleField = pattern.find_first_of("&!#") != std::string_view::npos;
  const bool mayHaveField = hasSimpleField || pattern.find('\\') != std::string_view::npos;

  try {
    const std::string line = debloker::FormatLine(pattern, values);
    Require(mayHaveField, "a template without a field is Illegal function call");
    if (values.empty() && pattern.find('\\') == std::string_view::npos) {
      Require(line == pattern.substr(0, pattern.find_first_of("&!#")),
              "without values only the plain text before the first field is printed");
    }
  } catch (const FatalError& error) {
    if (error.number == debloker::kIllegalFunctionCall) {
      Require(!hasSimpleField, "a template with a field is no Illegal function call");
    } else {
      Require(error.number == debloker::kTypeMismatch,
              "a formatted line fails only with Illegal function call or Type mismatch");
      Require(!values.empty(), "a type mismatch needs a value");
    }
  } catch (const RunEnd&) {
    Require(false, "a formatted line never ends the run");
  }
  return 0;
}
