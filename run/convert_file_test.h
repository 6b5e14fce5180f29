// SPDX-License-Identifier: Apache-2.0
// Test helper: whole inputs converted by the engine through the file table, on files of a
// temporary directory, with what the conversion wrote, counted, reported and raised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/file_table.h"
#include "platform/temp_directory_test.h"
#include "run/conversion.h"
#include "settings/run_settings.h"

namespace debloker::testing {

inline RunSettings Settings(int lrecl, int blksize, std::string_view vb, std::string_view vl) {
  RunSettings s;
  s.lrecl = static_cast<std::int16_t>(lrecl);
  s.blksize = blksize;
  s.vb = vb;
  s.vl = vl;
  s.recsPerBlock = static_cast<std::int16_t>(blksize / lrecl);
  return s;
}

// The result of converting a whole input with the engine: the output file's bytes, the count it
// returned, the progress it reported and the fatal error it raised (0 for none).
struct Converted {
  std::string output;
  std::int64_t count = -1;
  std::vector<std::int64_t> progress;
  int error = 0;
};

// Everything a conversion gives, for comparing two ways of converting one input: the output
// file's bytes, the counts, the progress reported and the fatal error raised (its number, text and
// the place it was raised at; 0 and -1 for none).
struct Everything {
  std::string output;
  ConversionCounts counts;
  std::vector<std::int64_t> progress;
  int error = 0;
  std::string errorText;
  int segment = -1;
  int offset = -1;
};

// Converts the whole input, on files of a temporary directory reached through `fs`.
inline Everything ConvertAll(const ConversionPlan& plan, const std::string& input,
                             FileSystem& fs = HostFileSystem()) {
  TempDir dir;
  dir.Write("in.dat", input);
  Everything result;
  {
    FileTable files(fs);
    files.OpenInput(kInputFile, dir / "in.dat");
    files.OpenOutput(kOutputFile, dir / "out.txt");
    try {
      result.counts = Convert(plan, files, [&](std::int64_t n) { result.progress.push_back(n); });
      files.CloseAll();
    } catch (const FatalError& error) {
      result.error = error.number;
      result.errorText = error.text;
      result.segment = error.site.segment;
      result.offset = error.site.offset;
      files.CloseAllQuietly();
    }
  }
  result.output = dir.Read("out.txt");
  return result;
}

inline Converted ConvertFile(const ConversionPlan& plan, const std::string& input) {
  TempDir dir;
  dir.Write("in.dat", input);
  Converted result;
  {
    FileTable files(HostFileSystem());
    files.OpenInput(kInputFile, dir / "in.dat");
    files.OpenOutput(kOutputFile, dir / "out.txt");
    try {
      result.count =
          Convert(plan, files, [&](std::int64_t n) { result.progress.push_back(n); }).records;
      files.CloseAll();
    } catch (const FatalError& error) {
      result.error = error.number;
      files.CloseAllQuietly();
    }
  }
  result.output = dir.Read("out.txt");
  return result;
}

}  // namespace debloker::testing
