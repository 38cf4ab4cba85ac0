// Helper process for the inter-process lock tests.
//   lock_holder_peer hold <name>: takes the lock, writes "locked", holds it until its standard
//                                 input ends, then releases it and writes "unlocked".
//   lock_holder_peer try <name>:  writes "true" or "false" for one TryLock (released again).
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "classlib/runtime/lock.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lock_holder_peer hold|try <name>\n");
    return 2;
  }
  try {
    auto lock = zb::TzbInterProcessLock::Create(argv[2]);
    if (std::strcmp(argv[1], "try") == 0) {
      bool obtained = lock->TryLock();
      std::printf("%s\n", obtained ? "true" : "false");
      if (obtained) lock->Unlock();
      return 0;
    }
    lock->Lock();
    std::printf("locked\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    lock->Unlock();
    std::printf("unlocked\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
