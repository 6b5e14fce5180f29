#include "settings/descriptor_settings.h"

#include <algorithm>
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

bool ReadsDescriptors(const RunSettings& settings) {
  return IsSet(settings.rdw) || IsSet(settings.vbs);
}

DescriptorLayout DescriptorLayoutOf(const RunSettings& settings) {
  if (IsSet(settings.vbs)) return DescriptorLayout::kSpanned;
  return IsSet(settings.vb) ? DescriptorLayout::kBlocks : DescriptorLayout::kRecords;
}

DescriptorLimits DescriptorLimitsOf(const RunSettings& settings) {
  return DescriptorLimits{std::max<std::int64_t>(settings.lrecl, 0),
                          std::max<std::int64_t>(settings.blksize, 0)};
}

namespace {

void PrintLayout(DescriptorLayout layout, Console& console) {
  switch (layout) {
    case DescriptorLayout::kRecords:
      console.PrintLine("Layout:                /RDW, records led by RDWs");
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
  if (settings.lrecl > 0) {
    console.PrintFormatted("Longest record:            ##,### (LRECL, RDW included)",
                           {settings.lrecl});
  } else if (layout == DescriptorLayout::kSpanned) {
    console.PrintLine("Longest record:        any (segments joined)");
  } else {
    console.PrintLine("Longest record:            32,760 (RDW limit)");
  }
  if (layout == DescriptorLayout::kRecords) return;
  if (settings.blksize > 0) {
    console.PrintFormatted("Longest block:      ###,###,### (BLKSIZE, BDW included)",
                           {settings.blksize});
  } else {
    console.PrintLine("Longest block:             32,760 (BDW limit; extended BDWs any)");
  }
}

// What the layout expects at the start of the file, in lines of the screen's width.
void PrintExpectedStart(DescriptorLayout layout, Console& console) {
  constexpr std::string_view kBlockWord =
      "Expected a BDW: the block's length (BDW included) in two bytes, big-endian,";
  switch (layout) {
    case DescriptorLayout::kRecords:
      console.PrintLine("Expected an RDW: the record's length (RDW included) in two bytes,");
      console.PrintLine("big-endian, then two zero bytes.");
      break;
    case DescriptorLayout::kBlocks:
      console.PrintLine(kBlockWord);
      console.PrintLine(
          "then two zero bytes; then the RDW of its first record, made the same way.");
      break;
    case DescriptorLayout::kSpanned:
      console.PrintLine(kBlockWord);
      console.PrintLine("then two zero bytes; then a segment descriptor: its length in two bytes,");
      console.PrintLine("its segment code (0 to 3), a zero byte.");
      break;
  }
}

// The first descriptor of the open input (and, with blocks, the first record descriptor in the
// first block); a bad one is shown with the file's first bytes and ends the run through the help.
void CheckFirstDescriptor(const RunSettings& settings, DescriptorLayout layout, Console& console,
                          FileTable& files) {
  const auto headSize = static_cast<std::size_t>(
      std::min<std::int64_t>(settings.stream ? kHeadBytes : settings.fileSize, kHeadBytes));
  if (headSize == 0) return;
  const std::string_view head = files.Peek(kInputFile, headSize).substr(0, headSize);
  // A stream's size is known here only when it ends within its first bytes.
  std::int64_t size = settings.fileSize;
  if (settings.stream) {
    if (head.size() < headSize) files.CheckInputEnd(kInputFile);
    size = head.size() < headSize ? static_cast<std::int64_t>(head.size())
                                  : DescriptorCutter::kSizeUnknown;
    if (head.empty()) return;
  }
  const auto fault = CheckStart(head, layout, DescriptorLimitsOf(settings), size);
  if (!fault) return;
  console.PrintLine(FaultMessage(*fault));
  console.PrintLine("First bytes:           " + HexBytes(head));
  PrintExpectedStart(layout, console);
  ShowHelp(console, files, settings.helpShowsFurtherSwitches);
}

}  // namespace

void ReadDescriptorLayout(RunSettings& settings, Console& console, FileTable& files) {
  const DescriptorLayout layout = DescriptorLayoutOf(settings);
  const bool blocks = layout != DescriptorLayout::kRecords;
  PrintLayout(layout, console);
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
