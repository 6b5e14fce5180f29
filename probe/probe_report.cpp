// SPDX-License-Identifier: Apache-2.0
#include "probe/probe_report.h"

#include <algorithm>
#include <cstdint>

#include "console/formatted_line.h"
#include "platform/code_page.h"
#include "platform/text.h"
#include "settings/read_settings.h"

namespace debloker {
namespace {

// Report lines: labels padded to column 24, numbers right-aligned in fields ending at column 34.
constexpr std::size_t kLabelWidth = 23;
constexpr std::size_t kNumberWidth = 11;
constexpr std::size_t kScreenWidth = 80;

// A number right-aligned in a field, which grows rather than cut a long number.
std::string Field(std::int64_t number, std::size_t width = kNumberWidth) {
  const std::string text = GroupedNumber(number);
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string Label(std::string_view label) {
  std::string line(label);
  line.resize(std::max(line.size() + 1, kLabelWidth), ' ');
  return line;
}

std::string NumberLine(std::string_view label, std::int64_t number, std::string_view after = {}) {
  return Label(label) + Field(number) + std::string(after);
}

std::string PerCent(int perMille) {
  return std::to_string(perMille / 10) + "." + std::to_string(perMille % 10) + "%";
}

// "already text, lines of 80 characters ending in CR LF", "already text, EBCDIC lines of varying
// length ending in NL".
std::string TextLayoutText(const TextLinesFound& text) {
  std::string line = text.ebcdic ? "already text, EBCDIC lines of " : "already text, lines of ";
  line += text.oneLength ? GroupedNumber(text.length) + (text.length == 1 ? " character"
                                                                          : " characters")
                         : std::string("varying length");
  switch (text.ending) {
    case TextEnding::kCrLf:
      return line + " ending in CR LF";
    case TextEnding::kLf:
      return line + " ending in LF";
    case TextEnding::kNl:
      return line + " ending in NL";
    case TextEnding::kNone:
      break;
  }
  return line;
}

// The switch that reads records of the form: "/RDW", "/RDW=BE4".
std::string RecordsSwitch(RecordWord word) {
  const std::string_view name = RecordWordName(word);
  return name.empty() ? "/RDW" : "/RDW=" + std::string(name);
}

std::string LayoutText(const ProbeResult& result) {
  switch (result.layout) {
    case ProbeLayout::kFixed:
      return "FB, fixed-length records back to back";
    case ProbeLayout::kDescribedVl:
      return "/VL, RDW-led records all of one length";
    case ProbeLayout::kDescribedVb:
      return "/VB, BDW-led blocks of " + GroupedNumber(result.recordsPerBlock) +
             " RDW-led records of one length";
    case ProbeLayout::kRecords:
      return std::string(RecordsLayoutName(result.recordWord));
    case ProbeLayout::kBlocks:
      return "/RDW /VB, blocks led by BDWs, records by RDWs";
    case ProbeLayout::kSpanned:
      return "/VBS, blocks led by BDWs, spanned records";
    case ProbeLayout::kText:
      return TextLayoutText(result.text);
    case ProbeLayout::kNothing:
      break;
  }
  return "none";
}

std::string ReasonText(const ProbeResult& result) {
  switch (result.reason) {
    case ProbeReason::kEmpty:
      return "the file is empty";
    case ProbeReason::kIncomplete:
      return "the file ended short of its size";
    case ProbeReason::kNoDivisor:
      return "no descriptor chain holds, the size fits no LRECL";
    case ProbeReason::kNothingStands:
      return "no descriptor chain holds, no record length stands out";
    case ProbeReason::kNone:
      break;
  }
  return "nothing found";
}

// Items as the program prints the possible LRECL's: " 7 " each, a row broken between items.
void DivisorLines(const std::vector<std::int64_t>& divisors, std::vector<std::string>& lines) {
  std::string row;
  for (const std::int64_t divisor : divisors) {
    const std::string item = NumberItem(divisor);
    if (!row.empty() && row.size() + item.size() > kScreenWidth) {
      while (!row.empty() && row.back() == ' ') row.pop_back();
      lines.push_back(row);
      row.clear();
    }
    row += item;
  }
  while (!row.empty() && row.back() == ' ') row.pop_back();
  lines.push_back(row);
}

// The fault as the run would report it, indented, broken after its bytes when too long.
void FaultLines(const std::string& message, std::vector<std::string>& lines) {
  constexpr std::string_view kIndent = "  ";
  const std::size_t split = message.find("): ");
  if (kIndent.size() + message.size() <= kScreenWidth || split == std::string::npos) {
    lines.push_back(std::string(kIndent) + message);
    return;
  }
  lines.push_back(std::string(kIndent) + message.substr(0, split + 2));
  lines.push_back(std::string(kIndent) + "  " + message.substr(split + 3));
}

// What /PARTIAL makes of the file's end: the short last record, and a DOS end-of-file mark.
void PartialLines(const ProbeResult& result, std::vector<std::string>& lines) {
  if (!result.partial) return;
  if (!result.lastRecordWhole) {
    lines.push_back(NumberLine("  Short last record:", result.lastRecordBytes,
                               result.lastRecordBytes == 1 ? " byte of data, a line with /PARTIAL"
                                                           : " bytes of data, a line with /PARTIAL"));
  }
  if (result.finalMark) {
    lines.push_back(Label("Final 0x1A:") + "a DOS end-of-file mark, dropped by /PARTIAL");
  }
}

// What a count covers: the whole file, or of a stream that goes on the bytes read.
std::string CountOf(const ProbeResult& result, std::string_view otherwise = {}) {
  return result.streamCut ? std::string(" (in the bytes read)") : std::string(otherwise);
}

// The fixed-length reading: the divisors of the size (a stream's start has none that count), the
// likeliest LRECL and, for FB, the count.
void FixedLengthLines(const ProbeResult& result, std::vector<std::string>& lines) {
  if (!result.streamCut) {
    lines.push_back("Possible LRECL's (through " + std::to_string(kFixedDivisorsThrough) + "):");
    DivisorLines(result.divisors, lines);
  }
  if (result.likeliestLrecl != 0) {
    lines.push_back(NumberLine("Likeliest LRECL:", result.likeliestLrecl,
                               " (columns line up " + PerCent(result.likeliestScore) + ")"));
  } else {
    lines.push_back(Label("Likeliest LRECL:") + "none stands out");
  }
  if (result.layout == ProbeLayout::kFixed) {
    lines.push_back(NumberLine("  Records:", result.records,
                               CountOf(result, result.restRecords != 0 ? " whole, and a short one"
                                                                       : "")));
    PartialLines(result, lines);
  }
}

// The chain of the layout found: its counts, its lengths, what LRECL and BLKSIZE must be at
// least, and its break.
void ChainLines(const ProbeResult& result, std::vector<std::string>& lines) {
  const ProbeLayout layout = result.layout;
  const bool blocked = layout != ProbeLayout::kRecords && layout != ProbeLayout::kDescribedVl;
  const bool oneLength =
      layout == ProbeLayout::kDescribedVl || layout == ProbeLayout::kDescribedVb;
  if (blocked) lines.push_back(NumberLine("  Blocks:", result.blocks, CountOf(result)));
  lines.push_back(NumberLine("  Records:", result.records,
                             result.fault ? " (up to the break)" : CountOf(result)));
  if (layout == ProbeLayout::kSpanned) {
    lines.push_back(
        NumberLine("  Spanned records:", result.spannedRecords, " (in two or more segments)"));
  }
  if (oneLength) {
    lines.push_back(NumberLine("  Record length:", result.longestRecord, " (RDW included)"));
  } else {
    // A prefix that counts the data alone is still counted into the record's length, as the
    // LRECL of its run counts it.
    const bool prefix = layout == ProbeLayout::kRecords && result.recordWord != RecordWord::kRdw;
    lines.push_back(NumberLine("  Shortest record:", result.shortestRecord,
                               layout == ProbeLayout::kSpanned ? " (joined, RDW included)"
                               : prefix                         ? " (header included)"
                                                                : " (RDW included)"));
    lines.push_back(NumberLine("  Longest record:", result.longestRecord));
  }
  if (layout == ProbeLayout::kDescribedVb) {
    lines.push_back(NumberLine("  Records per block:", result.recordsPerBlock));
  } else if (blocked) {
    lines.push_back(NumberLine("  Largest block:", result.largestBlock));
  }
  std::string needed = NumberLine("  LRECL needed:", result.lreclNeeded);
  if (blocked) needed += "   BLKSIZE needed:" + Field(result.blksizeNeeded, 7);
  lines.push_back(needed);
  if (result.fault && result.partial) {
    // Cut by the end of the file: read at fixed offsets, the cut block's records convert too.
    lines.push_back(Label(oneLength && blocked ? "Last block cut:" : "Last record cut:") +
                    "at byte " + GroupedNumber(result.fault->offset) + " by the end of the file");
    FaultLines(FaultMessage(*result.fault), lines);
    if (blocked && result.restRecords > 0) {
      lines.push_back(NumberLine("  In the cut block:", result.restRecords,
                                 result.lastRecordWhole ? " whole records, lines with /PARTIAL"
                                                        : " records, the last cut, lines with /PARTIAL"));
    }
    if (!result.lastRecordWhole) {
      lines.push_back(NumberLine("  Short last record:", result.lastRecordBytes,
                                 result.lastRecordBytes == 1 ? " byte of data" : " bytes of data"));
    }
  } else if (result.fault) {
    lines.push_back(Label("Chain breaks:") + "at byte " + GroupedNumber(result.fault->offset) +
                    "; the data up to there is convertible");
    FaultLines(FaultMessage(*result.fault), lines);
    if (result.holdsAgain) {
      lines.push_back(Label("After the break:") + "the chain holds again; /SKIP goes on there");
    }
  }
}

// What the LRECL given says of the file, when one was given.
void HintLines(const ProbeResult& result, std::vector<std::string>& lines) {
  if (result.lreclHint == 0 || result.hint == HintCheck::kNone) return;
  std::string said;
  switch (result.hint) {
    case HintCheck::kFits:
      said = ": it fits";
      break;
    case HintCheck::kNotDivisor:
      said = ": it does not divide the file size";
      break;
    case HintCheck::kNotLinedUp:
      said = result.likeliestLrecl == 0 ? ": it divides the size, the data show no length"
                                        : ": its columns do not line up";
      break;
    case HintCheck::kDiffers:
      said = ": the records are " + GroupedNumber(result.lrecl) + " bytes";
      break;
    case HintCheck::kBelowLongest:
      said = ": a record is longer, the run would stop there";
      break;
    case HintCheck::kNone:
      break;
  }
  lines.push_back(NumberLine("LRECL given:", result.lreclHint, said));
}

// A 0x1A in the data would end text input at fixed offsets; the suggestion makes it data, with
// /BINARY or with the code page of EBCDIC, so it never stops there.
void MarkLines(const ProbeResult& result, std::vector<std::string>& lines) {
  const ProbeLayout layout = result.layout;
  const bool fixedOffsets = layout == ProbeLayout::kFixed || layout == ProbeLayout::kDescribedVl ||
                            layout == ProbeLayout::kDescribedVb;
  if (!fixedOffsets || result.marks == 0) return;
  std::string after = result.firstMark >= 0 ? ", the first at byte " + GroupedNumber(result.firstMark)
                                            : std::string();
  after += result.binary ? ": data with /BINARY" : ": data under the code page";
  lines.push_back(NumberLine("0x1A in the data:", result.marks, after));
}

void CharacterSetLine(const ProbeResult& result, std::vector<std::string>& lines) {
  switch (result.characterSet) {
    case CharacterSet::kEbcdic:
      // Text alone is not said to hold packed or binary bytes, not even 0.0% of them.
      lines.push_back(Label("Character set:") +
                      (result.pureText ? std::string("EBCDIC text, no packed or binary bytes")
                                       : "EBCDIC, " + PerCent(result.notTextPerMille) +
                                             " packed or binary"));
      break;
    case CharacterSet::kAscii:
      lines.push_back(Label("Character set:") + "ASCII-like text");
      break;
    case CharacterSet::kUnknown:
      lines.push_back(Label("Character set:") + "no text stands out (binary data)");
      break;
  }
}

// EBCDIC: the code page chosen, what it was judged by, and the next best when it came close.
void CodePageLines(const ProbeResult& result, std::vector<std::string>& lines) {
  if (result.characterSet != CharacterSet::kEbcdic) return;
  const CodePageChoice& choice = result.codePage;
  if (!choice.telling) {
    lines.push_back(Label("Code page:") + choice.page +
                    ": no byte of the text tells the EBCDIC pages apart");
    return;
  }
  if (!choice.judged) {
    if (choice.nextToLetters == 0) {
      lines.push_back(Label("Code page:") + choice.page +
                      ": no byte next to letters tells the EBCDIC pages apart");
    } else {
      lines.push_back(Label("Code page:") + choice.page + ": only " +
                      GroupedNumber(choice.nextToLetters) +
                      (choice.nextToLetters == 1 ? " byte next to letters tells"
                                                 : " bytes next to letters tell") +
                      " the pages apart");
    }
    return;
  }
  const std::string page = Label("Code page:") + choice.page + " (" + choice.name + ")";
  std::string judged = "judged by " + GroupedNumber(choice.nextToLetters) +
                       (choice.nextToLetters == 1 ? " byte" : " bytes") + " next to letters";
  if (choice.bracketPairs != 0) {
    judged += " and " + GroupedNumber(choice.bracketPairs) +
              (choice.bracketPairs == 1 ? " bracket pair" : " bracket pairs");
  }
  // On one line when it fits the screen, else the judgement below the page, in its column.
  if (page.size() + 2 + judged.size() <= kScreenWidth) {
    lines.push_back(page + ", " + judged);
  } else {
    lines.push_back(page);
    lines.push_back(Label("") + judged);
  }
  if (!choice.runnerUp.empty()) {
    lines.push_back(Label("  Runner-up:") + choice.runnerUp + ", " +
                    GroupedNumber(choice.runnerUpScore) + " against " + GroupedNumber(choice.score));
  }
}

// The lines of a file that is text already.
void LinesOfText(const ProbeResult& result, std::vector<std::string>& lines) {
  lines.push_back(NumberLine("  Lines:", result.text.lines, CountOf(result)));
  if (!result.text.oneLength) {
    lines.push_back(NumberLine("  Longest line:", result.text.longest, " characters"));
  }
}

// EBCDIC text lines become UTF-8 lines by iconv under the code page chosen; NL, which iconv makes
// U+0085, is turned into EBCDIC's LF first, so that the lines end in LF.
std::string TextCommand(const ProbeResult& result, std::string_view inFile,
                        const std::string& out) {
  const std::string iconv = "iconv -f " + CodePageName(result.codePage.page) + " -t UTF-8";
  const bool stdIn = inFile == "-";
  const std::string to = out == "-" ? std::string() : " > " + out;
  if (result.text.ending == TextEnding::kNl) {
    return std::string("tr '\\025' '\\045'") + (stdIn ? "" : " < " + std::string(inFile)) +
           " | " + iconv + to;
  }
  return iconv + (stdIn ? "" : " " + std::string(inFile)) + to;
}

// Records that hold packed or binary fields: a text line would carry their bytes as control
// characters (NUL, CR and the like), so the report says so before any command, and points to
// the copybook, which decodes them field by field.
// Past the break of a chain the bytes are not known for data or descriptor words, so the file's
// count says nothing of the records' data there.
bool HoldsPackedOrBinary(const ProbeResult& result) {
  if (result.layout == ProbeLayout::kText) return false;
  if (result.fault && !result.partial) return false;
  return result.characterSet == CharacterSet::kUnknown || result.controls;
}

void PackedLines(std::string_view inFile, std::string_view outFile,
                 std::vector<std::string>& lines) {
  lines.push_back(Label("Packed or binary:") + "fields in the records; their copybook decodes them");
  std::string check = "debloker ";
  check += inFile;
  if (!outFile.empty()) {
    check += ' ';
    check += outFile;
  }
  check += " /INFO /COPYBOOK=FILE.CPY";
  const std::string label = Label("  Check a copybook:");
  // As the command, it stands on a line of its own where it would not fit after its label.
  if (label.size() + check.size() <= kScreenWidth) {
    lines.push_back(label + check);
  } else {
    lines.push_back("  Check a copybook:");
    lines.push_back(check);
  }
}

// The command that converts the file, or why nothing does. `fields`: the command decodes the
// records by a copybook, so it needs no mark of text unfit for packed or binary fields.
void CommandLines(const ProbeResult& result, std::string_view inFile, std::string_view outFile,
                  std::string_view extraWords, bool fields, std::vector<std::string>& lines) {
  if (result.layout == ProbeLayout::kText && !result.text.ebcdic) {
    lines.push_back(Label("Nothing converts:") + "the file is text already");
    return;
  }
  if (!Converts(result)) {
    lines.push_back(Label("Nothing converts:") + ReasonText(result));
    return;
  }
  // Standard input read once suggests standard output for its lines, not a file named "-.txt".
  const std::string out = !outFile.empty() ? std::string(outFile)
                          : inFile == "-"  ? std::string("-")
                                           : std::string(inFile) + ".txt";
  if (result.layout == ProbeLayout::kText) {
    lines.emplace_back("Command:");
    lines.push_back(TextCommand(result, inFile, out));
    return;
  }
  const std::string command =
      "debloker " + std::string(inFile) + " " + out + " " + CommandWords(result) +
      std::string(extraWords);
  // The command stands alone on the last line, so that it can be copied whole or piped to a
  // shell (`debloker FILE /INFO | tail -n 1 | sh`).
  lines.emplace_back(!fields && HoldsPackedOrBinary(result)
                         ? "Command (as text: unfit for the packed or binary columns):"
                         : "Command:");
  lines.push_back(command);
}

}  // namespace

// ASCII text lines need nothing; EBCDIC ones convert, by iconv.
bool Converts(const ProbeResult& result) {
  if (result.layout == ProbeLayout::kText) return result.text.ebcdic;
  return result.layout != ProbeLayout::kNothing;
}

std::string CommandWords(const ProbeResult& result) {
  std::string words;
  switch (result.layout) {
    case ProbeLayout::kNothing:
    case ProbeLayout::kText:
      return {};
    case ProbeLayout::kFixed:
      words = std::to_string(result.lrecl);
      break;
    case ProbeLayout::kDescribedVl:
      words = std::to_string(result.lrecl) + " /VL";
      break;
    case ProbeLayout::kDescribedVb:
      words = std::to_string(result.lrecl) + " " + std::to_string(result.blksize) + " /VB";
      break;
    case ProbeLayout::kRecords:
      words = RecordsSwitch(result.recordWord);
      break;
    case ProbeLayout::kBlocks:
      words = "/RDW /VB";
      break;
    case ProbeLayout::kSpanned:
      words = "/VBS";
      break;
  }
  if (result.partial) words += " /PARTIAL";
  if (result.binary) words += " /BINARY";
  if (result.fault && result.holdsAgain && !result.partial) words += " /SKIP";
  if (result.characterSet == CharacterSet::kEbcdic) words += " /CP=" + result.codePage.page;
  return words;
}

std::vector<std::string> ProbeReport(const ProbeResult& result, std::string_view inFile,
                                     std::string_view outFile, std::string_view extraWords,
                                     bool fields) {
  std::vector<std::string> lines;
  // A stream read up to the probe's bound: what was judged, and that it is not the size.
  if (result.streamCut) {
    lines.push_back(NumberLine("Bytes read:", result.fileSize, " (the start of a longer stream)"));
  }
  lines.push_back(Label("Layout found:") + LayoutText(result));
  if (result.reason == ProbeReason::kEmpty || result.reason == ProbeReason::kIncomplete) {
    lines.push_back(Label("Nothing converts:") + ReasonText(result));
    return lines;
  }
  const bool fixed =
      result.layout == ProbeLayout::kFixed || result.layout == ProbeLayout::kNothing;
  if (result.layout == ProbeLayout::kText) {
    LinesOfText(result, lines);
  } else if (fixed) {
    FixedLengthLines(result, lines);
  } else {
    ChainLines(result, lines);
  }
  HintLines(result, lines);
  MarkLines(result, lines);
  CharacterSetLine(result, lines);
  CodePageLines(result, lines);
  if (!fields && HoldsPackedOrBinary(result)) PackedLines(inFile, outFile, lines);
  CommandLines(result, inFile, outFile, extraWords, fields, lines);
  return lines;
}

}  // namespace debloker
