// SPDX-License-Identifier: Apache-2.0
// The pragma that the begin.h and end.h of each level's folder open and close a target region
// with; only they use it.
#pragma once

#include "platform/simd_level.h"

#define DEBLOKER_PRAGMA_TEXT(text) _Pragma(#text)
// The text is macro-expanded first, so that a level's features macro becomes its string.
#define DEBLOKER_PRAGMA(text) DEBLOKER_PRAGMA_TEXT(text)

#if defined(__clang__)
#define DEBLOKER_OPEN_TARGET(features) \
  DEBLOKER_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define DEBLOKER_CLOSE_TARGET() DEBLOKER_PRAGMA(clang attribute pop)
#else
#define DEBLOKER_OPEN_TARGET(features) \
  DEBLOKER_PRAGMA(GCC push_options) DEBLOKER_PRAGMA(GCC target(features))
#define DEBLOKER_CLOSE_TARGET() DEBLOKER_PRAGMA(GCC pop_options)
#endif
