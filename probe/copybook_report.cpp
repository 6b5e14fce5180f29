// SPDX-License-Identifier: Apache-2.0
#include "probe/copybook_report.h"

#include <algorithm>
#include <cstdint>

#include "format/record_format.h"
#include "platform/text.h"
#include "platform/wide_text.h"
#include "probe/probe_records.h"
#include "records/descriptor_cutter.h"
#include "records/field_values.h"

namespace debloker {
namespace {

constexpr std::size_t kScreenWidth = 80;
// The report's columns: the name, then the value, then the bytes as far as the row has room.
constexpr std::size_t kNameWidth = 24;
constexpr std::size_t kValueWidth = 24;

// The text and blanks after it up to `width` columns (at least one): a UTF-8 character takes one
// column, however many bytes it has.
std::string Padded(std::string text, std::size_t width) {
  std::size_t columns = 0;
  for (const char byte : text) columns += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  text.append(std::max<std::size_t>(1, width > columns ? width - columns : 0), ' ');
  return text;
}

// The text cut to at most `columns` columns, with "..." in place of what is cut; never inside a
// UTF-8 character.
std::string Shortened(const std::string& text, std::size_t columns) {
  std::size_t seen = 0;
  std::size_t cut = std::string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == columns - 3) cut = i;
    if (++seen > columns) return text.substr(0, cut) + "...";
  }
  return text;
}

std::string RightAligned(std::int64_t number, std::size_t width) {
  const std::string text = GroupedNumber(number);
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string UsageName(const CopybookItem& item) {
  if (!item.elementary()) return "group";
  switch (item.usage) {
    case Usage::kDisplay: return "DISPLAY";
    case Usage::kPacked: return "COMP-3";
    case Usage::kBinary: return "COMP";
    case Usage::kNative: return "COMP-5";
    case Usage::kHexFloat4: return "COMP-1";
    case Usage::kHexFloat8: return "COMP-2";
    case Usage::kNational: return "NATIONAL";
    case Usage::kDbcs: return "DISPLAY-1";
    case Usage::kIndex: return "INDEX";
    case Usage::kPointer: return "POINTER";
  }
  return {};
}

std::string TableText(const CopybookItem& item) {
  if (item.occursMin == item.occursMax && item.occursMax == 1) return {};
  if (item.dependingOn >= 0) {
    return "OCCURS " + std::to_string(item.occursMin) + " TO " + std::to_string(item.occursMax);
  }
  return "OCCURS " + std::to_string(item.occursMax);
}

// The last item of the items under `index`, to any depth, in the copybook's order.
int LastItemOf(const Copybook& book, int index) {
  while (!book.items[static_cast<std::size_t>(index)].children.empty()) {
    index = book.items[static_cast<std::size_t>(index)].children.back();
  }
  return index;
}

bool LeftOut(const Copybook& book, int index) {
  for (int i = index; i >= 0; i = book.items[static_cast<std::size_t>(i)].parent) {
    const CopybookItem& item = book.items[static_cast<std::size_t>(i)];
    if (item.filler || item.redefines) return true;
  }
  return false;
}

// Whether an elementary item's bytes are an empty value, as the conversion takes them: all
// LOW-VALUE, or for a number other than a binary one all the code page's blank.
bool IsEmptyBytes(const CopybookItem& item, std::string_view bytes, const CodePage& page) {
  const auto all = [&](char byte) {
    return bytes.find_first_not_of(byte) == std::string_view::npos;
  };
  if (item.category == Category::kText) return all('\0');
  if (item.usage == Usage::kBinary || item.usage == Usage::kNative) return false;
  return all('\0') || (page.blank >= 0 && all(static_cast<char>(page.blank)));
}

}  // namespace

