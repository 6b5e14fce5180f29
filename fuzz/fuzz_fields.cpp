// SPDX-License-Identifier: Apache-2.0
// The field writer over random layouts and records: the rule and a small copybook tree (groups,
// usages, lengths, scales, signs, tables, a count in the record, FILLER and REDEFINES) come from
// the input's first bytes, then records of a length byte each and their bytes. Each line is
// written into a heap block of exactly LineRoom() bytes, so that a write past it is caught, and
// must have the shape of its format: a CSV row of columns() cells, a JSON object whose brackets
// pair up outside its strings. Every loop the processor runs writes the same line and counts the
// same invalid values as the portable one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/code_page.h"
#include "records/copybook.h"
#include "records/field_writer.h"

namespace {

using debloker::Category;
using debloker::Copybook;
using debloker::CopybookItem;
using debloker::FieldFormat;
using debloker::FieldRule;
using debloker::FieldWriter;
using debloker::Usage;
using debloker::fuzz::InputReader;
using debloker::fuzz::Require;

const debloker::CodePage& Page(bool ascii) {
  static debloker::CodePage ebcdic;
  static debloker::CodePage latin;
  static const bool built = [] {
    std::string why;
    return debloker::BuildCodePage("IBM037", ebcdic, why) &&
           debloker::BuildCodePage("ISO-8859-1", latin, why);
  }();
  Require(built, "code pages built");
  return ascii ? latin : ebcdic;
}

// Offsets and group lengths as the copybook reader gives them: children one after the other,
// tables at their most, a redefining item where the item before it lies.
void Place(Copybook& book, int index, std::int64_t offset) {
  CopybookItem& item = book.items[static_cast<std::size_t>(index)];
  item.offset = offset;
  if (item.elementary()) return;
  std::int64_t at = offset;
  std::int64_t last = offset;
  for (const int child : book.items[static_cast<std::size_t>(index)].children) {
    CopybookItem& c = book.items[static_cast<std::size_t>(child)];
    if (c.redefines) {
      Place(book, child, last);
      continue;
    }
    last = at;
    Place(book, child, at);
    at += c.length * c.occursMax;
  }
  book.items[static_cast<std::size_t>(index)].length = at - offset;
}

Copybook MakeBook(InputReader& in) {
  Copybook book;
  CopybookItem root;
  root.level = 1;
  root.name = "R";
  book.items.push_back(root);
  std::vector<int> groups{0};
  const int count = 1 + in.Byte() % 12;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t shape = in.Byte();
    const std::uint8_t form = in.Byte();
    const std::uint8_t size = in.Byte();
    CopybookItem item;
    item.parent = groups[static_cast<std::size_t>(in.Byte()) % groups.size()];
    item.level = book.items[static_cast<std::size_t>(item.parent)].level + 1;
    // Few distinct names, so that duplicates occur.
    item.name = std::string(1, static_cast<char>('A' + shape % 4));
    item.filler = (shape & 0x10) != 0 && (shape & 0x20) != 0;
    item.redefines = (shape & 0x40) != 0 && (shape & 0x20) != 0;
    item.occursMax = 1 + (form >> 6);
    item.occursMin = item.occursMax;
    const auto index = static_cast<int>(book.items.size());
    if ((shape & 0x08) != 0) {
      groups.push_back(index);
    } else {
      static constexpr Usage kUsages[] = {Usage::kDisplay, Usage::kPacked, Usage::kBinary,
                                          Usage::kNative, Usage::kHexFloat4, Usage::kHexFloat8};
      item.category = (form & 0x07) == 0 ? Category::kText : Category::kNumber;
      item.usage = kUsages[(form >> 3) % 6];
      item.length = 1 + size % 12;
      item.scale = static_cast<int>(size >> 4) - 4;
      item.isSigned = (form & 0x01) != 0;
      item.signLeading = (size & 0x01) != 0;
      item.signSeparate = (size & 0x02) != 0;
    }
    // A table whose count is an earlier number.
    if ((shape & 0x80) != 0 && item.occursMax > 1 && index > 1) {
      const int counter = 1 + in.Byte() % (index - 1);
      item.dependingOn = counter;
      item.occursMin = form & 0x01;
    }
    book.items[static_cast<std::size_t>(item.parent)].children.push_back(index);
    book.items.push_back(item);
  }
  Place(book, 0, 0);
  book.longestLength = book.shortestLength = book.items[0].length;
  return book;
}

