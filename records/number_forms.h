// SPDX-License-Identifier: Apache-2.0
// Which forms the numbers of the machine that wrote a file take: COMP-5 in that machine's byte
// order, COMP-1 and COMP-2 as its floating point. A mainframe's are big-endian binary and IBM
// hexadecimal floating point; an ASCII machine's, as GnuCOBOL writes them there, little-endian
// binary and IEEE single and double. COMP, COMP-4 and BINARY are big-endian on both. One rule
// for all three usages, so that they never disagree.
#pragma once

#include <cstdint>

#include "platform/code_page.h"

namespace debloker {

enum class NumberForms : std::uint8_t {
  kByPage,  // by the code page: an ASCII-based page's native forms, else IBM's
  kIbm,     // /IBM: big-endian COMP-5, hexadecimal COMP-1 and COMP-2, whatever the page
  kNative,  // /NATIVE: little-endian COMP-5, IEEE COMP-1 and COMP-2, whatever the page
};

// Whether the forms in force are the native ones (else IBM's).
inline bool TakesNativeForms(NumberForms forms, const CodePage& page) {
  return forms == NumberForms::kNative || (forms == NumberForms::kByPage && page.identityAscii);
}

}  // namespace debloker