std::string PrintableText(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto code = static_cast<unsigned char>(text[i]);
    const bool c1 = code == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c1) code = static_cast<unsigned char>(text[++i]);
    if (!c1 && code >= 0x20 && code != 0x7F) {
      shown += text[i];
      continue;
    }
    shown += '<';
    shown += kDigits[code >> 4];
    shown += kDigits[code & 0x0F];
    shown += '>';
  }
  return shown;
}

namespace {

// A text item's value as the conversion writes it, its control characters as they are.
FieldValue TextValue(const CopybookItem& item, std::string_view bytes, const CodePage& page) {
  const bool doubleByte = item.usage == Usage::kDbcs;
  if (doubleByte || item.usage == Usage::kNational) {
    // Double-byte text is shown through the code page when it is a mixed one; the report is
    // made before any /DBCS= page would be taken.
    if (doubleByte && !page.mixed) return {FieldValue::Kind::kDbcs, {}};
    std::string text(3 * bytes.size() + 1, '\0');
    char* const end = doubleByte ? ShiftedText(page.name).Put(bytes, true, text.data(), text.size())
                                 : PutUtf16Big(bytes, text.data());
    if (end == nullptr) return {FieldValue::Kind::kInvalid, {}};
    text.resize(static_cast<std::size_t>(end - text.data()));
    return {FieldValue::Kind::kValue, text};
  }
  if (page.mixed) {
    std::string text(3 * bytes.size() + 1, '\0');
    char* const end = ShiftedText(page.name).Put(bytes, false, text.data(), text.size());
    if (end == nullptr) return {FieldValue::Kind::kInvalid, {}};
    text.resize(static_cast<std::size_t>(end - text.data()));
    return {FieldValue::Kind::kValue, text};
  }
  std::string text(TranslateRoom(bytes.size()), '\0');
  std::int64_t notText = 0;
  const std::size_t end = bytes.find_last_not_of(static_cast<char>(page.blank));
  const std::string_view kept = bytes.substr(0, end == std::string_view::npos ? 0 : end + 1);
  char* const written = Translate(page, kept, text.data(), notText);
  text.resize(static_cast<std::size_t>(written - text.data()));
  return {FieldValue::Kind::kValue, text};
}

// A number's value as the conversion writes it, in the native forms when `native`.
FieldValue NumberValue(const CopybookItem& item, std::string_view bytes, const CodePage& page,
                       bool native) {
  char room[NumberRoom(64, 64) + kHexFloatRoom];
  char* end = nullptr;
  switch (item.usage) {
    case Usage::kDisplay: {
      ZonedForm form;
      form.isSigned = item.isSigned;
      form.signLeading = item.signLeading;
      form.signSeparate = item.signSeparate;
      form.ascii = page.identityAscii;
      end = PutZoned(bytes, item.scale, form, room);
      break;
    }
    case Usage::kPacked:
      end = PutPacked(bytes, item.scale, item.isSigned, room);
      break;
    case Usage::kBinary:
    case Usage::kNative:
    case Usage::kIndex:
      end = PutBinary(bytes, item.scale, item.isSigned,
                      (item.usage == Usage::kNative || item.usage == Usage::kIndex) && native,
                      room);
      break;
    case Usage::kPointer: {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      std::string hex;
      for (const char c : bytes) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0x0F];
      }
      return {FieldValue::Kind::kValue, hex};
    }
    case Usage::kHexFloat4:
    case Usage::kHexFloat8:
      end = native ? PutIeeeFloat(bytes, room) : PutHexFloat(bytes, room);
      break;
    case Usage::kNational:
    case Usage::kDbcs:
      break;
  }
  if (end == nullptr) return {FieldValue::Kind::kInvalid, {}};
  return {FieldValue::Kind::kValue, std::string(room, end)};
}

