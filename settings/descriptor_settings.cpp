// SPDX-License-Identifier: Apache-2.0
#include "settings/descriptor_settings.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/file_table.h"
#include "settings/run_settings.h"
#include "settings/show_help.h"

namespace debloker {
namespace {

// The file's first bytes shown when its first descriptor is not a valid one.
constexpr std::size_t kHeadBytes = 8;

}  // namespace

// /RDW or /VBS makes a descriptor run. /VB alone does not: it only picks blocks over plain records
// in DescriptorLayoutOf.
bool ReadsDescriptors(const RunSettings& settings) {
  return IsSet(settings.rdw) || IsSet(settings.vbs);
}

// /VBS is tested first, so it wins over /VB when both are set. With neither, the answer is
// kRecords, also for a run that has no descriptor switch at all, so ReadsDescriptors has to be
// asked first.
DescriptorLayout DescriptorLayoutOf(const RunSettings& settings) {
  if (IsSet(settings.vbs)) return DescriptorLayout::kSpanned;
  return IsSet(settings.vb) ? DescriptorLayout::kBlocks : DescriptorLayout::kRecords;
}

// Negative values become 0, the value that PrintLimits reports as no limit given: an LRECL of -1
// gives 0, one of 4096 stays 4096.
DescriptorLimits DescriptorLimitsOf(const RunSettings& settings) {
  return DescriptorLimits{std::max<std::int64_t>(settings.lrecl, 0),
                          std::max<std::int64_t>(settings.blksize, 0)};
}

// Looks the typed name up among the names of kRecordWords. A name that matches none of them, an
// absent one included, ends as kRdw, so nothing is refused here.
RecordWord RecordWordOf(const RunSettings& settings) {
  for (const RecordWord word : kRecordWords) {
    if (settings.recordWord == RecordWordName(word)) return word;
  }
  return RecordWord::kRdw;
}

namespace {

// The record word shows in the line only for plain records; the two blocked layouts have fixed
// texts.
void PrintLayout(DescriptorLayout layout, RecordWord word, Console& console) {
  switch (layout) {
    case DescriptorLayout::kRecords:
      console.PrintLine("Layout:                " + std::string(RecordsLayoutName(word)));
      break;
    case DescriptorLayout::kBlocks:
      console.PrintLine("Layout:                /RDW /VB, blocks led by BDWs, records by RDWs");
      break;
    case DescriptorLayout::kSpanned:
      console.PrintLine("Layout:                /VBS, blocks led by BDWs, spanned records");
      break;
  }
}

// The longest record and (with blocks) the longest block that the run accepts.
void PrintLimits(const RunSettings& settings, DescriptorLayout layout, Console& console) {
  // A prefix that counts the data alone is still counted into the record's length.
  const bool prefix = CountsDataAlone(RecordWordOf(settings));
  if (settings.lrecl > 0) {
    console.PrintFormatted(prefix ? "Longest record:            ##,### (LRECL, header included)"
                                  : "Longest record:            ##,### (LRECL, RDW included)",
                           {settings.lrecl});
  } else if (layout == DescriptorLayout::kSpanned) {
    // A spanned record is joined from several segments, so the length in one descriptor does not
    // bound it.
    console.PrintLine("Longest record:        any (segments joined)");
  } else if (prefix) {
    console.PrintLine("Longest record:            32,760 (header included)");
  } else {
    console.PrintLine("Longest record:            32,760 (RDW limit)");
  }
  // Plain records have no block line; ReadDescriptorLayout has already refused a BLKSIZE given
  // with them.
  if (layout == DescriptorLayout::kRecords) return;
  if (settings.blksize > 0) {
    console.PrintFormatted("Longest block:      ###,###,### (BLKSIZE, BDW included)",
                           {settings.blksize});
  } else {
    // An extended BDW holds its length in more than two bytes, so the BDW limit does not bind it.
    console.PrintLine("Longest block:             32,760 (BDW limit; extended BDWs any)");
  }
}

// What the layout expects at the start of the file, in lines of the screen's width.
void PrintExpectedRecordWord(RecordWord word, Console& console) {
  // For a record of 80 data bytes the forms are, in hex: kRdw 00 54 00 00 (80 + 4 = 84),
  // kRdwLittleEndian 54 00 00 00, kDataLength 00 50 00 00, kBigEndian4 00 00 00 50, kLittleEndian4
  // 50 00 00 00, kBigEndian2 00 50 and kDataLittleEndian 00 00 50 00. A new form needs its own
  // case, or a bad start is shown without the lines that explain it.
  switch (word) {
    case RecordWord::kRdw:
      console.PrintLine("Expected an RDW: the record's length (RDW included) in two bytes,");
      console.PrintLine("big-endian, then two zero bytes.");
      break;
    case RecordWord::kRdwLittleEndian:
      console.PrintLine("Expected an RDW: the record's length (RDW included) in two bytes,");
      console.PrintLine("little-endian, then two zero bytes.");
      break;
    case RecordWord::kDataLength:
      console.PrintLine("Expected a prefix: the data's length in two bytes, big-endian,");
      console.PrintLine("then two zero bytes.");
      break;
    case RecordWord::kBigEndian4:
      console.PrintLine("Expected a prefix: the data's length in four bytes, big-endian.");
      break;
    case RecordWord::kLittleEndian4:
      console.PrintLine("Expected a prefix: the data's length in four bytes, little-endian.");
      break;
    case RecordWord::kBigEndian2:
      console.PrintLine("Expected a prefix: the data's length in two bytes, big-endian.");
      break;
    case RecordWord::kDataLittleEndian:
      console.PrintLine("Expected a prefix: two zero bytes, then the data's length in two bytes,");
      console.PrintLine("little-endian.");
      break;
  }
}

// The record word counts for plain records only; the blocked texts describe RDWs and segments
// whatever it is.
void PrintExpectedStart(DescriptorLayout layout, RecordWord word, Console& console) {
  constexpr std::string_view kBlockWord =
      "Expected a BDW: the block's length (BDW included) in two bytes, big-endian,";
  switch (layout) {
    case DescriptorLayout::kRecords:
      PrintExpectedRecordWord(word, console);
      break;
    // A block with one record of 80 data bytes starts 00 58 00 00 (88 bytes, both headers
    // included), then 00 54 00 00 (84).
    case DescriptorLayout::kBlocks:
      console.PrintLine(kBlockWord);
      console.PrintLine(
          "then two zero bytes; then the RDW of its first record, made the same way.");
      break;
    case DescriptorLayout::kSpanned:
      console.PrintLine(kBlockWord);
      // The segment codes are 0 for a whole record, 1 for its first segment, 2 for its last and 3
      // for one between.
      console.PrintLine("then two zero bytes; then a segment descriptor: its length in two bytes,");
      console.PrintLine("its segment code (0 to 3), a zero byte.");
      break;
  }
}

// The first descriptor of the open input (and, with blocks, the first record descriptor in the
// first block); a bad one is shown with the file's first bytes and ends the run through the help.
void CheckFirstDescriptor(const RunSettings& settings, DescriptorLayout layout, Console& console,
                          FileTable& files) {
  // Eight bytes hold a BDW and the four-byte descriptor after it. A file of 5 bytes asks for 5; a
  // stream, whose size is not known yet, asks for all 8.
  const auto headSize = static_cast<std::size_t>(
      std::min<std::int64_t>(settings.stream ? kHeadBytes : settings.fileSize, kHeadBytes));
  // An empty file has no descriptor to check and passes.
  if (headSize == 0) return;
  const std::string_view head = files.Peek(kInputFile, headSize).substr(0, headSize);
  // A stream's size is known here only when it ends within its first bytes.
  std::int64_t size = settings.fileSize;
  if (settings.stream) {
    // Fewer bytes than asked for are taken as the whole input, so CheckInputEnd runs before that
    // count becomes the size. A stream of 6 bytes gets size 6; one of 8 or more stays
    // kSizeUnknown.
    if (head.size() < headSize) files.CheckInputEnd(kInputFile);
    size = head.size() < headSize ? static_cast<std::int64_t>(head.size())
                                  : DescriptorCutter::kSizeUnknown;
    // An empty stream passes, as an empty file does above.
    if (head.empty()) return;
  }
  const RecordWord word = RecordWordOf(settings);
  const auto fault = CheckStart(head, layout, DescriptorLimitsOf(settings), size, word);
  // These lines have to come before ShowHelp, which ends the run.
  if (fault) {
    console.Speak();
    console.PrintLine(FaultMessage(*fault));
    console.PrintLine("First bytes:           " + HexBytes(head));
    PrintExpectedStart(layout, word, console);
    ShowHelp(console, files, settings.helpShowsFurtherSwitches, HelpReason::kRefused);
  }
  // Only plain records need the second look: a BDW is built like an RDW, so 00 58 00 00 passes the
  // check above as a record of 88 bytes.
  if (layout != DescriptorLayout::kRecords) return;
  // Records read out of a blocked file would each be a whole block, its RDWs in the lines.
  const auto blockHead = static_cast<std::size_t>(std::min<std::int64_t>(
      settings.stream ? FileTable::kLargestRead : settings.fileSize, FileTable::kLargestRead));
  const std::string_view blocks = files.Peek(kInputFile, blockHead).substr(0, blockHead);
  // The longer look can find the end of a stream that the first 8 bytes did not: a stream of 100
  // bytes gets size 100 here.
  if (settings.stream && blocks.size() < blockHead) size = static_cast<std::int64_t>(blocks.size());
  // Without a value the input is not taken for blocks, neither branch below runs, and the run goes
  // on with plain records.
  const std::optional<DescriptorLayout> blocked = BlockedLayoutOf(blocks, word, size);
  if (blocked == DescriptorLayout::kBlocks) {
    ShowHelpAfter(console, files,
                  "The file has blocks, BDWs before the RDWs: use /RDW /VB (or /VBS).",
                  settings.helpShowsFurtherSwitches);
  }
  if (blocked == DescriptorLayout::kSpanned) {
    ShowHelpAfter(console, files,
                  "The file has spanned blocks, BDWs before the segments: use /VBS.",
                  settings.helpShowsFurtherSwitches);
  }
}

}  // namespace

// The order matters: the layout line comes first, then BLKSIZE is checked before PrintLimits shows
// it as a limit, and the input's bytes are looked at last. A BLKSIZE of 27998 with /RDW alone is
// refused; 0 means none was given and passes with any layout.
void ReadDescriptorLayout(RunSettings& settings, Console& console, FileTable& files) {
  const DescriptorLayout layout = DescriptorLayoutOf(settings);
  const bool blocks = layout != DescriptorLayout::kRecords;
  PrintLayout(layout, RecordWordOf(settings), console);
  // A negative LRECL was refused with the command line; BLKSIZE belongs to blocks.
  if (settings.blksize < 0 || (settings.blksize != 0 && !blocks)) {
    ShowHelpAfter(console, files,
                  "BLKSIZE is the longest block: give it with /RDW /VB or /VBS only.",
                  settings.helpShowsFurtherSwitches);
  }
  PrintLimits(settings, layout, console);
  CheckFirstDescriptor(settings, layout, console, files);
}

}  // namespace debloker
