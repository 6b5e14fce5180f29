// SPDX-License-Identifier: Apache-2.0
// The copy past the caches of the AVX2 level (platform/far_copy.h).
#include "platform/far_copy.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "platform/kernels/avx2/begin.h"

namespace debloker::kernels::avx2 {

void FarCopy(char* to, const char* from, std::size_t count) {
  // Up to the first 32-byte boundary of the destination, and whatever follows the last one, by
  // ordinary stores; the whole 32 bytes between them by non-temporal ones.
  const auto misaligned = reinterpret_cast<std::uintptr_t>(to) % 32;
  std::size_t head = misaligned == 0 ? 0 : 32 - misaligned;
  if (head >= count || count - head < 64) {
    if (count > 0) std::memcpy(to, from, count);
    return;
  }
  std::memcpy(to, from, head);
  std::size_t at = head;
  for (; at + 128 <= count; at += 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at + 96));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to + at), a);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to + at + 32), b);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to + at + 64), c);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to + at + 96), d);
  }
  for (; at + 32 <= count; at += 32) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to + at),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at)));
  }
  if (at < count) std::memcpy(to + at, from + at, count - at);
  // Non-temporal stores are ordered by nothing else: the fence makes them seen before whatever
  // hands the bytes on (the ring's lock).
  _mm_sfence();
}

}  // namespace debloker::kernels::avx2

#include "platform/kernels/avx2/end.h"
#endif
