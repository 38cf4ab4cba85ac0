#pragma once
// How the platform stand-ins report a failed system call without knowing the layers above:
// through the handler that the class library installs at start-up (it raises its EOSError),
// else as std::system_error. The text is "<call>: <system message>".

#include <string>

namespace zb::platform {

// Must not return (it raises). Null: std::system_error.
using OsErrorHandler = void (*)(const std::string& text);
void SetOsErrorHandler(OsErrorHandler handler);

// Reports errno of the failed call `what`.
[[noreturn]] void RaiseOsError(const char* what);

}  // namespace zb::platform
