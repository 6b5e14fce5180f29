// SPDX-License-Identifier: Apache-2.0
// The records of the bytes the probe read, as the layout it found cuts them, one after another to
// a visitor: FB as records of a length the caller gives (the copybook's longest), the variable
// layouts by their descriptor words (dropped), a spanned record joined from its segments. Pure:
// bytes in, records out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "probe/probe.h"
#include "records/descriptor_cutter.h"

namespace debloker {

// The descriptor layout a cutter reads the records of a probed layout in; none for fixed-length
// records, text and no layout found.
std::optional<DescriptorLayout> DescriptorLayoutOf(ProbeLayout layout);

// Called with each record's data, in file order; the view lasts until the call returns.
using RecordVisitor = std::function<void(std::string_view record)>;

// Gives every record of `bytes` (the file's first bytes: all of them, or the start of a longer
// file or stream) to `visit`, cut as `result` found them: kFixed and kNothing as records of
// `fixedLength` bytes back to back, the last one shorter when the bytes end inside it; the
// descriptor layouts up to the first fault or the end of the bytes, so that a record the end of
// the bytes cuts is left out. kText gives none. Returns the records given.
std::int64_t VisitRecords(const ProbeResult& result, std::string_view bytes,
                          std::int64_t fixedLength, const RecordVisitor& visit);

}  // namespace debloker
