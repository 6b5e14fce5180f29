// SPDX-License-Identifier: Apache-2.0
// Test helper: copybooks read by ReadCopybook, and what the tests compare: the layout as text, an
// item's value as text, the refusal as "line: message", and card images for fixed format.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "records/copybook.h"

namespace debloker::testing {

inline Copybook ReadOk(const std::string& text) {
  Copybook book;
  CopybookError error;
  if (!ReadCopybook(text, book, error)) {
    ADD_FAILURE() << "refused: line " << error.line << ": " << error.message << "\n" << text;
  }
  return book;
}

// "line: message", or "read" when the copybook was taken.
inline std::string Refusal(const std::string& text) {
  Copybook book;
  CopybookError error;
  if (ReadCopybook(text, book, error)) return "read";
  return std::to_string(error.line) + ": " + error.message;
}

// One line an item, indented by its depth: name, @offset, +length, the occurrences, the flags;
// then the record's lengths and field count.
inline std::string Layout(const Copybook& book) {
  std::string out;
  for (const CopybookItem& item : book.items) {
    int depth = 0;
    for (int p = item.parent; p >= 0; p = book.items[p].parent) ++depth;
    out += std::string(2 * depth, ' ') + (item.name.empty() ? "-" : item.name) + " @" +
           std::to_string(item.offset) + " +" + std::to_string(item.length);
    if (item.occursMin != 1 || item.occursMax != 1) {
      out += " x";
      if (item.occursMin != item.occursMax || item.dependingOn >= 0) {
        out += std::to_string(item.occursMin) + "-";
      }
      out += std::to_string(item.occursMax);
      if (item.dependingOn >= 0) out += " on " + book.items[item.dependingOn].name;
    }
    if (item.slack > 0) out += " slack " + std::to_string(item.slack);
    if (item.tailSlack > 0) out += " tail " + std::to_string(item.tailSlack);
    if (item.redefines) out += " redefines";
    if (item.filler) out += " filler";
    out += "\n";
  }
  out += "length " + std::to_string(book.shortestLength) + "-" +
         std::to_string(book.longestLength) + ", fields " + std::to_string(book.fieldCount) + "\n";
  return out;
}

inline const char* UsageName(Usage usage) {
  switch (usage) {
    case Usage::kDisplay:
      return "display";
    case Usage::kPacked:
      return "packed";
    case Usage::kBinary:
      return "binary";
    case Usage::kNative:
      return "native";
    case Usage::kHexFloat4:
      return "float4";
    case Usage::kHexFloat8:
      return "float8";
    case Usage::kNational:
      return "national";
    case Usage::kDbcs:
      return "dbcs";
    case Usage::kIndex:
      return "index";
    case Usage::kPointer:
      return "pointer";
  }
  return "?";
}

// How an elementary item holds its value: "text/display 10", "number/packed 4 d7 s2 signed".
inline std::string Field(const CopybookItem& item) {
  std::string out = std::string(item.category == Category::kText      ? "text/"
                                : item.category == Category::kAddress ? "address/"
                                                                      : "number/") +
                    UsageName(item.usage) + " " + std::to_string(item.length);
  if (item.category == Category::kNumber && item.digits > 0) {
    out += " d" + std::to_string(item.digits) + " s" + std::to_string(item.scale);
  }
  if (item.isSigned) out += " signed";
  if (item.signLeading) out += " leading";
  if (item.signSeparate) out += " separate";
  if (item.boundary > 1) out += " sync" + std::to_string(item.boundary);
  return out;
}

// A card image: the sequence number in columns 1-6, `text` from column 7 (its first character is
// the indicator) padded to column 72, and junk in 73-80 that would break the entry if it were read.
inline std::string Cards(std::initializer_list<std::string> lines) {
  std::string out;
  int number = 0;
  for (const std::string& line : lines) {
    number += 100;
    std::string card = std::to_string(1000000 + number).substr(1) + line;
    card.resize(72, ' ');
    out += card + "JUNK'.01\n";
  }
  return out;
}

struct FieldCase {
  const char* clauses;  // of "05 F", under a record
  const char* expected;
};

struct LayoutCase {
  const char* copybook;
  const char* expected;
};

struct RefusalCase {
  const char* copybook;
  const char* expected;
};

}  // namespace debloker::testing
