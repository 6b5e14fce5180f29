#include "platform/code_page.h"

#include <iconv.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

namespace debloker {

std::string CodePageName(std::string_view word) {
  const bool digits = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (!digits) return std::string(word);
  std::string name = "IBM";
  if (word.size() < 3) name.append(3 - word.size(), '0');
  name += word;
  return name;
}

// The fastest translation loop this processor has (below).
TranslateLoop FastestLoop();

namespace {

// What one byte converted on its own gave.
enum class ByteForm { kCharacter, kUndefined, kNotSingle };

// U+FFFD, the replacement character, in UTF-8.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

class Converter {
 public:
  explicit Converter(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
  ~Converter() {
    if (known()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool known() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `byte` alone from the initial state into `form` (set to its UTF-8 bytes).
  ByteForm Convert(unsigned char byte, std::string& form) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    char* inAt = &in;
    std::size_t inLeft = 1;
    // Room for several characters, so that a byte that gives more than one is seen as such
    // rather than as a full buffer.
    char out[32];
    char* outAt = out;
    std::size_t outLeft = sizeof out;
    if (iconv(cd_, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
      // EILSEQ: the byte is no character of the page; EINVAL: it starts a longer sequence.
      return errno == EILSEQ ? ByteForm::kUndefined : ByteForm::kNotSingle;
    }
    // Some converters hold a character back in case a combining mark follows; the flush gives
    // it out, so that only a byte that is a shift or state change on its own gives nothing.
    if (iconv(cd_, nullptr, nullptr, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
      return ByteForm::kNotSingle;
    }
    form.assign(out, outAt);
    const auto leads = std::count_if(form.begin(), form.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    return leads == 1 ? ByteForm::kCharacter : ByteForm::kNotSingle;
  }

 private:
  iconv_t cd_;
};

// Whether a UTF-8 form is one of the C0 controls, DEL or the C1 controls.
bool IsControl(const std::string& form) {
  const auto first = static_cast<unsigned char>(form[0]);
  if (form.size() == 1) return first < 0x20 || first == 0x7F;
  return form.size() == 2 && first == 0xC2 && static_cast<unsigned char>(form[1]) < 0xA0;
}

std::uint32_t PackWord(std::string_view form) {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < form.size(); ++i) {
    word |= std::uint32_t{static_cast<unsigned char>(form[i])} << (8 * i);
  }
  return word;
}

// Fills the row tables of `page` from its `single`: each row's offset is the one most of its
// one-byte characters share (of several as common, the first to be that common), and the exact
// rows are the four whose offsets get the most of them wrong (of rows as bad, the first).
void BuildRowTables(CodePage& page) {
  std::array<int, 16> wrong{};
  for (int row = 0; row < 16; ++row) {
    std::array<int, 256> shared{};
    int best = 0;
    for (int column = 0; column < 16; ++column) {
      const int byte = row * 16 + column;
      if (page.single[byte] == 0) continue;
      const int offset = (page.single[byte] - byte) & 0xFF;
      if (++shared[offset] > shared[best]) best = offset;
    }
    page.rowOffset[row] = static_cast<std::uint8_t>(best);
    for (int column = 0; column < 16; ++column) {
      const int byte = row * 16 + column;
      if (page.single[byte] != 0 && page.single[byte] != ((byte + best) & 0xFF)) ++wrong[row];
    }
  }
  std::array<int, 16> rows{};
  for (int row = 0; row < 16; ++row) rows[row] = row;
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return wrong[a] > wrong[b]; });
  std::array<bool, 16> exact{};
  for (std::size_t k = 0; k < page.exactRows.size(); ++k) {
    page.exactRows[k] = static_cast<std::uint8_t>(rows[k]);
    std::copy_n(page.single.begin() + 16 * rows[k], 16, page.exactSingle.begin() + 16 * k);
    exact[rows[k]] = true;
  }
  for (int byte = 0; byte < 256; ++byte) {
    const int row = byte / 16;
    const int entry = byte % 16 + (row >= 8 ? 16 : 0);
    const auto bit = static_cast<std::uint8_t>(1u << (row % 8));
    if (page.single[byte] == 0) continue;
    page.singleBits[entry] |= bit;
    if (exact[row] || page.single[byte] == ((byte + page.rowOffset[row]) & 0xFF)) {
      page.rightBits[entry] |= bit;
    }
  }
}

}  // namespace

bool BuildCodePage(std::string_view name, CodePage& page, std::string& why) {
  CodePage built;
  built.name = std::string(name);
  Converter converter(built.name);
  // iconv takes an empty name for the locale's character set, which no one asked for here.
  if (name.empty() || !converter.known()) {
    why = "Code page " + built.name + " is not known.";
    return false;
  }
  built.identityAscii = true;
  std::string form;
  for (int byte = 0; byte < 256; ++byte) {
    switch (converter.Convert(static_cast<unsigned char>(byte), form)) {
      case ByteForm::kNotSingle:
        why = "Code page " + built.name + " is not a single-byte code page.";
        return false;
      case ByteForm::kUndefined:
        form = kReplacement;
        built.notText[byte] = true;
        break;
      case ByteForm::kCharacter:
        // Translate's room is 3 bytes a byte; a character beyond U+FFFF would need 4.
        if (form.size() > 3) {
          why = "Code page " + built.name + " has characters this program cannot write.";
          return false;
        }
        built.notText[byte] = IsControl(form);
        if (form == " " && built.blank < 0) built.blank = byte;
        break;
    }
    built.utf8[byte] = PackWord(form);
    built.length[byte] = static_cast<std::uint8_t>(form.size());
    const auto first = form.empty() ? 0 : static_cast<unsigned char>(form[0]);
    if (form.size() == 1 && first >= 0x20 && first < 0x7F) built.single[byte] = first;
    if (byte < 0x80 && form != std::string(1, static_cast<char>(byte))) {
      built.identityAscii = false;
    }
  }
  BuildRowTables(built);
  built.loop = FastestLoop();
  page = std::move(built);
  return true;
}

char* TranslatePortably(const CodePage& page, std::string_view bytes, char* out,
                        std::int64_t& notText) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  // A local count lets the compiler keep it in a register instead of storing through the
  // reference for every byte; adding the bool is a table load, not a branch.
  std::int64_t counted = 0;
  // Text is mostly letters, digits and blanks, each one byte in UTF-8: eight of them are looked
  // up and stored as one word, and only a group holding some other byte goes byte by byte.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  for (; left >= 8; left -= 8, in += 8) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word |= std::uint64_t{page.single[in[i]]} << (8 * i);
    if (((word - kOnes) & ~word & kHighs) == 0) {
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      std::memcpy(out, &word, sizeof word);
      out += 8;
    } else {
      for (int i = 0; i < 8; ++i) out = TranslateByte(page, in[i], out, counted);
    }
  }
  for (; left > 0; --left, ++in) out = TranslateByte(page, *in, out, counted);
  notText += counted;
  return out;
}


#if defined(__x86_64__)
// Processors with byte permutes over 64 bytes (AVX-512 VBMI) look up 64 bytes at once: two
// 128-entry permutes, one for each half of the table, and a blend by the byte's top bit. A run of
// one-byte characters is stored as it is found; the byte that ends it goes the slow way.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) char* TranslateWithPermutes(
    const CodePage& page, std::string_view bytes, char* out, std::int64_t& notText) {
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

// Processors with AVX2 look up 32 bytes at once in byte shuffles of the row tables: the form is
// the byte plus its row's offset, or for the bytes of the four exact rows the row's own entry, and
// two 256-bit sets say which bytes are one-byte characters (`single` not 0) and which of those
// these forms get right. A run of one-byte characters is stored as it is found and the few bytes
// its forms get wrong are put right one by one; the byte that ends the run goes the slow way. The
// last bytes (32 or fewer) are loaded whole words at a time under a mask and the one to three left
// over from one word that ends with them, so that no byte past the input is read, and stored 32,
// 16, 8 or 4 at a time as far as the room allows.
namespace {

#define DEBLOKER_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

struct RowShuffles {
  __m256i offset;      // by row
  __m256i singleLow;   // by column, rows 0-7
  __m256i singleHigh;  // rows 8-F
  __m256i rightLow;
  __m256i rightHigh;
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

DEBLOKER_AVX2_INLINE __m256i Broadcast16(const std::uint8_t* table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

DEBLOKER_AVX2_INLINE RowShuffles LoadRowShuffles(const CodePage& page) {
  RowShuffles tables{Broadcast16(page.rowOffset.data()),  Broadcast16(page.singleBits.data()),
                     Broadcast16(page.singleBits.data() + 16), Broadcast16(page.rightBits.data()),
                     Broadcast16(page.rightBits.data() + 16), {}, {}};
  for (int k = 0; k < 4; ++k) {
    tables.exactRow[k] = _mm256_set1_epi8(static_cast<char>(page.exactRows[k]));
    tables.exactTable[k] = Broadcast16(page.exactSingle.data() + 16 * k);
  }
  return tables;
}

DEBLOKER_AVX2_INLINE GroupForms LookUp(const RowShuffles& tables, __m256i x) {
  const __m256i rows = _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F));
  const __m256i columns = _mm256_and_si256(x, _mm256_set1_epi8(0x0F));
  __m256i forms = _mm256_add_epi8(x, _mm256_shuffle_epi8(tables.offset, rows));
  for (int k = 0; k < 4; ++k) {
    forms = _mm256_blendv_epi8(forms, _mm256_shuffle_epi8(tables.exactTable[k], columns),
                               _mm256_cmpeq_epi8(rows, tables.exactRow[k]));
  }
  const __m256i rowBit = _mm256_shuffle_epi8(
      _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                       32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128),
      rows);
  // A shuffle looks up the index's low nibble and gives 0 where the index has its top bit: the
  // byte itself looks up rows 0-7, with its top bit flipped rows 8-F.
  const __m256i flipped = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
  const __m256i single = _mm256_and_si256(
      _mm256_or_si256(_mm256_shuffle_epi8(tables.singleLow, x),
                      _mm256_shuffle_epi8(tables.singleHigh, flipped)),
      rowBit);
  const __m256i right = _mm256_and_si256(
      _mm256_or_si256(_mm256_shuffle_epi8(tables.rightLow, x),
                      _mm256_shuffle_epi8(tables.rightHigh, flipped)),
      rowBit);
  const __m256i zero = _mm256_setzero_si256();
  const auto slow =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(single, zero)));
  const auto wrong =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(right, zero)));
  return {forms, slow, wrong & ~slow};
}

