// SPDX-License-Identifier: Apache-2.0
#include "platform/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/kernel_table.h"
#include "platform/kernels/translate.h"
#include "platform/wide_text.h"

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

namespace {

// What one byte converted on its own gave.
enum class ByteForm { kCharacter, kUndefined, kNotSingle, kNothing };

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
    if (form.empty()) return ByteForm::kNothing;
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

std::string NotSingleByte(const std::string& name) {
  return "Code page " + name + " is not a single-byte code page.";
}

// Enters what `byte` converts to into the page's tables, counting the shifts of a mixed page;
// false with `why` set when the byte shows the page is none this program translates.
bool TakeByte(Converter& converter, int byte, CodePage& built, int& shifts, std::string& why) {
  std::string form;
  switch (converter.Convert(static_cast<unsigned char>(byte), form)) {
    case ByteForm::kNotSingle:
      why = NotSingleByte(built.name);
      return false;
    case ByteForm::kNothing:
      // SO and SI of a mixed page change the state and give no character.
      if (byte != kShiftOut && byte != kShiftIn) {
        why = NotSingleByte(built.name);
        return false;
      }
      ++shifts;
      built.notText[byte] = true;
      break;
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
  return true;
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
  int shifts = 0;
  for (int byte = 0; byte < 256; ++byte) {
    if (!TakeByte(converter, byte, built, shifts, why)) return false;
  }
  if (shifts > 0) {
    std::string ignored;
    if (shifts != 2 || !IsDoubleBytePage(built.name, ignored)) {
      why = NotSingleByte(built.name);
      return false;
    }
    built.mixed = true;
  }
  BuildRowTables(built);
  built.loop = TranslateLoopAt(ChosenSimdLevel());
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


namespace {

// The translation loops, the highest level first.
constexpr KernelEntry<TranslateLoop> kTranslateKernels[] = {
#if defined(__x86_64__)
    {SimdLevel::kAvx512, "AVX-512 VBMI permutes", &kernels::avx512::Translate},
    {SimdLevel::kAvx2, "AVX2 shuffles", &kernels::avx2::Translate},
#endif
    {SimdLevel::kPortable, "portable", &TranslatePortably},
};

}  // namespace

std::vector<TranslateLoopChoice> TranslateLoops() {
  std::vector<TranslateLoopChoice> loops;
  // The table is the highest level first; the list, the lowest.
  for (auto entry = std::rbegin(kTranslateKernels); entry != std::rend(kTranslateKernels);
       ++entry) {
    loops.push_back({entry->name, entry->kernel, ProcessorHasLevel(entry->level)});
  }
  return loops;
}

TranslateLoop TranslateLoopAt(SimdLevel level) {
  return ChooseKernel<TranslateLoop>(kTranslateKernels, level).kernel;
}

}  // namespace debloker
