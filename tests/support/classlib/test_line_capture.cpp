#include "test_line_capture.h"

namespace zb::test {

ScopedTestLineCapture::ScopedTestLineCapture() {
  SetTestLineSink([this](const AnsiString& line) { lines.push_back(line); });
  SetLogicTestingEnabled(true);
}

ScopedTestLineCapture::~ScopedTestLineCapture() {
  // Drop whatever is pending so that the next test starts clean.
  SetTestLineSink({});
  FlushTestPropertyChange();
  SetLogicTestingEnabled(false);
}

}  // namespace zb::test
