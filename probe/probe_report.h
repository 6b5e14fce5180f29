// SPDX-License-Identifier: Apache-2.0
// The probe's report: what was found, in lines of the program's style, and the command that
// converts the file. Pure: a result in, text out; the screen is the caller's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "probe/probe.h"

namespace debloker {

// The report lines in the program's style, without line ends; the last one is the suggested
// command ("debloker " + inFile + " " + outFile + ...), alone on its line when it would not fit
// after its label, or the reason nothing converts. outFile empty: inFile + ".txt".
// `extraWords` (" /COPYBOOK=F", say) end the command. Records with packed or binary bytes get a
// line that says so and how to check a copybook, and their text command is marked unfit for
// those columns, unless `fields`: the command decodes the records by their copybook.
std::vector<std::string> ProbeReport(const ProbeResult& result, std::string_view inFile,
                                     std::string_view outFile, std::string_view extraWords = {},
                                     bool fields = false);

// A command is suggested (the probe's exit code is then 0, else 255).
bool Converts(const ProbeResult& result);

// The words of the suggested command after the two file names, e.g. "80 /CP=037" or
// "/RDW /VB"; empty when nothing converts.
std::string CommandWords(const ProbeResult& result);

}  // namespace debloker
