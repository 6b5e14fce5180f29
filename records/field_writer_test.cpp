// SPDX-License-Identifier: Apache-2.0
#include "records/field_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "records/hex_bytes_test.h"

namespace debloker {
namespace {

using testing::Hex;

const CodePage& Page(const char* name) {
  static CodePage ebcdic;
  static CodePage latin;
  static const bool built = [] {
    std::string why;
    return BuildCodePage("IBM037", ebcdic, why) && BuildCodePage("ISO-8859-1", latin, why);
  }();
  EXPECT_TRUE(built);
  return std::string_view(name) == "IBM037" ? ebcdic : latin;
}

// ASCII text as IBM037 bytes.
std::string E(std::string_view text) {
  const CodePage& page = Page("IBM037");
  std::string bytes;
  for (const char c : text) {
    for (int b = 0; b < 256; ++b) {
      if (page.length[b] == 1 && static_cast<char>(page.utf8[b]) == c) {
        bytes += static_cast<char>(b);
        break;
      }
    }
  }
  return bytes;
}

// Builds a layout item by item, the way the copybook reader would: items in their order, each
// group's length its children's, offsets from the start of the record with every table at its
// most; a redefining item lies where the item before it lies.
class Book {
 public:
  explicit Book(std::string record = "REC") {
    CopybookItem root;
    root.level = 1;
    root.name = std::move(record);
    book_.recordName = root.name;
    book_.items.push_back(root);
  }
  int Group(int parent, std::string name, int occurs = 1) {
    CopybookItem item;
    item.name = std::move(name);
    item.occursMin = item.occursMax = occurs;
    return Add(parent, item);
  }
  int Text(int parent, std::string name, std::int64_t length, int occurs = 1) {
    CopybookItem item;
    item.name = std::move(name);
    item.length = length;
    item.occursMin = item.occursMax = occurs;
    return Add(parent, item);
  }
  int Number(int parent, std::string name, Usage usage, std::int64_t length, int scale = 0,
             bool isSigned = true, int occurs = 1) {
    CopybookItem item;
    item.name = std::move(name);
    item.length = length;
    item.category = Category::kNumber;
    item.usage = usage;
    item.scale = scale;
    item.isSigned = isSigned;
    item.occursMin = item.occursMax = occurs;
    return Add(parent, item);
  }
  CopybookItem& operator[](int index) { return book_.items[static_cast<std::size_t>(index)]; }

  const Copybook& Build() {
    Place(0, 0);
    book_.longestLength = book_.items[0].length;
    book_.shortestLength = book_.longestLength;
    return book_;
  }

 private:
  int Add(int parent, CopybookItem item) {
    item.parent = parent;
    item.level = book_.items[static_cast<std::size_t>(parent)].level + 1;
    const int index = static_cast<int>(book_.items.size());
    book_.items[static_cast<std::size_t>(parent)].children.push_back(index);
    book_.items.push_back(std::move(item));
    return index;
  }
  void Place(int index, std::int64_t offset) {
    CopybookItem& item = book_.items[static_cast<std::size_t>(index)];
    item.offset = offset;
    if (item.elementary()) return;
    std::int64_t at = offset;
    std::int64_t last = offset;
    for (const int child : item.children) {
      CopybookItem& c = book_.items[static_cast<std::size_t>(child)];
      if (c.redefines) {
        Place(child, last);
        continue;
      }
      last = at;
      Place(child, at);
      at += c.length * c.occursMax;
    }
    book_.items[static_cast<std::size_t>(index)].length = at - offset;
  }

