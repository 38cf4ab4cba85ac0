/*
 * Turns errno into an exception, raised by the installed handler or, if there is none or it
 * returns, by the throw at the end.
 */
#include "platform/os_error.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace zb::platform {
namespace {
std::atomic<OsErrorHandler> g_handler{nullptr};
}  // namespace

void SetOsErrorHandler(OsErrorHandler handler) { g_handler.store(handler); }

void RaiseOsError(const char* what) {
  // Saved first, because the string building and the handler may change errno before the throw.
  int error = errno;
  if (OsErrorHandler handler = g_handler.load())
    handler(std::string(what) + ": " + std::strerror(error));
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace zb::platform
