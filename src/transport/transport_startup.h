#pragma once
// The transport's start-up and shut-down: the class library first, then the transport's
// own registrations (its exception classes, so that they travel and are raised again with
// their class). Programs that use the transport call these instead of the class library's.

namespace qx {

void InitTransport();
void FiniTransport();

}  // namespace qx
