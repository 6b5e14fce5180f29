// SPDX-License-Identifier: Apache-2.0
// The line writer's record steps for the vector levels, beneath the writer: a step writes one
// record as its line, a run writes many records of one length, each as the step would. The
// writer (records/line_writer.h) chooses a level's steps from its kernel table; the portable
// level has none, as its path is the writer's own inline code, which every level is tested
// against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace debloker {
struct CodePage;
}  // namespace debloker

namespace debloker::kernels {

// One record as one line: the record, its length, where its line goes, the blank to trim.
// Returns the end of the line; writes no byte past out + length + the line end.
using LineStep = char* (*)(const char* from, std::size_t length, char* out, char blank);
// Records of one length as lines: the first record, their length, the stride from one to the
// next, their count, where the lines go, the blank to trim, and where a record holding an
// end-of-file mark is noted (left as it is otherwise; may be null).
using LineRun = char* (*)(const char* from, std::size_t length, std::size_t stride,
                          std::size_t count, char* out, char blank, bool* marked);

// Records of one length translated from a code page (platform/code_page.h), as a run but with
// the page, and the count of bytes that are no text (notText) added to.
using PageRun = char* (*)(const CodePage& page, const char* from, std::size_t length,
                          std::size_t stride, std::size_t count, char* out, char blank,
                          bool* marked, std::int64_t& notText);

// A level's steps for each rule of the line: [trim][crlf].
struct LineKernels {
  LineStep step[2][2];
  LineRun run[2][2];
  PageRun pageRun[2][2];
};

namespace avx2 {
extern const LineKernels kLineKernels;
}  // namespace avx2

}  // namespace debloker::kernels
