// SPDX-License-Identifier: Apache-2.0
#include "run/run_driver.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "console/console.h"
#include "console/exit_codes.h"
#include "console/fatal_report.h"
#include "files/file_services.h"
#include "platform/failure.h"
#include "platform/file_table.h"
#include "platform/process.h"
#include "platform/text.h"
#include "probe/copybook_report.h"
#include "format/record_format.h"
#include "probe/probe_input.h"
#include "probe/probe_records.h"
#include "probe/probe_report.h"
#include "probe/record_types.h"
#include "run/conversion.h"
#include "run/split_listing.h"
#include "settings/copybook_settings.h"
#include "run/timing.h"
#include "settings/read_settings.h"
#include "settings/run_settings.h"

namespace debloker {
namespace {

constexpr int kBeginRow = 19;
constexpr int kProgressRow = 20;

constexpr std::string_view kProgressTemplate = "\\      \\: Record ###,###,### ";
// The probe knows no records while it reads; its progress line counts bytes.
constexpr std::string_view kProbeProgressTemplate = "\\      \\: Read ###,###,###,### bytes";

void ShowBanner(Console& console) {
  console.Print("DEBLOKER");
  console.MoveToColumn(60);
  console.Print("Last revised 05/04/95");
  console.EndLine();
  console.PrintLine("Splits blocks into individual adjustable-length records");
}

// A terminal cannot draw, nor a person read, thousands of progress lines a second; the screen is
// shown for one at most this often, and the closing report shows the last.
constexpr float kProgressShowInterval = 0.05f;

// Prints a progress line on its row with the time and a count; the screen is shown for it only
// when the last one shown is old enough.
void ShowProgressLine(Console& console, Clock& clock, std::string_view pattern,
                      std::int64_t count, float& lastShown) {
  const TimeOfDay now = clock.Now();
  console.Locate(kProgressRow, 1);
  console.PrintFormatted(pattern, {TimeStamp(now), count});
  const float seconds = SecondsSinceMidnight(now);
  if (lastShown < 0 || seconds < lastShown || seconds - lastShown >= kProgressShowInterval) {
    console.Show();
    lastShown = seconds;
  }
}

void ShowProgress(Console& console, Clock& clock, std::int64_t count, float& lastShown) {
  ShowProgressLine(console, clock, kProgressTemplate, count, lastShown);
}

// The fields that no number or text could be made of, those that held nothing (all LOW-VALUE,
// or a number all blanks), and the records the copybook does not cover whole: what a user needs to see that the copybook and the file agree.
void ReportFields(Console& console, const ConversionCounts& counts) {
  // A field's bytes beyond these add nothing to finding it, and the line stays on one row.
  constexpr std::size_t kShownBytes = 12;
  console.PrintFormatted("  Invalid values:      ###,###,###", {counts.invalidValues});
  if (counts.firstInvalid) {
    const InvalidValue& first = *counts.firstInvalid;
    std::string bytes = HexBytes(std::string_view(first.bytes).substr(0, kShownBytes));
    if (first.bytes.size() > kShownBytes) bytes += " ...";
    console.PrintLine("  First invalid:       record " + GroupedNumber(first.record) + ", " +
                      first.field + " at byte " + GroupedNumber(first.offset) + " (" + bytes +
                      ")");
  }
  console.PrintFormatted("  Empty values:        ###,###,###", {counts.emptyValues});
  if (counts.longerRecords > 0) {
    console.PrintFormatted("  Longer records:      ###,###,### (their rest ignored)",
                           {counts.longerRecords});
  }
}

// One skipped place: "    at byte 1,234 (00 02 00 00), 40 bytes".
std::string SkipLine(const DescriptorSkip& skip) {
  return "    at byte " + GroupedNumber(skip.offset) + " (" + FaultBytes(skip.fault) + "), " +
         GroupedNumber(skip.length) + (skip.length == 1 ? " byte" : " bytes");
}

// With several layouts: the records each took, a line a layout, and those whose value no rule
// took, with the first of them (its number, where it starts in the input, the field's bytes).
void ReportLayouts(const RunSettings& settings, Console& console, const ConversionCounts& counts) {
  if (!settings.selector) return;
  const char* pattern = "  Layout records:      ###,###,###  &";
  for (std::size_t k = 0; k < settings.layouts.size(); ++k) {
    const std::int64_t records = k < counts.layoutRecords.size() ? counts.layoutRecords[k] : 0;
    console.PrintFormatted(pattern, {records, settings.layouts[k].name});
    pattern = "                       ###,###,###  &";
  }
  console.PrintFormatted("  Unmatched records:   ###,###,###", {counts.unmatched});
  if (!counts.firstUnmatched) return;
  const UnmatchedRecord& first = *counts.firstUnmatched;
  const std::string& field = settings.selector->field().name;
  // As an invalid value's: a long field's first bytes are enough to tell its value by.
  constexpr std::size_t kShownBytes = 12;
  std::string bytes = HexBytes(std::string_view(first.bytes).substr(0, kShownBytes));
  if (first.bytes.size() > kShownBytes) bytes += " ...";
  console.PrintLine("  First unmatched:     record " + GroupedNumber(first.record) + " at byte " +
                    GroupedNumber(first.offset) + ", " +
                    (first.bytes.empty() ? "too short for " + field : field + " (" + bytes + ")"));
}

// The bytes the run wrote: its output's, or those of every file of the layouts.
std::int64_t OutputSize(const RunSettings& settings, FileTable& files) {
  if (settings.layoutFiles.empty()) return files.FileSize(kOutputFile);
  std::int64_t size = 0;
  for (int k = 0; k < static_cast<int>(settings.layoutFiles.size()); ++k) {
    size += files.FileSize(LayoutOutputFile(k));
  }
  return size;
}

void CloseAndReport(const RunSettings& settings, Console& console, FileTable& files,
                    Clock& clock, float startTime, const ConversionCounts& counts) {
  const std::int64_t outputSize = OutputSize(settings, files);
  const std::int64_t bytesRead = files.BytesRead(kInputFile);
  files.CloseAll();
  // A stream's size was shown as unknown; the report gives what it came to.
  if (settings.stream) console.PrintFormatted("Bytes read:            ###,###,###", {bytesRead});
  console.PrintFormatted("Records processed:     ###,###,###", {counts.records});
  ReportLayouts(settings, console, counts);
  console.PrintFormatted(kFileSizeTemplate, {outputSize});
  // Bytes that no text translation can keep, such as packed-decimal or binary fields.
  if (DecodesFields(settings)) {
    ReportFields(console, counts);
  } else if (!settings.codePageName.empty()) {
    console.PrintFormatted("  Control characters:  ###,###,###", {counts.notText});
  }
  // What /SKIP passed over: the count, the bytes, and the first places with what stood there.
  if (IsSet(settings.skip)) {
    console.PrintFormatted("  Places skipped:      ###,###,###", {counts.skips});
    console.PrintFormatted("  Bytes skipped:       ###,###,###", {counts.skippedBytes});
    for (const DescriptorSkip& skip : counts.firstSkips) console.PrintLine(SkipLine(skip));
  }
  const TimeOfDay now = clock.Now();
  const std::int32_t minutes = ElapsedMinutes(startTime, SecondsSinceMidnight(now));
  console.PrintFormatted("\\      \\  Processing time (in mins):    ####",
                         {TimeStamp(now), std::int64_t{minutes}});
  console.Bell();
}

// The words of the copybook's switches in the suggested command, after the probe's.
std::string CopybookWords(const RunSettings& settings) {
  // The last code page of a command line counts: the one given stands after the probe's.
  std::string words;
  if (settings.codePageName != "IBM037") words = " /CP=" + settings.codePageName;
  words += " /COPYBOOK=" + settings.copybookFile;
  if (!settings.layoutName.empty()) words += " /LAYOUT=" + settings.layoutName;
  if (IsSet(settings.json)) words += " /JSON";
  if (settings.numberForms == NumberForms::kIbm) words += " /IBM";
  if (settings.numberForms == NumberForms::kNative) words += " /NATIVE";
  return words;
}

// A copybook of several layouts: its records, as the layout found cuts `kept`, decoded under
// each; the report of the layouts and the type field, and the switches that select them.
std::string ReportProbeLayouts(const RunSettings& settings, Console& console,
                               const std::vector<RecordLayout>& layouts, const ProbeResult& result,
                               std::string_view kept, std::int64_t lrecl) {
  // The values are typed as the command's run decodes them: by the code page given, else by the
  // probe's, which the command names.
  CodePage probePage;
  std::string why;
  const bool byProbe = settings.codePageName == "IBM037" &&
                       result.characterSet == CharacterSet::kEbcdic &&
                       BuildCodePage(CodePageName(result.codePage.page), probePage, why);
  const CodePage& page = byProbe ? probePage : settings.codePage;
  FieldRule rule;
  rule.codePage = &page;
  rule.numberForms = settings.numberForms;
  rule.dbcsPage = settings.dbcsPageName;
  const bool fixed = result.layout == ProbeLayout::kFixed || result.layout == ProbeLayout::kNothing;
  const RecordTypeMap map = MapRecordTypes(
      settings.copybookRecords, layouts, rule, fixed,
      [&](const RecordVisitor& visit) { VisitRecords(result, kept, lrecl, visit); });
  const SelectCommand command = MakeSelectCommand(map, settings.copybookRecords, layouts);
  // A regular file past the bytes kept is judged by its start.
  const auto keptBytes = static_cast<std::int64_t>(kept.size());
  const std::int64_t sampled = !result.streamCut && result.fileSize > keptBytes ? keptBytes : 0;
  for (const std::string& line :
       LayoutsReport(layouts, map, command, page, result, sampled, settings.numberForms)) {
    console.PrintLine(line);
  }
  return command.words;
}

// The copybook's part of the report; returns the words of the command that decode by it, and
// makes `shown` FB records of the copybook's longest length where nothing else was found.
std::string ReportCopybookProbe(const RunSettings& settings, Console& console,
                                const ProbeResult& result, std::string_view kept,
                                const std::vector<RecordLayout>& layouts, ProbeResult& shown) {
  std::int64_t longest = settings.copybook.longestLength;
  for (const RecordLayout& layout : layouts) longest = std::max(longest, layout.book.longestLength);
  std::string words = CopybookWords(settings);
  if (layouts.empty()) {
    for (const std::string& line : CopybookReport(settings.copybook, settings.codePage, result,
                                                    result.head, settings.numberForms)) {
      console.PrintLine(line);
    }
  } else {
    words += ReportProbeLayouts(settings, console, layouts, result, kept, longest);
  }
  // Fixed-length records of the copybook's length need no other reason to be taken as such.
  const bool fixed = shown.layout == ProbeLayout::kFixed || shown.layout == ProbeLayout::kNothing;
  // The start of a longer stream has no size to be a multiple of it.
  const bool fits = shown.streamCut || shown.fileSize % longest == 0;
  if (fixed && shown.fileSize > 0 && fits && longest <= kLargestBlock) {
    shown.layout = ProbeLayout::kFixed;
    shown.reason = ProbeReason::kNone;
    shown.lrecl = shown.lreclNeeded = longest;
    shown.records = shown.fileSize / longest;
  }
  return words;
}

// The probe: reads the whole input once, with a progress line of the bytes read, and reports
// what the file is and the command that converts it. Ends the run: exit code 0 when it suggests
// a command, 255 when nothing converts.
[[noreturn]] void ShowProbe(const RunSettings& settings, Console& console, FileTable& files,
                            Clock& clock) {
  // The report takes the rows below the file size, where a conversion's report would stand.
  const int reportRow = console.CursorRow();
  console.Locate(kBeginRow, 1);
  console.PrintLine(TimeStamp(clock.Now()) + ": Begin");
  console.Show();
  float lastShown = -1;
  // A copybook of several layouts decodes the records the probe keeps.
  const std::vector<RecordLayout> layouts = ProbeLayouts(settings);
  std::string kept;
  const ProbeResult result = ProbeInput(
      settings, files,
      [&](std::int64_t read) {
        ShowProgressLine(console, clock, kProbeProgressTemplate, read, lastShown);
      },
      layouts.empty() ? nullptr : &kept);
  // On the screen the Begin and progress lines give way to the report, so that it stands under
  // the file's name and size instead of scrolling them away.
  for (int row = reportRow; row <= kProgressRow; ++row) {
    console.Locate(row, 1);
    console.ClearToEndOfRow();
  }
  console.Locate(reportRow, 1);
  ProbeResult shown = result;
  std::string copybookWords;
  if (DecodesFields(settings)) {
    copybookWords = ReportCopybookProbe(settings, console, result, kept, layouts, shown);
  }
  for (const std::string& line : ProbeReport(shown, settings.inFileTyped, settings.outFileTyped,
                                             copybookWords, DecodesFields(settings))) {
    console.PrintLine(line);
  }
  EndRun(Converts(shown) ? 0 : 255);
}

}  // namespace

int RunDebloker(Console& console, FileTable& files, FileServices& services, Clock& clock,
                const CommandLine& commandLine) {
  try {
    try {
      // /QUIET: the banner, the report, the progress lines and the bell are printed unseen.
      if (AsksForQuiet(commandLine)) console.BeQuiet();
      console.Clear();
      ShowBanner(console);
      const float startTime = SecondsSinceMidnight(clock.Now());
      RunSettings settings;
      ReadSettings(settings, console, files, services, commandLine);
      if (IsSet(settings.info)) ShowProbe(settings, console, files, clock);
      if (settings.splits > 0) ListSplits(settings, console, files, services, clock);
      console.Locate(kBeginRow, 1);
      console.PrintLine(TimeStamp(clock.Now()) + ": Begin");
      console.Show();
      // What the settings phase read of a file while it waited for an answer may be gone from it.
      files.Refetch(kInputFile);
      float lastShown = -1;
      const ConversionCounts counts =
          Convert(PlanOf(settings), files, [&](std::int64_t shown) {
            ShowProgress(console, clock, shown, lastShown);
          });
      CloseAndReport(settings, console, files, clock, startTime, counts);
      // A run that went on past bad descriptors, or left records no layout took, converted
      // less than the whole file.
      EndRun(counts.skips > 0 || counts.unmatched > 0 ? kExitIncomplete : 0);
    } catch (const std::bad_alloc&) {
      RaiseFatal(kOutOfStringSpace);
    }
  } catch (const RunEnd& end) {
    try {
      files.CloseAll();
      console.Show();
      return end.exitCode;
    } catch (const FatalError& error) {
      return ReportFatal(console, files, error);
    } catch (const RunEnd& signalled) {
      // A termination signal while the last screen output waited for its reader.
      files.CloseAllQuietly();
      return signalled.exitCode;
    }
  } catch (const FatalError& error) {
    return ReportFatal(console, files, error);
  }
  return 0;
}

}  // namespace debloker
