// SPDX-License-Identifier: Apache-2.0
#include "records/field_fast_plan.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "platform/kernel_table.h"
#include "records/field_writer.h"
#include "records/kernels/field_loop.h"

namespace debloker {

namespace {

using detail::FastKind;
using detail::FastRun;
using detail::FastStep;
using detail::FieldDecode;
using detail::FieldKind;
using detail::FieldStep;
using detail::RunKind;
using kernels::FieldLoopKernel;

// The loops, the highest level first; the portable one (null) is the writer's own PutFixed.
constexpr KernelEntry<const FieldLoopKernel*> kFieldLoops[] = {
#if defined(__x86_64__)
    {SimdLevel::kAvx512, "AVX-512 VBMI2", &kernels::avx512::kFieldLoop},
    {SimdLevel::kAvx2, "AVX2", &kernels::avx2::kFieldLoop},
#endif
    {SimdLevel::kPortable, "portable", nullptr},
};

// The entry that FieldRule::loop names: an index into FieldLoops(), which lists the table from
// its end; -1 the chosen level's. Null for one that does not run here.
const KernelEntry<const FieldLoopKernel*>* LoopNamed(int loop) {
  const std::span<const KernelEntry<const FieldLoopKernel*>> table(kFieldLoops);
  if (loop < 0) return &ChooseKernel(table);
  if (static_cast<std::size_t>(loop) >= table.size()) return nullptr;
  const KernelEntry<const FieldLoopKernel*>& entry =
      table[table.size() - 1 - static_cast<std::size_t>(loop)];
  return ProcessorHasLevel(entry.level) ? &entry : nullptr;
}

// The lanes of the first `count` (at most 64) bytes.
std::uint64_t LowLanes(std::int64_t count) {
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Whether every literal is a comma or nothing, as a loop that writes only commas needs.
bool CommasOnly(const std::vector<FieldStep>& steps, std::string_view pool) {
  return std::all_of(steps.begin(), steps.end(), [&](const FieldStep& full) {
    const std::string_view literal = pool.substr(full.literal, full.literalLength);
    return literal.empty() || literal == ",";
  });
}

// A zoned field as the loops decode it: EBCDIC digits, the sign (if any) in a digit's zone.
void PlanZoned(const FieldStep& full, const FieldLoopKernel& kernel, std::int64_t recordLength,
               FastStep& step) {
  const FieldDecode& decode = full.decode;
  if (decode.zoned.ascii || (decode.isSigned && decode.zoned.signSeparate) || decode.length <= 0 ||
      decode.length > 16) {
    return;
  }
  step.kind = FastKind::kZoned;
  step.signAt = decode.isSigned && decode.zoned.signLeading
                    ? 0
                    : static_cast<std::uint32_t>(decode.length - 1);
  step.lanes0 = 0xFFFFu & ~((1u << (16 - decode.length)) - 1);
  if (kernel.maskedLoads) return;
  // Without a masked byte load the 16 bytes read must lie in the record.
  if (full.offset + decode.length >= 16) {
    step.load = 0;
  } else if (full.offset + 16 <= recordLength) {
    step.load = 1;
  } else {
    step.kind = FastKind::kOther;
  }
}

// The fast step of the writer's step `index`: the kinds the loops decode inline, any other kOther.
FastStep FastStepOf(const FieldStep& full, std::size_t index, const FieldLoopKernel& kernel,
                    std::int64_t recordLength) {
  const FieldDecode& decode = full.decode;
  FastStep step;
  step.literal = full.literal;
  step.literalLength = static_cast<std::uint8_t>(full.literalLength);
  step.offset = static_cast<std::uint32_t>(full.offset);
  step.length = static_cast<std::uint32_t>(decode.length);
  step.step = static_cast<std::uint32_t>(index);
  step.isSigned = decode.isSigned;
  step.wide = full.wide;
  step.scale = decode.scale;
  const bool scaled = decode.scale >= 0 && decode.scale < 16;
  switch (decode.kind) {
    case FieldKind::kText:
      if (decode.length > 0 && decode.length <= 128) {
        step.kind = FastKind::kText;
        step.lanes0 = LowLanes(decode.length);
        step.lanes1 = decode.length > 64 ? LowLanes(decode.length - 64) : 0;
      }
      break;
    case FieldKind::kPackedWord:
      if (scaled) step.kind = FastKind::kPackedWord;
      break;
    case FieldKind::kBinary:
      if (scaled) step.kind = FastKind::kBinary;
      break;
    case FieldKind::kZoned:
      if (scaled) PlanZoned(full, kernel, recordLength, step);
      break;
    default:
      break;
  }
  return step;
}

// The digits a run's values can have; 0 for a step that starts no run.
int RunDigits(const FastStep& step, bool packed) {
  // The digits a binary value of 1 to 4 bytes can have.
  constexpr int kBinaryDigitsOf[] = {0, 3, 5, 8, 10};
  if (step.kind == FastKind::kPackedWord && packed) return static_cast<int>(2 * step.length - 1);
  if (step.kind == FastKind::kBinary && step.length <= 4) return kBinaryDigitsOf[step.length];
  return 0;
}

// Whether `step` is the `count`-th value of the run that `lead` starts: of its form, right
// after the one before it, its literal a comma.
bool ContinuesRun(const FastStep& lead, const FastStep& step, int count) {
  return step.kind == lead.kind && step.length == lead.length && step.scale == lead.scale &&
         step.isSigned == lead.isSigned &&
         step.offset == lead.offset + static_cast<std::uint32_t>(count) * lead.length &&
         (count == 0 || step.literalLength == 1);
}

// The lanes of one run's value, the `count`-th, laid out in its 16-byte lane of the run.
class RunLanes {
 public:
  RunLanes(FastRun& run, int count, int size)
      : run_(run), count_(count), size_(size), base_(16 * count) {}

  // Its comma (kept where it is written) and its sign; for a binary value, its bytes at the top of
  // the lane's first dword, the first byte highest.
  void LayHead(bool comma) {
    run_.chars[base_] = ',';
    if (comma) run_.kept |= std::uint64_t{1} << base_;
    run_.chars[base_ + 1] = '-';
    run_.signs |= std::uint64_t{1} << (base_ + 1);
    if (run_.kind == RunKind::kPacked) {
      run_.gather[base_ + 1] = static_cast<std::uint8_t>(count_ * size_ + size_ - 1);
      return;
    }
    for (int k = 0; k < size_; ++k) {
      run_.gather[base_ + 3 - k] = static_cast<std::uint8_t>(count_ * size_ + k);
      run_.loaded |= std::uint64_t{1} << (base_ + 3 - k);
    }
  }

  // Its digits from the `from`-th of detail::PutSixteen's sixteen, those from `whole` on after
  // the point.
  void LayDigits(int from, int whole, int scale) {
    int lane = base_ + 2;
    for (int d = from; d < whole; ++d, ++lane) {
      LayDigit(lane, d);
      run_.whole |= std::uint64_t{1} << lane;
      if (d == from) run_.wholeFirst |= std::uint64_t{1} << lane;
      if (d == whole - 1) run_.wholeLast |= std::uint64_t{1} << lane;
    }
    if (scale > 0) {
      run_.chars[lane] = '.';
      run_.kept |= std::uint64_t{1} << lane++;
      for (int d = whole; d < 16; ++d, ++lane) {
        LayDigit(lane, d);
        run_.kept |= std::uint64_t{1} << lane;
      }
    }
  }

 private:
  // Digit lane d of the sixteen: packed, the nibble d - 1 of the value as a word of 8 bytes (its
  // first byte highest, the last nibble the sign); binary, byte d - 4 of the lane's digits (from
  // d = 6 on).
  void LayDigit(int lane, int d) {
    run_.chars[lane] = '0';
    const std::uint64_t at = std::uint64_t{1} << lane;
    run_.digits |= at;
    if (run_.kind == RunKind::kPacked) {
      const int byte = d >= 1 ? (d - 1) / 2 - (8 - size_) : -1;
      if (byte < 0) return;
      run_.gather[lane] = static_cast<std::uint8_t>(count_ * size_ + byte);
      run_.sources |= at;
      if ((d - 1) % 2 == 0) run_.high |= at;
    } else if (d >= 6) {
      run_.place[lane] = static_cast<std::uint8_t>(base_ + d - 4);
      run_.sources |= at;
    }
  }

  FastRun& run_;
  int count_;
  int size_;
  int base_;
};

// The run that starts at steps[first], if its values fit their lanes: up to four of them.
bool PlanRun(const std::vector<FastStep>& steps, std::size_t first, bool packed, FastRun& run) {
  const FastStep& lead = steps[first];
  const int digits = RunDigits(lead, packed);
  const int scale = lead.scale;
  const int whole = 16 - scale;
  // The first of the sixteen digit lanes of detail::PutSixteen written before the point.
  const int from = std::min(16 - digits, whole - 1);
  const int lanes = 2 + (whole - from) + (scale > 0 ? 1 + scale : 0);
  if (digits == 0 || lanes > 16) return false;
  run.first = static_cast<std::uint32_t>(first);
  run.offset = lead.offset;
  run.size = static_cast<std::uint8_t>(lead.length);
  run.isSigned = lead.isSigned;
  run.kind = lead.kind == FastKind::kPackedWord ? RunKind::kPacked : RunKind::kBinary;
  int count = 0;
  for (; count < 4 && first + static_cast<std::size_t>(count) < steps.size(); ++count) {
    const FastStep& step = steps[first + static_cast<std::size_t>(count)];
    if (!ContinuesRun(lead, step, count)) break;
    RunLanes value(run, count, static_cast<int>(lead.length));
    value.LayHead(step.literalLength == 1);
    value.LayDigits(from, whole, scale);
  }
  run.count = static_cast<std::uint8_t>(count);
  return true;
}

// The runs of numbers side by side: packed and binary ones, or binary ones only; each run's
// first step gets its number from 1 in `run`.
void PlanRuns(detail::FastPlan& plan, bool packed) {
  for (std::size_t i = 0; i < plan.steps.size();) {
    FastRun run;
    if (!PlanRun(plan.steps, i, packed, run)) {
      ++i;
      continue;
    }
    plan.runs.push_back(run);
    plan.steps[i].run = static_cast<std::uint32_t>(plan.runs.size());
    i += run.count;
  }
}

}  // namespace

std::vector<FieldLoopChoice> FieldLoops() {
  std::vector<FieldLoopChoice> loops;
  for (auto entry = std::rbegin(kFieldLoops); entry != std::rend(kFieldLoops); ++entry) {
    loops.push_back({entry->name, ProcessorHasLevel(entry->level)});
  }
  return loops;
}

namespace detail {

FastPlan PlanFastLoop(const std::vector<FieldStep>& steps, std::string_view pool,
                      std::int64_t recordLength, int loop) {
  FastPlan plan;
  if (recordLength > std::numeric_limits<std::uint32_t>::max() - 128) return plan;
  const KernelEntry<const FieldLoopKernel*>* entry = LoopNamed(loop);
  if (entry == nullptr || entry->kernel == nullptr) return plan;
  const FieldLoopKernel& kernel = *entry->kernel;
  if (kernel.commasOnly && !CommasOnly(steps, pool)) return plan;
  plan.loop = kernel.loop;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    plan.steps.push_back(FastStepOf(steps[i], i, kernel, recordLength));
  }
  PlanRuns(plan, kernel.packedRuns);
  return plan;
}

}  // namespace detail

}  // namespace debloker
