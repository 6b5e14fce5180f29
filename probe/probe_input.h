// SPDX-License-Identifier: Apache-2.0
// The probe's file reading: the whole input fed once to a Probe, with a count of the bytes read
// for the caller's progress line. The screen is the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "probe/probe.h"
#include "records/record_layouts.h"

namespace debloker {

class FileTable;
struct RunSettings;

// Called with the bytes read, a multiple of kProbeProgressEvery, each time another such piece
// has been read.
using ProbeProgress = std::function<void(std::int64_t bytes)>;
inline constexpr std::int64_t kProbeProgressEvery = 16 * 1024 * 1024;

// A stream (a pipe, a device, a compressed file) has no size before its end, and the probe needs
// one before it starts: the stream is kept in memory up to this many bytes, which hold the
// samples and many thousands of records. One that goes on past them is judged by them, so that a
// stream without an end (/dev/zero, a decompression bomb) takes no more.
inline constexpr std::int64_t kProbeStreamBytes = 64 * 1024 * 1024;

// Feeds the input (kInputFile of `files`, open) to a probe, with the LRECL given as its hint,
// then closes every file and returns what the probe found. A regular file is read to its size
// (settings.fileSize bytes); one that ends before it is told to the probe as it was
// (kIncomplete). A stream is read to its end or to kProbeStreamBytes, whichever comes first.
// Raises what the reads (a damaged compressed stream among them), the close and a termination
// signal raise; the signal is looked for before every read.
// `kept`, when given, gets the input's first kProbeStreamBytes bytes (all of a shorter one), for
// the records of a copybook of several layouts.
ProbeResult ProbeInput(const RunSettings& settings, FileTable& files,
                       const ProbeProgress& progress, std::string* kept = nullptr);

// The layouts /INFO maps the records by: every layout of a copybook that gives several
// (AllLayouts), unless /LAYOUT= chose one; else none, and the copybook's one layout is reported.
std::vector<RecordLayout> ProbeLayouts(const RunSettings& settings);

}  // namespace debloker
