/*
 * Collects the port that a started process leaves in a small file, and turns the text into a
 * number. ReadConnectionFile makes a single attempt and sorts its outcome into a status; a caller
 * can repeat on kMissing or kBusy, and passes the text of a kRead to ParseConnectionPort.
 * Ownership, mode and size are checked on the opened descriptor rather than on the name, so they
 * describe the same file whose bytes are then read.
 */
#include "reportwriter/connection_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "classlib/stream/dual_stream.h"
#include "platform/program_info.h"

namespace qx {

namespace {

// A port and its line ending fit in far less; a bigger file is not one of ours.
constexpr size_t kMaxConnectionFileSize = 4096;

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

TrwConnectionFileRead ReadConnectionFile(const std::string& fileName) {
  using Status = TrwConnectionFileRead::Status;
  TrwConnectionFileRead result;
  int fd;
  do {
    // O_NOFOLLOW makes a symbolic link in the last path component fail with ELOOP, which becomes
    // kRejected below. O_NONBLOCK keeps the open from waiting when the name belongs to a FIFO
    // without a writer.
    fd = ::open(fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved first, because the string building below may change errno.
    const int error = errno;
    result.status = error == ENOENT  ? Status::kMissing
                    : error == ELOOP ? Status::kRejected
                                     : Status::kBusy;
    result.reason = error == ELOOP ? Quote(fileName) + " is a symbolic link"
                                   : Quote(fileName) + ": " + zb::platform::SystemErrorText(error);
    return result;
  }
  // Removes a file that was opened, unless its writer is still at work on it.
  bool remove = true;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    result.status = Status::kBusy;
    result.reason = Quote(fileName) + ": " + zb::platform::SystemErrorText(errno);
    remove = false;
  } else if (!S_ISREG(st.st_mode)) {
    result.status = Status::kRejected;
    result.reason = Quote(fileName) + " is not a regular file";
    remove = false;  // never unlink what is not ours to remove
  } else if (st.st_uid != ::geteuid()) {
    result.status = Status::kRejected;
    result.reason = Quote(fileName) + " is not owned by the current user";
    remove = false;
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    result.status = Status::kRejected;
    result.reason = Quote(fileName) + " may be written by other users";
  } else if (st.st_size > off_t(kMaxConnectionFileSize)) {
    // A size of exactly 4096 is still accepted and fills the buffer below to its last byte.
    result.status = Status::kRejected;
    result.reason = Quote(fileName) + " is too big for a connection file";
  } else if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    result.status = Status::kBusy;
    result.reason = Quote(fileName) + " is still locked by its writer";
    remove = false;
  } else {
    char buffer[kMaxConnectionFileSize];
    size_t size = 0;
    while (size < sizeof buffer) {
      ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      size += size_t(n);
    }
    if (size == 0) {
      // Created but not written yet (a writer that locks after creating): try again.
      result.status = Status::kBusy;
      result.reason = Quote(fileName) + " is empty";
      remove = false;
    } else {
      result.status = Status::kRead;
      result.text.assign(buffer, size);
    }
  }
  ::close(fd);
  if (remove) ::unlink(fileName.c_str());
  return result;
}

int32_t ParseConnectionPort(const std::string& content, std::string& reason) {
  zb::Ref<zb::TMemStream> stream = zb::TMemStream::Create();
  stream->SetAsString(content);
  stream->SetPosition(0);
  const std::string line = stream->ReadLine();
  int32_t port = 0;
  // Five digits reach at most 99999, so the sum cannot overflow before the range check: "65535" is
  // accepted, "65536" passes here but fails the range, and "123456" fails on its length.
  bool digits = !line.empty() && line.size() <= 5;
  for (char c : line) {
    if (c < '0' || c > '9') digits = false;
    if (digits) port = port * 10 + (c - '0');
  }
  if (!digits || port < 1 || port > 65535) {
    reason = "The connection file holds no port (1 to 65535): \"" + line + "\"";
    return 0;
  }
  return port;
}

}  // namespace qx
