#include "platform/code_page.h"

#include <iconv.h>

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
    if (byte < 0x80 && form != std::string(1, static_cast<char>(byte))) {
      built.identityAscii = false;
    }
  }
  page = std::move(built);
  return true;
}

char* Translate(const CodePage& page, std::string_view bytes, char* out, std::int64_t& notText) {
  // A local count lets the compiler keep it in a register instead of storing through the
  // reference for every byte; adding the bool is a table load, not a branch.
  std::int64_t counted = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    std::uint32_t word = page.utf8[byte];
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    // Storing the whole word whatever the length keeps the loop free of a branch per byte; the
    // bytes past the length are overwritten by the next byte or lie in the extra room.
    std::memcpy(out, &word, sizeof word);
    out += page.length[byte];
    counted += page.notText[byte];
  }
  notText += counted;
  return out;
}

}  // namespace debloker
