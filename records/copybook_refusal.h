// SPDX-License-Identifier: Apache-2.0
// How a step of the copybook reader gives up, and the bound on the lengths it takes. Every part
// of the reader (records/copybook_cards.h to records/copybook_layout.h) refuses by Refuse, and
// ReadCopybook (records/copybook.h) turns the refusal into its CopybookError.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace debloker::detail::copybook {

// No record the program can meet comes near this; the bound keeps every sum and product of
// lengths far from overflow. A count, a picture or a record longer than this is refused.
constexpr std::int64_t kMostBytes = std::numeric_limits<std::int32_t>::max();

// A refusal travels from deep inside the reader to ReadCopybook as an exception, so that every
// step of the reading can give up in one line.
struct Refusal {
  int line;
  std::string message;
};

// Throws the Refusal of the copybook line `line` (1 for the first) with the sentence `message`.
[[noreturn]] inline void Refuse(int line, std::string message) {
  throw Refusal{line, std::move(message)};
}

}  // namespace debloker::detail::copybook
