// Writes <count> string values "<prefix><i>" = "<i>" into the key HKEY_CURRENT_USER\Peers of
// the registry store file <path>, one change at a time. Exit code 0 when every write
// succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry_store.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  zb::platform::RegistryStore store(argv[1]);
  const int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    zb::platform::RegValue v;
    v.data = std::to_string(i);
    if (int rc = store.WriteValue("HKEY_CURRENT_USER\\Peers", argv[2] + std::to_string(i), v)) {
      std::fprintf(stderr, "write %d failed: %d\n", i, rc);
      return 1;
    }
  }
  return 0;
}
