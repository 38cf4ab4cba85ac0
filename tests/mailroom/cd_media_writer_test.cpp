#include "mailroom/cd/cd_media_writer.h"

#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"

namespace qx {
namespace {

TEST(CdMediaWriterShow, WithoutTheClientWindowRaises) {
  try {
    ShowCdMediaWriter("/tmp/any");
    FAIL() << "no exception";
  } catch (const EDeviceNotAvailable& e) {
    EXPECT_STREQ(e.what(), "The CD writer needs the client's window");
  }
}

}  // namespace
}  // namespace qx
