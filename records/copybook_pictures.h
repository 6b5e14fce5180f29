// SPDX-License-Identifier: Apache-2.0
// The picture reader of the copybook reader: what an elementary item's PICTURE string and usage
// make of it (text or a number, its length in bytes, its digits, scale and sign).
#pragma once

#include <string>

#include "records/copybook.h"

namespace debloker::detail::copybook {

// Sets the category, length, digits, scale and isSigned of the elementary `item` from its
// picture string `picture` (as written after PIC, in any case) and the usage it has (`usageWord`
// as written, for messages). An alphanumeric or edited picture is text and needs DISPLAY; a
// numeric one is [S], 9s, at most one V and P positions at one end of the digits, up to 31
// digits (18 in binary). Refuses, on `line`, a picture that breaks these rules or is longer than
// any record.
void ReadPicture(const std::string& picture, int line, Usage usage, const std::string& usageWord,
                 CopybookItem& item);

}  // namespace debloker::detail::copybook
