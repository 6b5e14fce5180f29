// SPDX-License-Identifier: Apache-2.0
// The sinks the descriptor cutter (records/descriptor_cutter.h) gives its records to: LineSink
// writes each as a line of its bytes, FieldSink as its fields by the copybook. Both write straight
// into the output file's buffer; they are defined here in full so that the cutter's calls inline.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/file_table.h"
#include "records/copybook.h"
#include "records/line_writer.h"
#include "run/engine_writers.h"
#include "run/output_cursor.h"

namespace debloker {

// The records of the descriptor cutter decoded by their copybook. A spanned record is joined
// first (up to one byte more than the longest record of any layout: the rest only makes it a
// longer record), so nothing of a record is written before its last segment.
class FieldSink {
 public:
  FieldSink(FileTable& files, FieldLines& lines)
      : cursor_(files), lines_(lines),
        joinedMost_(static_cast<std::size_t>(lines.longestLength()) + 1) {}

  void Record(std::string_view data) {
    cursor_.Ensure(lines_.LineRoom());
    cursor_.out() = lines_.Put(data, cursor_.out());
  }
  void Part(std::string_view data) {
    if (!open_) {
      open_ = true;
      joined_.clear();
      joinedAt_ = lines_.OffsetOf(data);
    }
    const std::size_t room = joinedMost_ - std::min(joinedMost_, joined_.size());
    joined_.append(data.substr(0, room));
  }
  void LastPart(std::string_view data) {
    Part(data);
    cursor_.Ensure(lines_.LineRoom());
    cursor_.out() = lines_.PutAt(joined_, joinedAt_, cursor_.out());
    open_ = false;
  }
  // Hands the lines written to the output files, each of them ending with a whole line.
  void Commit() {
    cursor_.Commit();
    lines_.Commit();
  }
  // A spanned record left open is dropped: nothing of it was written.
  void DropOpenRecord() {
    Commit();
    open_ = false;
  }

 private:
  OutputCursor cursor_;
  FieldLines& lines_;
  std::size_t joinedMost_;
  std::string joined_;
  std::int64_t joinedAt_ = 0;
  bool open_ = false;
};

// The records of the descriptor cutter, written as lines straight into the output buffer. The
// room is renewed as it runs out, so a record never needs more than the buffer holds; a spanned
// record streams in parts, only its pending trailing blanks held back as a count.
class LineSink {
 public:
  LineSink(FileTable& files, LineWriter& writer) : files_(files), cursor_(files), writer_(writer) {}

  void Record(std::string_view data) {
    Ensure(writer_.Room(data.size(), 1));
    cursor_.out() = writer_.Put(data, cursor_.out());
  }
  void Part(std::string_view data) {
    if (!open_) {
      // The lines before the record are handed over whole, so that a failed write keeps them.
      Commit();
      open_ = true;
      recordStart_ = files_.OutputSize(kOutputFile);
      // Its first parts may reach the output before its end is read.
      files_.HoldOutput(kOutputFile, recordStart_);
    }
    Stream(data);
  }
  void LastPart(std::string_view data) {
    Part(data);
    Ensure(writer_.EndLength());
    cursor_.out() = writer_.EndLine(cursor_.out());
    pending_ = 0;
    open_ = false;
    files_.HoldOutput(kOutputFile, -1);
  }

  // Hands what was written to the output file; it ends with a whole line unless a spanned record
  // is open.
  void Commit() { cursor_.Commit(!open_); }
  // Takes back the parts of the spanned record that is open, written or not; the blanks it held
  // back go with it, or they would lead the next spanned record's line.
  void DropOpenRecord() {
    Commit();
    // Damage in a compressed input may have cut the output back further already.
    if (open_ && recordStart_ < files_.OutputSize(kOutputFile)) {
      files_.DropOutputAfter(kOutputFile, recordStart_);
    }
    if (open_) files_.HoldOutput(kOutputFile, -1);
    open_ = false;
    pending_ = 0;
  }

 private:
  // Blanks held back are written in pieces of at most this many bytes.
  static constexpr std::size_t kPiece = FileTable::kOutputBufferSize / 4;

  // Room renewed while a spanned record is open leaves the output without a whole line at its end.
  void Ensure(std::size_t count) { cursor_.Ensure(count, !open_); }

  void Stream(std::string_view data) {
    if (pending_ + data.size() > kPiece) {
      // A long run of blanks inside the record: written in pieces once a byte follows it.
      if (writer_.trims() && TrimTrailing(data, writer_.blank()).empty()) {
        pending_ += data.size();
        return;
      }
      WritePending();
    }
    Ensure(writer_.Room(pending_ + data.size(), 0));
    cursor_.out() = writer_.PutPart(data, cursor_.out(), pending_);
  }
  // The blanks held back, in pieces.
  void WritePending() {
    while (pending_ > 0) {
      const std::size_t piece = std::min(pending_, kPiece);
      Ensure(piece);
      std::memset(cursor_.out(), writer_.lineBlank(), piece);
      cursor_.out() += piece;
      pending_ -= piece;
    }
  }

  FileTable& files_;
  OutputCursor cursor_;
  LineWriter& writer_;
  std::size_t pending_ = 0;
  bool open_ = false;
  std::int64_t recordStart_ = 0;
};

}  // namespace debloker
