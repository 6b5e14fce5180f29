// SPDX-License-Identifier: Apache-2.0
#include "records/descriptor_cutter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace debloker {
namespace {

using namespace std::string_literals;
using Events = std::vector<std::string>;
using Problem = DescriptorProblem;
// The three layouts decide how the same four header bytes are read: kRecords files are bare
// RDW-led records and report 0 blocks, kBlocks files put a BDW before each group of records, and
// kSpanned files also use byte 2 of the inner descriptor as a segment code that can split a
// record.
constexpr auto kRecords = DescriptorLayout::kRecords;
constexpr auto kBlocks = DescriptorLayout::kBlocks;
constexpr auto kSpanned = DescriptorLayout::kSpanned;

// ---- Building descriptor files from a readable description.

std::string Word(int b0, int b1, int b2, int b3) {
  // The braces pick the constructor from a list of chars, so zero bytes are kept. A string built
  // from a C literal would stop at the first 00, which nearly every descriptor here contains.
  return {static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2),
          static_cast<char>(b3)};
}
// A descriptor of `code` (0 for an RDW) before the data, its length worked out.
std::string Seg(int code, const std::string& data) {
  // A descriptor counts its own 4 bytes. "abc" gives length 7 and the word 00 07 00 00, and empty
  // data gives 4, the lowest length a record may have.
  const std::size_t length = data.size() + 4;
  // The length goes high byte first, the code into byte 2 and zero into byte 3. Two bytes hold the
  // length, so data above 65,531 bytes would wrap here without notice. Tests that need a false
  // length write it with Word instead.
  return Word(static_cast<int>(length >> 8), static_cast<int>(length & 0xFF), code, 0) + data;
}
// A code of 0 leaves bytes 2 and 3 zero, so the same bytes serve as a plain RDW and, in a spanned
// file, as a segment holding a whole record. That is why Rdw and Seg(0, ...) can be mixed in
// blocks.
std::string Rdw(const std::string& data) { return Seg(0, data); }
std::string Records(std::initializer_list<std::string> data) {
  std::string file;
  for (const std::string& d : data) file += Rdw(d);
  return file;
}
// A block of descriptor-led units (Rdw or Seg), behind a short-form BDW.
std::string Block(std::initializer_list<std::string> units) {
  std::string body;
  for (const std::string& unit : units) body += unit;
  // The BDW counts itself as well as the descriptors inside. Block({Rdw("abc")}) is 4 + 4 + 3
  // bytes, so it starts with 00 0B 00 00.
  const std::size_t length = body.size() + 4;
  // The top bit of byte 0 marks the extended form, so a length of 32,768 or more would turn this
  // into a different descriptor. Bodies that large have to go through ExtendedBlock.
  return Word(static_cast<int>(length >> 8), static_cast<int>(length & 0xFF), 0, 0) + body;
}
// The same behind an extended BDW.
std::string ExtendedBlock(std::initializer_list<std::string> units) {
  std::string body;
  for (const std::string& unit : units) body += unit;
  const std::size_t length = body.size() + 4;
  // The top bit marks the extended form and the other 31 bits are the length, high byte first,
  // counting these 4 bytes too. Records of 7 and 6 bytes give 17, written as 80 00 00 11.
  return Word(0x80 | static_cast<int>(length >> 24), static_cast<int>((length >> 16) & 0xFF),
              static_cast<int>((length >> 8) & 0xFF), static_cast<int>(length & 0xFF)) +
         body;
}

// ---- Running the cutter the way the conversion does.

struct Collect {
  // One entry for each callback, in call order. The leading letter keeps whole records, open parts
  // and last parts apart, so a comparison also catches data that is right but was reported through
  // the wrong call.
  Events events;
  // The data is copied into an owned string because the callers' windows live for one pass only,
  // and a view into one would dangle by the time the events are compared.
  void Record(std::string_view data) { events.push_back("R " + std::string(data)); }
  void Part(std::string_view data) { events.push_back("P " + std::string(data)); }
  // The last segment gets its own letter because it completes a record. A tail of "P" entries with
  // no "L" after them is therefore a record still open, which both the fault test and RunSkipping
  // rely on.
  void LastPart(std::string_view data) { events.push_back("L " + std::string(data)); }
};

// Everything that can be seen from a finished run, gathered into plain values so that runs with
// different read sizes can be compared after their cutters are gone.
struct Outcome {
  Events events;
  // Empty when the file was cut to its end. It also stays empty when Run gives up on a cutter that
  // neither finishes nor faults, so callers check `finished` as well.
  std::optional<DescriptorFault> fault;
  bool finished = false;
  bool open = false;
  std::int64_t consumed = 0;
  std::int64_t blocks = 0;
  std::int64_t records = 0;
};

// Feeds the file the way a caller with a read size of `chunk` does: the window is what Cut left
// of the last one plus up to `chunk` more bytes. A window holding all the rest of the file must
// be cut to its end or to a fault.
Outcome Run(DescriptorLayout layout, DescriptorLimits limits, const std::string& file,
            std::size_t chunk, RecordWord word = RecordWord::kRdw) {
  // The cutter is told the whole file size up front, so it can tell a window that is merely short
  // from a file that has ended. `word` matters for the record forms further down; the other
  // callers leave it as a plain RDW.
  DescriptorCutter cutter(layout, limits, static_cast<std::int64_t>(file.size()), word);
  Collect sink;
  Outcome outcome;
  std::size_t held = 0;
  for (;;) {
    // consumed() is a place in the file, not in the window. Each window starts there, so bytes the
    // cutter has not taken are offered again.
    const auto at = static_cast<std::size_t>(cutter.consumed());
    // The end of the window moves on by `chunk` at each pass, whether or not anything was
    // consumed. With a chunk of 3, a 9-byte window of which 7 are consumed leaves 2 held, and the
    // next window has 5 bytes. A unit longer than one read is thus in view sooner or later.
    const std::size_t size = std::min(file.size() - at, held + chunk);
    // A copy of exactly the window, so that a read past it is a read past an allocation.
    const std::string window = file.substr(at, size);
    // False means a fault, not a need for more bytes. The sink keeps what was given out before it,
    // which is why the events are copied to the outcome in this case too.
    if (!cutter.Cut(window, sink)) {
      outcome.fault = cutter.fault();
      break;
    }
    // This is tested after Cut, so an empty file still gets one call with an empty window and must
    // be finished by it.
    if (cutter.finished()) break;
    // The window already reaches the end of the file and cannot grow, so another pass would offer
    // the same bytes for ever. The break turns such a stall into a test failure rather than a
    // hang.
    if (size == file.size() - at) {
      ADD_FAILURE() << "the whole rest of the file was neither cut nor a fault, chunk " << chunk;
      break;
    }
    // consumed() - at is what this pass took from the window. The remainder was read but not cut
    // and has to be part of the next window.
    held = size - static_cast<std::size_t>(cutter.consumed() - static_cast<std::int64_t>(at));
  }
  outcome.events = sink.events;
  outcome.finished = cutter.finished();
  outcome.open = cutter.inSpannedRecord();
  outcome.consumed = cutter.consumed();
  outcome.blocks = cutter.blocks();
  outcome.records = cutter.records();
  return outcome;
}

// Cuts the file in one window and in every read size from 1 up, which must all agree.
Outcome RunEveryWindow(DescriptorLayout layout, DescriptorLimits limits, const std::string& file) {
  // A read size above the file size makes the first window the whole file. This run is the
  // reference for the others, and the one whose outcome the caller checks against its table.
  const Outcome whole = Run(layout, limits, file, file.size() + 1);
  // A file of n bytes is run n + 1 times, so that each descriptor is split at each of its bytes by
  // some read size. Files in tables that use this should be short, or fault early as the
  // 32,767-byte segment does.
  for (std::size_t chunk = 1; chunk <= file.size(); ++chunk) {
    const Outcome pieces = Run(layout, limits, file, chunk);
    // Events, fault, place and record count are compared between read sizes. The block count,
    // `finished` and `open` are not, so callers check those for the single-window run alone.
    EXPECT_EQ(pieces.events, whole.events) << "read size " << chunk;
    EXPECT_EQ(pieces.fault, whole.fault) << "read size " << chunk;
    EXPECT_EQ(pieces.consumed, whole.consumed) << "read size " << chunk;
    EXPECT_EQ(pieces.records, whole.records) << "read size " << chunk;
  }
  return whole;
}

