// The probe's file reading: the whole input fed once to a Probe, with a count of the bytes read
// for the caller's progress line. The screen is the caller's.
#pragma once

#include <cstdint>
#include <functional>

#include "probe/probe.h"

namespace debloker {

class FileTable;
struct RunSettings;

// Called with the bytes read, a multiple of kProbeProgressEvery, each time another such piece
// has been read.
using ProbeProgress = std::function<void(std::int64_t bytes)>;
inline constexpr std::int64_t kProbeProgressEvery = 16 * 1024 * 1024;

// Feeds the input (kInputFile of `files`, open, settings.fileSize bytes) to a probe, with the
// LRECL given as its hint, then closes every file and returns what the probe found. An input
// that ends before its size is told to the probe as it was (kIncomplete). Raises what the reads,
// the close and a termination signal raise.
ProbeResult ProbeInput(const RunSettings& settings, FileTable& files,
                       const ProbeProgress& progress);

}  // namespace debloker
