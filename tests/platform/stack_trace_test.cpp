#include "platform/stack_trace.h"

#include <gtest/gtest.h>

#include <string>

namespace zb::platform {
namespace {

// One line per frame, numbered from 0, each ended by CR LF.
TEST(StackTrace, FramesAreNumberedOnePerLine) {
  void* frames[3];
  ASSERT_EQ(CaptureFrames(frames, 3), 3);
  const std::string text = FormatFrames(frames, 3);
  size_t begin = 0;
  for (const char* number : {"#0 ", "#1 ", "#2 "}) {
    EXPECT_EQ(text.compare(begin, 3, number), 0) << text;
    const size_t end = text.find("\r\n", begin);
    ASSERT_NE(end, std::string::npos) << text;
    begin = end + 2;
  }
  EXPECT_EQ(begin, text.size()) << text;
  EXPECT_EQ(FormatFrames(frames, 0), "");
}

}  // namespace
}  // namespace zb::platform
