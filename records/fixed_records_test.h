// SPDX-License-Identifier: Apache-2.0
// Test helper: fixed-length records numbered R1, R2, ... padded with blanks, and the lines they
// convert to.
#pragma once

#include <string>

namespace debloker::testing {

// "R" and the record number: the text of record i of FixedRecords.
inline std::string RecordText(int i) {
  std::string text(1, 'R');
  text += std::to_string(i);
  return text;
}

// The lines that records first..last of FixedRecords convert to.
inline std::string RecordLines(int first, int last) {
  std::string lines;
  for (int i = first; i <= last; ++i) lines += RecordText(i) + "\r\n";
  return lines;
}

// n records of lrecl bytes: "R" and the record number, padded with blanks.
inline std::string FixedRecords(int n, int lrecl) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) {
    std::string record = RecordText(i);
    record.resize(static_cast<std::size_t>(lrecl), ' ');
    bytes += record;
  }
  return bytes;
}

}  // namespace debloker::testing