// The value of an elementary item's bytes as the report shows it: its control characters in
// hex, "(empty)" for an empty value, "(invalid)" when they hold none.
std::string ValueText(const CopybookItem& item, std::string_view bytes, const CodePage& page,
                      bool native) {
  const FieldValue value = DecodeField(item, bytes, page, native);
  switch (value.kind) {
    case FieldValue::Kind::kValue:
      return PrintableText(value.text);
    case FieldValue::Kind::kEmpty:
      return "(empty)";
    case FieldValue::Kind::kInvalid:
      return "(invalid)";
    case FieldValue::Kind::kDbcs:
      return "(DBCS text)";
  }
  return {};
}

// The slack bytes SYNC puts before an item, in a line of their own where they lie.
std::string SlackLine(std::int64_t offset, std::int64_t length) {
  return "      " + Padded("(slack bytes)", 22) + RightAligned(offset, 8) + RightAligned(length, 8);
}

// After the last item of a table's first occurrence (at any depth), the slack bytes at the
// end of each of its occurrences.
void TableSlackLine(const Copybook& book, std::size_t index, std::vector<std::string>& lines) {
  if (!book.items[index].elementary()) return;
  for (int t = static_cast<int>(index); t >= 0; t = book.items[static_cast<std::size_t>(t)].parent) {
    const CopybookItem& table = book.items[static_cast<std::size_t>(t)];
    const bool last = t == static_cast<int>(index) ||
                      (!table.children.empty() && LastItemOf(book, t) == static_cast<int>(index));
    if (!last) return;
    if (table.tailSlack > 0) {
      lines.push_back(SlackLine(table.offset + table.length - table.tailSlack, table.tailSlack));
    }
  }
}

// The layout, one line an item: level, name, offset, length, usage and picture or table.
void LayoutLines(const Copybook& book, std::vector<std::string>& lines) {
  lines.push_back("Copybook layout:       " +
                  (book.recordName.empty() ? std::string("(no 01 level)") : book.recordName) +
                  ", " + GroupedNumber(book.longestLength) + " bytes");
  lines.push_back("  Lvl Name                     Offset  Length  Usage    Picture");
  for (std::size_t i = 1; i < book.items.size(); ++i) {
    const CopybookItem& item = book.items[i];
    if (item.slack > 0) lines.push_back(SlackLine(item.offset - item.slack, item.slack));
    std::string line = "   " + std::string(item.level < 10 ? "0" : "") + std::to_string(item.level);
    line += " " + Padded(item.name.empty() ? std::string("FILLER") : item.name, 22);
    line += RightAligned(item.offset, 8) + RightAligned(item.length, 8) + "  ";
    line += Padded(UsageName(item), 9);
    std::string picture = item.picture;
    const std::string table = TableText(item);
    if (!table.empty()) picture += (picture.empty() ? "" : " ") + table;
    if (item.redefines) picture += (picture.empty() ? "" : " ") + std::string("REDEFINES");
    if (item.boundary > 1) picture += (picture.empty() ? "" : " ") + std::string("SYNC");
    line += picture;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line.substr(0, kScreenWidth));
    TableSlackLine(book, i, lines);
  }
  // The level 66 names after the items, as the copybook has them: the bytes they cover and what
  // they rename; they are no fields of the output.
  for (const CopybookRename& rename : book.renames) {
    std::string line = "   66 " + Padded(rename.name, 22);
    line += RightAligned(rename.offset, 8) + RightAligned(rename.length, 8) + "  ";
    line += Padded("RENAMES", 9) + book.items[static_cast<std::size_t>(rename.first)].name;
    if (rename.last != rename.first) {
      line += " THRU " + book.items[static_cast<std::size_t>(rename.last)].name;
    }
    lines.push_back(line.substr(0, kScreenWidth));
  }
}

