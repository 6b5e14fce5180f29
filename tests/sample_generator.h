// SPDX-License-Identifier: Apache-2.0
// Test helper: the sample generator (samples/make_sample) run from a black-box test; the test's
// build names it in DEBLOKER_MAKE_SAMPLE.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/temp_directory_test.h"

namespace debloker::testing {

// Runs the generator with --lines: the file, and beside it FILE.lines, the lines the program must
// make of it (LF-ended). `arguments` holds FILE where the file's name goes.
inline void Generate(const TempDir& dir, std::string arguments, const std::string& file) {
  std::string quoted(1, '\'');
  quoted += dir / file;
  quoted += '\'';
  arguments.replace(arguments.find("FILE"), 4, quoted);
  std::string command = DEBLOKER_MAKE_SAMPLE;
  command += " --lines ";
  command += arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace debloker::testing
