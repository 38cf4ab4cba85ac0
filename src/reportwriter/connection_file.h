#pragma once
// The connection file through which a started report-writer process tells its port.
//
// The process writes "<port>\r\n" into a file of the client's private temporary folder,
// whole: under an exclusive flock(2) that it holds while writing, or under another name
// that it renames into place. One read attempt opens the file without following a
// symbolic link, accepts only a regular file of the current user that nobody else may
// write, fails while a writer still holds the lock or while the file is still empty, and
// removes the file once it has been read.

#include <cstdint>
#include <string>

#include "classlib/base/ansi_text.h"

namespace qx {

struct TrwConnectionFileRead {
  enum class Status {
    kRead,      // text holds the content
    kMissing,   // no such file (yet)
    kBusy,      // its writer still holds it, or nothing is written yet: try again
    kRejected,  // not a file we may trust (link, other owner, writable by others, too big)
  };
  Status status = Status::kMissing;
  std::string text;    // kRead: the bytes read
  std::string reason;  // otherwise: why, for the error's details
};

// One attempt to read the connection file; removes it after a successful read or a
// rejection of a file that was opened.
TrwConnectionFileRead ReadConnectionFile(const std::string& fileName);

// The port of the connection file's content: its first line (the bytes up to the first
// carriage return, or all of them) in decimal digits, 1 to 65535. 0 and `reason` set for
// anything else.
int32_t ParseConnectionPort(const std::string& content, std::string& reason);

}  // namespace qx
