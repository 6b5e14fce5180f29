// SPDX-License-Identifier: Apache-2.0
// The run settings: the one record that the settings phase fills and the rest of the run reads,
// and the rule for its switches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_table.h"
#include "records/copybook.h"
#include "records/number_forms.h"
#include "records/record_layouts.h"

namespace debloker {

// The spelling of a set and of an unset switch: a switch counts as set only when its field is
// exactly "Y"; VB and VL start at "N", the overwrite switch at "".
inline const std::string kSwitchSet = "Y";
inline const std::string kSwitchUnset = "N";

// Whether a switch field of the run settings is set.
inline bool IsSet(std::string_view switchField) { return switchField == kSwitchSet; }

// The output file the CSV rows of the k-th of several layouts go to: the run's output for the
// first, the file numbers after it for the others (at most kMostCsvLayouts in all).
inline constexpr int kMostCsvLayouts = FileTable::kFileNumbers - kOutputFile;
inline int LayoutOutputFile(int k) { return kOutputFile + k; }

// The parameters of the run and their derived geometry: one record for the whole run.
struct RunSettings {
  std::int16_t lrecl = 0;
  std::int32_t blksize = 0;
  std::string inFile;  // capitals
  std::string outFile;
  // The two names as the user typed them, before upper-casing: they decide which host files the
  // names reach (see HostPath), so that, say, a new output is created with the spelling given.
  std::string inFileTyped;
  std::string outFileTyped;
  std::string vb = kSwitchUnset;
  std::string vl = kSwitchUnset;
  std::string overwrite;        // "" or "Y"
  std::int64_t fileSize = 0;    // the input's size; 64-bit: host files pass 2 GiB
  // The input is read to its end with no size known before (a pipe, standard input, a device,
  // a compressed file): the tests of its size are made when it ends.
  bool stream = false;
  std::int16_t recsPerBlock = 0;
  std::int64_t fullBlocks = 0;

  // The switches beyond the six words, taken out of the command line first (further_switches.h).
  std::string rdw = kSwitchUnset;   // /RDW: records by their record descriptor words
  std::string recordWord;           // /RDW=FORM: DATA, DATALE, BE4, LE4, BE2, LE; empty for the RDW
  std::string vbs = kSwitchUnset;   // /VBS: spanned records in blocks
  std::string lf = kSwitchUnset;    // /LF: lines end with LF alone
  std::string keep = kSwitchUnset;  // /KEEP: trailing blanks kept
  std::string info = kSwitchUnset;  // /INFO: tell what the file is, convert nothing
  std::string binary = kSwitchUnset;  // /BINARY: a byte 0x1A is data, also at fixed offsets
  std::string skip = kSwitchUnset;    // /SKIP: go on past bad descriptors
  // /PARTIAL: at fixed offsets the last record may be shorter than LRECL, a final 0x1A is dropped
  std::string partial = kSwitchUnset;
  // With /PARTIAL: the file's last byte is a 0x1A that the run drops, a DOS end-of-file mark
  // (the settings phase finds it; a stream's is found at its end).
  bool finalMarkDropped = false;
  std::string raw = kSwitchUnset;   // /RAW: a compressed-looking file read as it is
  int threads = 0;                  // /THREADS=N: the conversion's threads; 0: the run decides
  std::string codePageName;         // /CP=: the code page's iconv name, empty for none
  CodePage codePage;                // its table, built in the settings phase
  std::string dbcsPageName;         // /DBCS=: the iconv name of the DBCS fields' page, or empty
  std::string json = kSwitchUnset;  // /JSON: the fields as JSON Lines instead of CSV
  std::string copybookFile;         // /COPYBOOK=: the copybook as the host names it, empty for none
  Copybook copybook;                // its record layout, read in the settings phase
  // Files of several record types. /LAYOUT=NAME: the layout every record is decoded by (then
  // `copybook` is that layout's). /SELECT=FIELD with /WHEN=VALUES:NAME: `layouts` holds the
  // layouts the rules name, in the order of their first /WHEN, `selector` the choice; CSV
  // writes layout k's rows into layoutFiles[k] (the host names, as typed in layoutFilesTyped).
  CopybookRecords copybookRecords;  // every record the copybook describes
  std::string layoutName;           // /LAYOUT=, as typed; empty without
  std::string selectField;          // /SELECT=, as typed; empty without
  std::vector<WhenRule> whenRules;  // each /WHEN=, in the order typed
  std::vector<RecordLayout> layouts;
  std::optional<RecordSelector> selector;
  std::vector<std::string> layoutFiles;
  std::vector<std::string> layoutFilesTyped;
  NumberForms numberForms = NumberForms::kByPage;  // /IBM, /NATIVE: COMP-5, COMP-1, COMP-2
  // /SPLITS=N: the ranges to list, 0 without; /RANGE=START,LENGTH: the one range converted,
  // its records those that start in it (offsets of the whole file).
  int splits = 0;
  bool ranged = false;
  std::int64_t rangeStart = 0;
  std::int64_t rangeLength = 0;
  // The CSV header row: "" as the range says (only the one from byte 0 has it), "Y" /HEADER,
  // "N" /NOHEADER.
  std::string header;
  // A further switch was given: the help shows their page too.
  bool helpShowsFurtherSwitches = false;
};

}  // namespace debloker
