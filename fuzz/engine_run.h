// SPDX-License-Identifier: Apache-2.0
// The conversion engine run as the program runs it, through the file table on files in the fuzz
// target's own work directory, for the targets that hold it against something else.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/file_table.h"
#include "run/conversion.h"

namespace debloker::fuzz {

// What a run wrote and reported, and the fatal error that ended it (0: none) with the place in
// the program that raised it.
struct EngineRun {
  std::string output;
  ConversionCounts counts;
  std::vector<std::int64_t> progress;
  int error = 0;
  int segment = -1;
  int offset = -1;
};

// One directory for the whole fuzzing process, made on first use; every input is written to the
// same file in it.
inline const std::string& WorkDirectory() {
  static const std::string directory = [] {
    std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    pattern += "/fuzz-engine-XXXXXX";
    Require(mkdtemp(pattern.data()) != nullptr, "a work directory can be made");
    return pattern;
  }();
  return directory;
}

inline std::string InputPath() { return WorkDirectory() + "/in.dat"; }

inline void WriteInput(std::string_view file) {
  std::ofstream(InputPath(), std::ios::binary | std::ios::trunc)
      .write(file.data(), static_cast<std::streamsize>(file.size()));
}

// Converts the input last written by `plan`. The bytes are taken as they are, whatever they
// start with: no decompression.
inline EngineRun RunEngine(const ConversionPlan& plan) {
  const std::string out = WorkDirectory() + "/out.txt";
  EngineRun run;
  {
    FileTable files(HostFileSystem());
    files.SetDecompression(false);
    files.OpenInput(kInputFile, InputPath());
    files.OpenOutput(kOutputFile, out);
    try {
      run.counts = Convert(plan, files, [&](std::int64_t n) { run.progress.push_back(n); });
      files.CloseAll();
    } catch (const FatalError& error) {
      run.error = error.number;
      run.segment = error.site.segment;
      run.offset = error.site.offset;
      files.CloseAllQuietly();
    }
  }
  std::ifstream result(out, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(result), std::istreambuf_iterator<char>());
  return run;
}

}  // namespace debloker::fuzz
