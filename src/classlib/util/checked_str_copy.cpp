/*
 * Copies a text into a caller's fixed buffer, checking first that the terminating zero fits too:
 * three characters need four bytes.
 */
#include "classlib/util/checked_str_copy.h"

#include <cstring>

#include "classlib/base/exception.h"

namespace zb {

char* CheckedStrPCopy(char* dest, std::string_view source, size_t bufferSize) {
  if (bufferSize < source.size() + 1)
    throw ERangeError("Cannot perform string copy operation. Allocated buffer is too small.");
  std::memcpy(dest, source.data(), source.size());
  dest[source.size()] = '\0';
  return dest;
}

}  // namespace zb
