// SPDX-License-Identifier: Apache-2.0
#include "platform/wide_text.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>

namespace debloker {

namespace {

// Turns UTF-16 big-endian and shifted EBCDIC text into UTF-8 in a buffer of the caller's.
// PutUtf16Big decodes by arithmetic and writes through PutUtf8, which checks neither the room nor
// the code point, so both must be right beforehand. ShiftedText goes through iconv instead, with a
// descriptor and a scratch string that its calls to Put share; IsDoubleBytePage tries a page with
// one such call.
char* PutUtf8(std::uint32_t code, char* out) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | code >> 6);
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | code >> 12);
    *out++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | code >> 18);
    *out++ = static_cast<char>(0x80 | (code >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

const iconv_t kNotOpened = reinterpret_cast<iconv_t>(-1);

}  // namespace

char* PutUtf16Big(std::string_view bytes, char* out) {
  if (bytes.size() % 2 != 0) return nullptr;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t code = std::uint32_t{in[2 * i]} << 8 | in[2 * i + 1];
    // A low surrogate met here is alone, since the one of a valid pair is skipped below.
    if (code >= 0xDC00 && code < 0xE000) return nullptr;
    if (code >= 0xD800 && code < 0xDC00) {
      if (i + 1 == units) return nullptr;
      const std::uint32_t low = std::uint32_t{in[2 * i + 2]} << 8 | in[2 * i + 3];
      if (low < 0xDC00 || low >= 0xE000) return nullptr;
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    out = PutUtf8(code, out);
  }
  return out;
}

bool IsDoubleBytePage(const std::string& name, std::string& why) {
  ShiftedText text(name);
  if (name.empty() || !text.opened()) {
    why = "Code page " + name + " is not known.";
    return false;
  }
  char out[16];
  const char* end = text.Put("\x40\x40", true, out, sizeof out);
  if (end == nullptr || std::string_view(out, static_cast<std::size_t>(end - out)) != "\xE3\x80\x80") {
    why = "Code page " + name + " has no double-byte characters.";
    return false;
  }
  return true;
}

// An empty name is kept from iconv_open, which in GNU's iconv would take it for the locale's
// character set.
ShiftedText::ShiftedText(const std::string& name)
    : cd_(name.empty() ? kNotOpened : iconv_open("UTF-8", name.c_str())) {}

ShiftedText::~ShiftedText() {
  if (opened()) iconv_close(static_cast<iconv_t>(cd_));
}

bool ShiftedText::opened() const { return static_cast<iconv_t>(cd_) != kNotOpened; }

char* ShiftedText::Put(std::string_view bytes, bool doubleByte, char* out, std::size_t room) {
  if (!opened()) return nullptr;
  const auto cd = static_cast<iconv_t>(cd_);
  // Back to the initial shift state, as an earlier value may have ended after its SO or failed
  // midway.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (doubleByte) {
    shifted_.assign(1, kShiftOut);
    shifted_.append(bytes);
    shifted_ += kShiftIn;
  } else {
    shifted_.assign(bytes);
  }
  char* in = shifted_.data();
  std::size_t inLeft = shifted_.size();
  char* at = out;
  std::size_t outLeft = room;
  if (iconv(cd, &in, &inLeft, &at, &outLeft) == static_cast<std::size_t>(-1)) return nullptr;
  // Has iconv write out anything it still holds back, which may also run out of room.
  if (iconv(cd, nullptr, nullptr, &at, &outLeft) == static_cast<std::size_t>(-1)) return nullptr;
  return at;
}

}  // namespace debloker
