// SPDX-License-Identifier: Apache-2.0
// The conversion engine: reads the input, cuts it into records and writes every record as one
// line. It drives two pieces from records/, which a new layout or a new line rule extends:
//  - a record cutter, which says where the records of the input lie (FixedCutter: records at
//    fixed offsets of LRECL bytes in blocks of BLKSIZE, the 4-byte prefixes dropped;
//    DescriptorCutter: records by their descriptor words);
//  - a line writer, which turns one record into one line (LineWriter: trailing blanks trimmed,
//    CR LF after it; FieldWriter: the record's fields by its copybook, as CSV or JSON).
// The engine owns the loops around them: the block reads, the room in the output buffer, the
// end-of-file mark of text input, and the progress report after every 1,000th record. This is the
// run's hot path: records are views into the input as read, and lines go straight into the output
// file's buffer. This header is its face to the run driver; Convert only dispatches to the parts:
//  - run/conversion_plan.h: the plan, the counts and the progress report they all share;
//  - run/fixed_loop.h: the loop over records at fixed offsets;
//  - run/fixed_workers.h: the worker threads for the full blocks of that loop;
//  - run/descriptor_loop.h: the loop over records by their descriptor words.
#pragma once

#include "platform/file_table.h"
#include "run/conversion_plan.h"

namespace debloker {

// Converts the input (kInputFile, open) into lines of the output (kOutputFile, open); returns the
// number of lines (and, with a code page, how many bytes became control characters). CSV of
// several layouts writes the rows of layout k into file LayoutOutputFile(k), open too. Fixed
// offsets: a block is read whole or not at all, so the lines of every block before a failure are
// in the output, none of the failing block's; kIllegalFunctionCall for a block length outside
// 1..32,767, kInputPastEndOfFile for a 0x1A in the data of text input or an input shorter than
// its size. Descriptor words: every whole record before a bad descriptor is a
// line, nothing of the bad record (nor of a spanned record it leaves unfinished) is;
// kBadDescriptor with the fault's text (FaultMessage), kInputPastEndOfFile for an input shorter
// than its size, after the records of the whole blocks before its end; with skip, a bad
// descriptor is passed over to the next place where the chain holds again, and only one after
// which none does is kBadDescriptor. A stream is converted to its end, and its size then checked
// as a file's would have been before the run: a size that would have been refused is
// kInputPastEndOfFile after every whole record. Both: whatever the output and the input's end
// (FileTable::CheckInputEnd) raise; nothing of an unfinished spanned record stays in the output,
// whatever ends the run.
ConversionCounts Convert(const ConversionPlan& plan, FileTable& files,
                         const ProgressReport& progress);

}  // namespace debloker
