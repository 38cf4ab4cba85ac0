/*
 * Turns a result's file name into a path and a mode, then copies the stream into that file in
 * blocks. AsciiFileTargetOf decides between append and replace, and SaveAsciiFile makes the
 * folders, opens the file, checks its kind and writes. Failures found along the way go through one
 * helper, so they share the same message form.
 */
#include "tasks/ascii_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "classlib/base/exception.h"
#include "classlib/util/text_utils.h"

namespace qx {

namespace {

[[noreturn]] void RaiseAsciiSaveError(const AnsiString& path, const std::string& reason) {
  throw zb::EOSError("Cannot save ASCII file \"" + path + "\": " + reason);
}

// Closes the descriptor on every way out.
struct AsciiFileDescriptor {
  int fd = -1;
  ~AsciiFileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

AsciiFileTarget AsciiFileTargetOf(const AnsiString& fileName) {
  AsciiFileTarget target;
  target.path = AnsiString(zb::Trim(fileName));
  // Only one "+" is removed: "out.txt+" appends to "out.txt", and "out.txt++" to "out.txt+".
  if (!target.path.empty() && target.path.back() == '+') {
    target.path.pop_back();
    target.append = true;
  }
  return target;
}

AnsiString SaveAsciiFile(const AnsiString& fileName, const Ref<zb::IQxDualStream>& data) {
  const AsciiFileTarget target = AsciiFileTargetOf(fileName);
  // A name of just "+" ends up here too, since its path is empty once the marker is gone.
  if (target.path.empty()) RaiseAsciiSaveError(fileName, "no file name");
  const std::filesystem::path path(target.path);
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) RaiseAsciiSaveError(target.path, error.message());
  }
  // O_NONBLOCK keeps the open from waiting on a named pipe that has no reader; the regular-file
  // check below then turns away whatever else is not a plain file.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                    (target.append ? O_APPEND : O_TRUNC);
  AsciiFileDescriptor file;
  file.fd = ::open(target.path.c_str(), flags, 0666);
  if (file.fd < 0) RaiseAsciiSaveError(target.path, std::strerror(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
    RaiseAsciiSaveError(target.path, "not a regular file");
  if (data) {
    data->SetPosition(0);
    char buffer[65536];
    for (;;) {
      const int32_t n = data->Read(buffer, sizeof buffer);
      if (n <= 0) break;
      int32_t done = 0;
      while (done < n) {
        const ssize_t written = ::write(file.fd, buffer + done, size_t(n - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
          // Saved first, because rewinding the stream may overwrite errno.
          const int error = errno;
          data->SetPosition(0);
          RaiseAsciiSaveError(target.path, std::strerror(error));
        }
        done += int32_t(written);
      }
    }
    data->SetPosition(0);
  }
  // Taken out of the guard so that the descriptor is closed once and an error reported only at
  // close still fails the save.
  const int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) RaiseAsciiSaveError(target.path, std::strerror(errno));
  return target.path;
}

}  // namespace qx
