// SPDX-License-Identifier: Apache-2.0
// The copybook of a run that decodes its records field by field (/COPYBOOK=FILE, /JSON): reading
// it before any file of the run is opened, the lines the settings report shows for it, and the
// record length it gives fixed-length records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/file_table.h"
#include "settings/run_settings.h"

namespace debloker {

// Whether the records are decoded by a copybook.
bool DecodesFields(const RunSettings& settings);

// The switches of files of several record types (/LAYOUT=, /SELECT=, each /WHEN=, as typed) into
// the settings, before the copybook is read. Ends the run with one line and the help text for an
// empty name, /LAYOUT= with /SELECT=, /WHEN= without /SELECT= and the other way round, and a
// /WHEN= that is no rule (see ReadWhenRule).
void TakeLayoutSwitches(RunSettings& settings, Console& console, FileTable& files,
                        const std::optional<std::string>& layout,
                        const std::optional<std::string>& select,
                        const std::vector<std::string>& whens);

// Reads the copybook that `word` (the file of /COPYBOOK=, as the host names it) names into
// settings.copybookRecords, and its layout into settings.copybook: that of /LAYOUT=, else the
// first record's; with /SELECT= the layouts the rules name and the selector (settings.copybook is
// then the first of them). Sets settings.copybookFile. The members of its COPY statements are looked
// for in the copybook's folder, then in each folder of `folders` (the DIR:DIR of /COPYLIB=), and
// are noted as read like the copybook. A file that cannot be read, or a copybook that cannot be
// understood, ends the run with one line ("Copybook line N: ..." for the latter, "Copybook
// MEMBER line N: ..." in a member) and the help text; so do an empty name, /JSON, /COPYLIB= or
// the layout switches without a copybook, /COPYLIB= without a folder, a layout or selector that
// the copybook does not give, and more layouts than kMostCsvLayouts with CSV. Without any of
// them nothing happens.
void LoadCopybook(RunSettings& settings, Console& console, FileTable& files,
                  const std::optional<std::string>& word,
                  const std::optional<std::string>& folders);

// The copybook's lines of the settings report: its name, its record's name (and the layout of
// /LAYOUT=, or the other records of a copybook of several and the switches that choose them), the
// fields and the record length (the shortest and the longest when a table's count is in the
// record); with /SELECT= the selector's field and its map, a line a layout, in place of the
// record and the fields, and the lengths over the layouts.
void ReportCopybook(const RunSettings& settings, Console& console);

// Fixed-length records without a record length take the copybook's (with /SELECT=, the longest
// layout's); a record length given must be the copybook's (or, when a table's count is in the
// record or the layouts differ in length, lie between the shortest and the longest record), else the run ends with a line that names both and the help text.
void TakeCopybookLrecl(RunSettings& settings, Console& console, FileTable& files);

}  // namespace debloker
