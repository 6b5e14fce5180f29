// SPDX-License-Identifier: Apache-2.0
// The line writer's record steps for the vector levels, beneath the writer: a step writes one
// record as its line, a run writes many records of one length, each as the step would. The
// writer (records/line_writer.h) chooses a level's steps from its kernel table; the portable
// level has none, as its path is the writer's own inline code, which every level is tested
// against.
#pragma once

#include <cstddef>

namespace debloker::kernels {

// One record as one line: the record, its length, where its line goes, the blank to trim.
// Returns the end of the line; writes no byte past out + length + the line end.
using LineStep = char* (*)(const char* from, std::size_t length, char* out, char blank);
// Records of one length as lines: the first record, their length, the stride from one to the
// next, their count, where the lines go, the blank to trim, and where a record holding an
// end-of-file mark is noted (left as it is otherwise; may be null).
using LineRun = char* (*)(const char* from, std::size_t length, std::size_t stride,
                          std::size_t count, char* out, char blank, bool* marked);

// A level's steps for each rule of the line: [trim][crlf].
struct LineKernels {
  LineStep step[2][2];
  LineRun run[2][2];
};

namespace avx2 {
extern const LineKernels kLineKernels;
}  // namespace avx2

}  // namespace debloker::kernels
