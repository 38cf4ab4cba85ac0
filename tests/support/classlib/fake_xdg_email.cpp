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

}  // namespace

ScopedFakeXdgEmail::ScopedFakeXdgEmail() {
  std::string tmpl = "/tmp/qx-fake-mail-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  std::string script = dir_ + "/xdg-email";
  std::ofstream(script) << kFakeXdgEmailScript;
  ::chmod(script.c_str(), 0700);
  if (const char* p = ::getenv("PATH")) {
    hadPath_ = true;
    oldPath_ = p;
  }
  std::string path = dir_ + (hadPath_ ? ":" + oldPath_ : "");
  ::setenv("PATH", path.c_str(), 1);
}

ScopedFakeXdgEmail::~ScopedFakeXdgEmail() {
  if (hadPath_)
    ::setenv("PATH", oldPath_.c_str(), 1);
  else
    ::unsetenv("PATH");
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void ScopedFakeXdgEmail::SetExitCode(int code) {
  std::ofstream(dir_ + "/exit") << code << "\n";
}

bool ScopedFakeXdgEmail::Ran() const { return std::filesystem::exists(dir_ + "/args"); }

std::vector<std::string> ScopedFakeXdgEmail::Arguments() const {
  std::ifstream f(dir_ + "/args", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string all = ss.str();
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace zb::test
