#pragma once
// A capturing line sink for the UI test hooks: while one lives, recording is on and every
// finished line is kept in `lines`; afterwards the pending change is dropped, recording is
// off and the discarding sink is back.

#include <string>
#include <vector>

#include "classlib/ui/test_hooks.h"

namespace zb::test {

class ScopedTestLineCapture {
 public:
  ScopedTestLineCapture();
  ~ScopedTestLineCapture();
  ScopedTestLineCapture(const ScopedTestLineCapture&) = delete;
  ScopedTestLineCapture& operator=(const ScopedTestLineCapture&) = delete;

  std::vector<std::string> lines;
};

}  // namespace zb::test
