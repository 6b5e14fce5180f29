// The copybook of a run that decodes its records field by field (/COPYBOOK=FILE, /JSON): reading
// it before any file of the run is opened, the lines the settings report shows for it, and the
// record length it gives fixed-length records.
#pragma once

#include <optional>
#include <string>

#include "console/console.h"
#include "platform/file_table.h"
#include "settings/run_settings.h"

namespace debloker {

// Whether the records are decoded by a copybook.
bool DecodesFields(const RunSettings& settings);

// Reads the copybook that `word` (the file of /COPYBOOK=, as the host names it) names into
// settings.copybook and sets settings.copybookFile. The members of its COPY statements are looked
// for in the copybook's folder, then in each folder of `folders` (the DIR:DIR of /COPYLIB=), and
// are noted as read like the copybook. A file that cannot be read, or a copybook that cannot be
// understood, ends the run with one line ("Copybook line N: ..." for the latter, "Copybook
// MEMBER line N: ..." in a member) and the help text; so do an empty name, /JSON or /COPYLIB=
// without a copybook and /COPYLIB= without a folder. Without any of them nothing happens.
void LoadCopybook(RunSettings& settings, Console& console, FileTable& files,
                  const std::optional<std::string>& word,
                  const std::optional<std::string>& folders);

// The copybook's lines of the settings report: its name, its record's name, the fields and the
// record length (the shortest and the longest when a table's count is in the record).
void ReportCopybook(const RunSettings& settings, Console& console);

// Fixed-length records without a record length take the copybook's; a record length given must be
// the copybook's (or, when a table's count is in the record, lie between its shortest and longest
// record), else the run ends with a line that names both and the help text.
void TakeCopybookLrecl(RunSettings& settings, Console& console, FileTable& files);

}  // namespace debloker
