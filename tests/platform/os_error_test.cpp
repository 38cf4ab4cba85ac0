/*
 * Checks that an operating-system failure surfaces as std::system_error carrying errno while no
 * handler is installed, and through the handler once one is.
 */
#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zb::platform {
namespace {

struct Raised : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void RaiseRaised(const std::string& text) { throw Raised(text); }

TEST(OsError, RaisesThroughTheInstalledHandlerElseAsSystemError) {
  int raised = 0;
  errno = EMFILE;
  try {
    RaiseOsError("epoll_create1");
  } catch (const std::system_error& e) {
    ++raised;
    EXPECT_EQ(e.code().value(), EMFILE);
    EXPECT_EQ(std::string(e.what()), "epoll_create1: Too many open files");
  }
  SetOsErrorHandler(&RaiseRaised);
  errno = EBADF;
  try {
    RaiseOsError("eventfd");
  } catch (const Raised& e) {
    ++raised;
    EXPECT_EQ(std::string(e.what()), "eventfd: Bad file descriptor");
  }
  // Takes the handler out again, so it does not stay behind.
  SetOsErrorHandler(nullptr);
  // Both catch blocks must have run; a call that threw nothing would otherwise go unnoticed.
  EXPECT_EQ(raised, 2);
}

}  // namespace
}  // namespace zb::platform
