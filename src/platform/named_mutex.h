#pragma once
// Named system mutexes between processes of one user: an exclusive flock(2) on a lock file in
// the user's private lock folder. The lock file's name is an encoding of the mutex name (a
// hash plus a sanitised tail), so no name can point outside the folder. The kernel drops the
// lock when its holder dies, so an abandoned mutex is simply free again.
//
// A NamedMutex is one open descriptor: open it per acquisition and close it on release
// (flock belongs to the open file description). Not shared between threads.

#include <string>
#include <string_view>

namespace zb::platform {

// The folder that holds the lock files ("<private root>/locks/"), created on demand.
std::string NamedMutexFolder();

// The lock file name of a mutex name: 16 hexadecimal digits of a 64-bit FNV-1a hash of the
// whole name, "-", then up to its last 48 characters with everything but letters, digits,
// '.', '-' and '_' turned into '_'.
std::string NamedMutexFileName(std::string_view name);

// NamedMutexFolder() + NamedMutexFileName(name).
std::string NamedMutexPath(std::string_view name);

class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex() { Close(); }
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Opens (creating) the lock file; "" on success, else the reason it failed.
  std::string Open(std::string_view name);
  // Takes the lock, waiting without limit (wait) or not at all. 0 when obtained,
  // EWOULDBLOCK when another holder has it, else the errno value.
  int Acquire(bool wait);
  // Releases the lock; 0 or the errno value.
  int Release();
  // Closes the descriptor (which also releases a lock still held); 0 or the errno value.
  int Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace zb::platform