// The first record, field by field at the places the layout gives its longest record: an item
// of a table only in its first occurrence.
void FirstRecordLines(const Copybook& book, const CodePage& page, bool native,
                      std::string_view record, std::vector<std::string>& lines,
                      const std::string& layout = {}) {
  if (record.empty()) {
    lines.push_back("First record:          none in the file");
    return;
  }
  lines.push_back("First record:          " + GroupedNumber(static_cast<std::int64_t>(record.size())) +
                  (layout.empty() ? " bytes, field by field:" : " bytes, as " + layout + ":"));
  for (std::size_t i = 1; i < book.items.size(); ++i) {
    const CopybookItem& item = book.items[i];
    if (!item.elementary() || LeftOut(book, static_cast<int>(i))) continue;
    const auto at = static_cast<std::size_t>(item.offset);
    const auto length = static_cast<std::size_t>(item.length);
    std::string value = "(past the record's end)";
    std::string_view bytes;
    if (at < record.size()) {
      bytes = record.substr(at, length);
      if (bytes.size() == length) value = ValueText(item, bytes, page, native);
    }
    std::string line = "  " + Padded(item.name, kNameWidth - 2);
    value = Shortened(value, kValueWidth - 1);
    line += Padded(value, kValueWidth);
    const std::size_t room = (kScreenWidth - kNameWidth - kValueWidth + 1) / 3;
    std::string hex = HexBytes(bytes.substr(0, room));
    if (bytes.size() > room) hex.replace(hex.size() - 3, 3, " ..");
    lines.push_back(line + hex);
  }
}

// How the file's records fit the layout.
void FitLines(const Copybook& book, const ProbeResult& result, std::vector<std::string>& lines) {
  const std::string label = "Fit to the copybook:   ";
  const bool variable = book.shortestLength != book.longestLength;
  switch (result.layout) {
    case ProbeLayout::kFixed:
    case ProbeLayout::kNothing:
    case ProbeLayout::kText:
      // The start of a longer stream has no size to fit.
      if (result.streamCut) {
        lines.push_back(label + GroupedNumber(result.fileSize / book.longestLength) +
                        " records of " + GroupedNumber(book.longestLength) +
                        " in the bytes read");
      } else if (result.fileSize % book.longestLength == 0) {
        lines.push_back(label + GroupedNumber(result.fileSize) + " bytes are " +
                        GroupedNumber(result.fileSize / book.longestLength) + " records of " +
                        GroupedNumber(book.longestLength));
      } else {
        lines.push_back(label + "the size " + GroupedNumber(result.fileSize) +
                        " is no multiple of its " + GroupedNumber(book.longestLength) + " bytes");
      }
      return;
    default:
      break;
  }
  const std::string lengths =
      variable ? GroupedNumber(book.shortestLength) + " to " + GroupedNumber(book.longestLength)
               : GroupedNumber(book.longestLength);
  lines.push_back(label + GroupedNumber(result.recordsFitting) + " of " +
                  GroupedNumber(result.records) + " records have its length (" + lengths + ")");
}

// A layout's name as the report shows it.
std::string LayoutName(const std::vector<RecordLayout>& layouts, int k) {
  if (k < 0) return "(none)";
  const std::string& name = layouts[static_cast<std::size_t>(k)].name;
  return name.empty() ? std::string("(no 01 level)") : name;
}

std::string LengthText(std::int64_t shortest, std::int64_t longest) {
  return shortest == longest ? GroupedNumber(longest)
                             : GroupedNumber(shortest) + " to " + GroupedNumber(longest);
}

// A line a layout: its name, its length, its fields, and whether it reads its data as text.
void LayoutListLines(const std::vector<RecordLayout>& layouts, const RecordTypeMap& map,
                     std::vector<std::string>& lines) {
  lines.push_back("Copybook layouts:      " + GroupedNumber(static_cast<std::int64_t>(layouts.size())) +
                  ", a line each (/LAYOUT=NAME /INFO lists one's fields)");
  for (std::size_t k = 0; k < layouts.size(); ++k) {
    const LayoutSummary& summary = map.layouts[k];
    std::string line = "  " + Padded(Shortened(LayoutName(layouts, static_cast<int>(k)), 30), 31);
    const std::string length = LengthText(summary.shortest, summary.longest);
    line += std::string(length.size() < 10 ? 10 - length.size() : 0, ' ') + length + " bytes";
    line += RightAligned(summary.fields, 6) + (summary.fields == 1 ? " field" : " fields");
    if (summary.asText) line += (summary.fields == 1 ? " " : "") + std::string("  data as text");
    lines.push_back(line);
  }
}

