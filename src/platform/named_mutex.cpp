/*
 * Turns a mutex name into a lock file path and holds an exclusive flock on that file. Open
 * prepares the folder and the descriptor, Acquire and Release work on that descriptor, and Close
 * gives it up. Nothing here deletes a lock file: a process that then created a new one under the
 * same name would lock a different inode and not exclude the old holder.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/program_info.h"

namespace zb::platform {
namespace {

constexpr size_t kTailLength = 48;

// Makes sure the lock folder exists once per folder path (TMPDIR may differ between tests).
std::string PrepareFolder(std::string& folder) {
  static std::mutex lock;
  static std::string prepared;
  folder = NamedMutexFolder();
  std::lock_guard<std::mutex> guard(lock);
  // Only the last folder that succeeded is remembered, so a failure is tried again on the next
  // Open.
  if (folder == prepared) return {};
  std::string why = EnsurePrivateFolder(folder, UserPrivateRoot(), true);
  if (why.empty()) prepared = folder;
  return why;
}

}  // namespace

std::string NamedMutexFolder() { return UserPrivateRoot() + "locks/"; }

std::string NamedMutexFileName(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(hash));
  std::string result = std::string(digits) + "-";
  // The hash tells apart names whose tails come out alike, such as "a/b" and "a_b". The result has
  // at most 16 + 1 + 48 + 5 = 70 characters.
  std::string_view tail = name.size() > kTailLength ? name.substr(name.size() - kTailLength) : name;
  for (char c : tail) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '-' || c == '_';
    result += keep ? c : '_';
  }
  return result + ".lock";
}

std::string NamedMutexPath(std::string_view name) {
  return NamedMutexFolder() + NamedMutexFileName(name);
}

std::string NamedMutex::Open(std::string_view name) {
  Close();
  std::string folder;
  if (std::string why = PrepareFolder(folder); !why.empty()) return why;
  std::string path = folder + NamedMutexFileName(name);
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of executed programs, which would otherwise share the
    // lock and could keep it held after Close.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return "\"" + path + "\": " + SystemErrorText(errno);
  fd_ = fd;
  return {};
}

int NamedMutex::Acquire(bool wait) {
  if (fd_ < 0) return EBADF;
  for (;;) {
    if (::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int NamedMutex::Release() {
  if (fd_ < 0) return EBADF;
  return ::flock(fd_, LOCK_UN) == 0 ? 0 : errno;
}

int NamedMutex::Close() {
  if (fd_ < 0) return 0;
  int fd = fd_;
  // Cleared before the close, so a second Close does nothing and a failed one is not repeated on a
  // number that may be in use again.
  fd_ = -1;
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace zb::platform
