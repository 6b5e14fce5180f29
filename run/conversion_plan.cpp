#include "run/conversion_plan.h"

#include <algorithm>

#include "settings/copybook_settings.h"
#include "settings/descriptor_settings.h"

namespace debloker {

BlockLayout LayoutOf(const RunSettings& settings) {
  const bool vb = IsSet(settings.vb);
  const bool vl = IsSet(settings.vl);
  return BlockLayout{settings.lrecl, vb || vl, vb && settings.recsPerBlock != 1};
}

namespace {

// How a record becomes a line, and what of a code page's text counts as data.
void PlanLines(const RunSettings& settings, ConversionPlan& plan) {
  plan.lines.trim = !IsSet(settings.keep);
  plan.lines.crlf = !IsSet(settings.lf);
  if (settings.codePageName.empty()) return;
  // The code page's text is binary to the program: its blank is trimmed before translation,
  // and a byte 0x1A is a character like any other.
  plan.lines.codePage = &settings.codePage;
  if (settings.codePage.blank >= 0) {
    plan.lines.blank = static_cast<char>(settings.codePage.blank);
  } else {
    plan.lines.trim = false;
  }
  plan.endsAtMark = false;
}

void PlanDescriptors(const RunSettings& settings, ConversionPlan& plan) {
  if (!ReadsDescriptors(settings)) return;
  plan.descriptors = DescriptorLayoutOf(settings);
  plan.limits = DescriptorLimitsOf(settings);
  plan.word = RecordWordOf(settings);
  plan.skip = IsSet(settings.skip);
  plan.endsAtMark = false;
}

void PlanFields(const RunSettings& settings, ConversionPlan& plan) {
  if (!DecodesFields(settings)) return;
  plan.copybook = &settings.copybook;
  plan.fields.format = IsSet(settings.json) ? FieldFormat::kJson : FieldFormat::kCsv;
  plan.fields.trim = plan.lines.trim;
  plan.fields.crlf = plan.lines.crlf;
  plan.fields.codePage = &settings.codePage;
  plan.fields.dbcsPage = settings.dbcsPageName;
  plan.fields.numberForms = settings.numberForms;
  if (settings.selector) {
    plan.layouts = &settings.layouts;
    plan.selector = &*settings.selector;
  }
}

// /RANGE=: where the range begins and ends; at fixed offsets it ends with the last block that
// starts in it (the settings phase holds its start to a block's).
void PlanRange(const RunSettings& settings, ConversionPlan& plan) {
  plan.header = settings.header.empty() ? !settings.ranged || settings.rangeStart == 0
                                        : IsSet(settings.header);
  if (!settings.ranged) return;
  plan.ranged = true;
  plan.start = settings.rangeStart;
  const std::int64_t rest = settings.fileSize - settings.rangeStart;
  plan.stop = settings.rangeStart + std::min(settings.rangeLength, rest);
  if (plan.descriptors || plan.blksize <= 0) return;
  const std::int64_t blocks = (plan.stop - plan.start + plan.blksize - 1) / plan.blksize;
  plan.fileSize = std::min(settings.fileSize, plan.start + blocks * plan.blksize);
  // The file's last byte, a 0x1A that /PARTIAL drops, lies in the range only at its end.
  plan.dropFinalMark = plan.dropFinalMark && plan.fileSize == settings.fileSize;
}

}  // namespace

ConversionPlan PlanOf(const RunSettings& settings) {
  ConversionPlan plan;
  plan.fileSize = settings.fileSize;
  plan.stream = settings.stream;
  plan.blksize = settings.blksize;
  plan.recsPerBlock = settings.recsPerBlock;
  plan.layout = LayoutOf(settings);
  PlanLines(settings, plan);
  PlanDescriptors(settings, plan);
  if (IsSet(settings.binary)) plan.endsAtMark = false;
  plan.threads = settings.threads;
  plan.partial = IsSet(settings.partial);
  plan.dropFinalMark = settings.finalMarkDropped;
  PlanFields(settings, plan);
  PlanRange(settings, plan);
  return plan;
}

void ReportProgress(std::int64_t before, std::int64_t count, const ProgressReport& progress) {
  for (std::int64_t shown = (before / kProgressEvery + 1) * kProgressEvery; shown <= count;
       shown += kProgressEvery) {
    progress(shown);
  }
}

}  // namespace debloker
