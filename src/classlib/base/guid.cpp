/*
 * Formats a GUID's fields as fixed-width, zero-padded upper-case hex; the longer form takes 38
 * characters plus the terminating null, so both fit their 40-byte buffers.
 */
#include "classlib/base/guid.h"

#include <cstdio>

namespace zb {

std::string Guid::ToString() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", d1, d2, d3,
                d4[0], d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]);
  return buf;
}

std::string Guid::ToHex32() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", d1, d2, d3, d4[0],
                d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]);
  return buf;
}

}  // namespace zb
