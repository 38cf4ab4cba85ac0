#pragma once
// The process-wide datagram ID counter.

#include <cstdint>

namespace qx {

// The next datagram ID of the process: 1, 2, ... up to 2^63-1, which is handed out once;
// the call after it returns 2. Thread-safe: every call gives a distinct value until wrap.
int64_t NextDatagramID();

namespace detail {
// Sets the last ID handed out (tests of the wrap-around).
void SetLastDatagramIDForTest(int64_t last);
}  // namespace detail

}  // namespace qx
