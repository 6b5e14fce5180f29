// SPDX-License-Identifier: Apache-2.0
// The translation loop of the AVX-512 level (platform/kernels/translate.h).
#include "platform/kernels/translate.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <bit>

#include "platform/kernels/avx512/begin.h"

namespace debloker::kernels::avx512 {

// Processors with byte permutes over 64 bytes (AVX-512 VBMI) look up 64 bytes at once: two
// 128-entry permutes, one for each half of the table, and a blend by the byte's top bit. A run of
// one-byte characters is stored as it is found; the byte that ends it goes the slow way.
char* Translate(const CodePage& page, std::string_view bytes, char* out, std::int64_t& notText) {
  const __m512i low0 = _mm512_loadu_si512(page.single.data());
  const __m512i low1 = _mm512_loadu_si512(page.single.data() + 64);
  const __m512i high0 = _mm512_loadu_si512(page.single.data() + 128);
  const __m512i high1 = _mm512_loadu_si512(page.single.data() + 192);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  std::int64_t counted = 0;
  while (left > 0) {
    const std::size_t count = std::min<std::size_t>(left, 64);
    const __mmask64 lanes = count == 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
    const __m512i x = _mm512_maskz_loadu_epi8(lanes, in);
    const __m512i low = _mm512_permutex2var_epi8(low0, x, low1);
    const __m512i high = _mm512_permutex2var_epi8(high0, x, high1);
    const __m512i forms = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
    const __mmask64 slow = _mm512_testn_epi8_mask(forms, forms) & lanes;
    const std::size_t run = slow == 0 ? count : static_cast<std::size_t>(std::countr_zero(slow));
    const __mmask64 stored = run == 64 ? ~__mmask64{0} : (__mmask64{1} << run) - 1;
    _mm512_mask_storeu_epi8(out, stored, forms);
    out += run;
    in += run;
    left -= run;
    if (run < count) {
      out = TranslateByte(page, *in, out, counted);
      ++in;
      --left;
    }
  }
  notText += counted;
  return out;
}

}  // namespace debloker::kernels::avx512

#include "platform/kernels/avx512/end.h"
#endif
