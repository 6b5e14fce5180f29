// SPDX-License-Identifier: Apache-2.0
// The layout of a record as a COBOL copybook describes it: the items of its data description
// entries as a tree, with each item's place and size in the record and, for an elementary item,
// how its bytes hold its value. ReadCopybook builds it from the copybook's text; the field writer
// (records/field_writer.h) decodes records by it. Pure: text in, layout out, no files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/copybook_library.h"

namespace debloker {

// How an elementary item's bytes hold its value.
enum class Usage : std::uint8_t {
  kDisplay,    // one byte a character; numeric: zoned decimal, one digit a byte
  kPacked,     // COMP-3, PACKED-DECIMAL: two digits a byte, the sign in the last nibble
  kBinary,     // COMP, COMP-4, BINARY: big-endian, 2, 4 or 8 bytes by the picture's digits
  kNative,     // COMP-5: the same sizes, the whole binary range of its bytes
  kHexFloat4,  // COMP-1: IBM hexadecimal floating point, 4 bytes
  kHexFloat8,  // COMP-2: IBM hexadecimal floating point, 8 bytes
  kNational,   // PIC N, USAGE NATIONAL: UTF-16 big-endian, 2 bytes a character
  kDbcs,       // PIC G, USAGE DISPLAY-1: EBCDIC double-byte characters, without SO and SI
  kIndex,      // INDEX: a signed binary number of 4 bytes, in the machine's order as COMP-5
  kPointer,    // POINTER (4 bytes), POINTER-64, PROCEDURE-POINTER, FUNCTION-POINTER (8): an address
};

// What an elementary item's value is.
enum class Category : std::uint8_t {
  kText,    // PIC X or A, or an edited picture: text of the picture's length; PIC N or G: text
            // of twice its length (usage kNational or kDbcs)
  kNumber,  // PIC 9 with S, V, P; or COMP-1 / COMP-2 / INDEX (no picture)
  kAddress,  // a pointer (no picture): its bytes written as hexadecimal text
};

// One data description entry. Items refer to each other by their index in Copybook::items.
struct CopybookItem {
  int level = 0;     // 1-49 or 77 (88 and 66 entries are not items)
  std::string name;  // as the copybook spells it; empty for FILLER
  int line = 0;      // the copybook line the entry starts on
  int parent = -1;   // -1 for the record itself
  std::vector<int> children;
  bool filler = false;     // FILLER (or no name): left out of the output
  bool redefines = false;  // REDEFINES an earlier item: left out of the output

  // OCCURS: occursMin = occursMax = 1 without the clause; OCCURS n TIMES gives n and n; OCCURS m
  // TO n TIMES DEPENDING ON gives m and n and the index of the counter, an elementary numeric
  // item that lies before this item in the record.
  std::int32_t occursMin = 1;
  std::int32_t occursMax = 1;
  int dependingOn = -1;

  // The item's first byte from the record's start, with every table before it at its most
  // occurrences (the place it has in the longest record), and the bytes of one occurrence (a
  // group: its children's, tables inside it at their most, and the slack bytes among them).
  std::int64_t offset = 0;
  std::int64_t length = 0;

  // SYNCHRONIZED: the slack bytes put before this item in its group, so that the SYNC item that
  // is or begins it lies on its boundary; and for a table, the slack bytes at the end of each
  // occurrence (counted in `length`) that keep that boundary in every occurrence.
  std::int64_t slack = 0;
  std::int64_t tailSlack = 0;

  // Elementary items only (children empty).
  Category category = Category::kText;
  Usage usage = Usage::kDisplay;
  std::string picture;        // as written after PIC, for the layout report; empty for COMP-1/2
  int digits = 0;             // numeric: the digit positions (the 9s)
  int scale = 0;              // digits after the point: V and P to its right count; P positions
                              // to the left of the point make it negative (PIC 9(3)PP: -2)
  bool isSigned = false;      // S in the picture
  bool signLeading = false;   // SIGN LEADING (else trailing)
  bool signSeparate = false;  // SIGN ... SEPARATE: the sign is a byte of its own
  // The boundary a SYNC item lies on from the record's start: 2, 4 or 8 for a synchronized
  // binary, COMP-1, COMP-2, INDEX or pointer item; 1 for any other item.
  int boundary = 1;

  bool elementary() const { return children.empty(); }
};

// A RENAMES entry (level 66): another name for an item of the record, or for the items from one
// to another (THRU), that allocates nothing and is left out of the output.
struct CopybookRename {
  std::string name;  // as the copybook spells it
  int line = 0;      // the copybook line the entry starts on
  int first = 0;     // the item renamed, or the first of the range: an index in Copybook::items
  int last = 0;      // the last of the range; `first` without THRU
  std::int64_t offset = 0;  // the bytes the name covers, in the longest record
  std::int64_t length = 0;
};

// A record layout: items[0] is the record (the 01, or an unnamed group holding the entries when
// the copybook has no 01); every other item's parent comes before it.
struct Copybook {
  std::vector<CopybookItem> items;
  std::string recordName;        // the 01's name, empty when there is none
  int fieldCount = 0;            // elementary items written: not FILLER, not REDEFINES, not
                                 // in such a group; an item in a table counts once
  std::int64_t shortestLength = 0;  // every DEPENDING ON table at its fewest occurrences
  std::int64_t longestLength = 0;   // ... at its most; equal when there is none
  std::vector<CopybookRename> renames;  // the record's level 66 entries, in the copybook's order
};

// Why a copybook cannot be read: the line it was found on (1 for the first), the member that line
// is in, and one sentence.
struct CopybookError {
  int line = 0;
  std::string message;
  std::string member;  // the member's file as the library names it; empty for the copybook
};

// Reads the copybook's text into `book`; false with `error` set when it cannot. The text may be
// in fixed format (sequence numbers in columns 1-6, an indicator in column 7, the entries in
// columns 8-72) or in free format; the text itself tells which, for the copybook and for each
// member. COPY statements take their members from `library`, to any depth; COPY ... REPLACING
// and REPLACE statements replace pseudo-text, words and (LEADING, TRAILING) parts of words.
bool ReadCopybook(std::string_view text, CopybookLibrary& library, Copybook& book,
                  CopybookError& error);

// The same for a copybook read on its own: a COPY statement in it is refused.
bool ReadCopybook(std::string_view text, Copybook& book, CopybookError& error);

}  // namespace debloker