// The first `count` (1 to 32) bytes at `in` and zeros after them, reading none past them.
DEBLOKER_AVX2_INLINE __m256i LoadShort(const unsigned char* in, std::size_t count) {
  const __m256i words = _mm256_set1_epi32(static_cast<int>(count / 4));
  const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i x =
      _mm256_maskload_epi32(reinterpret_cast<const int*>(in), _mm256_cmpgt_epi32(words, index));
  // The one, two or three bytes after the whole words, in the word after them: shifted down from
  // the word that ends the input, or where there is none (fewer than 4 bytes) from three loads
  // that overlap where there are fewer than three.
  const std::size_t rest = count % 4;
  std::uint32_t word;
  if (count >= 4) {
    std::uint32_t last;
    std::memcpy(&last, in + count - 4, sizeof last);
    word = static_cast<std::uint32_t>(std::uint64_t{last} >> (8 * (4 - rest)));
  } else {
    word = std::uint32_t{in[0]} | std::uint32_t{in[count / 2]} << (8 * (count / 2)) |
           std::uint32_t{in[count - 1]} << (8 * (count - 1));
  }
  return _mm256_blendv_epi8(x, _mm256_set1_epi32(static_cast<int>(word)),
                            _mm256_cmpeq_epi32(words, index));
}

