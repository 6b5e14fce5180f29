// SPDX-License-Identifier: Apache-2.0
// The worker threads against one thread: random bytes with random fixed-offset geometry (LRECL,
// BLKSIZE, the layout flags, the line rules, whether a 0x1A ends the data, the size the run
// believes the input has) converted through the file table on one thread and on several, with
// passes of a few blocks and small jobs so that a small input spreads over many jobs. Everything
// must be the same: the output's bytes, the counts, the progress reports, the fatal error and the
// place in the program that raised it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/engine_run.h"
#include "fuzz/fuzz_support.h"
#include "run/conversion.h"

namespace {

using debloker::ConversionPlan;
using debloker::fuzz::EngineRun;
using debloker::fuzz::InputReader;
using debloker::fuzz::Require;
using debloker::fuzz::RunEngine;
using debloker::fuzz::WriteInput;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  ConversionPlan plan;
  plan.layout.lrecl = 1 + in.Word() % 300;
  const std::uint16_t blockWord = in.Word();
  const std::uint8_t flags = in.Byte();
  const std::uint8_t rules = in.Byte();
  const std::uint8_t split = in.Byte();
  plan.blksize = plan.layout.lrecl * (1 + blockWord % 40) + ((flags & 1) != 0 ? 4 : 0);
  plan.layout.dropBlockPrefix = (flags & 3) != 0;
  plan.recsPerBlock = static_cast<std::int16_t>(plan.blksize / plan.layout.lrecl);
  plan.layout.dropRecordPrefix = (flags & 1) != 0 && plan.recsPerBlock != 1;
  plan.endsAtMark = (rules & 1) == 0;
  plan.lines.trim = (rules & 2) == 0;
  plan.lines.crlf = (rules & 4) == 0;
  plan.partial = (rules & 8) != 0;
  const std::int64_t sizeDelta = static_cast<std::int8_t>(in.Byte()) / 32;
  const std::string_view file = in.Rest();
  // Now and then the run believes in a size a few bytes off the file's (it shrank or grew).
  plan.fileSize = std::max<std::int64_t>(0, static_cast<std::int64_t>(file.size()) + sizeDelta);
  plan.passBlocks = 1 + split % 5;
  plan.jobBytes = static_cast<std::size_t>(1 + (split >> 3) * 64);
  WriteInput(file);

  plan.threads = 1;
  const EngineRun one = RunEngine(plan);
  plan.threads = 2 + flags % 7;
  const EngineRun many = RunEngine(plan);
  Require(many.output == one.output, "the same lines on any number of threads");
  Require(many.progress == one.progress, "the same progress on any number of threads");
  Require(many.error == one.error, "the same fault on any number of threads");
  Require(many.segment == one.segment && many.offset == one.offset,
          "the fault raised from the same place on any number of threads");
  Require(many.counts.records == one.counts.records, "the same count on any number of threads");
  Require(many.counts.notText == one.counts.notText, "the same counts on any number of threads");
  return 0;
}