// The line holds columns() cells, its commas outside quotes one fewer.
void CheckCsv(std::string_view line, std::size_t columns) {
  std::size_t commas = 0;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) ++commas;
  }
  Require(!quoted, "CSV quotes closed");
  Require(columns == 0 ? commas == 0 : commas + 1 == columns, "CSV row has columns() cells");
}

// The line is one object whose brackets pair up outside its strings.
void CheckJson(std::string_view line) {
  Require(!line.empty() && line.front() == '{' && line.back() == '}', "JSON line is an object");
  std::vector<char> open;
  bool inString = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inString) {
      Require(static_cast<unsigned char>(c) >= 0x20, "JSON control character escaped");
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      open.push_back(c == '{' ? '}' : ']');
    } else if (c == '}' || c == ']') {
      Require(!open.empty() && open.back() == c, "JSON brackets pair up");
      open.pop_back();
    }
  }
  Require(open.empty() && !inString, "JSON object closed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const std::uint8_t flags = in.Byte();
  FieldRule rule;
  rule.format = (flags & 1) != 0 ? FieldFormat::kJson : FieldFormat::kCsv;
  rule.crlf = (flags & 2) != 0;
  rule.trim = (flags & 4) != 0;
  rule.codePage = &Page((flags & 8) != 0);
  // The number forms by the page, or forced either way.
  rule.numberForms = static_cast<debloker::NumberForms>((flags >> 4) % 3);
  const Copybook book = MakeBook(in);
  FieldWriter writer(book, rule);
  std::vector<std::unique_ptr<FieldWriter>> others;
  const std::vector<debloker::FieldLoopChoice> loops = debloker::FieldLoops();
  for (std::size_t i = 0; i < loops.size(); ++i) {
    if (!loops[i].runs) continue;
    FieldRule other = rule;
    other.loop = static_cast<int>(i);
    others.push_back(std::make_unique<FieldWriter>(book, other));
  }
  // The measure taken without laying out a table is what the writer laid out.
  const debloker::FieldLayoutSize measured = FieldWriter::Measure(book, rule);
  if (FieldWriter::LaysOut(measured)) {
    Require(static_cast<std::size_t>(measured.lineRoom) == writer.LineRoom(), "measured LineRoom()");
    Require(static_cast<std::size_t>(measured.columns) == writer.columns(), "measured columns()");
  }
  const std::string header = writer.Header();
  const std::string_view end = rule.crlf ? "\r\n" : "\n";
  if (rule.format == FieldFormat::kCsv) {
    Require(header.size() >= end.size() && header.ends_with(end), "header ends its line");
  }

  std::int64_t number = 1;
  std::int64_t offset = 0;
  std::int64_t invalid = 0;
  while (!in.Rest().empty()) {
    const std::string_view bytes = in.Bytes(in.Byte());
    // The record in a block of its own size and the line in one of exactly the promised room.
    const auto record = std::make_unique<char[]>(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) record[i] = bytes[i];
    const std::size_t room = writer.LineRoom();
    const auto line = std::make_unique<char[]>(room);
    char* const last = writer.Put({record.get(), bytes.size()}, number, offset, line.get());
    Require(last >= line.get() && last <= line.get() + room, "line inside LineRoom()");
    std::string_view text(line.get(), static_cast<std::size_t>(last - line.get()));
    for (const auto& other : others) {
      const auto otherLine = std::make_unique<char[]>(room);
      char* const otherLast = other->Put({record.get(), bytes.size()}, number, offset, otherLine.get());
      Require(std::string_view(otherLine.get(), static_cast<std::size_t>(otherLast - otherLine.get())) == text,
              "every loop writes the same line");
      Require(other->invalidValues() == writer.invalidValues(), "every loop counts the same");
      Require(other->emptyValues() == writer.emptyValues(), "every loop counts the empty alike");
    }
    Require(text.ends_with(end), "line ends with its line end");
    text.remove_suffix(end.size());
    if (rule.format == FieldFormat::kCsv) {
      CheckCsv(text, writer.columns());
    } else {
      CheckJson(text);
    }
    Require(writer.invalidValues() >= invalid, "invalid values only grow");
    invalid = writer.invalidValues();
    Require((invalid > 0) == writer.firstInvalid().has_value(), "first invalid kept");
    if (writer.firstInvalid()) {
      Require(writer.firstInvalid()->record >= 1 && writer.firstInvalid()->record <= number,
              "first invalid names a record");
    }
    ++number;
    offset += static_cast<std::int64_t>(bytes.size());
  }
  return 0;
}
