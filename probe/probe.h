// SPDX-License-Identifier: Apache-2.0
// The probe behind /INFO: reads a file once and says which layout it has, with the command that
// converts it. Pure: bytes in, a result out; its report lines are probe_report.h's, the file
// reading probe_input.h's, and the screen the caller's.
//
// Every descriptor layout is tried at once on the same bytes (records by RDWs, blocks by BDWs,
// spanned segments, records by the other record word forms), each by its own cutter, while a
// histogram of the bytes and two samples (the start and the middle of the file) are taken for the
// character set and the fixed-length guess. The narrowest layout whose chain holds wins (the RDW
// layouts before the other forms); without one, the record length is guessed from the columns
// that the samples' blanks line up in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe/character_set.h"
#include "probe/code_page_choice.h"
#include "probe/text_lines.h"
#include "records/descriptor_cutter.h"

namespace debloker {

enum class ProbeLayout {
  kNothing,      // nothing convertible found; ProbeResult::reason says why
  kFixed,        // FB: records of LRECL bytes back to back
  kDescribedVl,  // /VL: RDW-led records, all of one length
  kDescribedVb,  // /VB: blocks of k >= 2 RDW-led records of one length, after a BDW each
  kRecords,      // /RDW: RDW-led records of any length (or /RDW=FORM: ProbeResult::recordWord)
  kBlocks,       // /RDW /VB: BDW-led blocks of RDW-led records
  kSpanned,      // /VBS: as kBlocks, with records spanned over several segments
  kText,         // lines of text already (ProbeResult::text), no records to cut
};

enum class ProbeReason {
  kNone,          // a layout was found
  kEmpty,         // the file has no bytes
  kIncomplete,    // fewer bytes were fed than the file's size
  kNoDivisor,     // no descriptor chain holds, and the size is no multiple of any length 2..32,760
  kNothingStands  // no descriptor chain holds, and no record length stands out in the data
};

// How an LRECL the user gave fits the file.
enum class HintCheck {
  kNone,          // none given
  kFits,          // it is the one the file needs (FB: it divides the size and its columns line up)
  kNotDivisor,    // FB: it does not divide the file's size
  kNotLinedUp,    // FB: it divides the size, but its columns do not line up
  kDiffers,       // /VL, /VB: the records have another length
  kBelowLongest,  // /RDW, /RDW /VB, /VBS: a record is longer, so the run would stop there
};

struct ProbeResult {
  std::int64_t fileSize = 0;
  // The bytes judged (fileSize of them) are the start of a stream that goes on: nothing is known
  // of its end, so no size is tested and the counts are those of the bytes read.
  bool streamCut = false;
  std::int64_t lreclHint = 0;
  ProbeLayout layout = ProbeLayout::kNothing;
  ProbeReason reason = ProbeReason::kNone;

  // kRecords: the form of the records' words, for /RDW= (kRdw: plain /RDW).
  RecordWord recordWord = RecordWord::kRdw;

  // The descriptor chain of the layout found (all but kFixed and kNothing), up to its break.
  std::int64_t blocks = 0;
  std::int64_t records = 0;         // also FB: the size over the LRECL
  std::int64_t spannedRecords = 0;  // records in more than one segment
  std::int64_t shortestRecord = 0;  // RDW included (a spanned record joined, plus 4)
  std::int64_t longestRecord = 0;
  std::int64_t largestBlock = 0;     // BDW included
  std::int64_t recordsPerBlock = 0;  // kDescribedVb: the records of every full block
  // The chain's break, when it does not hold to the end of the file; the data before it converts.
  std::optional<DescriptorFault> fault;
  // After the break the chain holds again somewhere: /SKIP goes on past it.
  bool holdsAgain = false;

  // The numbers the suggested command gives (0: none): LRECL for FB, /VL and /VB, BLKSIZE for /VB.
  // The /RDW layouts need none; these are what LRECL and BLKSIZE would have to be at least.
  std::int64_t lrecl = 0;
  std::int64_t blksize = 0;
  std::int64_t lreclNeeded = 0;
  std::int64_t blksizeNeeded = 0;
  HintCheck hint = HintCheck::kNone;

  // The fixed-length reading, whatever was found: the divisors of the size through 500 and the
  // likeliest LRECL among all its divisors through 32,760 (0: none stands out). The scores say
  // how well the columns line up: 0 as for an unrelated length, 1,000 for columns that never vary.
  std::vector<std::int64_t> divisors;
  std::int64_t likeliestLrecl = 0;
  int likeliestScore = 0;  // per thousand
  // The length that scored best, mostly a multiple of the likeliest: a multiple lines up as well,
  // or better where the records' contents repeat every few records. So the likeliest is found by
  // steps from the best down to a divisor of it, each within a margin of the length before.
  std::int64_t bestLrecl = 0;
  int bestScore = 0;  // per thousand

  // A byte 0x1A in the data (descriptor words left out): the fixed-offset modes (FB, /VL, /VB)
  // end the input there. firstMark: its offset in an FB file, else -1.
  std::int64_t marks = 0;
  std::int64_t firstMark = -1;
  // The chain would suit /VL or /VB (records of one length) but for the 0x1A in its data.
  bool markKeepsDescriptors = false;

  // The suggestion needs /BINARY: records at fixed offsets hold a 0x1A, which would end text input
  // there (EBCDIC needs none: its code page makes 0x1A data).
  bool binary = false;

  // The suggestion needs /PARTIAL: the file is whole records at fixed offsets plus a short rest
  // (FB), or its last block or record was cut by the end of the file (/VB, /VL); or its last byte
  // is a 0x1A after the records, a DOS end-of-file mark, which /PARTIAL drops.
  bool partial = false;
  bool finalMark = false;
  // With /PARTIAL, what the rest after the whole blocks gives: its records (the short one among
  // them), the data bytes of the last, and whether that one is whole after all.
  std::int64_t restRecords = 0;
  std::int64_t lastRecordBytes = 0;
  bool lastRecordWhole = true;

  // The records of the chain whose data has a length of ExpectRecords, and the file's first
  // bytes (as many as the start sample holds), for a copybook's report.
  std::int64_t recordsFitting = 0;
  std::string head;
  CharacterSet characterSet = CharacterSet::kUnknown;
  int notTextPerMille = 0;  // EBCDIC: the share of bytes that look packed or binary
  bool pureText = false;    // EBCDIC: none does
  // EBCDIC or ASCII: the data hold control characters, one byte in 1,000 or more: packed or
  // binary fields, which a text line would carry as NUL, CR and the like.
  bool controls = false;
  // EBCDIC: the code page under which the text reads best, for /CP=.
  CodePageChoice codePage;
  // kText: the file's lines and their ends.
  TextLinesFound text;
};

class Probe {
 public:
  // lreclHint: 0, or an LRECL the user gave (preferred among equally likely fixed lengths, and
  // checked against the layout found).
  Probe(std::int64_t fileSize, std::int64_t lreclHint);
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Records of `shortest` to `longest` data bytes are counted in every chain (recordsFitting):
  // the lengths a copybook gives. Before the first Feed.
  void ExpectRecords(std::int64_t shortest, std::int64_t longest);
  // The file's bytes in order, in pieces of any size (the whole file over all calls; bytes past
  // its size are ignored).
  void Feed(std::string_view piece);
  // The bytes fed are the first fileSize bytes of a stream that goes on. Before Finish.
  void StreamGoesOn();

  // What was found, once every byte has been fed. Called once.
  ProbeResult Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace debloker
