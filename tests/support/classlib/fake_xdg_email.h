#pragma once
// A recording stand-in for the mail program: while one lives, an `xdg-email` script in a
// private folder comes first on PATH. Each run writes its arguments (NUL-terminated) to a
// record file, then exits with the code set. The old PATH is put back afterwards.

#include <string>
#include <vector>

namespace zb::test {

class ScopedFakeXdgEmail {
 public:
  ScopedFakeXdgEmail();
  ~ScopedFakeXdgEmail();
  ScopedFakeXdgEmail(const ScopedFakeXdgEmail&) = delete;
  ScopedFakeXdgEmail& operator=(const ScopedFakeXdgEmail&) = delete;

  // The exit code of the next runs.
  void SetExitCode(int code);
  // The arguments of the last run (empty when it did not run).
  std::vector<std::string> Arguments() const;
  bool Ran() const;
  const std::string& Folder() const { return dir_; }

 private:
  std::string dir_;
  std::string oldPath_;
  bool hadPath_ = false;
};

// What the user is told while there is no mail program.
inline constexpr char kMailProgramNotInstalled[] =
    "The mail program \"xdg-email\" is not installed (package xdg-utils); no message was sent.";

// No mail program at all: while one lives, PATH names only an empty private folder. The
// old PATH is put back afterwards.
class ScopedNoMailProgram {
 public:
  ScopedNoMailProgram();
  ~ScopedNoMailProgram();
  ScopedNoMailProgram(const ScopedNoMailProgram&) = delete;
  ScopedNoMailProgram& operator=(const ScopedNoMailProgram&) = delete;
  const std::string& Folder() const { return dir_; }

 private:
  std::string dir_;
  std::string oldPath_;
  bool hadPath_ = false;
};

}  // namespace zb::test