// How the records fit the layouts' lengths: FB by the size, the others record by record.
void LayoutsFitLines(const std::vector<RecordLayout>& layouts, const RecordTypeMap& map,
                     const ProbeResult& result, std::vector<std::string>& lines) {
  Copybook lengths;
  lengths.shortestLength = layouts.front().book.shortestLength;
  for (const RecordLayout& layout : layouts) {
    lengths.shortestLength = std::min(lengths.shortestLength, layout.book.shortestLength);
    lengths.longestLength = std::max(lengths.longestLength, layout.book.longestLength);
  }
  switch (result.layout) {
    case ProbeLayout::kFixed:
    case ProbeLayout::kNothing:
    case ProbeLayout::kText:
      lengths.shortestLength = lengths.longestLength;
      FitLines(lengths, result, lines);
      return;
    default:
      break;
  }
  lines.push_back("Fit to the copybook:   " + GroupedNumber(map.fitting) + " of " +
                  GroupedNumber(map.records) + " records have a layout's length (" +
                  LengthText(lengths.shortestLength, lengths.longestLength) + ")");
}

// The count of values, of invalid values: "1 value", "12 values".
std::string Counted(std::int64_t count, const char* one, const char* many) {
  return GroupedNumber(count) + " " + (count == 1 ? one : many);
}

// A value as the table shows it.
std::string ValueShown(const TypeValue& value) {
  if (value.other) return "(no value)";
  if (value.text.empty()) return "(blanks)";
  return PrintableText(value.text);
}

// The values in a row of their own: what they are and how their records fare.
void ValueTableLines(const std::vector<RecordLayout>& layouts, const RecordTypeMap& map,
                     std::vector<std::string>& lines) {
  lines.emplace_back("  Value          Records  Layout                     Invalid values");
  for (const TypeValue& value : map.values) {
    std::string line = "  " + Padded(Shortened(ValueShown(value), 12), 13);
    line += RightAligned(value.records, 9) + "  ";
    line += Padded(Shortened(LayoutName(layouts, value.layout), 24), 25);
    line += RightAligned(value.invalid, 14);
    if (!value.fits) {
      const bool asText = value.layout >= 0 && map.layouts[static_cast<std::size_t>(value.layout)].asText;
      line += asText ? "  as text: none fits" : "  none fits";
    }
    lines.push_back(line);
  }
}

// Values that the command gives otherwise than by their text, or not at all.
void TypedLines(const SelectCommand& command, std::vector<std::string>& lines) {
  const auto list = [](const std::vector<const TypeValue*>& values) {
    std::string text;
    for (const TypeValue* value : values) text += (text.empty() ? "" : ", ") + ValueShown(*value);
    return text;
  };
  if (!command.conditions.empty()) {
    std::string names;
    for (const std::string& name : command.conditions) names += (names.empty() ? "" : ", ") + name;
    lines.push_back(Shortened("  By condition name:   " + names, kScreenWidth));
  }
  if (!command.byStar.empty()) {
    lines.push_back(Shortened("  By *:                " + list(command.byStar), kScreenWidth));
  }
  if (!command.leftOut.empty()) {
    lines.push_back(Shortened("  Left out:            " + list(command.leftOut) +
                                  " (no word gives them)", kScreenWidth));
  }
}

