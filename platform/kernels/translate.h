// SPDX-License-Identifier: Apache-2.0
// The translation loops of the vector levels, each with Translate's contract
// (platform/code_page.h); the code page's kernel table lists them with the portable loop,
// TranslatePortably, which each is tested against. Each runs only where the processor has its
// level's features.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/code_page.h"

namespace debloker::kernels {

namespace avx2 {
// 32 bytes at a time in byte shuffles of the code page's row tables.
char* Translate(const CodePage& page, std::string_view bytes, char* out, std::int64_t& notText);
}  // namespace avx2

namespace avx512 {
// 64 bytes at a time in byte permutes of the whole one-byte table.
char* Translate(const CodePage& page, std::string_view bytes, char* out, std::int64_t& notText);
}  // namespace avx512

}  // namespace debloker::kernels
