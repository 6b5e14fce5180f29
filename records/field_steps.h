// SPDX-License-Identifier: Apache-2.0
// The step tables of the field writer (records/field_writer.h), beneath it: how each value of a
// layout whose fields lie at fixed offsets is decoded, and the same steps as the vector loops of
// records/kernels/ take them. The loops see these tables and nothing else of the writer; what
// they do not write themselves (an invalid value) they hand back through FieldLoopReport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/code_page.h"
#include "records/field_values.h"

namespace debloker::detail {

// How an elementary item's bytes become its value.
enum class FieldKind : std::uint8_t {
  kText,
  kPackedWord,    // packed decimal of at most 8 bytes
  kPacked,        // longer packed decimal
  kZoned,
  kBinary,        // big-endian binary of 1 to 8 bytes
  kLittleBinary,  // little-endian binary of 1 to 8 bytes
  kHexFloat,
  kIeeeFloat,     // little-endian IEEE single or double
  kHex,           // an address: its bytes as hexadecimal text
  kNever,         // a number no bytes are valid for (a binary item of another size)
  kNational,      // UTF-16 big-endian text (records/field_wide_text.h)
  kDbcs,          // EBCDIC double-byte text
  kMixedText,     // text of a mixed EBCDIC page, SO ... SI around double-byte characters
};

struct FieldDecode {
  FieldKind kind = FieldKind::kText;
  bool isSigned = false;
  ZonedForm zoned;  // kZoned
  int scale = 0;
  std::int64_t length = 0;
};

// One value of a layout whose fields all lie at fixed offsets: the literal text before it (the
// separator, JSON keys and brackets) in the writer's text pool, then the value itself.
struct FieldStep {
  std::uint32_t literal = 0;
  std::uint32_t literalLength = 0;
  std::uint32_t column = 0;
  bool wide = false;  // 8 bytes from the field's start lie inside a record of the layout's length
  std::int64_t offset = 0;
  FieldDecode decode;
};

// A step of the vector CSV loops: the same value as a FieldStep, laid out for the kinds those
// loops decode inline; any other is kOther and goes the portable way.
enum class FastKind : std::uint8_t { kText, kPackedWord, kBinary, kZoned, kOther };
struct FastStep {
  FastKind kind = FastKind::kOther;
  std::uint8_t literalLength = 0;
  bool isSigned = false;
  bool wide = false;
  // kZoned, a loop without masked loads: 0 the 16 bytes ending with the field, 1 from its start
  std::uint8_t load = 0;
  std::int32_t scale = 0;
  std::uint32_t literal = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::uint32_t step = 0;      // its FieldStep
  std::uint32_t run = 0;       // 1 + the FastRun that starts here, else 0
  std::uint32_t signAt = 0;    // kZoned: the byte that carries the sign
  std::uint64_t lanes0 = 0;    // kText: the field's bytes among its first 64, kZoned: its digit
  std::uint64_t lanes1 = 0;    // lanes when right-aligned in 16; kText: its bytes 64 to 127
};

// A run of a vector loop: `count` fast steps from `first` on, numbers of one form side by side in
// the record, written together. The AVX-512 loop lays each out in a 16-byte lane of one register
// (its comma, its sign, its digits, its point), the lanes those of the cells' text before the
// lanes not written are squeezed out; the AVX2 loop takes the count alone.
enum class RunKind : std::uint8_t { kPacked, kBinary };
struct FastRun {
  alignas(64) std::uint8_t gather[64] = {};  // the byte each lane takes from the run's bytes
  alignas(64) std::uint8_t place[64] = {};   // kBinary: the byte each lane takes from the digits
  alignas(64) std::uint8_t chars[64] = {};   // ',', '-' and '.' in their lanes, '0' in digits'
  RunKind kind = RunKind::kPacked;
  std::uint8_t count = 1;
  std::uint8_t size = 0;    // of each value
  bool isSigned = false;
  std::uint32_t first = 0;  // its first fast step
  std::uint32_t offset = 0;  // of its first byte in the record
  std::uint64_t sources = 0;     // the lanes that take a digit (the others are zeros)
  std::uint64_t high = 0;        // kPacked: the lanes that take their byte's high nibble
  std::uint64_t loaded = 0;      // kBinary: the lanes `gather` fills (each value atop a dword)
  std::uint64_t digits = 0;      // the digits' lanes
  std::uint64_t whole = 0;       // the lanes of the digits before the point
  std::uint64_t wholeFirst = 0;  // the first of them in each value
  std::uint64_t wholeLast = 0;   // the last of them in each value, written even when zero
  std::uint64_t signs = 0;       // the sign's lane of each value
  std::uint64_t kept = 0;        // the lanes always written: commas, points, fractions
};

// What a loop for CSV records that hold every field is handed: the writer's text pool (every
// literal, padded so that 16 bytes can be read from any of them), its steps, the same steps as
// the loops take them and the runs among them, the text after the last value with the line end,
// and how text is written.
struct FieldLoopTables {
  const char* pool = nullptr;
  const FieldStep* steps = nullptr;
  const FastStep* fastSteps = nullptr;
  std::size_t fastCount = 0;
  const FastRun* runs = nullptr;
  std::uint32_t tail = 0;
  std::uint32_t tailLength = 0;
  const CodePage* page = nullptr;
  bool trim = false;
};

// Where a loop hands what it does not write itself.
class FieldLoopReport {
 public:
  // Bytes of text translated into control characters (or undefined in the code page).
  std::int64_t notText = 0;
  // The value of `step` in `record` is not valid for its usage: counted and reported as the
  // writer does; returns the end of what stands in its cell (nothing, in CSV).
  virtual char* PutInvalid(std::string_view record, const FieldStep& step, char* out) = 0;

 protected:
  ~FieldLoopReport() = default;
};

// A loop for CSV records that hold every field (at least the layout's length): writes the
// record as the portable PutFixed does and returns the end of what it wrote.
using FieldLoop = char* (*)(const FieldLoopTables& tables, FieldLoopReport& report,
                            std::string_view record, char* out);

}  // namespace debloker::detail