  Copybook book_;
};

FieldRule Rule(FieldFormat format, const char* page = "IBM037") {
  FieldRule rule;
  rule.format = format;
  rule.codePage = &Page(page);
  return rule;
}

// Writes each record and checks that the line fits in LineRoom(): the room is filled with a
// marker and must end in it.
std::string Lines(FieldWriter& writer, const std::vector<std::string>& records,
                  std::int64_t firstOffset = 0) {
  std::string lines;
  std::int64_t offset = firstOffset;
  std::int64_t number = 1;
  for (const std::string& record : records) {
    std::vector<char> out(writer.LineRoom() + 64, '#');
    char* end = writer.Put(record, number++, offset, out.data());
    EXPECT_LE(static_cast<std::size_t>(end - out.data()), writer.LineRoom());
    for (std::size_t i = writer.LineRoom(); i < out.size(); ++i) {
      EXPECT_EQ(out[i], '#') << "written past LineRoom()";
    }
    lines.append(out.data(), end);
    offset += static_cast<std::int64_t>(record.size());
  }
  return lines;
}

// A record of the usual kinds of field, in EBCDIC.
struct Mixed {
  Book book;
  Mixed() {
    book.Text(0, "NAME", 6);
    book.Number(0, "AMOUNT", Usage::kPacked, 4, 2);        // S9(5)V99 COMP-3
    book.Number(0, "RATE", Usage::kDisplay, 5, 2, false);  // 9(3)V99
    book.Number(0, "DELTA", Usage::kBinary, 2);            // S9(3) COMP
    book.Number(0, "RATIO", Usage::kHexFloat4, 4);         // COMP-1
  }
};

TEST(FieldWriter, CsvValuesOfEachUsage) {
  Mixed mixed;
  FieldWriter writer(mixed.book.Build(), Rule(FieldFormat::kCsv));
  EXPECT_EQ(writer.Header(), "NAME,AMOUNT,RATE,DELTA,RATIO\r\n");
  EXPECT_EQ(writer.columns(), 5u);
  const std::string records[][2] = {
      {E(" AB C ") + Hex("12 34 56 7D F0 F0 F1 F2 F3 FF FE 41 10 00 00"),
       " AB C,-12345.67,1.23,-2,1\r\n"},
      {E("      ") + Hex("00 00 00 0C F0 F0 F0 F0 F0 00 00 80 00 00 00"), ",0.00,0.00,0,0\r\n"},
      {E("a,b   ") + Hex("00 00 00 1D F9 F9 F9 F9 C9 7F FF 40 19 99 9A"),
       "\"a,b\",-0.01,999.99,32767,0.100000024\r\n"},
  };
  for (const auto& [record, line] : records) EXPECT_EQ(Lines(writer, {record}), line);
  EXPECT_EQ(writer.invalidValues(), 0);
  EXPECT_FALSE(writer.firstInvalid().has_value());
  EXPECT_EQ(writer.longerRecords(), 0);
}

TEST(FieldWriter, CsvQuotesCommaQuoteCrLf) {
  Book book;
  book.Text(0, "T", 5);
  FieldWriter writer(book.Build(), Rule(FieldFormat::kCsv, "ISO-8859-1"));
  const std::string cases[][2] = {
      {"plain", "plain\r\n"},
      {"a,b  ", "\"a,b\"\r\n"},
      {"say \"", "\"say \"\"\"\r\n"},
      {"\"\"\"  ", "\"\"\"\"\"\"\"\"\r\n"},
      {"a\rb  ", "\"a\rb\"\r\n"},
      {"a\nb  ", "\"a\nb\"\r\n"},
      {"\t\xE9   ", "\t\xC3\xA9\r\n"},  // a tab needs no quotes; Latin-1 becomes UTF-8
      {"     ", "\r\n"},
  };
  for (const auto& [record, line] : cases) EXPECT_EQ(Lines(writer, {record}), line) << record;
  // In EBCDIC the comma, the quote and CR are 6B, 7F and 0D, LF is 25.
  FieldWriter ebcdic(book.Build(), Rule(FieldFormat::kCsv));
  EXPECT_EQ(Lines(ebcdic, {Hex("C1 6B 7F 0D 25")}), "\"A,\"\"\r\n\"\r\n");
}

TEST(FieldWriter, CsvHeaderOfTablesAndDuplicateNames) {
  Book book("ORDER");
  book.Text(0, "ID", 2);
  book.Text(0, "CODE", 1, 2);  // CODE_1 CODE_2
  const int lines = book.Group(0, "LINES", 3);
  book.Number(lines, "QTY", Usage::kPacked, 2);
  const int grid = book.Group(0, "GRID", 2);
  book.Text(grid, "CELL", 1, 2);  // outer index first
  const int head = book.Group(0, "HEAD");
  book.Text(head, "DATE", 4);
  const int tail = book.Group(0, "TAIL");
  book.Text(tail, "DATE", 4);
  const int items = book.Group(tail, "ITEMS", 2);
  book.Text(items, "ID", 1);
  const int filler = book.Text(0, "", 3);
  book[filler].filler = true;
  const int redefined = book.Text(0, "ALIAS", 3);
  book[redefined].redefines = true;
  FieldWriter writer(book.Build(), Rule(FieldFormat::kCsv));
  EXPECT_EQ(writer.Header(),
            "ORDER.ID,CODE_1,CODE_2,QTY_1,QTY_2,QTY_3,CELL_1_1,CELL_1_2,CELL_2_1,CELL_2_2,"
            "HEAD.DATE,TAIL.DATE,ITEMS.ID_1,ITEMS.ID_2\r\n");
  EXPECT_EQ(writer.columns(), 14u);
  const std::string record = E("ID") + E("XY") + Hex("001C 002C 003D") + E("abcd") + E("2024") +
                             E("2025") + E("PQ") + E("FIL") ;
  EXPECT_EQ(Lines(writer, {record}), "ID,X,Y,1,2,-3,a,b,c,d,2024,2025,P,Q\r\n");
  EXPECT_EQ(writer.invalidValues(), 0);
}

TEST(FieldWriter, InvalidValueLeavesTheCellEmptyAndIsReported) {
  Mixed mixed;
  FieldWriter writer(mixed.book.Build(), Rule(FieldFormat::kCsv));
  const std::string good = E("OK") + E("    ") + Hex("00 00 00 1C F0 F0 F1 F2 F3 00 01 41 10 00 00");
  const std::string bad = E("BAD") + E("   ") + Hex("00 0A 00 1C F0 F0 F1 F2 F3 00 01 7F FF FF FF");
  EXPECT_EQ(Lines(writer, {good, bad, bad}, 1000), "OK,0.01,1.23,1,1\r\nBAD,,1.23,1,\r\nBAD,,1.23,1,\r\n");
  EXPECT_EQ(writer.invalidValues(), 4);
  ASSERT_TRUE(writer.firstInvalid().has_value());
  const InvalidValue& first = *writer.firstInvalid();
  EXPECT_EQ(first.record, 2);
  EXPECT_EQ(first.field, "AMOUNT");
  EXPECT_EQ(first.offset, 1000 + 21 + 6);
  EXPECT_EQ(first.bytes, Hex("00 0A 00 1C"));
}

TEST(FieldWriter, ShortAndLongerRecords) {
  Mixed mixed;
  FieldWriter writer(mixed.book.Build(), Rule(FieldFormat::kCsv));
  const std::string full = E("NAME  ") + Hex("00 00 00 1C F0 F0 F1 F2 F3 00 01 41 10 00 00");
  // Ends inside RATE: RATE is partly past the end, DELTA and RATIO wholly; all three invalid.
  EXPECT_EQ(Lines(writer, {full.substr(0, 12)}, 50), "NAME,0.01,,,\r\n");
  EXPECT_EQ(writer.invalidValues(), 3);
  ASSERT_TRUE(writer.firstInvalid().has_value());
  EXPECT_EQ(writer.firstInvalid()->field, "RATE");
  EXPECT_EQ(writer.firstInvalid()->offset, 50 + 10);
  EXPECT_EQ(writer.firstInvalid()->bytes, Hex("F0 F0"));
  EXPECT_EQ(Lines(writer, {full + E("MORE")}), "NAME,0.01,1.23,1,1\r\n");
  EXPECT_EQ(writer.longerRecords(), 1);
  EXPECT_EQ(Lines(writer, {""}), ",,,,\r\n");
  EXPECT_EQ(writer.invalidValues(), 8);
  EXPECT_EQ(writer.longerRecords(), 1);
}

TEST(FieldWriter, KeepAndLf) {
  Book book;
  book.Text(0, "A", 4);
  book.Text(0, "B", 4);
  FieldRule rule = Rule(FieldFormat::kCsv);
  rule.trim = false;
  rule.crlf = false;
  FieldWriter keep(book.Build(), rule);
  EXPECT_EQ(keep.Header(), "A,B\n");
  EXPECT_EQ(Lines(keep, {E(" x   y  ")}), " x  , y  \n");
  rule.format = FieldFormat::kJson;
  FieldWriter json(book.Build(), rule);
  EXPECT_EQ(json.Header(), "");
  EXPECT_EQ(Lines(json, {E(" x   y  ")}), "{\"A\":\" x  \",\"B\":\" y  \"}\n");
}

// ORDER: COUNT, a table of 1 to 3 LINES (QTY, CODE) depending on it, then NOTE after the table.
Book OdoBook() {
  Book book("ORDER");
  const int count = book.Number(0, "COUNT", Usage::kDisplay, 1, 0, false);
  const int lines = book.Group(0, "LINES", 3);
  book[lines].occursMin = 1;
  book[lines].dependingOn = count;
  book.Number(lines, "QTY", Usage::kPacked, 2);
  book.Text(lines, "CODE", 1);
  book.Text(0, "NOTE", 2);
  return book;
}

TEST(FieldWriter, DependingOnMovesTheLaterItems) {
  Book book = OdoBook();
  FieldWriter writer(book.Build(), Rule(FieldFormat::kCsv));
  EXPECT_EQ(writer.Header(), "COUNT,QTY_1,CODE_1,QTY_2,CODE_2,QTY_3,CODE_3,NOTE\r\n");
  const std::string line1 = Hex("001C") + E("A");
  const std::string line2 = Hex("002D") + E("B");
  const std::string line3 = Hex("003C") + E("C");
  const std::string records[][2] = {
      {Hex("F1") + line1 + E("N1"), "1,1,A,,,,,N1\r\n"},
      {Hex("F2") + line1 + line2 + E("N2"), "2,1,A,-2,B,,,N2\r\n"},
      {Hex("F3") + line1 + line2 + line3 + E("N3"), "3,1,A,-2,B,3,C,N3\r\n"},
  };
  for (const auto& [record, line] : records) EXPECT_EQ(Lines(writer, {record}), line);
  EXPECT_EQ(writer.invalidValues(), 0);
  EXPECT_EQ(writer.longerRecords(), 0);
  // Longer than the layout at its own count, though not than the longest record.
  EXPECT_EQ(Lines(writer, {Hex("F1") + line1 + E("N1") + E("XYZ")}), "1,1,A,,,,,N1\r\n");
  EXPECT_EQ(writer.longerRecords(), 1);
  EXPECT_EQ(writer.invalidValues(), 0);
}

TEST(FieldWriter, DependingOnCountOutOfRange) {
  Book book = OdoBook();
  FieldWriter writer(book.Build(), Rule(FieldFormat::kCsv));
  const std::string line1 = Hex("001C") + E("A");
  const std::string line2 = Hex("002C") + E("B");
  const std::string line3 = Hex("003C") + E("C");
  // 0 is below the least: the table is taken at 1; 9 is above the most and a blank no number:
  // both taken at 3. The first two are each one invalid value at the counter, the blank one
  // empty value.
  EXPECT_EQ(Lines(writer, {Hex("F0") + line1 + E("N1")}, 100), "0,1,A,,,,,N1\r\n");
  EXPECT_EQ(writer.invalidValues(), 1);
  ASSERT_TRUE(writer.firstInvalid().has_value());
  EXPECT_EQ(writer.firstInvalid()->field, "COUNT");
  EXPECT_EQ(writer.firstInvalid()->offset, 100);
  EXPECT_EQ(writer.firstInvalid()->bytes, Hex("F0"));
  EXPECT_EQ(Lines(writer, {Hex("F9") + line1 + line2 + line3 + E("N9")}), "9,1,A,2,B,3,C,N9\r\n");
  EXPECT_EQ(Lines(writer, {E(" ") + line1 + line2 + line3 + E("NB")}), ",1,A,2,B,3,C,NB\r\n");
  EXPECT_EQ(writer.invalidValues(), 2);
  EXPECT_EQ(writer.emptyValues(), 1);
  // A record that ends inside the table: the missing fields are invalid, the empty cells past
  // the count are not.
  EXPECT_EQ(Lines(writer, {Hex("F2") + line1 + Hex("00")}), "2,1,A,,,,,\r\n");
  EXPECT_EQ(writer.invalidValues(), 5);
  EXPECT_EQ(writer.emptyValues(), 1);
}

TEST(FieldWriter, JsonNestingArraysAndNull) {
  Book book("ORDER");
  book.Text(0, "ID", 2);
  const int head = book.Group(0, "HEAD");
  book.Number(head, "SUM", Usage::kBinary, 4, 2);
  const int when = book.Group(head, "WHEN");
  book.Text(when, "DAY", 2);
  book.Number(0, "TAG", Usage::kDisplay, 1, 0, false, 2);
  const int lines = book.Group(0, "LINES", 2);
  book.Number(lines, "QTY", Usage::kPacked, 1);
  book.Text(lines, "CODE", 1, 2);
  const int filler = book.Text(0, "", 1);
  book[filler].filler = true;
  FieldWriter writer(book.Build(), Rule(FieldFormat::kJson));
  EXPECT_EQ(writer.Header(), "");
  EXPECT_EQ(writer.columns(), 11u);
  const std::string record = E("A1") + Hex("FF FF FF 85") + E("07") + Hex("F1 F2") + Hex("1C") +
                             E("ab") + Hex("2D") + E("cd") + E("F");
  EXPECT_EQ(Lines(writer, {record}),
            "{\"ID\":\"A1\",\"HEAD\":{\"SUM\":-1.23,\"WHEN\":{\"DAY\":\"07\"}},\"TAG\":[1,2],"
            "\"LINES\":[{\"QTY\":1,\"CODE\":[\"a\",\"b\"]},{\"QTY\":-2,\"CODE\":[\"c\",\"d\"]}]}"
            "\r\n");
  const std::string bad = E("  ") + Hex("FF FF FF 85") + E("07") + Hex("F1 40") + Hex("AC") +
                          E("ab") + Hex("2D") + E("cd") + E("F");
  EXPECT_EQ(Lines(writer, {bad}),
            "{\"ID\":\"\",\"HEAD\":{\"SUM\":-1.23,\"WHEN\":{\"DAY\":\"07\"}},\"TAG\":[1,null],"
            "\"LINES\":[{\"QTY\":null,\"CODE\":[\"a\",\"b\"]},{\"QTY\":-2,\"CODE\":[\"c\",\"d\"]}]}"
            "\r\n");
  // The blank TAG_2 is empty, the packed QTY_1 with a digit A invalid.
  EXPECT_EQ(writer.invalidValues(), 1);
  EXPECT_EQ(writer.emptyValues(), 1);
  ASSERT_TRUE(writer.firstInvalid().has_value());
  EXPECT_EQ(writer.firstInvalid()->field, "QTY_1");
  EXPECT_EQ(writer.firstInvalid()->offset, 10);
  EXPECT_EQ(Lines(writer, {E("A1")}),
            "{\"ID\":\"A1\",\"HEAD\":{\"SUM\":null,\"WHEN\":{\"DAY\":null}},\"TAG\":[null,null],"
            "\"LINES\":[{\"QTY\":null,\"CODE\":[null,null]},{\"QTY\":null,\"CODE\":[null,null]}]}"
            "\r\n");
}

TEST(FieldWriter, JsonDependingOnArraysOfTheActualCount) {
  Book book = OdoBook();
  FieldWriter writer(book.Build(), Rule(FieldFormat::kJson));
  const std::string line1 = Hex("001C") + E("A");
  const std::string line2 = Hex("002D") + E("B");
  EXPECT_EQ(Lines(writer, {Hex("F1") + line1 + E("N1"), Hex("F2") + line1 + line2 + E("N2")}),
            "{\"COUNT\":1,\"LINES\":[{\"QTY\":1,\"CODE\":\"A\"}],\"NOTE\":\"N1\"}\r\n"
            "{\"COUNT\":2,\"LINES\":[{\"QTY\":1,\"CODE\":\"A\"},{\"QTY\":-2,\"CODE\":\"B\"}],"
            "\"NOTE\":\"N2\"}\r\n");
  EXPECT_EQ(Lines(writer, {E("X") + line1 + line2 + line2 + E("NX")}),
            "{\"COUNT\":null,\"LINES\":[{\"QTY\":1,\"CODE\":\"A\"},{\"QTY\":-2,\"CODE\":\"B\"},"
            "{\"QTY\":-2,\"CODE\":\"B\"}],\"NOTE\":\"NX\"}\r\n");
  EXPECT_EQ(writer.invalidValues(), 1);
}

TEST(FieldWriter, JsonEscapes) {
  Book book;
  book.Text(0, "T", 8);
  FieldWriter writer(book.Build(), Rule(FieldFormat::kJson, "ISO-8859-1"));
  const std::string cases[][2] = {
      {"a\"b\\c   ", "{\"T\":\"a\\\"b\\\\c\"}\r\n"},
      {"\b\f\n\r\t   ", "{\"T\":\"\\b\\f\\n\\r\\t\"}\r\n"},
      {std::string("\x00\x01\x1F", 3) + "\x7F\xE9   ", "{\"T\":\"\\u0000\\u0001\\u001f\x7F\xC3\xA9\"}\r\n"},
      {"1,2     ", "{\"T\":\"1,2\"}\r\n"},
  };
  for (const auto& [record, line] : cases) EXPECT_EQ(Lines(writer, {record}), line);
  // The longest a cell can become: every byte a control character.
  EXPECT_EQ(Lines(writer, {std::string(8, '\x01')}),
            "{\"T\":\"\\u0001\\u0001\\u0001\\u0001\\u0001\\u0001\\u0001\\u0001\"}\r\n");
}

TEST(FieldWriter, AsciiFlavourOfSignsAndComp5) {
  Book book;
  book.Number(0, "Z", Usage::kDisplay, 3);
  const int lead = book.Number(0, "L", Usage::kDisplay, 4);
  book[lead].signLeading = true;
  book[lead].signSeparate = true;
  book.Number(0, "C5", Usage::kNative, 2);
  book.Number(0, "C4", Usage::kBinary, 2);
  FieldWriter ascii(book.Build(), Rule(FieldFormat::kCsv, "ISO-8859-1"));
  EXPECT_EQ(Lines(ascii, {"12s-123" + Hex("FE FF FF FE")}), "-123,-123,-2,-2\r\n");
  FieldWriter ebcdic(book.Build(), Rule(FieldFormat::kCsv));
  EXPECT_EQ(Lines(ebcdic, {Hex("F1 F2 D3 60 F1 F2 F3 FF FE FF FE")}), "-123,-123,-2,-2\r\n");
}

// COMP-5 and the floats by the code page, and forced either way whatever the page.
TEST(FieldWriter, NumberFormsByPageAndForced) {
  Book book;
  book.Number(0, "C5", Usage::kNative, 2);
  book.Number(0, "F4", Usage::kHexFloat4, 4);
  book.Number(0, "F8", Usage::kHexFloat8, 8);
  book.Number(0, "C4", Usage::kBinary, 2);
  const std::string ibm = Hex("FF FE 41 10 00 00 C1 28 00 00 00 00 00 00 FF FE");
  const std::string native = Hex("FE FF 00 00 80 3F 00 00 00 00 00 00 04 C0 FF FE");
  const struct {
    const char* page;
    NumberForms forms;
    const std::string& record;
  } cases[] = {
      {"IBM037", NumberForms::kByPage, ibm},
      {"ISO-8859-1", NumberForms::kByPage, native},
      {"ISO-8859-1", NumberForms::kIbm, ibm},
      {"IBM037", NumberForms::kNative, native},
  };
  for (const auto& c : cases) {
    FieldRule rule = Rule(FieldFormat::kCsv, c.page);
    rule.numberForms = c.forms;
    FieldWriter writer(book.Build(), rule);
    EXPECT_EQ(Lines(writer, {c.record}), "-2,1,-2.5,-2\r\n") << c.page;
    EXPECT_EQ(writer.invalidValues(), 0);
  }
}

// The empty values: all LOW-VALUE, or a number other than a binary one all blanks. Each is an
// empty cell, null in JSON, and counted as empty, not invalid.
TEST(FieldWriter, EmptyValuesOfEachUsage) {
  struct Case {
    const char* page;
    Usage usage;
    std::int64_t length;
    bool text;
    const char* hex;
    std::string csv;   // the cell
    bool empty;        // counted as empty (else neither empty nor invalid)
  };
  const Case cases[] = {
      {"IBM037", Usage::kDisplay, 3, true, "00 00 00", "", true},
      {"IBM037", Usage::kDisplay, 3, true, "40 40 40", "", false},  // blanks are text
      {"IBM037", Usage::kDisplay, 3, true, "00 C1 00", std::string("\0A\0", 3), false},
      {"IBM037", Usage::kDisplay, 3, false, "00 00 00", "", true},
      {"IBM037", Usage::kDisplay, 3, false, "40 40 40", "", true},
      {"ISO-8859-1", Usage::kDisplay, 3, false, "20 20 20", "", true},
      {"IBM037", Usage::kPacked, 3, false, "00 00 00", "", true},
      {"IBM037", Usage::kPacked, 3, false, "40 40 40", "", true},
      {"ISO-8859-1", Usage::kPacked, 3, false, "20 20 20", "", true},
      {"IBM037", Usage::kHexFloat4, 4, false, "00 00 00 00", "", true},
      {"IBM037", Usage::kHexFloat4, 4, false, "40 40 40 40", "", true},
      {"IBM037", Usage::kHexFloat8, 8, false, "00 00 00 00 00 00 00 00", "", true},
      {"ISO-8859-1", Usage::kHexFloat4, 4, false, "00 00 00 00", "", true},
      {"ISO-8859-1", Usage::kHexFloat8, 8, false, "20 20 20 20 20 20 20 20", "", true},
      // A binary number is whatever its bytes say: zeros are 0, blanks a number too.
      {"IBM037", Usage::kBinary, 2, false, "00 00", "0", false},
      {"IBM037", Usage::kBinary, 2, false, "40 40", "16448", false},
      {"ISO-8859-1", Usage::kNative, 2, false, "00 00", "0", false},
      {"ISO-8859-1", Usage::kNative, 2, false, "20 20", "8224", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.hex);
    Book book;
    if (c.text) {
      book.Text(0, "V", c.length);
    } else {
      book.Number(0, "V", c.usage, c.length);
    }
    book.Text(0, "T", 1);
    const std::string record = Hex(c.hex) + (std::string(c.page) == "IBM037" ? E("Z") : "Z");
    FieldWriter csv(book.Build(), Rule(FieldFormat::kCsv, c.page));
    EXPECT_EQ(Lines(csv, {record}), c.csv + ",Z\r\n");
    EXPECT_EQ(csv.emptyValues(), c.empty ? 1 : 0);
    EXPECT_EQ(csv.invalidValues(), 0);
    FieldWriter json(book.Build(), Rule(FieldFormat::kJson, c.page));
    const std::string value = c.empty ? "null" : c.csv;
    if (!c.text || c.empty) {
      EXPECT_EQ(Lines(json, {record}), "{\"V\":" + value + ",\"T\":\"Z\"}\r\n");
    }
    EXPECT_EQ(json.emptyValues(), c.empty ? 1 : 0);
    EXPECT_EQ(json.invalidValues(), 0);
  }
}

// Every loop writes and counts the empty values as the portable one: text, packed, zoned and a
// float of zeros or blanks beside values that are not empty.
TEST(FieldWriter, EveryLoopWritesEmptyValuesAsThePortableOne) {
  Book book;
  book.Text(0, "T", 5);
  book.Number(0, "P", Usage::kPacked, 3, 2);
  book.Number(0, "Z", Usage::kDisplay, 4, 0);
  book.Number(0, "B", Usage::kBinary, 4);
  book.Number(0, "F", Usage::kHexFloat4, 4);
  book.Text(0, "U", 2);
  const std::vector<std::string> records = {
      std::string(5, '\0') + Hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00") + E("AB"),
      E("  ") + std::string(3, '\0') + Hex("40 40 40 40 40 40 40 40 40 40 40 40 40 40 40") +
          Hex("00 00"),
      E("NAME ") + Hex("12 34 5C F1 F2 F3 C4 00 00 00 07 41 10 00 00") + E("CD"),
  };
  // The second record's text is two blanks and three zeros: text, not empty.
  const std::string expected = ",,,0,,AB\r\n  " + std::string(3, '\0') +
                               ",,,1077952576,,\r\nNAME,123.45,1234,7,1,CD\r\n";
  const std::vector<FieldLoopChoice> loops = FieldLoops();
  for (std::size_t i = 0; i < loops.size(); ++i) {
    if (!loops[i].runs) continue;
    SCOPED_TRACE(loops[i].name);
    FieldRule rule = Rule(FieldFormat::kCsv);
    rule.loop = static_cast<int>(i);
    FieldWriter writer(book.Build(), rule);
    EXPECT_EQ(Lines(writer, records), expected);
    EXPECT_EQ(writer.emptyValues(), 8);
    EXPECT_EQ(writer.invalidValues(), 0);
  }
}

// An empty value is none of the invalid ones, and ClearCounts starts both afresh.
TEST(FieldWriter, EmptyAndInvalidCountedApart) {
  Mixed mixed;
  FieldWriter writer(mixed.book.Build(), Rule(FieldFormat::kCsv));
  const std::string empty = std::string(6, '\0') + Hex("00 00 00 00 40 40 40 40 40 00 00 00 00 00 00");
  const std::string bad = E("BAD   ") + Hex("00 0A 00 1C F0 F0 F1 F2 F3 00 01 40 40 40 40");
  EXPECT_EQ(Lines(writer, {empty, bad}), ",,,0,\r\nBAD,,1.23,1,\r\n");
  // The first record's name, AMOUNT, RATE and RATIO, the second's RATIO; DELTA is 0.
  EXPECT_EQ(writer.emptyValues(), 5);
  EXPECT_EQ(writer.invalidValues(), 1);
  ASSERT_TRUE(writer.firstInvalid().has_value());
  EXPECT_EQ(writer.firstInvalid()->record, 2);
  EXPECT_EQ(writer.firstInvalid()->field, "AMOUNT");
  writer.ClearCounts();
  EXPECT_EQ(writer.emptyValues(), 0);
  EXPECT_EQ(writer.invalidValues(), 0);
}

// INDEX is a signed binary fullword in the machine's order, as COMP-5; a pointer's bytes are
// written as hexadecimal text, upper case, a string in JSON.
TEST(FieldWriter, IndexAndPointerValues) {
  Book book;
  book.Number(0, "IX", Usage::kIndex, 4);
  const int pointer = book.Number(0, "PTR", Usage::kPointer, 4, 0, false);
  book[pointer].category = Category::kAddress;
  const int procedure = book.Number(0, "PROC", Usage::kPointer, 8, 0, false);
  book[procedure].category = Category::kAddress;
  const std::string record = Hex("FF FF FF FE 0A 1B 2C FF 00 00 00 00 80 00 00 0F");
  for (int loop = 0; loop < static_cast<int>(FieldLoops().size()); ++loop) {
    if (!FieldLoops()[static_cast<std::size_t>(loop)].runs) continue;
    FieldRule rule = Rule(FieldFormat::kCsv);
    rule.loop = loop;
    FieldWriter csv(book.Build(), rule);
    EXPECT_EQ(Lines(csv, {record}), "-2,0A1B2CFF,000000008000000F\r\n") << loop;
  }
  FieldWriter json(book.Build(), Rule(FieldFormat::kJson));
  EXPECT_EQ(Lines(json, {record}),
            "{\"IX\":-2,\"PTR\":\"0A1B2CFF\",\"PROC\":\"000000008000000F\"}\r\n");
  FieldWriter ascii(book.Build(), Rule(FieldFormat::kCsv, "ISO-8859-1"));
  EXPECT_EQ(Lines(ascii, {Hex("FE FF FF FF 0A 1B 2C FF 00 00 00 00 80 00 00 0F")}),
            "-2,0A1B2CFF,000000008000000F\r\n");
  // A short record leaves the pointer's cell empty, as any value past the record's end.
  EXPECT_EQ(Lines(json, {Hex("00 00 00 07 0A 1B")}), "{\"IX\":7,\"PTR\":null,\"PROC\":null}\r\n");
}

// The values of a copybook with SYNC items are read past the slack bytes.
TEST(FieldWriter, SyncItemsAfterTheirSlackBytes) {
  Copybook book;
  CopybookError error;
  ASSERT_TRUE(ReadCopybook("01 R.\n 05 A PIC X.\n 05 B PIC S9(4) COMP SYNC.\n 05 C PIC X.\n"
                           " 05 D PIC S9(9) COMP SYNC.\n 05 T OCCURS 2.\n  10 TA PIC X.\n"
                           "  10 TB PIC S9(4) COMP SYNC.\n",
                           book, error))
      << error.message;
  FieldWriter writer(book, Rule(FieldFormat::kCsv));
  EXPECT_EQ(writer.Header(), "A,B,C,D,TA_1,TB_1,TA_2,TB_2\r\n");
  EXPECT_EQ(Lines(writer, {E("a") + Hex("00 00 05") + E("c") + Hex("00 00 00 FF FF FF FF") + E("x") +
                           Hex("00 00 01") + E("y") + Hex("00 00 02")}),
            "a,5,c,-1,x,1,y,2\r\n");
}

TEST(FieldWriter, RecordOfOneElementaryItem) {
  Book book;
  book[0].length = 3;
  FieldWriter csv(book.Build(), Rule(FieldFormat::kCsv));
  EXPECT_EQ(csv.Header(), "REC\r\n");
  EXPECT_EQ(Lines(csv, {E("ab ")}), "ab\r\n");
  FieldWriter json(book.Build(), Rule(FieldFormat::kJson));
  EXPECT_EQ(Lines(json, {E("ab ")}), "{\"REC\":\"ab\"}\r\n");
}

// A JSON object names its layout first when the rule gives one, whatever the record's shape;
// CSV has no place for it and is unchanged.
TEST(FieldWriter, LayoutNamedFirstInEachObject) {
  Book group;
  group.Text(0, "A", 2);
  const int g = group.Group(0, "G");
  group.Number(g, "N", Usage::kPacked, 2);
  group.Text(0, "B", 1, 2);
  Book leaf;
  leaf[0].length = 3;
  Book hidden;
  hidden.Text(0, "FILLER", 3);
  hidden[1].filler = true;
  struct Case {
    const char* what;
    Book* book;
    std::string record;
    const char* layout;
    FieldFormat format;
    std::string line;
  };
  const std::string groupRecord = E("ab") + Hex("12 3C") + E("xy");
  const Case cases[] = {
      {"group, no layout", &group, groupRecord, "", FieldFormat::kJson,
       "{\"A\":\"ab\",\"G\":{\"N\":123},\"B\":[\"x\",\"y\"]}\r\n"},
      {"group", &group, groupRecord, "REC-A", FieldFormat::kJson,
       "{\"layout\":\"REC-A\",\"A\":\"ab\",\"G\":{\"N\":123},\"B\":[\"x\",\"y\"]}\r\n"},
      {"name escaped", &group, groupRecord, "R\"\\1", FieldFormat::kJson,
       "{\"layout\":\"R\\\"\\\\1\",\"A\":\"ab\",\"G\":{\"N\":123},\"B\":[\"x\",\"y\"]}\r\n"},
      {"one elementary item", &leaf, E("ab "), "REC-B", FieldFormat::kJson,
       "{\"layout\":\"REC-B\",\"REC\":\"ab\"}\r\n"},
      {"nothing shown", &hidden, E("abc"), "REC-C", FieldFormat::kJson,
       "{\"layout\":\"REC-C\"}\r\n"},
      {"CSV", &group, groupRecord, "REC-A", FieldFormat::kCsv, "ab,123,x,y\r\n"},
  };
  for (const Case& c : cases) {
    FieldRule rule = Rule(c.format);
    rule.layout = c.layout;
    FieldWriter writer(c.book->Build(), rule);
    EXPECT_EQ(Lines(writer, {c.record}), c.line) << c.what;
    EXPECT_EQ(writer.invalidValues(), 0) << c.what;
  }
}

// Layouts for the comparison of the loops: every kind the fast loops decode inline at the edges of
// what they take (text of 1, 64, 65, 128 and 129 bytes, zoned of 16 and 17 digits, scales of 15
// and 16, packed of 1 to 9 bytes, binary of 2, 4 and 8), and kinds they leave to the portable way.
constexpr const char* kLoopBooks[] = {
    "       01  CUSTOMER.\n"
    "           05  CUST-ID         PIC 9(8).\n"
    "           05  CUST-NAME       PIC X(30).\n"
    "           05  STREET          PIC X(40).\n"
    "           05  CITY            PIC X(30).\n"
    "           05  NOTE            PIC X(80).\n"
    "           05  BALANCE         PIC S9(7)V99.\n"
    "           05  FILLER          PIC X(3).\n",
    "       01  LEDGER.\n"
    "           05  AMOUNTS.\n"
    "               10  AMOUNT      PIC S9(9)V99 COMP-3 OCCURS 10 TIMES.\n"
    "           05  COUNTERS.\n"
    "               10  COUNTER     PIC S9(9) COMP OCCURS 4 TIMES.\n"
    "           05  ACCOUNT         PIC X(12).\n"
    "           05  BRANCH          PIC X(12).\n",
    "       01  TEXTS.\n"
    "           05  T1              PIC X.\n"
    "           05  T64             PIC X(64).\n"
    "           05  T65             PIC X(65).\n"
    "           05  T128            PIC X(128).\n"
    "           05  T129            PIC X(129).\n"
    "           05  T7              PIC X(7).\n",
    "       01  ZONED.\n"
    "           05  Z1              PIC 9.\n"
    "           05  Z16             PIC 9(16).\n"
    "           05  Z17             PIC S9(17).\n"
    "           05  ZL              PIC S9(5)V99 SIGN LEADING.\n"
    "           05  ZS              PIC S9(5) SIGN TRAILING SEPARATE.\n"
    "           05  ZF              PIC SV9(15).\n"
    "           05  ZG              PIC 9V9(15).\n"
    "           05  ZP              PIC 9(3)PP.\n"
    "           05  ZU              PIC 9(4)V9.\n",
    "       01  PACKED.\n"
    "           05  P1              PIC S9 COMP-3.\n"
    "           05  P2              PIC 9(3) COMP-3.\n"
    "           05  P3              PIC S9(3)V99 COMP-3.\n"
    "           05  P5              PIC S9(9) COMP-3.\n"
    "           05  P8              PIC S9(13)V99 COMP-3.\n"
    "           05  P9              PIC S9(17) COMP-3.\n"
    "           05  PU              PIC 9(5)V9(6) COMP-3.\n"
    "           05  PP              PIC S9(3)PP COMP-3.\n"
    "           05  B2              PIC S9(4) COMP.\n"
    "           05  B4              PIC 9(9) COMP.\n"
    "           05  B8              PIC S9(18) COMP.\n"
    "           05  BU              PIC 9(18) COMP.\n"
    "           05  BS              PIC S9(5)V9(4) COMP.\n"
    "           05  N4              PIC S9(9) COMP-5.\n"
    "           05  F4              COMP-1.\n"
    "           05  F8              COMP-2.\n"
    "           05  P4              PIC S9(7) COMP-3.\n",
    // Numbers side by side, which the AVX-512 loop writes up to four at once: runs longer than
    // four, runs broken by another scale, sign or size, the largest packed values a run takes,
    // and a run that ends the record.
    "       01  RUNS.\n"
    "           05  A               PIC S9(3)V99 COMP-3 OCCURS 6 TIMES.\n"
    "           05  B               PIC 9(5) COMP-3 OCCURS 3 TIMES.\n"
    "           05  C               PIC S9(5) COMP-3.\n"
    "           05  D               PIC S9(4) COMP OCCURS 5 TIMES.\n"
    "           05  E               PIC 9(9) COMP.\n"
    "           05  F               PIC S9(9) COMP OCCURS 2 TIMES.\n"
    "           05  G               PIC S9(13) COMP-3.\n"
    "           05  H               PIC S9(11)V99 COMP-3 OCCURS 2 TIMES.\n"
    "           05  J               PIC S9(15) COMP-3 OCCURS 2 TIMES.\n"
    "           05  K               PIC SV9(11) COMP-3 OCCURS 3 TIMES.\n"
    "           05  L               PIC S9(7)V99 COMP OCCURS 3 TIMES.\n",
};

// A field's bytes for the comparison: mostly valid values, but also blanks, random bytes, and
// text with commas, quotes, characters of two UTF-8 bytes and control characters.
std::string LoopField(const CopybookItem& item, std::mt19937& random) {
  const auto size = static_cast<std::size_t>(item.length);
  std::string bytes(size, '\x40');
  const unsigned choice = random() % 8;
  auto digit = [&] { return static_cast<char>(0xF0 + random() % 10); };
  auto nibbles = [&] { return static_cast<char>((random() % 10) << 4 | random() % 10); };
  if (choice == 0) {
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  }
  if (choice == 1) return bytes;
  if (item.category == Category::kText) {
    static const std::string kText = E("ABC xyz 0123 ,\"") + "\x4A\x5A\x25\x0D\x15\x3F\x41\x81";
    const std::size_t used = random() % (size + 1);
    for (std::size_t i = 0; i < used; ++i) {
      const unsigned pick = random() % 100;
      bytes[i] = pick < 85 ? E("ACCOUNT NAME SMITH 1234.56")[pick % 26]
                           : kText[random() % kText.size()];
    }
    if (choice == 2) std::fill(bytes.begin(), bytes.end(), E("Z")[0]);
    return bytes;
  }
  switch (item.usage) {
    case Usage::kDisplay:
      for (char& c : bytes) c = choice == 2 ? '\xF0' : digit();
      if (item.isSigned && !item.signSeparate) {
        const std::size_t at = item.signLeading ? 0 : size - 1;
        const char zones[] = {'\xC0', '\xD0', '\xF0', '\xA0', '\xB0', '\xE0'};
        bytes[at] = static_cast<char>(zones[random() % 6] | (bytes[at] & 0x0F));
      } else if (item.signSeparate) {
        bytes[item.signLeading ? 0 : size - 1] = random() % 2 ? '\x4E' : '\x60';
      }
      return bytes;
    case Usage::kPacked: {
      for (char& c : bytes) c = choice == 2 ? '\0' : nibbles();
      const char signs[] = {'\x0C', '\x0D', '\x0F', '\x0A', '\x0B', '\x0E'};
      bytes[size - 1] = static_cast<char>((bytes[size - 1] & 0xF0) | signs[random() % 6]);
      return bytes;
    }
    default:
      for (char& c : bytes) c = static_cast<char>(choice == 2 ? (random() % 2 ? 0 : 0xFF) : random());
      return bytes;
  }
}

// The measure counts what the writer lays out without laying out a table: the same line room,
// the same columns and their names as the header row has them, for each shape of layout.
TEST(FieldWriter, MeasureIsWhatTheWriterLaysOut) {
  struct Case {
    const char* copybook;
    std::int64_t fields;   // FILLER included
    std::int64_t columns;
  };
  const Case cases[] = {
      {"01 R. 05 A PIC X(3). 05 B PIC S9(5)V99 COMP-3.", 2, 2},
      {"01 R. 05 G OCCURS 12. 10 A PIC 9. 10 H OCCURS 3. 15 B PIC X. 15 C COMP-1.", 84, 84},
      {"01 R. 05 N PIC 99. 05 T OCCURS 1 TO 11 DEPENDING ON N. 10 A PIC X. 10 B PIC S9 COMP.", 23,
       23},
      {"01 R. 05 A PIC X. 88 YES VALUE 'Y'. 05 FILLER OCCURS 100. 10 F PIC X. 05 B PIC 9.", 102,
       2},
      {"01 R. 05 A PIC X(4). 05 B REDEFINES A OCCURS 4 PIC X. 05 G OCCURS 2. 10 A PIC X.", 3, 3},
      {"01 R. 05 X. 10 ID PIC X. 05 Y OCCURS 1000. 10 ID PIC X OCCURS 10.", 10001, 10001},
      {"01 R PIC X(5).", 1, 1},
      {"05 A PIC X. 05 B OCCURS 2 PIC X.", 3, 3},
  };
  for (const Case& c : cases) {
    for (const char* layout : {"", "REC-\"A\""}) {
      for (const FieldFormat format : {FieldFormat::kCsv, FieldFormat::kJson}) {
        SCOPED_TRACE(std::string(c.copybook) + " layout " + layout);
        Copybook book;
        CopybookError error;
        ASSERT_TRUE(ReadCopybook(c.copybook, book, error)) << error.message;
        FieldRule rule = Rule(format);
        rule.layout = layout;
        const FieldLayoutSize size = FieldWriter::Measure(book, rule);
        const FieldWriter writer(book, rule);
        EXPECT_EQ(size.fields, c.fields);
        EXPECT_EQ(size.columns, c.columns);
        EXPECT_EQ(static_cast<std::size_t>(size.columns), writer.columns());
        EXPECT_EQ(static_cast<std::size_t>(size.lineRoom), writer.LineRoom());
        if (format == FieldFormat::kCsv) {
          // The header row is the names, a comma between each two, and CR LF.
          EXPECT_EQ(size.nameBytes + size.columns - 1 + 2,
                    static_cast<std::int64_t>(writer.Header().size()));
        }
      }
    }
  }
}

// A nest of tables that multiplies to a billion fields is counted, not laid out: a writer for it
// writes the line end alone.
TEST(FieldWriter, MeasureOfANestOfABillionFields) {
  Copybook book;
  CopybookError error;
  ASSERT_TRUE(ReadCopybook("01 R. 05 A OCCURS 1000. 10 B OCCURS 1000. 15 C OCCURS 1000 PIC X.",
                           book, error));
  const FieldLayoutSize size = FieldWriter::Measure(book, Rule(FieldFormat::kCsv));
  EXPECT_EQ(size.fields, 1000000000);
  EXPECT_EQ(size.columns, 1000000000);
  // C, then three indexes of 1 to 1000: each index level writes 1,000,000 times "_1" to "_1000".
  EXPECT_EQ(size.nameBytes, 12679000000);
  // Each cell a comma and 6 bytes, then CR LF and the slack of two literal copies.
  EXPECT_EQ(size.lineRoom, 7000000034);
  EXPECT_FALSE(FieldWriter::LaysOut(size));
  FieldWriter writer(book, Rule(FieldFormat::kCsv));
  EXPECT_EQ(writer.columns(), 0u);
  EXPECT_EQ(writer.Header(), "\r\n");
  EXPECT_EQ(Lines(writer, {E("ABC")}), "\r\n");
}

// Counts past any 64-bit number stop at its largest instead of wrapping round.
TEST(FieldWriter, MeasureStopsAtTheLargestCount) {
  Copybook book;
  book.items.resize(5);
  for (int i = 0; i < 5; ++i) {
    CopybookItem& item = book.items[static_cast<std::size_t>(i)];
    item.level = i == 0 ? 1 : 5 * i;
    item.name = std::string(1, static_cast<char>('A' + i));
    item.parent = i - 1;
    item.length = 1;
    if (i > 0) item.occursMin = item.occursMax = 2000000000;
    if (i < 4) item.children = {i + 1};
  }
  for (const FieldFormat format : {FieldFormat::kCsv, FieldFormat::kJson}) {
    const FieldLayoutSize size = FieldWriter::Measure(book, Rule(format));
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(size.fields, kLargest);
    EXPECT_EQ(size.columns, kLargest);
    EXPECT_EQ(size.nameBytes, kLargest);
    EXPECT_EQ(size.lineRoom, kLargest);
  }
}

// The loops are the kernel table's, one for each level, the portable one first, each marked as
// running exactly where the processor has its level.
TEST(FieldWriterTest, LoopsAreTheKernelTablesByLevel) {
  const std::vector<FieldLoopChoice> loops = FieldLoops();
#if defined(__x86_64__)
  ASSERT_EQ(loops.size(), 3u);
  EXPECT_STREQ(loops[1].name, "AVX2");
  EXPECT_EQ(loops[1].runs, ProcessorHasLevel(SimdLevel::kAvx2));
  EXPECT_STREQ(loops[2].name, "AVX-512 VBMI2");
  EXPECT_EQ(loops[2].runs, ProcessorHasLevel(SimdLevel::kAvx512));
#endif
  ASSERT_FALSE(loops.empty());
  EXPECT_STREQ(loops[0].name, "portable");
  EXPECT_TRUE(loops[0].runs);
}

TEST(FieldWriterTest, EveryLoopWritesWhatThePortableOneWrites) {
  const std::vector<FieldLoopChoice> loops = FieldLoops();
  ASSERT_FALSE(loops.empty());
  EXPECT_STREQ(loops[0].name, "portable");
  EXPECT_TRUE(loops[0].runs);
  std::mt19937 random(37);
  for (const char* text : kLoopBooks) {
    Copybook book;
    CopybookError error;
    ASSERT_TRUE(ReadCopybook(text, book, error)) << text;
    std::vector<std::string> records;
    for (int r = 0; r < 3000; ++r) {
      std::string record;
      for (const CopybookItem& item : book.items) {
        if (!item.elementary()) continue;
        if (static_cast<std::int64_t>(record.size()) < item.offset) {
          record.resize(static_cast<std::size_t>(item.offset), '\x40');
        }
        const int times = std::max(item.occursMax, 1);
        for (int k = 0; k < times; ++k) record += LoopField(item, random);
      }
      record.resize(static_cast<std::size_t>(book.items[0].length), '\x40');
      // Some records shorter or longer than the layout, which the fast loops leave alone.
      if (r % 50 == 1) record.resize(record.size() / 2);
      if (r % 50 == 2) record += E("MORE");
      records.push_back(record);
    }
    for (const bool trim : {true, false}) {
      FieldRule plain = Rule(FieldFormat::kCsv);
      plain.trim = trim;
      plain.loop = 0;
      FieldWriter portable(book, plain);
      const std::string expected = Lines(portable, records);
      for (std::size_t i = 1; i < loops.size(); ++i) {
        if (!loops[i].runs) continue;
        FieldRule rule = plain;
        rule.loop = static_cast<int>(i);
        FieldWriter writer(book, rule);
        EXPECT_EQ(Lines(writer, records), expected) << loops[i].name << "\n" << text;
        EXPECT_EQ(writer.invalidValues(), portable.invalidValues()) << loops[i].name;
        ASSERT_EQ(writer.firstInvalid().has_value(), portable.firstInvalid().has_value());
        if (writer.firstInvalid()) {
          EXPECT_EQ(writer.firstInvalid()->field, portable.firstInvalid()->field);
          EXPECT_EQ(writer.firstInvalid()->offset, portable.firstInvalid()->offset);
          EXPECT_EQ(writer.firstInvalid()->bytes, portable.firstInvalid()->bytes);
        }
      }
    }
  }
}

// The bytes of a packed value: its digits (as many as fit, leading zeros added) and sign nibble.
std::string Packed(std::size_t size, std::string_view digits, unsigned sign) {
  std::string nibbles(2 * size - 1 - digits.size(), '0');
  nibbles += digits;
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) {
    const auto high = static_cast<unsigned>(std::stoi(std::string(1, nibbles[2 * i]), nullptr, 16));
    const unsigned low = i + 1 < size
                             ? static_cast<unsigned>(std::stoi(std::string(1, nibbles[2 * i + 1]), nullptr, 16))
                             : sign;
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

// Every loop against the portable one over tables of values of one field each, alone in its
// record (so that it both starts and ends the record, which ends its buffer) and after 20 bytes
// of other text: packed of every size with every digit count, zero, the largest value, each sign
// nibble and a bad digit at each place; binary of each size at the edges of each digit count;
// zoned of every size with each zone of the sign, bad zones and bad digits; scales of 0, 2, the
// digits' count and beyond the fast loops' range.
TEST(FieldWriterTest, EveryLoopWritesEachValueAsThePortableOne) {
  struct Layout {
    std::string picture;
    std::vector<std::string> values;
  };
  std::vector<Layout> layouts;
  const unsigned kSigns[] = {0xC, 0xD, 0xF, 0xA, 0xB, 0xE, 0x0, 0x9};
  for (std::size_t size = 1; size <= 9; ++size) {
    const auto digits = static_cast<int>(2 * size - 1);
    std::vector<std::string> values;
    for (int count = 0; count <= digits; ++count) {
      const std::string some = std::string("123456789012345678").substr(0, static_cast<std::size_t>(count));
      const std::string nines(static_cast<std::size_t>(count), '9');
      std::string power;
      if (count > 0) power.append("1").append(static_cast<std::size_t>(count - 1), '0');
      for (const unsigned sign : kSigns) {
        for (const std::string& text : {some, nines, power}) values.push_back(Packed(size, text, sign));
      }
    }
    for (int at = 0; at < digits; ++at) {
      std::string bad(static_cast<std::size_t>(digits), '5');
      bad[static_cast<std::size_t>(at)] = "ABCDEF"[at % 6];
      values.push_back(Packed(size, bad, 0xC));
    }
    for (const int scale : {0, 2, digits, 16}) {
      if (scale > digits && scale != 16) continue;
      std::string picture = "S";
      if (scale < digits) picture.append("9(").append(std::to_string(digits - scale)).append(")");
      if (scale > 0) picture.append("V");
      if (scale > digits) picture.append("P(").append(std::to_string(scale - digits)).append(")");
      if (scale > 0) picture.append("9(").append(std::to_string(std::min(scale, digits))).append(")");
      layouts.push_back({"PIC " + picture + " COMP-3", values});
      if (scale == 2) layouts.push_back({"PIC " + picture.substr(1) + " COMP-3", values});
    }
    layouts.push_back({"PIC S9(" + std::to_string(digits) + ")PP COMP-3", values});
  }
  for (const int size : {2, 4, 8}) {
    std::vector<std::string> values;
    std::vector<std::uint64_t> magnitudes = {0, 1, 9, 10, 99, 100};
    for (std::uint64_t power = 1000; power <= 10000000000000000000ull / 10; power *= 10) {
      magnitudes.push_back(power - 1);
      magnitudes.push_back(power);
    }
    magnitudes.push_back(10000000000000000000ull - 1);
    magnitudes.push_back(10000000000000000000ull);
    magnitudes.push_back(~std::uint64_t{0});
    magnitudes.push_back(std::uint64_t{1} << 63);
    magnitudes.push_back((std::uint64_t{1} << 63) - 1);
    magnitudes.push_back(std::uint64_t{1} << 31);
    magnitudes.push_back(std::uint64_t{1} << 15);
    for (const std::uint64_t magnitude : magnitudes) {
      for (const std::uint64_t value : {magnitude, ~magnitude + 1}) {
        std::string bytes;
        for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>(value >> (8 * i));
        values.push_back(bytes);
      }
    }
    const int most = size == 2 ? 4 : size == 4 ? 9 : 18;
    const std::string digits = std::to_string(most);
    const std::string fewer = std::to_string(most - 2);
    for (const std::string& picture : {"S9(" + digits + ")", "9(" + digits + ")", "S9(" + fewer + ")V99",
                                       "SV9(" + digits + ")", "S9(" + fewer + ")PP"}) {
      layouts.push_back({"PIC " + picture + " COMP", values});
    }
  }
  for (int digits = 1; digits <= 17; ++digits) {
    std::vector<std::string> values;
    const auto size = static_cast<std::size_t>(digits);
    for (const char* zones : {"\xC0", "\xD0", "\xF0", "\xA0", "\xB0", "\xE0", "\x00", "\x40"}) {
      for (const std::string& text : {std::string(size, '0'), std::string(size, '9'),
                                     std::string("1234567890123456789").substr(0, size),
                                     std::string(size - 1, '0') + "7"}) {
        std::string bytes;
        for (const char c : text) bytes += static_cast<char>(0xF0 | (c - '0'));
        for (const std::size_t at : {std::size_t{0}, size - 1}) {
          std::string signed_ = bytes;
          signed_[at] = static_cast<char>((zones[0] & 0xF0) | (signed_[at] & 0x0F));
          values.push_back(signed_);
        }
      }
    }
    for (std::size_t at = 0; at < size; ++at) {
      std::string bad(size, '\xF5');
      bad[at] = '\xFA';
      values.push_back(bad);
      bad[at] = '\x45';
      values.push_back(bad);
    }
    const std::string count = std::to_string(digits);
    for (const std::string& picture : {"S9(" + count + ")", "9(" + count + ")", "SV9(" + count + ")",
                                      "S9(" + count + ") SIGN LEADING", "S9(" + count + ")PP"}) {
      layouts.push_back({"PIC " + picture, values});
    }
  }
  const std::vector<FieldLoopChoice> loops = FieldLoops();
  for (const Layout& layout : layouts) {
    // Alone, after text, and as a table of five side by side (the next values in turn), which
    // the AVX-512 loop writes four and one at a time.
    for (const int times : {1, 5}) {
      for (const bool after : {false, true}) {
        std::string text = "       01  REC.\n";
        if (after) text += "           05  LEAD PIC X(20).\n";
        text += "           05  V " + layout.picture + (times > 1 ? " OCCURS 5 TIMES" : "") + ".\n";
        Copybook book;
        CopybookError error;
        ASSERT_TRUE(ReadCopybook(text, book, error)) << text;
        // Each record alone at the end of its own buffer, so that a read past it is seen by the
        // sanitizer's build.
        std::vector<std::vector<char>> buffers;
        for (std::size_t v = 0; v < layout.values.size(); ++v) {
          std::string record = after ? E("LEAD TEXT, TWENTY   ") : "";
          for (std::size_t k = 0; k < static_cast<std::size_t>(times); ++k) {
            record += layout.values[(v + k) % layout.values.size()];
          }
          buffers.emplace_back(record.begin(), record.end());
        }
        auto write = [&](int loop, FieldWriter*& kept) {
          FieldRule rule = Rule(FieldFormat::kCsv);
          rule.loop = loop;
          auto* writer = new FieldWriter(book, rule);
          kept = writer;
          std::string lines;
          std::vector<char> out(writer->LineRoom());
          for (std::size_t i = 0; i < buffers.size(); ++i) {
            const std::string_view record(buffers[i].data(), buffers[i].size());
            lines.append(out.data(), writer->Put(record, static_cast<std::int64_t>(i) + 1, 0, out.data()));
          }
          return lines;
        };
        FieldWriter* portable = nullptr;
        const std::string expected = write(0, portable);
        for (std::size_t i = 1; i < loops.size(); ++i) {
          if (!loops[i].runs) continue;
          FieldWriter* writer = nullptr;
          EXPECT_EQ(write(static_cast<int>(i), writer), expected) << loops[i].name << "\n" << text;
          EXPECT_EQ(writer->invalidValues(), portable->invalidValues()) << loops[i].name << "\n" << text;
          ASSERT_EQ(writer->firstInvalid().has_value(), portable->firstInvalid().has_value());
          if (writer->firstInvalid()) {
            EXPECT_EQ(writer->firstInvalid()->record, portable->firstInvalid()->record);
            EXPECT_EQ(writer->firstInvalid()->bytes, portable->firstInvalid()->bytes);
          }
          delete writer;
        }
        delete portable;
      }
    }
  }
}

// A copybook of one elementary item `picture` named V.
Copybook OneField(const std::string& picture) {
  Copybook book;
  CopybookError error;
  const std::string text = "       01  REC.\n           05  V " + picture + ".\n";
  EXPECT_TRUE(ReadCopybook(text, book, error)) << text;
  return book;
}

// Packed values of 9 to 16 bytes (17 to 31 digits) are decoded digit by digit, apart from the
// word of the shorter ones: a bad nibble anywhere makes the value invalid, the last digit's (the
// high nibble of the sign's byte) too. Each loop, forced, at every level this processor has.
TEST(FieldWriterTest, LongPackedValueWithABadDigitIsInvalidAtEveryLevel) {
  struct Case {
    std::size_t size;
    const char* valid;  // the value's digits, as written
  };
  const Case cases[] = {
      {9, "12345678901234567"},
      {10, "1234567890123456789"},
      {11, "123456789012345678901"},
      {12, "12345678901234567890123"},
      {16, "1234567890123456789012345678901"},
  };
  const std::vector<FieldLoopChoice> loops = FieldLoops();
  for (const Case& c : cases) {
    const std::string digits = std::to_string(2 * c.size - 1);
    const Copybook book = OneField("PIC S9(" + digits + ") COMP-3");
    const std::string good = Packed(c.size, c.valid, 0xC);
    for (std::size_t i = 0; i < loops.size(); ++i) {
      if (!loops[i].runs) continue;
      SCOPED_TRACE(std::string(loops[i].name) + " size " + std::to_string(c.size));
      FieldRule rule = Rule(FieldFormat::kCsv);
      rule.loop = static_cast<int>(i);
      {
        FieldWriter writer(book, rule);
        EXPECT_EQ(Lines(writer, {good}), std::string(c.valid) + "\r\n");
        EXPECT_EQ(writer.invalidValues(), 0);
      }
      // The last digit, the first, and one between, each of the six nibbles that are no digit.
      for (const std::size_t at : {2 * c.size - 2, std::size_t{0}, c.size}) {
        for (unsigned nibble = 0xA; nibble <= 0xF; ++nibble) {
          std::string bad = good;
          const std::size_t byte = at / 2;
          const unsigned shift = at % 2 == 0 ? 4 : 0;
          bad[byte] = static_cast<char>((static_cast<unsigned char>(bad[byte]) & ~(0xFu << shift)) |
                                        nibble << shift);
          for (const FieldFormat format : {FieldFormat::kCsv, FieldFormat::kJson}) {
            FieldRule formatRule = rule;
            formatRule.format = format;
            FieldWriter writer(book, formatRule);
            EXPECT_EQ(Lines(writer, {bad}, 100),
                      format == FieldFormat::kCsv ? "\r\n" : "{\"V\":null}\r\n")
                << "digit " << at << " nibble " << nibble;
            EXPECT_EQ(writer.invalidValues(), 1) << "digit " << at << " nibble " << nibble;
            ASSERT_TRUE(writer.firstInvalid().has_value());
            EXPECT_EQ(writer.firstInvalid()->field, "V");
            EXPECT_EQ(writer.firstInvalid()->offset, 100);
            EXPECT_EQ(writer.firstInvalid()->bytes, bad);
          }
        }
      }
    }
  }
}

// The string that starts at `at` in a line of JSON (at its opening quote), decoded; `at` is left
// after its closing quote. Fails where a byte below 0x20 stands unescaped or an escape is not
// JSON's.
::testing::AssertionResult ParseJsonString(std::string_view line, std::size_t& at,
                                           std::string& text) {
  text.clear();
  if (at >= line.size() || line[at] != '"') return ::testing::AssertionFailure() << "no string";
  for (++at; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '"') {
      ++at;
      return ::testing::AssertionSuccess();
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      return ::testing::AssertionFailure() << "unescaped byte " << int{c} << " at " << at;
    }
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++at >= line.size()) break;
    switch (line[at]) {
      case '"': text += '"'; break;
      case '\\': text += '\\'; break;
      case '/': text += '/'; break;
      case 'b': text += '\b'; break;
      case 'f': text += '\f'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case 'u': {
        const std::string hex(line.substr(at + 1, 4));
        if (hex.size() != 4 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
            std::stoi(hex, nullptr, 16) >= 0x20) {
          return ::testing::AssertionFailure() << "escape \\u" << hex << " at " << at;
        }
        text += static_cast<char>(std::stoi(hex, nullptr, 16));
        at += 4;
        break;
      }
      default:
        return ::testing::AssertionFailure() << "escape \\" << line[at] << " at " << at;
    }
  }
  return ::testing::AssertionFailure() << "string not closed";
}

// The one cell of a CSV line: unquoted as it stands, or quoted with its quotes doubled.
::testing::AssertionResult ParseCsvCell(std::string_view line, std::string& text) {
  if (line.empty() || line[0] != '"') {
    if (line.find_first_of(",\"\r\n") != std::string_view::npos) {
      return ::testing::AssertionFailure() << "unquoted special byte";
    }
    text = std::string(line);
    return ::testing::AssertionSuccess();
  }
  text.clear();
  for (std::size_t at = 1; at < line.size(); ++at) {
    if (line[at] != '"') {
      text += line[at];
    } else if (at + 1 < line.size() && line[at + 1] == '"') {
      text += '"';
      ++at;
    } else {
      return at + 1 == line.size() ? ::testing::AssertionSuccess()
                                   : ::testing::AssertionFailure() << "text after the quote";
    }
  }
  return ::testing::AssertionFailure() << "quote not closed";
}

// Text cells of 16 bytes and more are tested for bytes that need escaping (JSON) or quoting
// (CSV) 16 at a time: each such byte at every place of cells of 16 to 40 bytes, written and
// parsed back, gives the cell's text; with every translation loop this processor has.
TEST(FieldWriterTest, EverySpecialByteAtEveryPlaceOfALongCellIsEscapedOrQuoted) {
  std::string jsonSpecials = "\"\\";
  for (int c = 0; c < 0x20; ++c) jsonSpecials += static_cast<char>(c);
  const std::string csvSpecials = ",\"\r\n";
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
  for (const TranslateLoopChoice& choice : TranslateLoops()) {
    if (!choice.runs) continue;
    SCOPED_TRACE(choice.name);
    CodePage page = Page("ISO-8859-1");
    page.loop = choice.loop;
    for (const FieldFormat format : {FieldFormat::kJson, FieldFormat::kCsv}) {
      const bool json = format == FieldFormat::kJson;
      for (std::size_t length = 16; length <= 40; ++length) {
        const Copybook book = OneField("PIC X(" + std::to_string(length) + ")");
        FieldRule rule;
        rule.format = format;
        rule.codePage = &page;
        rule.trim = false;
        FieldWriter writer(book, rule);
        for (const char special : json ? jsonSpecials : csvSpecials) {
          for (std::size_t place = 0; place < length; ++place) {
            std::string text = letters.substr(0, length);
            text[place] = special;
            const std::string line = Lines(writer, {text});
            const std::string what = "byte " + std::to_string(static_cast<unsigned char>(special)) +
                                     " at " + std::to_string(place) + " of " +
                                     std::to_string(length) + ": " + line;
            std::string parsed;
            if (json) {
              ASSERT_TRUE(line.starts_with("{\"V\":") && line.ends_with("}\r\n")) << what;
              std::size_t at = 5;
              ASSERT_TRUE(ParseJsonString(line, at, parsed)) << what;
              EXPECT_EQ(at, line.size() - 3) << what;
            } else {
              ASSERT_TRUE(line.ends_with("\r\n")) << what;
              ASSERT_TRUE(ParseCsvCell(std::string_view(line).substr(0, line.size() - 2), parsed))
                  << what;
            }
            ASSERT_EQ(parsed, text) << what;
          }
        }
      }
    }
  }
}

// The code pages the tests of the program use, those this iconv knows.
std::vector<CodePage> PagesToTest() {
  std::vector<CodePage> pages;
  for (const char* name : {"IBM037", "IBM500", "IBM1047", "IBM273", "IBM285", "IBM297",
                           "ISO-8859-1"}) {
    CodePage page;
    std::string why;
    if (BuildCodePage(name, page, why)) pages.push_back(page);
  }
  return pages;
}

// The first byte of `page` whose translation is `form`, or -1.
int ByteOf(const CodePage& page, std::string_view form) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::size_t>(b);
    if (page.length[byte] != form.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < form.size(); ++k) {
      same = same && static_cast<char>(page.utf8[byte] >> (8 * k)) == form[k];
    }
    if (same) return b;
  }
  return -1;
}

