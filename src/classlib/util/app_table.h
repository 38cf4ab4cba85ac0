#pragma once
// The product family's applications: the fixed application IDs ("ZB_" and 32 upper-case
// hexadecimal digits) that programs present in the transport's handshake, with their
// display names. Constant data, readable from any thread; entries are taken by index.

#include <array>
#include <cstddef>

namespace zb {

struct TzbAppInfo {
  const char* ID;
  const char* Name;
};

inline constexpr size_t kAppInfoCount = 20;

// Indexes of the entries that programs of this code base use by position.
inline constexpr size_t kAppQuintara = 1;
inline constexpr size_t kAppQuintaraRWAdapter = 3;
inline constexpr size_t kAppRequestBroker = 6;
inline constexpr size_t kAppManagementConsole = 12;

extern const std::array<TzbAppInfo, kAppInfoCount> AppInfoTable;

}  // namespace zb