// Each row is a well-formed file that must be cut to its last byte without a fault, at each read
// size RunEveryWindow tries.
TEST(DescriptorCutter, GoodFiles) {
  struct Case {
    const char* name;
    DescriptorLayout layout;
    // LRECL first, then BLKSIZE; 0 leaves that limit out. Both count header bytes: {8, 0} admits
    // "abcd" because 4 + 4 is 8.
    DescriptorLimits limits;
    std::string file;
    Events events;
    // Stays 0 for plain records, where there is no BDW to count. An extended BDW counts the same
    // as a short one.
    std::int64_t blocks;
  };
  // The rows at a limit sit exactly on it. BLKSIZE 20 is a 4-byte BDW, a 4-byte RDW and 12 data
  // bytes; the extended block of 16 is 4 + 8 + 4. The joined record meets LRECL 10 as 3 + 3 data
  // bytes plus one 4-byte header, so the second segment's descriptor is not counted. Rows with a
  // NUL in the data need the s suffix, or the literal would end there.
  const Case cases[] = {
      {"records alone", kRecords, {}, Records({"abc", "de", "f"}), {"R abc", "R de", "R f"}, 0},
      {"empty records", kRecords, {}, Records({"", "a", ""}), {"R ", "R a", "R "}, 0},
      {"record of exactly LRECL", kRecords, {8, 0}, Records({"abcd", "ef"}), {"R abcd", "R ef"},
       0},
      {"data bytes pass unchanged: 0x1A, CR, LF, NUL", kRecords, {},
       Records({"a\x1A\r\n\0b"s, "\x1A"}), {"R a\x1A\r\n\0b"s, "R \x1A"}, 0},
      {"empty file", kRecords, {}, "", {}, 0},
      {"one record a block", kBlocks, {}, Block({Rdw("abc")}) + Block({Rdw("de")}),
       {"R abc", "R de"}, 2},
      {"many records a block", kBlocks, {},
       Block({Rdw("ab"), Rdw("cd"), Rdw("")}) + Block({Rdw("e")}),
       {"R ab", "R cd", "R ", "R e"}, 2},
      {"a full block of BLKSIZE and a short one", kBlocks, {0, 20},
       Block({Rdw("abcdefghijkl")}) + Block({Rdw("x")}), {"R abcdefghijkl", "R x"}, 2},
      {"a block of one empty record", kBlocks, {}, Block({Rdw("")}), {"R "}, 1},
      {"an extended BDW", kBlocks, {},
       ExtendedBlock({Rdw("abc"), Rdw("de")}) + Block({Rdw("f")}),
       {"R abc", "R de", "R f"}, 2},
      {"an extended BDW of exactly BLKSIZE", kBlocks, {0, 16},
       ExtendedBlock({Rdw("abcd"), Rdw("")}),
       {"R abcd", "R "}, 1},
      {"empty file with blocks", kBlocks, {}, "", {}, 0},
      {"whole records in a spanned file", kSpanned, {}, Block({Seg(0, "ab"), Seg(0, "")}),
       {"R ab", "R "}, 1},
      {"spanned within one block", kSpanned, {},
       Block({Seg(1, "ab"), Seg(3, "cd"), Seg(2, "e"), Seg(0, "f")}),
       {"P ab", "P cd", "L e", "R f"}, 1},
      {"spanned over two blocks", kSpanned, {},
       Block({Seg(0, "ab"), Seg(1, "cd")}) + Block({Seg(2, "ef")}),
       {"R ab", "P cd", "L ef"}, 2},
      {"spanned over three blocks, empty middle segment", kSpanned, {},
       Block({Seg(1, "ab")}) + Block({Seg(3, "")}) + ExtendedBlock({Seg(2, "cd"), Seg(0, "x")}),
       {"P ab", "P ", "L cd", "R x"}, 3},
      {"joined record of exactly LRECL", kSpanned, {10, 0}, Block({Seg(1, "abc"), Seg(2, "def")}),
       {"P abc", "L def"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunEveryWindow(c.layout, c.limits, c.file);
    EXPECT_FALSE(outcome.fault.has_value());
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.events, c.events);
    EXPECT_EQ(outcome.consumed, static_cast<std::int64_t>(c.file.size()));
    EXPECT_EQ(outcome.blocks, c.blocks);
    // A spanned record counts once, at its last segment, so the expected number is the events that
    // are not "P". Indexing e[0] is valid because Collect starts each entry with a letter.
    EXPECT_EQ(outcome.records,
              std::count_if(c.events.begin(), c.events.end(),
                            [](const std::string& e) { return e[0] != 'P'; }));
  }
}

// Builds the fault a row expects. `bytes` is taken by value because it is padded below, and the
// last two flags default to false, which describes an RDW.
DescriptorFault Fault(std::int64_t offset, std::string bytes, Problem problem,
                      std::int64_t length, std::int64_t limit, bool isBlock = false,
                      bool isSegment = false) {
  DescriptorFault fault;
  fault.offset = offset;
  // Fewer than 4 bytes are a descriptor the end of the file cut: those are all it has.
  fault.existing = static_cast<std::int64_t>(std::min<std::size_t>(bytes.size(), 4));
  // A descriptor cut short is filled up with zeros, and the comparison covers all four bytes. The
  // expected fault for the left-over "xy" is therefore 78 79 00 00 with `existing` 2, and the
  // cutter must leave the missing bytes zero.
  bytes.resize(std::max<std::size_t>(bytes.size(), 4), '\0');
  for (std::size_t i = 0; i < 4; ++i) fault.bytes[i] = static_cast<std::uint8_t>(bytes[i]);
  fault.problem = problem;
  // What `length` and `limit` mean depends on the problem. For a length out of range, `limit` is
  // the bound broken; for a unit past the file or its block, it is the bytes left from the
  // descriptor on. It is 0 for a nonzero byte or a wrong segment order, and when the file ends
  // inside a spanned record, where `length` is the joined length so far.
  fault.length = length;
  fault.limit = limit;
  fault.isBlock = isBlock;
  fault.isSegment = isSegment;
  return fault;
}
// Gives a name to the isBlock argument of Fault, which would otherwise be a bare true at the end
// of a row.
constexpr bool kBdw = true;

// Every rule of every descriptor has a row here, in each loop that checks it: the cutting loop
// must stop at the fault, and the slow check behind it must name the rule the row breaks. So a
// rule that one of the two forgets, or tests otherwise, fails its row.
TEST(DescriptorCutter, Faults) {
  struct Case {
    const char* name;
    DescriptorLayout layout;
    DescriptorLimits limits;
    // Several files break two rules at once, and the row fixes which is named. A length of 32,767
    // in a 7-byte file is too long rather than past the end, and a nonzero byte 3 is named
    // although only 4 of the 16 bytes exist. Changing the order of the checks fails such rows.
    std::string file;
    Events events;  // given out before the fault
    // A descriptor cut by the end of the file is judged as if zeros followed. A lone 01 reads as
    // 01 00, length 256, and runs past the end. 00 02 is length 2 and too short. A lone 80 is an
    // extended BDW of length 0, below 8.
    DescriptorFault fault;
    const char* message;
  };
  // With its descriptor this is 32,767 bytes, 7F FF: above the bound of 32,760 but without
  // touching the top bit. The block around it comes to 32,771 bytes and so needs the extended
  // form.
  const std::string big(32763, 'x');
  // Offsets are places in the file, found by adding up what precedes. In "RDW in a block above
  // LRECL" the BDW takes 4 bytes and Rdw("ab") 6, so the fault is at 10. In "file ends after a
  // middle segment" the fault points at the last segment read, at 14, while its length of 8 is
  // that of the joined record: a 4-byte header plus "ab" and "cd".
  const Case cases[] = {
      {"RDW below 4", kRecords, {}, Rdw("ab") + Word(0, 2, 0, 0) + "xy", {"R ab"},
       Fault(6, Word(0, 2, 0, 0), Problem::kTooShort, 2, 4),
       "Bad RDW at byte 6 (00 02 00 00): length 2 is below 4"},
      {"RDW above LRECL", kRecords, {8, 0}, Rdw("abcd") + Rdw("abcde"), {"R abcd"},
       Fault(8, Word(0, 9, 0, 0), Problem::kTooLong, 9, 8),
       "Bad RDW at byte 8 (00 09 00 00): length 9 is above LRECL 8"},
      {"RDW above 32,760 is found before the end of the file", kRecords, {},
       Word(0x7F, 0xFF, 0, 0) + "abc", {},
       Fault(0, Word(0x7F, 0xFF, 0, 0), Problem::kTooLong, 32767, 32760),
       "Bad RDW at byte 0 (7F FF 00 00): length 32,767 is above 32,760"},
      {"LRECL above 32,760 leaves the RDW's own bound", kRecords, {40000, 0},
       Word(0x7F, 0xFF, 0, 0), {},
       Fault(0, Word(0x7F, 0xFF, 0, 0), Problem::kTooLong, 32767, 32760),
       "Bad RDW at byte 0 (7F FF 00 00): length 32,767 is above 32,760"},
      {"record past end of file", kRecords, {}, Rdw("a") + Word(0, 0x10, 0, 0) + "abc", {"R a"},
       Fault(5, Word(0, 0x10, 0, 0), Problem::kPastEndOfFile, 16, 7),
       "Bad RDW at byte 5 (00 10 00 00): record runs past end of file"},
      {"file ends inside an RDW", kRecords, {}, Rdw("a") + "\x00\x10"s, {"R a"},
       Fault(5, "\0\x10"s, Problem::kPastEndOfFile, 16, 2),
       "Bad RDW at byte 5 (00 10): record runs past end of file"},
      // A descriptor the end of the file cuts after 1, 2 or 3 bytes shows only those.
      {"RDW cut after 1 byte", kRecords, {}, Rdw("ab") + "\x01"s, {"R ab"},
       Fault(6, "\x01"s, Problem::kPastEndOfFile, 256, 1),
       "Bad RDW at byte 6 (01): record runs past end of file"},
      {"RDW cut after 2 bytes", kRecords, {}, Rdw("ab") + "\x00\x02"s, {"R ab"},
       Fault(6, "\0\x02"s, Problem::kTooShort, 2, 4),
       "Bad RDW at byte 6 (00 02): length 2 is below 4"},
      {"RDW cut after 3 bytes", kRecords, {}, Rdw("ab") + "\x00\x09\x00"s, {"R ab"},
       Fault(6, "\0\x09\0"s, Problem::kPastEndOfFile, 9, 3),
       "Bad RDW at byte 6 (00 09 00): record runs past end of file"},
      {"BDW cut after 1 byte", kBlocks, {}, Block({Rdw("a")}) + "\x01"s, {"R a"},
       Fault(9, "\x01"s, Problem::kPastEndOfFile, 256, 1, kBdw),
       "Bad BDW at byte 9 (01): block runs past end of file"},
      {"BDW cut after 2 bytes", kBlocks, {}, Block({Rdw("a")}) + "\x00\x10"s, {"R a"},
       Fault(9, "\0\x10"s, Problem::kPastEndOfFile, 16, 2, kBdw),
       "Bad BDW at byte 9 (00 10): block runs past end of file"},
      {"BDW cut after 3 bytes", kBlocks, {}, Block({Rdw("a")}) + "\x00\x10\x00"s, {"R a"},
       Fault(9, "\0\x10\0"s, Problem::kPastEndOfFile, 16, 3, kBdw),
       "Bad BDW at byte 9 (00 10 00): block runs past end of file"},
      {"spanned BDW cut after 1 byte", kSpanned, {}, Block({Seg(0, "a")}) + "\x01"s, {"R a"},
       Fault(9, "\x01"s, Problem::kPastEndOfFile, 256, 1, kBdw),
       "Bad BDW at byte 9 (01): block runs past end of file"},
      {"spanned BDW cut after 2 bytes", kSpanned, {}, Block({Seg(0, "a")}) + "\x00\x05"s,
       {"R a"}, Fault(9, "\0\x05"s, Problem::kTooShort, 5, 8, kBdw),
       "Bad BDW at byte 9 (00 05): length 5 is below 8"},
      {"spanned BDW cut after 3 bytes", kSpanned, {}, Block({Seg(0, "a")}) + "\x00\x10\x00"s,
       {"R a"}, Fault(9, "\0\x10\0"s, Problem::kPastEndOfFile, 16, 3, kBdw),
       "Bad BDW at byte 9 (00 10 00): block runs past end of file"},
      {"RDW byte 3 not zero", kRecords, {}, Rdw("abcd") + Word(0, 0x10, 0, 1), {"R abcd"},
       Fault(8, Word(0, 0x10, 0, 1), Problem::kNotZero, 16, 0),
       "Bad RDW at byte 8 (00 10 00 01): bytes 2 and 3 must be zero"},
      {"RDW byte 2 of 4 is no segment code", kRecords, {}, Word(0, 8, 4, 0) + "abcd", {},
       Fault(0, Word(0, 8, 4, 0), Problem::kNotZero, 8, 0),
       "Bad RDW at byte 0 (00 08 04 00): bytes 2 and 3 must be zero"},
      {"segment descriptor without spanning", kRecords, {}, Rdw("abcd") + Seg(1, "abcdefgh"),
       {"R abcd"}, Fault(8, Word(0, 0x0C, 1, 0), Problem::kSpannedWithoutVbs, 12, 0),
       "Bad RDW at byte 8 (00 0C 01 00): spanned segment, use /VBS"},
      {"segment descriptor in a block without spanning", kBlocks, {}, Block({Seg(2, "ab")}), {},
       Fault(4, Word(0, 6, 2, 0), Problem::kSpannedWithoutVbs, 6, 0),
       "Bad RDW at byte 4 (00 06 02 00): spanned segment, use /VBS"},
      {"middle segment in a block without spanning", kBlocks, {}, Block({Seg(3, "ab")}), {},
       Fault(4, Word(0, 6, 3, 0), Problem::kSpannedWithoutVbs, 6, 0),
       "Bad RDW at byte 4 (00 06 03 00): spanned segment, use /VBS"},
      {"RDW in a block below 4", kBlocks, {}, Word(0, 12, 0, 0) + Word(0, 3, 0, 0) + "abcd", {},
       Fault(4, Word(0, 3, 0, 0), Problem::kTooShort, 3, 4),
       "Bad RDW at byte 4 (00 03 00 00): length 3 is below 4"},
      {"RDW in a block with byte 3 not zero", kBlocks, {},
       Word(0, 12, 0, 0) + Word(0, 8, 0, 1) + "abcd", {},
       Fault(4, Word(0, 8, 0, 1), Problem::kNotZero, 8, 0),
       "Bad RDW at byte 4 (00 08 00 01): bytes 2 and 3 must be zero"},
      {"extended BDW past end of file", kBlocks, {}, Word(0x80, 0, 0, 0x20) + Rdw("abcd"), {},
       Fault(0, Word(0x80, 0, 0, 0x20), Problem::kPastEndOfFile, 32, 12, kBdw),
       "Bad BDW at byte 0 (80 00 00 20): block runs past end of file"},
      {"BDW below 8", kBlocks, {}, Word(0, 5, 0, 0) + "x", {},
       Fault(0, Word(0, 5, 0, 0), Problem::kTooShort, 5, 8, kBdw),
       "Bad BDW at byte 0 (00 05 00 00): length 5 is below 8"},
      {"BDW bytes 2 and 3 not zero", kBlocks, {}, Word(0, 8, 1, 0) + Rdw(""), {},
       Fault(0, Word(0, 8, 1, 0), Problem::kNotZero, 8, 0, kBdw),
       "Bad BDW at byte 0 (00 08 01 00): bytes 2 and 3 must be zero"},
      {"BDW above BLKSIZE", kBlocks, {0, 20},
       Block({Rdw("abcdefghijkl")}) + Block({Rdw("abcdefghijklm")}),
       {"R abcdefghijkl"}, Fault(20, Word(0, 21, 0, 0), Problem::kTooLong, 21, 20, kBdw),
       "Bad BDW at byte 20 (00 15 00 00): length 21 is above BLKSIZE 20"},
      {"short BDW above 32,760", kBlocks, {}, Word(0x7F, 0xF9, 0, 0) + "x", {},
       Fault(0, Word(0x7F, 0xF9, 0, 0), Problem::kTooLong, 32761, 32760, kBdw),
       "Bad BDW at byte 0 (7F F9 00 00): length 32,761 is above 32,760"},
      {"extended BDW above BLKSIZE", kBlocks, {0, 100}, Word(0x80, 0, 0, 0xC8) + "x", {},
       Fault(0, Word(0x80, 0, 0, 0xC8), Problem::kTooLong, 200, 100, kBdw),
       "Bad BDW at byte 0 (80 00 00 C8): length 200 is above BLKSIZE 100"},
      {"extended BDW below 8", kBlocks, {}, Word(0x80, 0, 0, 7) + "abc", {},
       Fault(0, Word(0x80, 0, 0, 7), Problem::kTooShort, 7, 8, kBdw),
       "Bad BDW at byte 0 (80 00 00 07): length 7 is below 8"},
      {"block cut short gives none of its records", kBlocks, {},
       Block({Rdw("a")}) + Word(0, 0x40, 0, 0) + Rdw("b") + Rdw("c"), {"R a"},
       Fault(9, Word(0, 0x40, 0, 0), Problem::kPastEndOfFile, 64, 14, kBdw),
       "Bad BDW at byte 9 (00 40 00 00): block runs past end of file"},
      {"file ends inside a BDW", kBlocks, {}, Block({Rdw("a")}) + "\x80"s, {"R a"},
       Fault(9, "\x80"s, Problem::kTooShort, 0, 8, kBdw),
       "Bad BDW at byte 9 (80): length 0 is below 8"},
      {"record past its block", kBlocks, {}, Word(0, 12, 0, 0) + Word(0, 10, 0, 0) + "abcdef", {},
       Fault(4, Word(0, 10, 0, 0), Problem::kPastBlock, 10, 8),
       "Bad RDW at byte 4 (00 0A 00 00): record runs past its block"},
      {"RDW in a block above LRECL", kBlocks, {6, 0}, Block({Rdw("ab"), Rdw("abc")}), {"R ab"},
       Fault(10, Word(0, 7, 0, 0), Problem::kTooLong, 7, 6),
       "Bad RDW at byte 10 (00 07 00 00): length 7 is above LRECL 6"},
      {"two bytes left at the end of a block", kBlocks, {}, Word(0, 14, 0, 0) + Rdw("abcd") + "xy",
       {"R abcd"}, Fault(12, "xy"s, Problem::kPastBlock, 0, 2),
       "Bad RDW at byte 12 (78 79): only 2 bytes left in its block"},
      {"segment byte 3 not zero", kSpanned, {}, Block({Seg(0, "a"), Word(0, 4, 0, 1)}), {"R a"},
       Fault(9, Word(0, 4, 0, 1), Problem::kNotZero, 4, 0, false, true),
       "Bad segment at byte 9 (00 04 00 01): byte 3 must be zero"},
      {"last segment first", kSpanned, {}, Block({Seg(2, "abcd")}), {},
       Fault(4, Word(0, 8, 2, 0), Problem::kSegmentOrder, 8, 0, false, true),
       "Bad segment at byte 4 (00 08 02 00): segment code 2 out of order"},
      {"middle segment first", kSpanned, {}, Block({Seg(0, "a"), Seg(3, "b")}), {"R a"},
       Fault(9, Word(0, 5, 3, 0), Problem::kSegmentOrder, 5, 0, false, true),
       "Bad segment at byte 9 (00 05 03 00): segment code 3 out of order"},
      {"first segment inside a spanned record", kSpanned, {},
       Block({Seg(1, "a")}) + Block({Seg(1, "b")}), {"P a"},
       Fault(13, Word(0, 5, 1, 0), Problem::kSegmentOrder, 5, 0, false, true),
       "Bad segment at byte 13 (00 05 01 00): segment code 1 out of order"},
      {"whole record inside a spanned record", kSpanned, {}, Block({Seg(1, "a"), Seg(0, "b")}),
       {"P a"}, Fault(9, Word(0, 5, 0, 0), Problem::kSegmentOrder, 5, 0, false, true),
       "Bad segment at byte 9 (00 05 00 00): segment code 0 out of order"},
      {"segment code above 3", kSpanned, {}, Block({Seg(5, "a")}), {},
       Fault(4, Word(0, 5, 5, 0), Problem::kSegmentOrder, 5, 0, false, true),
       "Bad segment at byte 4 (00 05 05 00): bad segment code 5"},
      {"segment below 4", kSpanned, {}, Word(0, 12, 0, 0) + Word(0, 3, 1, 0) + "abcd", {},
       Fault(4, Word(0, 3, 1, 0), Problem::kTooShort, 3, 4, false, true),
       "Bad segment at byte 4 (00 03 01 00): length 3 is below 4"},
      {"joined record above LRECL", kSpanned, {10, 0}, Block({Seg(1, "abc"), Seg(2, "defg")}),
       {"P abc"}, Fault(11, Word(0, 8, 2, 0), Problem::kTooLong, 11, 10, false, true),
       "Bad segment at byte 11 (00 08 02 00): record length 11 is above LRECL 10"},
      {"segment above 32,760", kSpanned, {}, ExtendedBlock({Seg(1, big)}), {},
       Fault(4, Word(0x7F, 0xFF, 1, 0), Problem::kTooLong, 32767, 32760, false, true),
       "Bad segment at byte 4 (7F FF 01 00): length 32,767 is above 32,760"},
      {"segment past its block", kSpanned, {}, Word(0, 10, 0, 0) + Seg(1, "abcd"), {},
       Fault(4, Word(0, 8, 1, 0), Problem::kPastBlock, 8, 6, false, true),
       "Bad segment at byte 4 (00 08 01 00): segment runs past its block"},
      {"one byte left in a spanned block", kSpanned, {}, Word(0, 10, 0, 0) + Seg(0, "a") + "z",
       {"R a"}, Fault(9, "z"s, Problem::kPastBlock, 0, 1, false, true),
       "Bad segment at byte 9 (7A): only 1 byte left in its block"},
      {"file ends inside a spanned record", kSpanned, {}, Block({Seg(0, "a"), Seg(1, "bc")}),
       {"R a", "P bc"}, Fault(9, Word(0, 6, 1, 0), Problem::kPastEndOfFile, 6, 0, false, true),
       "Bad segment at byte 9 (00 06 01 00): record runs past end of file"},
      {"file ends after a middle segment", kSpanned, {},
       Block({Seg(1, "ab")}) + Block({Seg(3, "cd")}), {"P ab", "P cd"},
       Fault(14, Word(0, 6, 3, 0), Problem::kPastEndOfFile, 8, 0, false, true),
       "Bad segment at byte 14 (00 06 03 00): record runs past end of file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunEveryWindow(c.layout, c.limits, c.file);
    EXPECT_EQ(outcome.events, c.events);
    // This has to be an ASSERT, since the next line reads through the optional. A failure here
    // ends the whole test, so later rows are not run.
    ASSERT_TRUE(outcome.fault.has_value());
    EXPECT_EQ(*outcome.fault, c.fault);
    EXPECT_EQ(FaultMessage(*outcome.fault), c.message);
    EXPECT_FALSE(outcome.finished);
    // The spanned record given out in part stays open for the caller to drop.
    const bool partGiven = !c.events.empty() && c.events.back()[0] == 'P';
    // The test on empty() comes first because back() may not be called on an empty vector. The
    // expectation goes both ways: a fault after a whole record, or before anything was given out,
    // must leave no spanned record open.
    EXPECT_EQ(outcome.open, partGiven);
  }
}

// FaultMessage is called on faults built by hand, with no cutter involved, so their numbers need
// not fit together. The last row claims length 45,000 with descriptor bytes 00 20, as a joined
// record may, and must be worded as a record length. The largest row uses 2,147,483,647, the most
// that 31 bits hold, and an offset that does not fit in 32 bits.
TEST(DescriptorCutter, FaultMessageGroupsDigits) {
  const struct {
    DescriptorFault fault;
    const char* message;
  } cases[] = {
      {Fault(1234, Word(0, 2, 0, 0), Problem::kTooShort, 2, 4),
       "Bad RDW at byte 1,234 (00 02 00 00): length 2 is below 4"},
      {Fault(27998, Word(0, 0xF0, 0, 0), Problem::kTooLong, 240, 200, kBdw),
       "Bad BDW at byte 27,998 (00 F0 00 00): length 240 is above BLKSIZE 200"},
      {Fault(3000, Word(1, 0, 0, 0), Problem::kPastEndOfFile, 256, 100, kBdw),
       "Bad BDW at byte 3,000 (01 00 00 00): block runs past end of file"},
      {Fault(1234567890123, Word(0xFF, 0xFF, 0xFF, 0xFF), Problem::kTooLong, 2147483647, 1000000,
             kBdw),
       "Bad BDW at byte 1,234,567,890,123 (FF FF FF FF): length 2,147,483,647 is above BLKSIZE "
       "1,000,000"},
      {Fault(100, Word(0, 0x20, 0, 0), Problem::kTooLong, 45000, 40000, false, true),
       "Bad segment at byte 100 (00 20 00 00): record length 45,000 is above LRECL 40,000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FaultMessage(c.fault), c.message);
}

// Windows of exactly kLongestUnit bytes (or the rest of the file) must always make progress, also
// with records of the longest length and blocks far longer than a window.
TEST(DescriptorCutter, LongestUnitAlwaysProgresses) {
  // The longest record; only an extended block holds it, a short-form one at most `fullShort`.
  const std::string longest(32756, 'a');
  // 32,752 data bytes, a 4-byte RDW and a 4-byte BDW make 32,760, the highest length a short-form
  // BDW may state.
  const std::string fullShort(32752, 'c');
  const struct {
    const char* name;
    DescriptorLayout layout;
    std::string file;
    // Only the number of callbacks is compared, as the data is tens of thousands of bytes long.
    // The spanned row gives 4: two parts, the last part, and one whole record.
    std::size_t events;
  } cases[] = {
      {"records", kRecords, Records({longest, "b", longest, longest}), 4},
      {"blocks", kBlocks,
       ExtendedBlock({Rdw(longest)}) + ExtendedBlock({Rdw(longest), Rdw("b"), Rdw(longest)}) +
           Block({Rdw(fullShort)}),
       5},
      {"spanned", kSpanned,
       ExtendedBlock({Seg(1, longest), Seg(3, longest)}) + Block({Seg(2, fullShort)}) +
           Block({Seg(0, "c")}),
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DescriptorCutter cutter(c.layout, {}, static_cast<std::int64_t>(c.file.size()));
    Collect sink;
    int calls = 0;
    // A cutter that stands still is caught by the ASSERT_GT below. The cap is for one that creeps
    // forward by a few bytes a call, which leaves finished() false and fails the check after the
    // loop.
    while (!cutter.finished() && calls < 100) {
      ++calls;
      const std::int64_t before = cutter.consumed();
      // Unlike in Run, the window does not grow when nothing is consumed. If some unit needed more
      // than kLongestUnit bytes to be cut, this loop would offer the same window again, so the
      // constant must cover the longest one.
      const std::string window =
          c.file.substr(static_cast<std::size_t>(before), DescriptorCutter::kLongestUnit);
      ASSERT_TRUE(cutter.Cut(window, sink)) << FaultMessage(cutter.fault());
      ASSERT_GT(cutter.consumed(), before);
    }
    EXPECT_TRUE(cutter.finished());
    EXPECT_EQ(sink.events.size(), c.events);
  }
}

// A size unknown at first (a stream) and learnt at the end, or a file that ends before the size
// it had: a block is started only once it lies whole in the window, so the end keeps exactly the
// records of the whole blocks before it, as a file of that size would.
TEST(DescriptorCutter, ASizeLearntAtTheEnd) {
  // Each block is 4 + 6 + 6 = 16 bytes, so the file has 32. Cutting 3 bytes off leaves 29: the
  // first block whole, and 13 of the second block's 16 bytes, in which Rdw("ef") is still
  // complete.
  const std::string whole = Block({Rdw("ab"), Rdw("cd")}) + Block({Rdw("ef"), Rdw("gh")});
  const std::string cut = whole.substr(0, whole.size() - 3);
  // With no size, or with one of 1,000, the 29 bytes do not look like the end of the file, so both
  // cutters must wait for more rather than report a fault.
  for (const std::int64_t size : {DescriptorCutter::kSizeUnknown, std::int64_t{1000}}) {
    DescriptorCutter cutter(kBlocks, {}, size);
    Collect sink;
    // Not the end yet: the second block is not started, nothing of it given out.
    ASSERT_TRUE(cutter.Cut(cut, sink));
    // Although "ef" can be read in full, it must not be given out while its block is incomplete.
    // The parentheses round Events{...} keep the macro from splitting its argument at the comma.
    EXPECT_EQ(sink.events, (Events{"R ab", "R cd"})) << size;
    EXPECT_FALSE(cutter.finished());
    // The end is set at 29. The same 13 bytes that were only too few a moment ago are now all
    // there is, so the next Cut has to turn the wait into a fault on the block.
    cutter.EndsAt(static_cast<std::int64_t>(cut.size()));
    const std::string rest = cut.substr(static_cast<std::size_t>(cutter.consumed()));
    EXPECT_FALSE(cutter.Cut(rest, sink));
    EXPECT_EQ(cutter.fault().problem, Problem::kPastEndOfFile);
    EXPECT_TRUE(cutter.fault().isBlock);
    EXPECT_EQ(sink.events, (Events{"R ab", "R cd"})) << size;
  }
  // The counterpart without a cut: all 32 bytes form whole blocks, so their records are given out
  // before the size is known.
  DescriptorCutter stream(kBlocks, {}, DescriptorCutter::kSizeUnknown);
  Collect sink;
  ASSERT_TRUE(stream.Cut(whole, sink));
  stream.EndsAt(static_cast<std::int64_t>(whole.size()));
  // Nothing is left to offer, so the window is empty. Once the end is known, that call must
  // succeed and leave the cutter finished, not report a missing descriptor.
  ASSERT_TRUE(stream.Cut("", sink));
  EXPECT_TRUE(stream.finished());
  EXPECT_EQ(sink.events, (Events{"R ab", "R cd", "R ef", "R gh"}));
}

TEST(DescriptorCutter, CheckStart) {
  const struct {
    const char* name;
    // Only the first bytes of the file. Lengths are measured against fileSize and not against this
    // string: a 20-byte record with 8 bytes in view is good in a file of 100 and past the end in a
    // file of 10.
    std::string head;
    DescriptorLayout layout;
    DescriptorLimits limits;
    std::int64_t fileSize;
    // Empty when the start is good. In the blocked layouts the first inner descriptor is checked
    // too, so the offset may be 4. In the row "first record past its block", a block of 20 leaves
    // 16 bytes after its BDW, too few for a record of 40.
    std::optional<DescriptorFault> fault;
  } cases[] = {
      {"empty file", "", kBlocks, {}, 0, std::nullopt},
      {"good first record", Word(0, 20, 0, 0) + "abcd", kRecords, {}, 100, std::nullopt},
      {"first record past end of file", Word(0, 20, 0, 0) + "abcd", kRecords, {}, 10,
       Fault(0, Word(0, 20, 0, 0), Problem::kPastEndOfFile, 20, 10)},
      {"first record above LRECL", Word(0, 20, 0, 0) + "abcd", kRecords, {10, 0}, 100,
       Fault(0, Word(0, 20, 0, 0), Problem::kTooLong, 20, 10)},
      {"short file", "\x00\x03"s, kRecords, {}, 2,
       Fault(0, "\0\x03"s, Problem::kTooShort, 3, 4)},
      {"good first block", Word(0, 100, 0, 0) + Word(0, 40, 0, 0), kBlocks, {0, 100}, 300,
       std::nullopt},
      {"good extended first block", Word(0x80, 1, 0, 0) + Word(0, 40, 0, 0), kBlocks, {}, 70000,
       std::nullopt},
      {"first block above BLKSIZE", Word(0, 100, 0, 0) + Word(0, 40, 0, 0), kBlocks, {0, 80}, 300,
       Fault(0, Word(0, 100, 0, 0), Problem::kTooLong, 100, 80, kBdw)},
      {"first block past end of file", Word(0, 100, 0, 0) + Word(0, 40, 0, 0), kBlocks, {}, 99,
       Fault(0, Word(0, 100, 0, 0), Problem::kPastEndOfFile, 100, 99, kBdw)},
      {"first record past its block", Word(0, 20, 0, 0) + Word(0, 40, 0, 0), kBlocks, {}, 300,
       Fault(4, Word(0, 40, 0, 0), Problem::kPastBlock, 40, 16)},
      {"segment in the first block without spanning", Word(0, 20, 0, 0) + Word(0, 8, 1, 0),
       kBlocks, {}, 300, Fault(4, Word(0, 8, 1, 0), Problem::kSpannedWithoutVbs, 8, 0)},
      {"good first segment", Word(0, 20, 0, 0) + Word(0, 8, 1, 0), kSpanned, {}, 300,
       std::nullopt},
      {"spanned file starting with a last segment", Word(0, 20, 0, 0) + Word(0, 8, 2, 0),
       kSpanned, {}, 300, Fault(4, Word(0, 8, 2, 0), Problem::kSegmentOrder, 8, 0, false, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckStart(c.head, c.layout, c.limits, c.fileSize), c.fault);
  }
}

// ---- Record word forms.

constexpr auto kRdwWord = RecordWord::kRdw;
// Among the short names in this group, this is the one form whose length counts its own header, as
// a plain RDW does. The rest store the data length alone, and kBe2 has a word of 2 bytes where the
// others have 4.
constexpr auto kLeRdw = RecordWord::kRdwLittleEndian;
constexpr auto kData = RecordWord::kDataLength;
constexpr auto kBe4 = RecordWord::kBigEndian4;
constexpr auto kLe4 = RecordWord::kLittleEndian4;
constexpr auto kBe2 = RecordWord::kBigEndian2;
constexpr auto kDataLe = RecordWord::kDataLittleEndian;

// A record led by a word of the form, its length worked out.
std::string Prefixed(RecordWord word, const std::string& data) {
  const std::size_t n = data.size();
  // Keeps the low 8 bits, so the cases below can shift a length and pass it on without masking it
  // themselves.
  const auto b = [](std::size_t v) { return static_cast<char>(v & 0xFF); };
  switch (word) {
    case RecordWord::kRdw:
      return Rdw(data);
    case RecordWord::kRdwLittleEndian:
      // Low byte first, and 4 is added because this length includes the header: "abc" gives 07 00
      // 00 00.
      return std::string{b(n + 4), b((n + 4) >> 8), 0, 0} + data;
    case RecordWord::kDataLength:
      // The data length alone, high byte first: "abc" gives 00 03 00 00, where an RDW would say 00
      // 07 00 00.
      return std::string{b(n >> 8), b(n), 0, 0} + data;
    case RecordWord::kBigEndian4:
      return std::string{b(n >> 24), b(n >> 16), b(n >> 8), b(n)} + data;
    case RecordWord::kLittleEndian4:
      return std::string{b(n), b(n >> 8), b(n >> 16), b(n >> 24)} + data;
    case RecordWord::kBigEndian2:
      return std::string{b(n >> 8), b(n)} + data;
    case RecordWord::kDataLittleEndian:
      // The zero half comes first and the length follows low byte first, so "abc" gives 00 00 03
      // 00. Bytes 0 and 1 are therefore the ones that must be zero in this form.
      return std::string{0, 0, b(n), b(n >> 8)} + data;
  }
  // Reached only for a value outside the cases above. The switch has no default, so compilers that
  // warn about unhandled enumerators can point out a form added later.
  return {};
}

Outcome RunForm(RecordWord word, DescriptorLimits limits, const std::string& file,
                std::size_t chunk) {
  // The record forms are tested on unblocked files, so the layout is fixed here.
  return Run(kRecords, limits, file, chunk, word);
}

TEST(DescriptorCutter, RecordWordFormsGoodFiles) {
  const std::string longest(32756, 'L');  // the longest data of a 4-byte word: 32,760 in all
  // Two bytes longer than `longest` because its word is two bytes shorter; both come to 32,760
  // with the header.
  const std::string longest2(32758, 'M');
  const struct {
    const char* name;
    RecordWord word;
    // LRECL counts the header whatever the word stores. A limit of 8 admits 4 data bytes behind a
    // 4-byte word but 6 behind the 2-byte one.
    DescriptorLimits limits;
    // The first row of each form is spelled out byte by byte and does not go through Prefixed, so
    // a mistake shared by Prefixed and the cutter cannot hide in it. An empty record sits between
    // two others to show that a stored length of 0 is valid.
    std::string file;
    Events events;
  } cases[] = {
      {"/RDW=DATA", kData, {}, "\0\3\0\0abc\0\0\0\0\0\2\0\0de"s, {"R abc", "R ", "R de"}},
      {"/RDW=BE4", kBe4, {}, "\0\0\0\3abc\0\0\0\0\0\0\0\2de"s, {"R abc", "R ", "R de"}},
      {"/RDW=LE4", kLe4, {}, "\3\0\0\0abc\0\0\0\0\2\0\0\0de"s, {"R abc", "R ", "R de"}},
      {"/RDW=BE2", kBe2, {}, "\0\3abc\0\0\0\2de"s, {"R abc", "R ", "R de"}},
      {"/RDW=LE", kLeRdw, {}, "\7\0\0\0abc\4\0\0\0\6\0\0\0de"s, {"R abc", "R ", "R de"}},
      {"/RDW=DATALE", kDataLe, {}, "\0\0\3\0abc\0\0\0\0\0\0\2\0de"s, {"R abc", "R ", "R de"}},
      {"/RDW=DATALE, a length of 64", kDataLe, {}, "\0\0\x40\0"s + std::string(64, 'd'),
       {"R " + std::string(64, 'd')}},
      {"/RDW=DATA longest", kData, {}, Prefixed(kData, longest) + Prefixed(kData, "x"),
       {"R " + longest, "R x"}},
      {"/RDW=BE4 longest", kBe4, {}, Prefixed(kBe4, longest), {"R " + longest}},
      {"/RDW=LE4 longest", kLe4, {}, Prefixed(kLe4, longest), {"R " + longest}},
      {"/RDW=BE2 longest", kBe2, {}, Prefixed(kBe2, longest2), {"R " + longest2}},
      {"/RDW=LE longest", kLeRdw, {}, Prefixed(kLeRdw, longest), {"R " + longest}},
      {"/RDW=DATALE longest", kDataLe, {}, Prefixed(kDataLe, "x") + Prefixed(kDataLe, longest),
       {"R x", "R " + longest}},
      {"/RDW=DATALE of exactly LRECL", kDataLe, {8, 0}, Prefixed(kDataLe, "abcd"), {"R abcd"}},
      {"/RDW=DATA of exactly LRECL", kData, {8, 0}, Prefixed(kData, "abcd"), {"R abcd"}},
      {"/RDW=BE2 of exactly LRECL", kBe2, {8, 0}, Prefixed(kBe2, "abcdef"), {"R abcdef"}},
      {"data pass unchanged", kLe4, {}, Prefixed(kLe4, "\x1A\r\n\0"s), {"R \x1A\r\n\0"s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome whole = RunForm(c.word, c.limits, c.file, c.file.size() + 1);
    EXPECT_FALSE(whole.fault.has_value());
    EXPECT_TRUE(whole.finished);
    EXPECT_EQ(whole.events, c.events);
    // A few read sizes stand in for RunEveryWindow, which would run a file holding one of the
    // longest records more than 32,000 times. Sizes 1 and 3 still split the words themselves.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      const Outcome pieces = RunForm(c.word, c.limits, c.file, chunk);
      EXPECT_EQ(pieces.events, c.events) << "read size " << chunk;
      EXPECT_TRUE(pieces.finished) << "read size " << chunk;
    }
  }
}

DescriptorFault FormFault(RecordWord word, std::int64_t offset, std::string bytes,
                          Problem problem, std::int64_t length, std::int64_t limit) {
  DescriptorFault fault = Fault(offset, bytes, problem, length, limit);
  // FaultMessage is given nothing but the fault, and its wording differs by form: which two bytes
  // must be zero, and whether a length is shown as "(header included)". The form therefore has to
  // travel with the fault.
  fault.word = word;
  return fault;
}

TEST(DescriptorCutter, RecordWordFormsFaults) {
  const struct {
    const char* name;
    RecordWord word;
    DescriptorLimits limits;
    // Small values next to letters are written in octal on purpose. "\1a" is a byte 01 followed by
    // 'a', while "\x01a" would run on through the hex digit 'a' and become a single byte.
    std::string file;
    Events events;
    // The length here is that of the whole record, not the number stored. A DATA word of 9 is
    // reported as 13, a BE2 word of 16 as 18. For the lone byte 05, BE2 reads 05 00, which is
    // 1,280, and adds 2 to make 1,282.
    DescriptorFault fault;
    const char* message;
  } cases[] = {
      {"DATA bytes 2 and 3", kData, {}, "\0\1\0\0a\0\1\1\0b"s, {"R a"},
       FormFault(kData, 5, "\0\1\1\0"s, Problem::kNotZero, 5, 0),
       "Bad RDW at byte 5 (00 01 01 00): bytes 2 and 3 must be zero"},
      {"DATA above 32,760", kData, {}, "\x7F\xF5\0\0"s + std::string(40000, 'x'), {},
       FormFault(kData, 0, "\x7F\xF5\0\0"s, Problem::kTooLong, 32761, 32760),
       "Bad RDW at byte 0 (7F F5 00 00): record length 32,761 (header included) is above 32,760"},
      {"DATA above LRECL", kData, {8, 0}, "\0\5\0\0abcde"s, {},
       FormFault(kData, 0, "\0\5\0\0"s, Problem::kTooLong, 9, 8),
       "Bad RDW at byte 0 (00 05 00 00): record length 9 (header included) is above LRECL 8"},
      {"DATA past end of file", kData, {}, "\0\1\0\0a\0\x09\0\0abc"s, {"R a"},
       FormFault(kData, 5, "\0\x09\0\0"s, Problem::kPastEndOfFile, 13, 7),
       "Bad RDW at byte 5 (00 09 00 00): record runs past end of file"},
      {"BE4 above 32,760", kBe4, {}, "\0\1\0\0"s + std::string(70000, 'x'), {},
       FormFault(kBe4, 0, "\0\1\0\0"s, Problem::kTooLong, 65540, 32760),
       "Bad RDW at byte 0 (00 01 00 00): record length 65,540 (header included) is above 32,760"},
      {"BE4 cut short by the end", kBe4, {}, "\0\0\0\1a\0\0"s, {"R a"},
       FormFault(kBe4, 5, "\0\0"s, Problem::kPastEndOfFile, 4, 2),
       "Bad RDW at byte 5 (00 00): record runs past end of file"},
      {"LE4 above LRECL", kLe4, {6, 0}, "\2\0\0\0ab\3\0\0\0abc"s, {"R ab"},
       FormFault(kLe4, 6, "\3\0\0\0"s, Problem::kTooLong, 7, 6),
       "Bad RDW at byte 6 (03 00 00 00): record length 7 (header included) is above LRECL 6"},
      {"LE4 past end of file", kLe4, {}, "\x10\0\0\0abc"s, {},
       FormFault(kLe4, 0, "\x10\0\0\0"s, Problem::kPastEndOfFile, 20, 7),
       "Bad RDW at byte 0 (10 00 00 00): record runs past end of file"},
      {"BE2 above 32,760", kBe2, {}, "\x7F\xF7"s + std::string(40000, 'x'), {},
       FormFault(kBe2, 0, "\x7F\xF7"s, Problem::kTooLong, 32761, 32760),
       "Bad RDW at byte 0 (7F F7): record length 32,761 (header included) is above 32,760"},
      {"BE2 past end of file shows its two bytes", kBe2, {}, "\0\1a\0\x10xyz"s, {"R a"},
       FormFault(kBe2, 3, "\0\x10"s, Problem::kPastEndOfFile, 18, 5),
       "Bad RDW at byte 3 (00 10): record runs past end of file"},
      {"BE2 cut short by the end", kBe2, {}, "\0\1a\x05"s, {"R a"},
       FormFault(kBe2, 3, "\x05"s, Problem::kPastEndOfFile, 1282, 1),
       "Bad RDW at byte 3 (05): record runs past end of file"},
      {"LE below 4", kLeRdw, {}, "\2\0\0\0"s, {},
       FormFault(kLeRdw, 0, "\2\0\0\0"s, Problem::kTooShort, 2, 4),
       "Bad RDW at byte 0 (02 00 00 00): length 2 is below 4"},
      {"LE bytes 2 and 3, a segment code too", kLeRdw, {}, "\x08\0\1\0abcd"s, {},
       FormFault(kLeRdw, 0, "\x08\0\1\0"s, Problem::kNotZero, 8, 0),
       "Bad RDW at byte 0 (08 00 01 00): bytes 2 and 3 must be zero"},
      {"LE above LRECL", kLeRdw, {6, 0}, "\x07\0\0\0abc"s, {},
       FormFault(kLeRdw, 0, "\x07\0\0\0"s, Problem::kTooLong, 7, 6),
       "Bad RDW at byte 0 (07 00 00 00): length 7 is above LRECL 6"},
      {"LE past end of file", kLeRdw, {}, "\x05\0\0\0a\x10\0\0\0"s, {"R a"},
       FormFault(kLeRdw, 5, "\x10\0\0\0"s, Problem::kPastEndOfFile, 16, 4),
       "Bad RDW at byte 5 (10 00 00 00): record runs past end of file"},
      {"DATALE byte 0", kDataLe, {}, "\0\0\1\0a\1\0\1\0b"s, {"R a"},
       FormFault(kDataLe, 5, "\1\0\1\0"s, Problem::kNotZero, 5, 0),
       "Bad RDW at byte 5 (01 00 01 00): bytes 0 and 1 must be zero"},
      {"DATALE byte 1, a DATA word read as DATALE", kDataLe, {}, "\0\3\0\0abc"s, {},
       FormFault(kDataLe, 0, "\0\3\0\0"s, Problem::kNotZero, 4, 0),
       "Bad RDW at byte 0 (00 03 00 00): bytes 0 and 1 must be zero"},
      {"DATALE above 32,760", kDataLe, {}, "\0\0\xF5\x7F"s + std::string(40000, 'x'), {},
       FormFault(kDataLe, 0, "\0\0\xF5\x7F"s, Problem::kTooLong, 32761, 32760),
       "Bad RDW at byte 0 (00 00 F5 7F): record length 32,761 (header included) is above 32,760"},
      {"DATALE above LRECL", kDataLe, {6, 0}, "\0\0\2\0ab\0\0\3\0abc"s, {"R ab"},
       FormFault(kDataLe, 6, "\0\0\3\0"s, Problem::kTooLong, 7, 6),
       "Bad RDW at byte 6 (00 00 03 00): record length 7 (header included) is above LRECL 6"},
      {"DATALE past end of file", kDataLe, {}, "\0\0\x40\0abc"s, {},
       FormFault(kDataLe, 0, "\0\0\x40\0"s, Problem::kPastEndOfFile, 68, 7),
       "Bad RDW at byte 0 (00 00 40 00): record runs past end of file"},
      {"DATALE cut short by the end", kDataLe, {}, "\0\0\1\0a\0\0\1"s, {"R a"},
       FormFault(kDataLe, 5, "\0\0\1"s, Problem::kPastEndOfFile, 5, 3),
       "Bad RDW at byte 5 (00 00 01): record runs past end of file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read size 1 brings the word in byte by byte, 5 lets a window end just past a 4-byte word,
    // and the last puts the whole file in one window. Each must give the same fault.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, c.file.size() + 1}) {
      const Outcome outcome = RunForm(c.word, c.limits, c.file, chunk);
      EXPECT_EQ(outcome.events, c.events) << "read size " << chunk;
      ASSERT_TRUE(outcome.fault.has_value()) << "read size " << chunk;
      EXPECT_EQ(*outcome.fault, c.fault) << "read size " << chunk;
      EXPECT_EQ(FaultMessage(*outcome.fault), c.message);
    }
    // The settings phase finds the same fault when it is the first record's.
    if (c.events.empty()) {
      // With no events before it the fault is at offset 0, so CheckStart can see it. It gets at
      // most 8 bytes of the file, and fewer when the file is shorter, but the true size, without
      // which it could not tell a record that runs past the end.
      EXPECT_EQ(CheckStart(c.file.substr(0, 8), kRecords, c.limits,
                           static_cast<std::int64_t>(c.file.size()), c.word),
                c.fault);
    }
  }
}

TEST(DescriptorCutter, BlockedLayoutOf) {
  // The blocks are 18 and 13 bytes long, so the first 24 bytes used below end 6 bytes into the
  // second block.
  const std::string blocks = Block({Rdw("one"), Rdw("two")}) + Block({Rdw("three")});
  // One record is spread over two blocks as "tw", "o-" and "2". The first block is 17 bytes, so
  // the DATA row can replace its BDW with a data length of 13, which covers the same bytes, and
  // must still get no layout.
  const std::string spanned =
      Block({Rdw("one"), Seg(1, "tw")}) + Block({Seg(3, "o-"), Seg(2, "2")}) + Block({Rdw("x")});
  // Records that each hold one record, then a plain one: read as blocks it breaks.
  const std::string nested = Rdw(Rdw("in1")) + Rdw(Rdw("in2")) + Rdw("plain text");
  // An empty answer means the file is not taken for blocks. The question is open at all because
  // Rdw(Rdw("in1")) and Block({Rdw("in1")}) are the same bytes, so the answer rests on whether the
  // inner descriptors hold together all through the head.
  const std::optional<DescriptorLayout> kNone;
  const struct {
    const char* name;
    std::string head;
    RecordWord word;
    std::optional<DescriptorLayout> blocked;
    // Tells a head that is only the start of a file from one that is all of it. The same bytes,
    // ending in a first segment, are spanned blocks when 100 more follow, but no layout when
    // nothing does, because the open record could never be completed.
    std::int64_t after = 100;  // the file's bytes after the head
  } cases[] = {
      {"blocks", blocks, kRdwWord, kBlocks},
      {"one block", Block({Rdw("a")}), kRdwWord, kBlocks},
      {"the head ends inside a block", blocks.substr(0, 24), kRdwWord, kBlocks},
      {"plain records", Records({"one", "two", "three"}), kRdwWord, kNone},
      {"records that hold records, then plain ones", nested, kRdwWord, kNone},
      {"inner records short of the end", Rdw(Rdw("ab") + "c") + Rdw("x"), kRdwWord, kNone},
      {"an empty first record", Rdw("") + Rdw("ab"), kRdwWord, kNone},
      {"first record past the head", Block({Rdw("abc")}).substr(0, 8), kRdwWord, kNone},
      {"blocks read as /RDW=LE4 records", "\x10\0\0\0"s + blocks.substr(4), kLe4, kNone},
      {"spanned blocks", spanned, kRdwWord, kSpanned, 0},
      {"spanned blocks whose first holds whole records",
       Block({Rdw("one")}) + Block({Seg(1, "ab")}) + Block({Seg(2, "cd")}), kRdwWord, kSpanned},
      {"a first block of one first segment", Block({Seg(1, "ab")}) + Block({Seg(2, "cd")}),
       kRdwWord, kSpanned, 0},
      {"the head ends inside a spanned record", Block({Rdw("one"), Seg(1, "tw")}), kRdwWord,
       kSpanned},
      {"the file ends inside a spanned record", Block({Rdw("one"), Seg(1, "tw")}), kRdwWord,
       kNone, 0},
      {"segments out of order in the first record", Rdw(Seg(2, "ab")) + Rdw(Seg(0, "cd")),
       kRdwWord, kNone},
      {"a segment code above 3 in the first record", Rdw(Seg(4, "ab")), kRdwWord, kNone},
      {"a first segment in the first record, then plain records",
       Rdw(Seg(1, "ab")) + Rdw("plain text"), kRdwWord, kNone},
      {"blocks of spanned segments read as /RDW=DATA records",
       "\0\x0D\0\0"s + spanned.substr(4), kData, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BlockedLayoutOf(c.head, c.word, static_cast<std::int64_t>(c.head.size()) + c.after),
              c.blocked);
  }
}

// ---- Going on after a fault.

struct SkipOutcome {
  Events events;
  std::vector<std::pair<std::int64_t, std::int64_t>> skips;  // place, bytes
  // Covers the whole run, whereas `skips` lists only the first places, so the two need not add up
  // to the same number.
  std::int64_t skippedBytes = 0;
  bool finished = false;  // else no place held again: the run ends at `fault`
  std::optional<DescriptorFault> fault;
};

// Cuts as the conversion does with /SKIP: at a fault the spanned record left open is dropped
// and Resume is called with windows grown by `chunk` until it finds the chain again.
SkipOutcome RunSkipping(DescriptorLayout layout, RecordWord word, const std::string& file,
                        std::size_t chunk) {
  DescriptorCutter cutter(layout, {}, static_cast<std::int64_t>(file.size()), word);
  Collect sink;
  SkipOutcome outcome;
  std::size_t held = 0;
  // Chooses the call for the next pass: false cuts, true looks for a place to go on from. Both
  // calls work from consumed(), so the window is built the same way for either.
  bool skipping = false;
  // The cap keeps a search that goes on asking for more at the end of the file from hanging the
  // test. The outcome is then neither finished nor holding a fault, which fails the caller's
  // checks.
  for (int calls = 0; calls < 1000000; ++calls) {
    const auto at = static_cast<std::size_t>(cutter.consumed());
    const std::size_t size = std::min(file.size() - at, held + chunk);
    const std::string window = file.substr(at, size);
    if (skipping) {
      // Of the answers, kNowhere ends the run and kNeedMore keeps searching with a larger window.
      // With the remaining one, cutting goes on at the next pass from the place consumed() then
      // gives.
      const auto found = cutter.Resume(window);
      if (found == DescriptorCutter::Resumption::kNowhere) {
        outcome.fault = cutter.fault();
        break;
      }
      skipping = found == DescriptorCutter::Resumption::kNeedMore;
    } else if (!cutter.Cut(window, sink)) {
      // Parts already given out have to be taken back, as their record will never be completed.
      // Popping stops at the first entry that is not "P": an "R" or "L" there closes an earlier
      // record, which is kept.
      if (cutter.inSpannedRecord()) {
        while (!sink.events.empty() && sink.events.back()[0] == 'P') sink.events.pop_back();
      }
      // The search starts at the next pass, with the bytes still held plus one more read, and not
      // on the window that showed the fault.
      skipping = true;
    } else if (cutter.finished()) {
      break;
    }
    // Applies after Resume as well as after Cut, because garbage that was passed over also moves
    // consumed() forward.
    held = size - static_cast<std::size_t>(cutter.consumed() - static_cast<std::int64_t>(at));
  }
  outcome.events = sink.events;
  outcome.finished = cutter.finished();
  for (const DescriptorSkip& skip : cutter.firstSkips()) {
    outcome.skips.emplace_back(skip.offset, skip.length);
  }
  outcome.skippedBytes = cutter.skippedBytes();
  return outcome;
}

// Records "r01", "r02", ... (7 bytes each with their RDW) and their events.
std::string Numbered(int from, int count, Events* events) {
  std::string file;
  for (int i = from; i < from + count; ++i) {
    // The leading zero keeps each record at 7 bytes up to r99. The skip offsets in the tests are
    // computed from that size, so numbers of three digits would break them.
    std::string data = i < 10 ? "r0" : "r";
    data += std::to_string(i);
    file += Rdw(data);
    // Expected events are appended in step with the bytes, so a test can build a file from several
    // calls, put damage between them, and end up with the full expectation in `events`.
    events->push_back("R " + data);
  }
  return file;
}
// Blocks "bNa", "bNb" (18 bytes each with their BDW) and their events.
std::string NumberedBlocks(int from, int count, Events* events) {
  std::string file;
  for (int i = from; i < from + count; ++i) {
    // There is no padding here, so a block has 18 bytes only for numbers up to 9; the offsets in
    // the tests depend on it.
    const std::string number = std::to_string(i);
    const std::string a = 'b' + number + 'a';
    const std::string b = 'b' + number + 'b';
    file += Block({Rdw(a), Rdw(b)});
    events->push_back("R " + a);
    events->push_back("R " + b);
  }
  return file;
}

// A place after a fault is accepted when enough good units follow one another from there, or when
// the chain runs to the end of the file. Each row puts damage at a known offset and states the
// exact place and length of the skip, so a search that goes on too early or too late fails it.
TEST(DescriptorCutter, SkipsToWhereTheChainHoldsAgain) {
  struct Case {
    const char* name;
    DescriptorLayout layout;
    RecordWord word;
    std::string file;
    Events events;
    std::vector<std::pair<std::int64_t, std::int64_t>> skips;
    bool finished;
  };
  std::vector<Case> cases;
  {
    Events e;
    std::string f = Numbered(1, 10, &e);
    // Ten records of 7 bytes put the fault at 70. Its length of 2 cannot lead to the next record,
    // so the skip covers the bad word and "xy", 6 bytes.
    f += "\0\2\0\0xy"s;
    f += Numbered(11, 10, &e);
    cases.push_back({"one bad RDW", kRecords, kRdwWord, f, e, {{70, 6}}, true});
  }
  {
    Events e;
    std::string f = NumberedBlocks(1, 5, &e);
    // Read as an extended BDW, this length is far past the end of the file. b6a and b6b are intact
    // but are lost, because a chain in a blocked file starts at a BDW. The skip is the whole
    // block, 18 bytes from 5 x 18 = 90.
    f += "\xFF\xFF\0\0"s + Rdw("b6a") + Rdw("b6b");
    f += NumberedBlocks(7, 3, &e);
    cases.push_back({"one bad BDW: its block is lost", kBlocks, kRdwWord, f, e, {{90, 18}}, true});
  }
  {
    Events e;
    std::string f = NumberedBlocks(1, 2, &e);
    f += Block({Rdw("b3a"), "\0\2\0\0b3b"s});
    // The record ahead of the bad RDW was already given out and stays. The third block starts at
    // 36, and 4 + 7 bytes of it are good, so the skip runs from 47 for the 7 bytes to its end.
    e.push_back("R b3a");
    f += NumberedBlocks(4, 3, &e);
    cases.push_back({"a bad RDW in a block: the rest of the block is lost", kBlocks, kRdwWord, f,
                     e, {{47, 7}}, true});
  }
  {
    // The middle segment's byte 3 is damaged: the record it belongs to is dropped whole, and the
    // block of its last segment cannot start a chain.
    std::string f = Block({Seg(0, "w1"), Seg(1, "s1")}) + Word(0, 10, 0, 0) + Word(0, 6, 3, 1) +
                    "s2" + Block({Seg(2, "s3")}) + Block({Seg(0, "w2")}) + Block({Seg(0, "w3")});
    // The damaged segment is at 20, after a 16-byte block and a BDW. Its 6 bytes and the 10-byte
    // block with the last segment make the 16 skipped. "P s1" is missing from the list because
    // RunSkipping takes the parts of a broken record back.
    const Events e = {"R w1", "R w2", "R w3"};
    cases.push_back({"a bad byte inside a spanned record", kSpanned, kRdwWord, f, e, {{20, 16}},
                     true});
  }
  {
    Events e;
    std::string f = Numbered(1, 3, &e);
    f += std::string(500, '\xFF') + "garbage, garbage";
    f += Numbered(4, 9, &e);
    cases.push_back({"a run of garbage", kRecords, kRdwWord, f, e, {{21, 516}}, true});
  }
  {
    Events e;
    std::string f = Numbered(1, 3, &e);
    f += "\0\2\0\0 and nothing readable after it"s;
    // No place is found, so nothing is entered as a skip, the run does not finish and the fault
    // remains in the outcome. The three records before it are still kept.
    cases.push_back({"garbage to the end", kRecords, kRdwWord, f, e, {}, false});
  }
  {
    Events e;
    // Three good records between the faults are too few to be sure of: one skip over both.
    std::string f = Numbered(1, 2, &e);
    // The skip starts at 14 and covers both bad words and the three 6-byte records between them: 4
    // + 18 + 4 = 26.
    f += "\0\1\0\0"s + Rdw("x1") + Rdw("x2") + Rdw("x3") + "\0\2\0\0"s;
    f += Numbered(3, 9, &e);
    cases.push_back({"two faults close together", kRecords, kRdwWord, f, e, {{14, 26}}, true});
  }
  {
    Events e;
    std::string f = Numbered(1, 2, &e);
    f += "\0\1\0\0"s;
    // Eight records are just enough to be sure of, so the two faults stay apart. The second is at
    // 14 + 4 + 8 x 7 = 74.
    f += Numbered(3, 8, &e);
    f += "\0\2\0\0"s;
    f += Numbered(11, 8, &e);
    cases.push_back({"two faults eight records apart", kRecords, kRdwWord, f, e,
                     {{14, 4}, {74, 4}}, true});
  }
  {
    Events e;
    std::string f = Numbered(1, 2, &e);
    f += "\0\2\0\0xy"s;
    // Two records would be too few in the middle of a file. They are accepted here because they
    // end exactly where the file does.
    f += Numbered(3, 2, &e);
    cases.push_back({"a short chain to the end of the file holds", kRecords, kRdwWord, f, e,
                     {{14, 6}}, true});
  }
  {
    // kSureRecords is 8: seven good records between the faults, one short of sure, are taken
    // for chance, and their place is skipped with the damage.
    Events e;
    std::string f = Numbered(1, 2, &e);
    // Seven records of 6 bytes and the two bad words make 42 + 8 = 50 bytes in one skip, and none
    // of x1 to x7 may show up in the events.
    f += "\0\1\0\0"s + Rdw("x1") + Rdw("x2") + Rdw("x3") + Rdw("x4") + Rdw("x5") + Rdw("x6") +
         Rdw("x7") + "\0\2\0\0"s;
    f += Numbered(3, 9, &e);
    cases.push_back({"a false chain of seven records", kRecords, kRdwWord, f, e, {{14, 50}}, true});
  }
  {
    // kSureBlocks is 2: one whole block between the faults is too few, two are enough.
    Events e;
    std::string f = NumberedBlocks(1, 2, &e);
    // The lone block is 4 + 6 + 6 = 16 bytes, so with a bad word on each side the skip is 24 bytes
    // from 36.
    f += "\0\1\0\0"s + Block({Rdw("x1"), Rdw("x2")}) + "\0\2\0\0"s;
    f += NumberedBlocks(4, 3, &e);
    cases.push_back({"a false chain of one block", kBlocks, kRdwWord, f, e, {{36, 24}}, true});
  }
  {
    Events e;
    std::string f = NumberedBlocks(1, 2, &e);
    f += "\0\1\0\0"s;
    f += NumberedBlocks(3, 2, &e);
    f += "\0\2\0\0"s;
    f += NumberedBlocks(5, 3, &e);
    cases.push_back({"two faults two blocks apart", kBlocks, kRdwWord, f, e, {{36, 4}, {76, 4}},
                     true});
  }
  {
    Events e;
    std::string f = Block({Seg(0, "w1"), Seg(1, "s1")}) + Block({Seg(2, "s2")});
    // Here the parts stay in the list, since both spanned records are completed. The fault comes
    // between records, after the last segment, so there is nothing to take back.
    e = {"R w1", "P s1", "L s2"};
    f += "\0\1\0\0"s + Block({Seg(1, "x1")}) + "\0\2\0\0"s;
    f += Block({Seg(0, "w2")}) + Block({Seg(1, "s3")}) + Block({Seg(2, "s4")});
    e.insert(e.end(), {"R w2", "P s3", "L s4"});
    cases.push_back({"a false chain of one spanned block", kSpanned, kRdwWord, f, e, {{26, 18}},
                     true});
  }
  {
    Events e = {"R one", "R two", "R three"};
    // The bad word breaks the rule on byte 2. The two records after it run to the end of the file,
    // so the search must follow lengths that leave out the header, or it would not find them.
    std::string f = Prefixed(kData, "one") + "\0\2\1\0xy"s + Prefixed(kData, "two") +
                    Prefixed(kData, "three");
    cases.push_back({"/RDW=DATA", kRecords, kData, f, e, {{7, 6}}, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{9}, c.file.size() + 1}) {
      const SkipOutcome outcome = RunSkipping(c.layout, c.word, c.file, chunk);
      EXPECT_EQ(outcome.events, c.events) << "read size " << chunk;
      EXPECT_EQ(outcome.skips, c.skips) << "read size " << chunk;
      EXPECT_EQ(outcome.finished, c.finished) << "read size " << chunk;
      // A run either finishes or ends with a fault. Checking both also catches a run that was
      // merely stopped by the call cap.
      EXPECT_EQ(outcome.fault.has_value(), !c.finished) << "read size " << chunk;
    }
  }
}

// kResyncReach is 32,760: a chain that holds for that many bytes is sure whatever follows, one
// that holds for a byte fewer is not.
TEST(DescriptorCutter, AChainAsLongAsTheReachIsSure) {
  // The long record is a single unit, far short of the eight that would otherwise be needed, and a
  // second fault follows it directly. Its length alone decides: 32,756 data bytes plus the RDW
  // reach 32,760 and end the first skip after 4 bytes, while one byte less merges everything into
  // 4 + 32,759 + 4 = 32,767.
  const struct {
    const char* name;
    std::size_t data;  // of the one long record between the faults
    std::vector<std::pair<std::int64_t, std::int64_t>> skips;
  } cases[] = {
      {"a record of 32,760 bytes", 32756, {{14, 4}, {32778, 4}}},
      {"a record of 32,759 bytes", 32755, {{14, 32767}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Events e;
    std::string file = Numbered(1, 2, &e);
    const std::string data(c.data, 'x');
    file += "\0\1\0\0"s + Rdw(data) + "\0\2\0\0"s;
    // The long record is given out only when the chain is accepted, which is the row with two
    // separate skips. In the other row it is inside the skip.
    if (c.skips.size() == 2) e.push_back("R " + data);
    file += Numbered(3, 9, &e);
    // With reads of 1,000 bytes the chain cannot be judged from the first window, so Resume has to
    // ask for more several times and still come to the same answer.
    for (const std::size_t chunk : {std::size_t{1000}, DescriptorCutter::kLongestUnit,
                                    file.size() + 1}) {
      const SkipOutcome outcome = RunSkipping(kRecords, kRdwWord, file, chunk);
      EXPECT_EQ(outcome.events, e) << "read size " << chunk;
      EXPECT_EQ(outcome.skips, c.skips) << "read size " << chunk;
      EXPECT_TRUE(outcome.finished) << "read size " << chunk;
    }
  }
}

// Garbage longer than a window is passed over window by window; a long skip keeps its place.
TEST(DescriptorCutter, SkipsGarbageLongerThanAWindow) {
  Events e;
  std::string file = Numbered(1, 2, &e);
  // No word that starts on one of these bytes can pass for an RDW: even the last, EE followed by
  // the 00 of the next record, reads as a length of at least 60,928. The skip must therefore end
  // exactly at the first good record.
  file += std::string(100000, '\xEE');
  file += Numbered(3, 10, &e);
  for (const std::size_t chunk : {DescriptorCutter::kLongestUnit, std::size_t{70000}}) {
    const SkipOutcome outcome = RunSkipping(kRecords, kRdwWord, file, chunk);
    EXPECT_EQ(outcome.events, e);
    // One entry of 100,000 bytes is expected, not one for each window passed over: the skip has to
    // remember its start at 14 while consumed() moves on.
    const std::vector<std::pair<std::int64_t, std::int64_t>> skips = {{14, 100000}};
    EXPECT_EQ(outcome.skips, skips);
    EXPECT_TRUE(outcome.finished);
  }
}

TEST(DescriptorCutter, KeepsTheFirstSkipsAndCountsThemAll) {
  Events e;
  std::string file;
  // Each round is eight records, 56 bytes, and a 4-byte bad word, so the faults lie 60 bytes
  // apart. Eight is the least that counts as a sure chain; with fewer, neighbouring faults would
  // merge into one skip.
  for (int i = 0; i < 5; ++i) {
    file += Numbered(10 * i + 1, 8, &e);
    file += "\0\2\0\0"s;
  }
  // The last fault also needs a chain after it, or the run would end there and its 4 bytes would
  // not be counted as a skip.
  file += Numbered(60, 8, &e);
  const SkipOutcome outcome = RunSkipping(kRecords, kRdwWord, file, file.size());
  EXPECT_EQ(outcome.events, e);
  const std::vector<std::pair<std::int64_t, std::int64_t>> first = {{56, 4}, {116, 4}, {176, 4}};
  EXPECT_EQ(outcome.skips, first);
  // Five skips of 4 bytes. The list above keeps the first three, but the total has to include the
  // two it leaves out.
  EXPECT_EQ(outcome.skippedBytes, 20);
}

}  // namespace
}  // namespace debloker
