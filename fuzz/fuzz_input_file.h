#pragma once
// The file through which a fuzz target hands its input to a reader that opens a file by name:
// "/tmp/qx-<name>-<pid><extension>", owner-only, removed when the process ends. A target
// keeps one in a function-local static.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

namespace qx::fuzz {

class FuzzInputFile {
 public:
  FuzzInputFile(std::string_view name, std::string_view extension)
      : path_("/tmp/qx-" + std::string(name) + "-" + std::to_string(getpid()) +
              std::string(extension)) {}
  ~FuzzInputFile() { unlink(path_.c_str()); }
  FuzzInputFile(const FuzzInputFile&) = delete;
  FuzzInputFile& operator=(const FuzzInputFile&) = delete;

  const std::string& Path() const { return path_; }

  // Replaces the file's contents with the bytes; a target that cannot write it stops.
  void Write(const void* data, size_t size) const {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = write(fd, bytes + done, size - done);
      if (n <= 0) std::abort();
      done += size_t(n);
    }
    close(fd);
  }

 private:
  std::string path_;
};

}  // namespace qx::fuzz