// Text cells of every length up to 130 at every loop this processor has against the portable
// one, in each code page the tests use: every count of trailing blanks; at every place a byte
// that needs quotes (comma, double quote, CR, LF), one that is no one-byte character or one the
// forms of its row get wrong; a first byte 0x00, and all 0x00; trimmed or kept.
TEST(FieldWriterTest, EveryLoopWritesTextCellsOfEveryLengthAsThePortableOne) {
  const std::vector<FieldLoopChoice> loops = FieldLoops();
  const std::vector<CodePage> pages = PagesToTest();
  ASSERT_FALSE(pages.empty());
  std::mt19937 random(41);
  for (const CodePage& page : pages) {
    SCOPED_TRACE(page.name);
    std::string letters;
    for (const char c : std::string_view("ACCOUNT NAME SMITH 1234.56 xyz")) {
      letters += static_cast<char>(ByteOf(page, std::string(1, c)));
    }
    std::string odd;  // bytes a cell's vectors do not translate, and those that need quotes
    for (const char* form : {",", "\"", "\r", "\n", "\xC3\xA9", "{", "}", "\\", "!", "|"}) {
      if (const int byte = ByteOf(page, form); byte >= 0) odd += static_cast<char>(byte);
    }
    const auto blank = static_cast<char>(page.blank);
    for (std::size_t length = 1; length <= 130; ++length) {
      std::vector<std::string> records;
      const auto text = [&] {
        std::string cell(length, blank);
        for (char& byte : cell) byte = letters[random() % letters.size()];
        return cell;
      };
      for (std::size_t blanks = 0; blanks <= length; ++blanks) {
        std::string cell = text();
        std::fill(cell.end() - static_cast<std::ptrdiff_t>(blanks), cell.end(), blank);
        records.push_back(cell);
      }
      for (std::size_t place = 0; place < length; ++place) {
        std::string cell = text();
        cell[place] = odd[place % odd.size()];
        records.push_back(cell);
      }
      std::string zeros(length, '\0');
      records.push_back(zeros);
      zeros.replace(1 % length, length - 1 % length, text().substr(1 % length));
      records.push_back(zeros);
      for (const bool trim : {true, false}) {
        FieldRule plain = Rule(FieldFormat::kCsv);
        plain.codePage = &page;
        plain.trim = trim;
        plain.loop = 0;
        const Copybook book = OneField("PIC X(" + std::to_string(length) + ")");
        FieldWriter portable(book, plain);
        const std::string expected = Lines(portable, records);
        for (std::size_t i = 1; i < loops.size(); ++i) {
          if (!loops[i].runs) continue;
          FieldRule rule = plain;
          rule.loop = static_cast<int>(i);
          FieldWriter writer(book, rule);
          ASSERT_EQ(Lines(writer, records), expected)
              << loops[i].name << " length " << length << (trim ? " trimmed" : " kept");
          EXPECT_EQ(writer.notTextBytes(), portable.notTextBytes()) << loops[i].name;
        }
      }
    }
  }
}

