/*
 * Locates the running program and prepares folders meant for the current user alone.
 * UserPrivateRoot gives a root that ends in a slash, which fits the strict check of
 * EnsurePrivateFolder. That function walks the path from the top, creates what is missing and has
 * CheckFolder judge the components that matter. Folder failures come back as text; an empty string
 * means success.
 */
#include "platform/program_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zb::platform {

std::string ExecutablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink cuts a long target without an error, so a result that fills the buffer may be
    // incomplete and is read again into a doubled one.
    if (size_t(n) < buf.size()) return std::string(buf.data(), size_t(n));
    buf.resize(buf.size() * 2);
  }
}

std::string ProgramBaseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  // A leading dot belongs to the name: ".profile" stays whole, while "a.tar.gz" gives "a.tar".
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

std::string UserPrivateRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string root = (tmp && *tmp == '/') ? tmp : "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root != "/") root += '/';
  return root + "Brantex-" + std::to_string(::geteuid()) + "/";
}

std::string SystemErrorText(int error) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  return ::strerror_r(error, buf, sizeof buf);
}

namespace {

std::string CheckFolder(const std::string& path, bool strict) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "\"" + path + "\": " + SystemErrorText(errno);
  if (S_ISLNK(st.st_mode)) {
    if (strict) return "\"" + path + "\" is a symbolic link";
    if (::stat(path.c_str(), &st) != 0) return "\"" + path + "\": " + SystemErrorText(errno);
  }
  if (!S_ISDIR(st.st_mode)) return "\"" + path + "\" is not a folder";
  if (st.st_uid != ::geteuid()) return "\"" + path + "\" is not owned by the current user";
  if (strict && (st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
    return "\"" + path + "\": " + SystemErrorText(errno);
  return {};
}

}  // namespace

std::string EnsurePrivateFolder(const std::string& path, const std::string& root, bool strict) {
  if (path.empty()) return "empty folder name";
  if (strict && (root.empty() || path.compare(0, root.size(), root) != 0))
    return "\"" + path + "\" is outside \"" + root + "\"";
  // Walk the components; each one that is missing is created with mode 0700.
  size_t pos = path[0] == '/' ? 1 : 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    if (next > pos) {
      std::string part = path.substr(0, next);
      bool created = ::mkdir(part.c_str(), 0700) == 0;
      if (!created && errno != EEXIST) return "\"" + part + "\": " + SystemErrorText(errno);
      // With the root "/tmp/x/" (7 characters), an existing "/tmp" gives 4 + 1 and is skipped,
      // while "/tmp/x" gives 6 + 1 and is checked. Without strict, the last component counts, also
      // before one trailing slash.
      bool checked = strict ? part.size() + 1 >= root.size() : next >= path.size() - 1;
      if (checked || created) {
        if (std::string why = CheckFolder(part, strict); !why.empty()) return why;
      }
    }
    pos = next + 1;
  }
  return {};
}

}  // namespace zb::platform
