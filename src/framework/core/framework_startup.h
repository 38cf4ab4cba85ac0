#pragma once
// The framework's start-up and shut-down, in the order its units start: the transport
// (and with it the class library), the value classes with the object factory, then
// contexts (the main thread's dummy context, pool threads cleared at start and end). The
// mainboard is not created here: its first use creates it. Both calls are idempotent.

namespace qx {

void InitFramework();
// Releases the process's mainboard, then undoes InitFramework's registrations.
void FiniFramework();

}  // namespace qx
