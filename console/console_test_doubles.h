// SPDX-License-Identifier: Apache-2.0
// Test doubles for the console's ends, shared by the console's tests: a display that counts what
// reaches it and a redirected stream whose every write fails.
#pragma once

#include <cerrno>
#include <string_view>

#include "console/console.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace debloker::testing {

// Counts what reaches the display, so tests can tell when the screen was shown or the bell rung.
class CountingDisplay final : public Display {
 public:
  void Show(const Screen&) override { ++shows; }
  void Bell() override { ++bells; }
  int shows = 0;
  int bells = 0;
};

// A redirected standard output whose every write fails: as a closed pipe does (EPIPE), or with
// the error given.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(int error = EPIPE) : error_(error) {}
  int Write(std::string_view) override { return error_; }

 private:
  int error_;
};

}  // namespace debloker::testing
