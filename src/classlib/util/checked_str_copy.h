#pragma once
// Copying a text into a fixed buffer with its terminating zero.

#include <cstddef>
#include <string_view>

namespace zb {

// Copies source and a terminating zero into dest when bufferSize is at least its length + 1;
// otherwise raises ERangeError "Cannot perform string copy operation. Allocated buffer is
// too small." and leaves dest as it was. Returns dest.
char* CheckedStrPCopy(char* dest, std::string_view source, size_t bufferSize);

}  // namespace zb
