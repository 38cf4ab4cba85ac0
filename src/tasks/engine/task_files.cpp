/*
 * Reads and replaces whole files, makes folders, and derives and checks the path names of a task.
 * What fails on disk is raised as EOSError through one helper, while the existence tests and name
 * checks answer false or -1. A state file and its work folder are siblings in one parent folder,
 * and the removal check tests exactly that relation.
 */
#include "tasks/engine/task_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "classlib/base/exception.h"
#include "platform/registry_store.h"

namespace qx {

namespace {

// The error number is a parameter because later calls may change errno. ENOENT gives, for
// instance: Cannot open file "/q/a.tmp": No such file or directory.
[[noreturn]] void RaiseTaskFileError(const AnsiString& what, const AnsiString& path, int error) {
  throw zb::EOSError(what + " \"" + path + "\": " + std::strerror(error));
}

}  // namespace

void WriteOwnerOnlyFile(const AnsiString& path, const std::string& bytes) {
  // A link or a folder at the name is refused before anything is written (the rename below
  // would never follow a link anyway).
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && (S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode)))
    RaiseTaskFileError("Cannot create file", path, S_ISLNK(info.st_mode) ? ELOOP : EISDIR);
  // Written whole under a fresh name in the same folder, flushed, then renamed over the
  // name: a crash leaves the old file or the new one, never a cut one. The temporary name
  // ends in six random characters, never in ".tmp", so a restore's "*.tmp" never takes it
  // for a request.
  if (const int error = zb::platform::ReplaceFileAtomically(path, bytes, 0600))
    RaiseTaskFileError("Cannot write file", path, error);
}

std::string ReadOwnerOnlyFile(const AnsiString& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) RaiseTaskFileError("Cannot open file", path, errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may overwrite errno.
      const int error = errno;
      ::close(fd);
      RaiseTaskFileError("Cannot read file", path, error);
    }
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
  }
  ::close(fd);
  return bytes;
}

void ForceOwnerOnlyFolders(const AnsiString& folder) {
  std::filesystem::path path(folder);
  path = path.lexically_normal();
  std::filesystem::path built;
  for (const std::filesystem::path& part : path) {
    built /= part;
    // "/q/a/" splits into "/", "q", "a" and an empty last part; the root and the empty part need
    // no mkdir.
    if (part.empty() || built == built.root_path()) continue;
    if (::mkdir(built.c_str(), 0700) == 0) continue;
    // A folder that exists already, perhaps just made by another thread, is accepted and keeps its
    // mode. The stat below follows links, so a link to a folder passes too, while a plain file
    // ends in ENOTDIR.
    if (errno != EEXIST) RaiseTaskFileError("Cannot create folder", built.string(), errno);
    struct stat info {};
    if (::stat(built.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      RaiseTaskFileError("Cannot create folder", built.string(), ENOTDIR);
  }
}

void ReplaceFile(const AnsiString& source, const AnsiString& target) {
  if (std::rename(source.c_str(), target.c_str()) != 0)
    RaiseTaskFileError("Cannot replace file", target, errno);
}

// lstat looks at the name itself, so a link to a file counts as no file.
bool TaskFileExists(const AnsiString& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool TaskFolderExists(const AnsiString& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

AnsiString TaskWorkFolderOf(const AnsiString& stateFileName) {
  std::filesystem::path path(stateFileName);
  // Just the last extension goes: "/q/a.b.dat" gives "/q/a.b/".
  if (path.has_extension()) path.replace_extension();
  return path.string() + "/";
}

bool TaskWorkFolderRemovable(const AnsiString& stateFileName, const AnsiString& workFolder) {
  if (stateFileName.empty() || workFolder.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code error;
  // Both names are made absolute and normalized before comparing, so ".." cannot hide a step up:
  // with state "/q/t.dat", "/q/t/" passes, but "/q/t/../" becomes "/q", whose parent is "/", and
  // is refused.
  fs::path work = fs::absolute(fs::path(workFolder), error).lexically_normal();
  if (error) return false;
  fs::path state = fs::absolute(fs::path(stateFileName), error).lexically_normal();
  if (error) return false;
  if (work.has_filename() == false) work = work.parent_path();  // drop the trailing "/"
  const fs::path name = work.filename();
  if (name.empty() || name == "." || name == ".." || work == work.root_path()) return false;
  return work.parent_path() == state.parent_path();
}

long RequestFileIndex(const AnsiString& fileName) {
  const AnsiString name = std::filesystem::path(fileName).filename().string();
  constexpr std::string_view kPrefix = "request", kSuffix = ".tmp";
  // "request.tmp" has exactly the 11 characters of prefix and suffix, so no digits, and is
  // refused.
  if (name.size() <= kPrefix.size() + kSuffix.size() ||
      name.compare(0, kPrefix.size(), kPrefix) != 0 ||
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return -1;
  const AnsiString digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // Nine digits at most keep the value within a 32-bit long, so stol cannot overflow.
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != AnsiString::npos) return -1;
  return std::stol(digits);
}

}  // namespace qx
