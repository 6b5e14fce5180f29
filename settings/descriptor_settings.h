// SPDX-License-Identifier: Apache-2.0
// The settings phase of a run whose records are found by their descriptor words (/RDW, /VBS):
// the limits that hold, the report lines that say which layout is read, and the check of the
// file's first descriptor before the output is created.
#pragma once

#include "records/descriptor_cutter.h"

namespace debloker {

class Console;
class FileTable;
struct RunSettings;

// Whether the run reads records by their descriptor words, and which layout and limits then.
bool ReadsDescriptors(const RunSettings& settings);
DescriptorLayout DescriptorLayoutOf(const RunSettings& settings);
DescriptorLimits DescriptorLimitsOf(const RunSettings& settings);
// The form of the record words that /RDW= names (the RDW's own without it).
RecordWord RecordWordOf(const RunSettings& settings);

// Prints the layout and its limits after the file size, in place of the fixed-length geometry,
// and checks the first descriptor (and, with blocks, the first record descriptor in the first
// block) of the open input. A BLKSIZE without blocks or a negative one, a first descriptor that
// is not a valid one, or records whose first one is a block of records (the file has blocks)
// prints its lines and ends the run through the help.
void ReadDescriptorLayout(RunSettings& settings, Console& console, FileTable& files);

}  // namespace debloker
