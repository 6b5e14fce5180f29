// SPDX-License-Identifier: Apache-2.0
// The double-byte text of a run: the DBCS code page of /DBCS=NAME, checked before any file is
// opened, the checks that a mixed code page (/CP=930, say) and the copybook's DBCS fields have
// what they need, and the line the settings report shows for the page.
#pragma once

#include <optional>
#include <string>

#include "console/console.h"
#include "platform/file_table.h"
#include "settings/run_settings.h"

namespace debloker {

// Takes the page `word` names (the NAME of /DBCS=NAME; a number is an IBM page, as /CP= takes
// it) into settings.dbcsPageName once the copybook is read. Ends the run with one line and the
// help text when the name is empty, when iconv does not know it or it has no double-byte
// characters, when /DBCS= is given without /COPYBOOK=, when a mixed code page is given for
// records that are not decoded by a copybook (and not probed by /INFO), and when a field of
// the copybook that is written is DBCS text with no page to convert it in (neither /DBCS= nor a
// mixed /CP=) and the run is no probe (/INFO). Without /DBCS=, a mixed page or a DBCS field nothing happens.
void TakeDoubleByteText(RunSettings& settings, Console& console, FileTable& files,
                        const std::optional<std::string>& word);

// The settings report's line for the DBCS page, when one was named.
void ReportDoubleByteText(const RunSettings& settings, Console& console);

}  // namespace debloker
