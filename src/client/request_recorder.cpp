#include "client/request_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "transport/session.h"

namespace qx {
namespace {

std::mutex g_appendLock;  // one appender at a time, whichever client records

[[noreturn]] void RaiseCannotOpen(const AnsiString& fileName, const char* reason) {
  throw zb::EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
}

}  // namespace

void AppendRecordedRequest(const AnsiString& fileName, const Ref<IqxDatagram>& datagram) {
  Ref<zb::IQxDualStream> form = DatagramToStream(datagram);
  form->SetPosition(0);
  std::string bytes = form->GetAsString();
  const int32_t length = int32_t(bytes.size());
  std::string record(4, '\0');
  for (int i = 0; i < 4; ++i) record[i] = char(uint32_t(length) >> (8 * i));
  record += bytes;

  std::lock_guard<std::mutex> guard(g_appendLock);
  int fd =
      ::open(fileName.c_str(),
             O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) RaiseCannotOpen(fileName, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    RaiseCannotOpen(fileName, "Not a regular file");
  }
  // The records hold passwords: a file that cannot be made private gets none of them.
  if ((st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0) {
    const int error = errno;
    ::close(fd);
    RaiseCannotOpen(fileName, std::strerror(error));
  }
  size_t done = 0;
  while (done < record.size()) {
    ssize_t n = ::write(fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A record cut short would spoil every later one: take the part back.
      if (done > 0) (void)::ftruncate(fd, st.st_size);
      ::close(fd);
      throw zb::EWriteError("Stream write error");
    }
    done += size_t(n);
  }
  ::close(fd);
}

bool DeveloperWorkstation() { return FrameworkDeveloperWorkstation(); }

}  // namespace qx
