#pragma once
// The class library's start-up and shut-down sequence. Registration (object factory,
// exception registry, class registry) happens here, explicitly and in a fixed order,
// never in static constructors. Both calls are idempotent; tests that need registered
// classes call InitClassLibrary() first.

namespace zb {

void InitClassLibrary();
void FiniClassLibrary();

}  // namespace zb
