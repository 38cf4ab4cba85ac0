// OpenSSL loaded at the first call of one of its functions (openssl_on_demand.S), so that a
// monitor command without encryption never loads, relocates or initialises it: the shared
// libraries are opened once, each function looked up once and kept in the table the entry
// points jump through. A system without the libraries ends the program with the loader's
// reason, as a missing shared library does at start.
#include <dlfcn.h>
#include <openssl/opensslv.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

static_assert(OPENSSL_VERSION_MAJOR == 3, "the libraries opened below are those of OpenSSL 3");

namespace {

constexpr const char* kNames[] = {
#define QX_OPENSSL_FUNCTION(name) #name,
#include "openssl_functions.inc"
#undef QX_OPENSSL_FUNCTION
};
constexpr size_t kCount = sizeof kNames / sizeof kNames[0];

[[noreturn]] void Fail(const char* what, const char* detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail ? detail : "unknown error");
  std::_Exit(EXIT_FAILURE);
}

struct Libraries {
  Libraries() {
    // libssl needs libcrypto, which its own dependency loads; both are searched.
    crypto = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!crypto) Fail("OpenSSL cannot be loaded", ::dlerror());
    ssl = ::dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!ssl) Fail("OpenSSL cannot be loaded", ::dlerror());
  }
  void* crypto;
  void* ssl;
};

}  // namespace

extern "C" {

// The entry points' jump table: an empty slot sends the call to the slow path.
__attribute__((visibility("hidden"))) void* qx_openssl_on_demand_table[kCount];

__attribute__((visibility("hidden"))) void* qx_openssl_on_demand_resolve(unsigned index) {
  if (index >= kCount) Fail("OpenSSL entry point out of range", nullptr);
  static const Libraries libraries;  // opened once, by the first caller of any thread
  void* function = ::dlsym(libraries.ssl, kNames[index]);
  if (!function) function = ::dlsym(libraries.crypto, kNames[index]);
  if (!function) Fail(kNames[index], "not found in OpenSSL");
  __atomic_store_n(&qx_openssl_on_demand_table[index], function, __ATOMIC_RELEASE);
  return function;
}

}  // extern "C"
