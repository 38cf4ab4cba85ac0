#pragma once
// Little-endian appends to a byte string: the writers of packets and table streams build
// each record in one buffer and hand it to the dual stream in one write.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zb::detail {

inline void PutInt32(std::string& b, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  char c[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
               static_cast<char>(u >> 24)};
  b.append(c, 4);
}
inline void PutInt64(std::string& b, int64_t v) {
  auto u = static_cast<uint64_t>(v);
  char c[8];
  for (int i = 0; i < 8; ++i) c[i] = static_cast<char>(u >> (8 * i));
  b.append(c, 8);
}
inline void PutDouble(std::string& b, double d) {
  int64_t u;
  std::memcpy(&u, &d, 8);
  PutInt64(b, u);
}
// Integer length + bytes.
inline void PutString(std::string& b, std::string_view s) {
  PutInt32(b, static_cast<int32_t>(s.size()));
  b.append(s);
}

}  // namespace zb::detail
