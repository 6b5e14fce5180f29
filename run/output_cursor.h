// SPDX-License-Identifier: Apache-2.0
// Room in the output file's buffer, taken as the lines need it: the engine's loops write their
// lines straight into it and hand it back once they are written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_table.h"

namespace debloker {

// Room in the output buffer that is renewed as it runs out, so that a record never needs more
// than the buffer holds. Every line of decoded fields reaches the output through here, whichever
// thread made it, so that a failing write raises from the same place. The output is file
// `number`: the run's output unless another is named (the CSV rows of a further layout).
class OutputCursor {
 public:
  explicit OutputCursor(FileTable& files, int number = kOutputFile)
      : files_(files), number_(number) {}

  // At least `count` bytes of room at out(): the room left when it has that many, else what was
  // written is committed (`endsLine` as Commit) and room is taken afresh.
  void Ensure(std::size_t count, bool endsLine = true) {
    if (static_cast<std::size_t>(end_ - out_) >= count) return;
    Commit(endsLine);
    std::size_t available = 0;
    room_ = out_ = files_.OutputRoom(number_, count, available);
    end_ = room_ + available;
  }
  char*& out() { return out_; }
  // The room left at out().
  std::size_t left() const { return static_cast<std::size_t>(end_ - out_); }
  // Hands what was written to the output file; `endsLine` as FileTable::CommitOutput.
  void Commit(bool endsLine = true) {
    if (room_ != nullptr) {
      files_.CommitOutput(number_, static_cast<std::size_t>(out_ - room_), endsLine);
    }
    room_ = out_ = end_ = nullptr;
  }

 private:
  FileTable& files_;
  int number_;
  char* room_ = nullptr;
  char* out_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace debloker
