/*
 * Puts a shell script in the place of the mail program by way of PATH and reads back what it was
 * called with. Both scopes make a private folder, change PATH and undo both in the destructor; one
 * writes the script there, the other leaves the folder empty. Script and test talk through files
 * in that folder: `args` comes out, `exit` goes in. PATH belongs to the whole process, so nested
 * scopes must end in reverse order.
 */
#include "fake_xdg_email.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zb::test {

namespace {

// The script records "$@" NUL-separated; its exit code comes from a file beside it.
constexpr const char* kFakeXdgEmailScript =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    ": > \"$dir/args\"\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$dir/args\"; done\n"
    "code=0\n"
    "[ -f \"$dir/exit\" ] && code=$(cat \"$dir/exit\")\n"
    "exit $code\n";

// A new private folder under /tmp.
std::string MakeMailFolder() {
  std::string tmpl = "/tmp/qx-fake-mail-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// Remembers PATH and puts the folder first on it (alone when `only`).
void PutMailFolderOnPath(const std::string& dir, bool only, std::string& oldPath, bool& hadPath) {
  if (const char* p = ::getenv("PATH")) {
    hadPath = true;
    oldPath = p;
  }
  // PATH `/usr/bin` and folder `/tmp/d` give `/tmp/d:/usr/bin`, or just `/tmp/d` with `only`. An
  // unset PATH adds no colon, since an empty entry would mean the current directory.
  std::string path = dir + (hadPath && !only ? ":" + oldPath : "");
  ::setenv("PATH", path.c_str(), 1);
}

// Puts PATH back and removes the folder.
void RestorePathAndRemove(const std::string& dir, const std::string& oldPath, bool hadPath) {
  if (hadPath)
    ::setenv("PATH", oldPath.c_str(), 1);
  else
    ::unsetenv("PATH");
  // With an error code a failed removal does not throw, which would end the process inside a
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

ScopedFakeXdgEmail::ScopedFakeXdgEmail() : dir_(MakeMailFolder()) {
  std::string script = dir_ + "/xdg-email";
  std::ofstream(script) << kFakeXdgEmailScript;
  ::chmod(script.c_str(), 0700);
  PutMailFolderOnPath(dir_, false, oldPath_, hadPath_);
}

ScopedFakeXdgEmail::~ScopedFakeXdgEmail() { RestorePathAndRemove(dir_, oldPath_, hadPath_); }

ScopedNoMailProgram::ScopedNoMailProgram() : dir_(MakeMailFolder()) {
  PutMailFolderOnPath(dir_, true, oldPath_, hadPath_);
}

ScopedNoMailProgram::~ScopedNoMailProgram() { RestorePathAndRemove(dir_, oldPath_, hadPath_); }

void ScopedFakeXdgEmail::SetExitCode(int code) { std::ofstream(dir_ + "/exit") << code << "\n"; }

// The script creates `args` before its loop, so a run without arguments counts too.
bool ScopedFakeXdgEmail::Ran() const { return std::filesystem::exists(dir_ + "/args"); }

std::vector<std::string> ScopedFakeXdgEmail::Arguments() const {
  std::ifstream f(dir_ + "/args", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string all = ss.str();
  std::vector<std::string> args;
  size_t start = 0;
  // A NUL ends each argument, so an empty one between two NULs is kept and the final NUL adds no
  // extra entry.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace zb::test
