// SPDX-License-Identifier: Apache-2.0
// The line writer: turns one record into one line in memory the caller provides (the output
// file's buffer): the trailing blanks trimmed (or kept), the bytes copied (or translated from a
// code page into UTF-8), CR LF (or LF alone) after the line. A new line rule is a field of
// LineRule and a step of LineWriter::Put. Everything here is on the hot path
// and inline, so a cutter's loop carries no call per record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/code_page.h"
#include "format/record_format.h"
#include "records/kernels/line_step.h"
#include "records/kernels/portable/line_bytes.h"

namespace debloker {

// Which instructions turn a record into a line where no code page translates it: those of the
// level the kernels run at (kBest: ChosenSimdLevel(), platform/simd_level.h), or one level
// forced, for tests that hold each against the other; a level the processor lacks gives the
// highest below it that it has.
enum class RecordStep { kBest, kPortable, kAvx2 };

// How a record becomes a line.
struct LineRule {
  bool trim = true;  // trailing blanks removed
  char blank = ' ';  // the blank that is trimmed (before any translation)
  bool crlf = true;  // CR LF after every line, else LF alone
  // The records are text in this code page, written as UTF-8; null: bytes copied unchanged.
  const CodePage* codePage = nullptr;
};

class LineWriter {
 public:
  explicit LineWriter(const LineRule& rule, RecordStep step = RecordStep::kBest)
      : rule_(rule), step_(ChooseStep(rule, step)), run_(ChooseRun(rule, step)),
        pageRun_(ChoosePageRun(rule, step)) {}
  // Whether this processor has the instructions of `step`.
  static bool HasStep(RecordStep step);

  // The most bytes `records` records of `bytes` bytes in all take as lines.
  std::size_t Room(std::size_t bytes, std::int64_t records) const {
    const auto lines = static_cast<std::size_t>(std::max<std::int64_t>(records, 0));
    if (rule_.codePage != nullptr) return TranslateRoom(bytes) + lines * (EndLength() + 1);
    return bytes + EndLength() * lines;
  }
  // Bytes translated into control characters (or undefined in the code page) so far.
  std::int64_t notText() const { return notText_; }
  // What a blank of the record becomes in the line.
  char lineBlank() const { return rule_.codePage != nullptr ? ' ' : rule_.blank; }
  bool trims() const { return rule_.trim; }
  char blank() const { return rule_.blank; }

  // The line end alone.
  char* EndLine(char* out) const {
    if (rule_.crlf) *out++ = '\r';
    *out++ = '\n';
    return out;
  }
  std::size_t EndLength() const { return rule_.crlf ? 2 : 1; }

  // A piece of a record that arrives in parts (a spanned record): its bytes up to its last
  // non-blank one are written at `out` and its trailing blanks only counted into `pending`, as
  // they may turn out to end the record; `pending` blanks from the parts before are written first
  // when this part has a byte that is no blank. Returns the end of what was written, which is at
  // most Room(pending + part.size(), 0) bytes on.
  char* PutPart(std::string_view part, char* out, std::size_t& pending) {
    const std::string_view kept = rule_.trim ? TrimTrailing(part, rule_.blank) : part;
    if (!kept.empty()) {
      std::memset(out, lineBlank(), pending);
      out += pending;
      pending = 0;
      out = Copy(kept, out);
    }
    pending += part.size() - kept.size();
    return out;
  }

  // Writes `count` records of `length` bytes as lines at `out`, each as Put writes it: the first
  // record at `from`, each next one `stride` bytes (at least `length`) after the one before.
  // Returns the end of what was written, at most Room(count * length, count) bytes on. With
  // `marked` not null, *marked is set when a byte of the records is an end-of-file mark (0x1A)
  // and left as it was otherwise; the lines are written all the same.
  char* PutRecords(const char* from, std::size_t length, std::size_t stride, std::size_t count,
                   char* out, bool* marked) {
    if (run_ != nullptr) return run_(from, length, stride, count, out, rule_.blank, marked);
    if (pageRun_ != nullptr) {
      return pageRun_(*rule_.codePage, from, length, stride, count, out, rule_.blank, marked,
                      notText_);
    }
    for (std::size_t i = 0; i < count; ++i, from += stride) {
      if (marked != nullptr && std::memchr(from, kEndOfFileMark, length) != nullptr) *marked = true;
      out = Put(std::string_view(from, length), out);
    }
    return out;
  }

  // Writes the record as one line at `out`; returns the end of what was written.
  // The copy may write all of the record's bytes and its line end however many of them are
  // trimmed, never more than Room(record.size(), 1) bytes on.
  char* Put(std::string_view record, char* out) {
    if (step_ != nullptr) return step_(record.data(), record.size(), out, rule_.blank);
    if (rule_.trim) record = TrimTrailing(record, rule_.blank);
    return EndLine(Copy(record, out));
  }

 private:
  // A record's line, and PutRecords, by a vector level's steps (records/kernels/line_step.h),
  // which cannot be inlined here.
  using Step = kernels::LineStep;
  static Step ChooseStep(const LineRule& rule, RecordStep step);
  using Run = kernels::LineRun;
  static Run ChooseRun(const LineRule& rule, RecordStep step);
  using PageRun = kernels::PageRun;
  static PageRun ChoosePageRun(const LineRule& rule, RecordStep step);

  char* Copy(std::string_view bytes, char* out) {
    if (rule_.codePage != nullptr) return Translate(*rule_.codePage, bytes, out, notText_);
    CopyBytes(out, bytes.data(), bytes.size());
    return out + bytes.size();
  }

  LineRule rule_;
  Step step_;  // null: the inline path below
  Run run_;    // null: record by record through Put
  PageRun pageRun_;  // the run where a code page translates the records; null: through Put
  std::int64_t notText_ = 0;
};

}  // namespace debloker