// Puts right the bytes of a stored run whose forms are wrong (the bits of `wrong`).
inline void PutRight(const CodePage& page, const unsigned char* in, char* out,
                     std::uint32_t wrong) {
  for (; wrong != 0; wrong &= wrong - 1) {
    const int at = std::countr_zero(wrong);
    out[at] = static_cast<char>(page.single[in[at]]);
  }
}

// The bits below `count` (at most 32).
inline std::uint32_t Below(std::size_t count) {
  return static_cast<std::uint32_t>((std::uint64_t{1} << count) - 1);
}

// Stores the forms of a short group as far as the room from `out` to `end` allows: at least 3
// bytes for each of the `count` bytes left and one more (TranslateRoom), which is never fewer
// than `count`.
DEBLOKER_AVX2_INLINE void StoreShort(char* out, const char* end, __m256i forms) {
  const auto room = static_cast<std::size_t>(end - out);
  if (room >= 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), forms);
    return;
  }
  const __m128i low = _mm256_castsi256_si128(forms);
  if (room >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
  } else if (room >= 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
  } else {
    const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(low));
    std::memcpy(out, &word, sizeof word);
  }
}

// The whole of a translation that the short way below does not finish.
__attribute__((target("avx2"), noinline)) char* TranslateGroups(const CodePage& page,
                                                                const unsigned char* in,
                                                                std::size_t left, char* out,
                                                                char* const end,
                                                                std::int64_t& notText) {
  const RowShuffles tables = LoadRowShuffles(page);
  std::int64_t counted = 0;
  while (left >= 64) {
    const GroupForms group =
        LookUp(tables, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), group.forms);
    // A branch, not the run's length, moves on past a whole group: the next group's load then
    // waits for no look-up.
    if (group.slow == 0) {
      PutRight(page, in, out, group.wrong);
      in += 32;
      out += 32;
      left -= 32;
      continue;
    }
    const auto run = static_cast<std::size_t>(std::countr_zero(group.slow));
    PutRight(page, in, out, group.wrong & Below(run));
    in += run;
    out += run;
    left -= run;
    out = TranslateByte(page, *in, out, counted);
    ++in;
    --left;
  }
  while (left > 0) {
    const std::size_t count = std::min<std::size_t>(left, 32);
    const GroupForms group = LookUp(tables, LoadShort(in, count));
    const std::uint32_t slow = group.slow & Below(count);
    const std::size_t run = slow == 0 ? count : static_cast<std::size_t>(std::countr_zero(slow));
    StoreShort(out, end, group.forms);
    PutRight(page, in, out, group.wrong & Below(run));
    in += run;
    out += run;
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

#undef DEBLOKER_AVX2_INLINE

}  // namespace

