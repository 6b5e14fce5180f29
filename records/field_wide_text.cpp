// SPDX-License-Identifier: Apache-2.0
#include "records/field_wide_text.h"

#include "records/field_cells.h"

namespace debloker::detail {

namespace {

// `bytes` without the copies of the two-byte `blank` at their end, pair by pair.
std::string_view TrimPairs(std::string_view bytes, std::string_view blank) {
  while (bytes.size() >= 2 && bytes.substr(bytes.size() - 2) == blank) bytes.remove_suffix(2);
  return bytes;
}

}  // namespace

FieldKind TextKindOf(Usage usage, const CodePage& page) {
  if (usage == Usage::kNational) return FieldKind::kNational;
  if (usage == Usage::kDbcs) return FieldKind::kDbcs;
  return page.mixed ? FieldKind::kMixedText : FieldKind::kText;
}

// mixedPage_ is declared before dbcsPage_ and so is initialised first, which lets dbcsPage_ fall
// back on it.
WideText::WideText(const CodePage& page, const std::string& dbcsPage)
    : mixedPage_(page.mixed ? page.name : std::string()),
      dbcsPage_(dbcsPage.empty() ? mixedPage_ : dbcsPage) {
  Open();
}

// The names copied already include that fallback, so no CodePage is needed to open the converters
// again.
WideText::WideText(const WideText& other)
    : mixedPage_(other.mixedPage_), dbcsPage_(other.dbcsPage_) {
  Open();
}

WideText& WideText::operator=(const WideText& other) {
  if (this != &other) {
    mixedPage_ = other.mixedPage_;
    dbcsPage_ = other.dbcsPage_;
    Open();
  }
  return *this;
}

// An empty name leaves its converter null, and Put then returns nullptr for that kind of text.
void WideText::Open() {
  mixed_ = mixedPage_.empty() ? nullptr : std::make_unique<ShiftedText>(mixedPage_);
  dbcs_ = dbcsPage_.empty() ? nullptr : std::make_unique<ShiftedText>(dbcsPage_);
}

char* WideText::Put(FieldKind kind, bool json, bool trim, std::string_view bytes, char* out) {
  // JSON text is converted one place in, leaving room for the opening quote without moving the
  // text.
  char* const first = out + (json ? 1 : 0);
  // The room of a text cell before its quoting: 3 bytes of UTF-8 a byte.
  const std::size_t room = 3 * bytes.size();
  char* end = nullptr;
  switch (kind) {
    case FieldKind::kNational:
      // The explicit length is needed because the pair starts with a zero byte, which would end a
      // C string at once.
      if (trim) bytes = TrimPairs(bytes, std::string_view("\x00\x20", 2));
      end = PutUtf16Big(bytes, first);
      break;
    case FieldKind::kDbcs:
      if (trim) bytes = TrimPairs(bytes, "\x40\x40");
      if (dbcs_ != nullptr) end = dbcs_->Put(bytes, true, first, room);
      break;
    case FieldKind::kMixedText:
      if (mixed_ != nullptr) end = mixed_->Put(bytes, false, first, room);
      // Mixed text is trimmed after conversion, when a single-byte blank is ' ' while a
      // double-byte one is E3 80 80 and stays.
      if (end != nullptr && trim) {
        while (end > first && end[-1] == ' ') --end;
      }
      break;
    default:
      break;
  }
  if (end == nullptr) return nullptr;
  if (!json) return HasSpecial<false>(first, end) ? QuoteCsv(first, end) : end;
  *out = '"';
  // Escaping can lengthen the text, so it must come before the closing quote is placed.
  if (HasSpecial<true>(first, end)) end = EscapeJson(first, end);
  *end = '"';
  return end + 1;
}

}  // namespace debloker::detail
