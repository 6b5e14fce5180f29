// SPDX-License-Identifier: Apache-2.0
// The look-up of 32 bytes at once in a code page's row tables (platform/code_page.h) at the AVX2
// level, which the translation loop (translate.cpp here) and the line writer's runs of translated
// records (records/kernels/avx2/line_step.cpp) share. Included inside the level's region, after
// platform/kernels/avx2/begin.h, with <immintrin.h> and platform/code_page.h before it.
//
// The form of a byte is the byte plus its row's offset, or for the bytes of the four exact rows
// the row's own entry; 256-bit sets by column, one bit a row, say which bytes are one-byte
// characters (`single` not 0) and which of those these forms get right.
#pragma once

namespace debloker::kernels::avx2 {

struct RowShuffles {
  __m256i offset;      // by row
  __m256i singleLow;   // by column, rows 0-7
  __m256i singleHigh;  // rows 8-F
  __m256i rightLow;
  __m256i rightHigh;
  __m256i fastLow;     // single and right
  __m256i fastHigh;
  __m256i exactRow[4];    // the row's number in every byte
  __m256i exactTable[4];  // its `single` entries by column
};

// One 32-byte group: its forms, and for each byte, a bit that it is no one-byte character
// (`slow`) or one whose form is wrong (`wrong`).
struct GroupForms {
  __m256i forms;
  std::uint32_t slow;
  std::uint32_t wrong;
};

// One 32-byte group: its forms, and a bit for each byte whose form is not its translation (no
// one-byte character, or its form is wrong).
struct FastForms {
  __m256i forms;
  std::uint32_t other;
};

[[gnu::always_inline]] inline __m256i Broadcast16(const std::uint8_t* table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

[[gnu::always_inline]] inline RowShuffles LoadRowShuffles(const CodePage& page) {
  RowShuffles tables{Broadcast16(page.rowOffset.data()),
                     Broadcast16(page.singleBits.data()),
                     Broadcast16(page.singleBits.data() + 16),
                     Broadcast16(page.rightBits.data()),
                     Broadcast16(page.rightBits.data() + 16),
                     {},
                     {},
                     {},
                     {}};
  tables.fastLow = _mm256_and_si256(tables.singleLow, tables.rightLow);
  tables.fastHigh = _mm256_and_si256(tables.singleHigh, tables.rightHigh);
  for (int k = 0; k < 4; ++k) {
    tables.exactRow[k] = _mm256_set1_epi8(static_cast<char>(page.exactRows[k]));
    tables.exactTable[k] = Broadcast16(page.exactSingle.data() + 16 * k);
  }
  return tables;
}

// The bytes' rows (high nibbles) and their forms.
[[gnu::always_inline]] inline __m256i RowsOf(__m256i x) {
  return _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F));
}
[[gnu::always_inline]] inline __m256i FormsOf(const RowShuffles& tables, __m256i x,
                                              __m256i rows) {
  const __m256i columns = _mm256_and_si256(x, _mm256_set1_epi8(0x0F));
  __m256i forms = _mm256_add_epi8(x, _mm256_shuffle_epi8(tables.offset, rows));
  for (int k = 0; k < 4; ++k) {
    forms = _mm256_blendv_epi8(forms, _mm256_shuffle_epi8(tables.exactTable[k], columns),
                               _mm256_cmpeq_epi8(rows, tables.exactRow[k]));
  }
  return forms;
}

// A bit for each byte that the set (`low` for rows 0-7, `high` for rows 8-F) does not hold.
[[gnu::always_inline]] inline std::uint32_t NotInSet(__m256i low, __m256i high, __m256i x,
                                                     __m256i rows) {
  const __m256i rowBit = _mm256_shuffle_epi8(
      _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                       32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128),
      rows);
  // A shuffle looks up the index's low nibble and gives 0 where the index has its top bit: the
  // byte itself looks up rows 0-7, with its top bit flipped rows 8-F.
  const __m256i flipped = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
  const __m256i in = _mm256_and_si256(
      _mm256_or_si256(_mm256_shuffle_epi8(low, x), _mm256_shuffle_epi8(high, flipped)), rowBit);
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(in, _mm256_setzero_si256())));
}

[[gnu::always_inline]] inline GroupForms LookUp(const RowShuffles& tables, __m256i x) {
  const __m256i rows = RowsOf(x);
  const std::uint32_t slow = NotInSet(tables.singleLow, tables.singleHigh, x, rows);
  const std::uint32_t wrong = NotInSet(tables.rightLow, tables.rightHigh, x, rows);
  return {FormsOf(tables, x, rows), slow, wrong & ~slow};
}

[[gnu::always_inline]] inline FastForms LookUpFast(const RowShuffles& tables, __m256i x) {
  const __m256i rows = RowsOf(x);
  return {FormsOf(tables, x, rows), NotInSet(tables.fastLow, tables.fastHigh, x, rows)};
}

}  // namespace debloker::kernels::avx2