// Records are mostly short: one of up to two groups of one-byte characters is translated here,
// with no loop, and the rest of any other goes to the loops above.
__attribute__((target("avx2"))) char* TranslateWithShuffles(const CodePage& page,
                                                            std::string_view bytes, char* out,
                                                            std::int64_t& notText) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t count = bytes.size();
  if (count == 0) return out;
  char* const end = out + TranslateRoom(count);
  if (count <= 64) {
    const RowShuffles tables = LoadRowShuffles(page);
    if (count > 32) {
      const GroupForms first =
          LookUp(tables, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
      if (first.slow != 0) return TranslateGroups(page, in, count, out, end, notText);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first.forms);
      PutRight(page, in, out, first.wrong);
      in += 32;
      out += 32;
      count -= 32;
    }
    const GroupForms last = LookUp(tables, LoadShort(in, count));
    if ((last.slow & Below(count)) == 0) {
      StoreShort(out, end, last.forms);
      PutRight(page, in, out, last.wrong & Below(count));
      return out + count;
    }
  }
  return TranslateGroups(page, in, count, out, end, notText);
}

std::vector<TranslateLoopChoice> TranslateLoops() {
  __builtin_cpu_init();
  const bool permutes = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
  return {{"portable", &TranslatePortably, true},
          {"AVX2 shuffles", &TranslateWithShuffles, __builtin_cpu_supports("avx2") != 0},
          {"AVX-512 VBMI permutes", &TranslateWithPermutes, permutes}};
}
#else
std::vector<TranslateLoopChoice> TranslateLoops() {
  return {{"portable", &TranslatePortably, true}};
}
#endif

TranslateLoop FastestLoop() {
  TranslateLoop fastest = &TranslatePortably;
  for (const TranslateLoopChoice& choice : TranslateLoops()) {
    if (choice.runs) fastest = choice.loop;
  }
  return fastest;
}

}  // namespace debloker
