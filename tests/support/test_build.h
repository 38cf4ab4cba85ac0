#pragma once
// What a test program learns about the build it belongs to at run time, not from compile
// definitions: CI links the objects of one build's test code into another build's
// programs (the sanitizer build reuses the normal build's), so test code names no build
// folder and no build kind.

#include <unistd.h>

#include <string>

extern "C" __attribute__((weak)) void __sanitizer_print_stack_trace();

namespace qx::test {

// The folder of the running program: test programs, their helper processes, plugins and
// the product's programs are all built into the same bin/ folder.
inline const std::string& TestBinDir() {
  static const std::string dir = [] {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
  }();
  return dir;
}

// True when the program runs with a sanitizer's run-time (it keeps shadow memory and
// slows every access), whichever build compiled the test code itself.
inline bool UnderSanitizer() { return &__sanitizer_print_stack_trace != nullptr; }

}  // namespace qx::test