// The loops above are tested at every level this processor has; one it lacks is named here.
TEST(FieldWriterTest, LoopsThisProcessorLacksAreNamed) {
  std::string lacking;
  for (const FieldLoopChoice& loop : FieldLoops()) {
    if (!loop.runs) lacking += std::string(lacking.empty() ? "" : ", ") + loop.name;
  }
  if (!lacking.empty()) GTEST_SKIP() << "this processor lacks " << lacking << ": not tested here";
}

// A few of those values as the loop chosen here writes them.
TEST(FieldWriterTest, FastestLoopWritesPackedBinaryAndZonedValues) {
  struct Case {
    const char* picture;
    std::string bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"PIC S9(9)V99 COMP-3", Hex("00 00 00 00 12 3D"), "-1.23"},
      {"PIC S9(9)V99 COMP-3", Hex("99 99 99 99 99 9C"), "999999999.99"},
      {"PIC S9(9)V99 COMP-3", Hex("00 00 00 00 00 0D"), "0.00"},
      {"PIC S9(9)V99 COMP-3", Hex("00 00 00 00 00 5F"), "0.05"},
      {"PIC S9(15) COMP-3", Hex("12 34 56 78 90 12 34 5D"), "-123456789012345"},
      {"PIC SV9(15) COMP-3", Hex("12 34 56 78 90 12 34 5C"), "0.123456789012345"},
      {"PIC S9(9) COMP", Hex("FF FF FF FF"), "-1"},
      {"PIC S9(9) COMP", Hex("80 00 00 00"), "-2147483648"},
      {"PIC 9(7)V99 COMP", Hex("FF FF FF FF"), "42949672.95"},
      {"PIC S9(18) COMP", Hex("80 00 00 00 00 00 00 00"), "-9223372036854775808"},
      {"PIC S9(16)V99 COMP", Hex("00 03 8D 7E A4 C6 80 00"), "10000000000000.00"},
      {"PIC S9(5)V99", Hex("F0 F0 F1 F2 F3 F4 D5"), "-123.45"},
      {"PIC 9(16)", Hex("F1 F2 F3 F4 F5 F6 F7 F8 F9 F0 F1 F2 F3 F4 F5 F6"), "1234567890123456"},
  };
  for (const Case& c : cases) {
    Copybook book;
    CopybookError error;
    const std::string text = std::string("       01  REC.\n           05  V ") + c.picture + ".\n";
    ASSERT_TRUE(ReadCopybook(text, book, error)) << text;
    FieldWriter writer(book, Rule(FieldFormat::kCsv));
    EXPECT_EQ(Lines(writer, {c.bytes}), std::string(c.expected) + "\r\n") << c.picture;
  }
}

}  // namespace
}  // namespace debloker