// The type field and its values' layouts, or that there is none and the best single layout.
void TypeFieldLines(const std::vector<RecordLayout>& layouts, const RecordTypeMap& map,
                    const SelectCommand& command, std::vector<std::string>& lines) {
  if (!map.found) {
    lines.push_back(map.qualified == 0 ? "Type field:            none found"
                                       : "Type field:            none tells the layouts apart");
    if (map.single >= 0) {
      lines.push_back("Best layout:           " + LayoutName(layouts, map.single) + ", " +
                      Counted(map.singleFit.invalid, "invalid value", "invalid values"));
    }
    return;
  }
  lines.push_back(Shortened("Type field:            " + map.field + " at " +
                                GroupedNumber(map.offset) + ", " +
                                Counted(map.length, "byte", "bytes") + ", " +
                                Counted(static_cast<std::int64_t>(map.values.size()), "value",
                                        "values"),
                            kScreenWidth));
  if (map.qualified > 1) {
    lines.push_back("  Fields of few values:" + RightAligned(map.qualified, 2) +
                    ", the earliest that tells the layouts apart");
  }
  ValueTableLines(layouts, map, lines);
  TypedLines(command, lines);
}

// The sink that keeps the first record a descriptor cutter gives out.
struct FirstRecordSink {
  std::string record;
  bool done = false;
  void Record(std::string_view data) {
    if (!done) record.assign(data);
    done = true;
  }
  void Part(std::string_view data) {
    if (!done) record.append(data);
  }
  void LastPart(std::string_view data) {
    Part(data);
    done = true;
  }
};

}  // namespace

std::string FirstRecord(const Copybook& book, const ProbeResult& result, std::string_view head) {
  const auto longest = static_cast<std::size_t>(book.longestLength);
  const std::optional<DescriptorLayout> layout = DescriptorLayoutOf(result.layout);
  if (!layout) return std::string(head.substr(0, std::min(longest, head.size())));
  // The head may end inside the first record: a cutter told the file ends there gives what is
  // whole, and a spanned record as far as its segments go.
  DescriptorCutter cutter(*layout, {}, static_cast<std::int64_t>(head.size()), result.recordWord);
  FirstRecordSink sink;
  cutter.Cut(head, sink);
  return sink.record;
}

std::vector<std::string> CopybookReport(const Copybook& book, const CodePage& page,
                                        const ProbeResult& result, std::string_view head,
                                        NumberForms forms) {
  std::vector<std::string> lines;
  LayoutLines(book, lines);
  FirstRecordLines(book, page, TakesNativeForms(forms, page), FirstRecord(book, result, head),
                   lines);
  FitLines(book, result, lines);
  return lines;
}

FieldValue DecodeField(const CopybookItem& item, std::string_view bytes, const CodePage& page,
                       bool native) {
  if (!bytes.empty() && IsEmptyBytes(item, bytes, page)) return {FieldValue::Kind::kEmpty, {}};
  if (item.category == Category::kText) return TextValue(item, bytes, page);
  return NumberValue(item, bytes, page, native);
}

std::vector<std::string> LayoutsReport(const std::vector<RecordLayout>& layouts,
                                       const RecordTypeMap& map, const SelectCommand& command,
                                       const CodePage& page, const ProbeResult& result,
                                       std::int64_t sampledBytes, NumberForms forms) {
  std::vector<std::string> lines;
  LayoutListLines(layouts, map, lines);
  if (map.firstLayout >= 0) {
    FirstRecordLines(layouts[static_cast<std::size_t>(map.firstLayout)].book, page,
                     TakesNativeForms(forms, page), map.firstRecord, lines,
                     LayoutName(layouts, map.firstLayout));
  }
  LayoutsFitLines(layouts, map, result, lines);
  lines.push_back("Records decoded:       " + GroupedNumber(map.records) +
                  " under every layout" +
                  (sampledBytes > 0
                       ? ", in the first " + GroupedNumber(sampledBytes / (1024 * 1024)) + " MiB"
                       : std::string()));
  TypeFieldLines(layouts, map, command, lines);
  return lines;
}

}  // namespace debloker
