/*
 * Wraps POSIX calls so that callers deal in texts, string lists and exceptions instead of
 * descriptors and errno. Copy and move build their message first and pass failing errno values to
 * RaiseOSError; a move that crosses file systems goes through the copy. Clearing a folder works on
 * open descriptors, recursing into subfolders, and checks each one against a small set of
 * protected folders. The process routines fill a platform::SpawnRequest, start a child from it and
 * differ mainly in how long they wait and which exit codes they turn into exceptions.
 */
#include "classlib/util/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "classlib/base/exception.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/util/text_utils.h"
#include "platform/process.h"
#include "platform/program_info.h"

namespace zb {

namespace {

// How long ShellOpen waits for xdg-open to report; a desktop that keeps it running longer
// is left to it.
constexpr int kShellOpenWaitMs = 10000;
// Grace between the request to end and the forced end of a process.
constexpr int kTerminateGraceMs = 3000;

AnsiString Quoted(const AnsiString& s) { return "\"" + s + "\""; }

// Closes the descriptor on every way out, including an exception. A negative fd means there is
// nothing to close, so a failed open can be stored here directly.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

// Copies everything from `in` to `out`; 0 or the errno value.
int CopyData(int in, int out) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    // write may accept fewer bytes than asked, so the rest of the block is offered again from
    // `done` until all n bytes are out.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf.data() + done, size_t(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

// "*" any run, "?" one character; letters compared without case.
bool MaskMatches(std::string_view mask, std::string_view name) {
  size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (m < mask.size() &&
               (mask[m] == '?' || AnsiUpperChar(static_cast<unsigned char>(mask[m])) ==
                                      AnsiUpperChar(static_cast<unsigned char>(name[n])))) {
      ++m;
      ++n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// Folders that are never removed: the root and the user's home folder.
struct ProtectedFolders {
  dev_t dev[2] = {};
  ino_t ino[2] = {};
  int count = 0;

  ProtectedFolders() {
    Add("/");
    const char* home = getenv("HOME");
    if (!home || !*home) {
      if (passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
    }
    if (home && *home) Add(home);
  }
  void Add(const char* path) {
    struct stat st;
    // A folder that cannot be examined is not recorded, and `count` covers only the filled
    // entries.
    if (stat(path, &st) == 0) {
      dev[count] = st.st_dev;
      ino[count] = st.st_ino;
      ++count;
    }
  }
  bool Contains(const struct stat& st) const {
    for (int i = 0; i < count; ++i)
      if (dev[i] == st.st_dev && ino[i] == st.st_ino) return true;
    return false;
  }
};

// Clears the open folder `dirFd` (taking ownership of it); true when every entry not
// beginning with "." was removed and the listing ended normally.
bool ClearFolderFd(int dirFd, const ProtectedFolders& keep) {
  DIR* dir = fdopendir(dirFd);
  // fdopendir takes over the descriptor only when it succeeds; after a failure it still has to be
  // closed here.
  if (!dir) {
    close(dirFd);
    return false;
  }
  // The names are collected before anything is deleted, because removing entries while readdir is
  // still walking the folder may change what it returns.
  std::vector<std::string> names;
  bool ok = true;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // be 0 beforehand.
  errno = 0;
  while (dirent* e = readdir(dir)) names.emplace_back(e->d_name);
  if (errno != 0) ok = false;
  for (const std::string& name : names) {
    // Skips "." and ".." along with all other dot names. They do not count as failures here, but a
    // subfolder still holding a dot file cannot be removed afterwards, which makes the result
    // false.
    if (name[0] == '.') continue;
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      // Files and symbolic links (whatever they point to) are removed themselves.
      if (unlinkat(dirFd, name.c_str(), 0) != 0) ok = false;
      continue;
    }
    // A protected folder met inside the tree is neither entered nor removed, and counts as a
    // failure.
    if (keep.Contains(st)) {
      ok = false;
      continue;
    }
    // O_NOFOLLOW makes the open fail if the name has become a symbolic link since fstatat looked
    // at it, so the recursion does not leave the tree.
    int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0 || !ClearFolderFd(sub, keep) || unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0)
      ok = false;
  }
  // Closes dirFd as well, so it has to come after the last fstatat, openat and unlinkat that use
  // it.
  closedir(dir);
  return ok;
}

// "/a/b.txt" gives "/a" and "/b.txt" gives "/"; a name without a slash gives an empty text.
AnsiString FolderOfFilePath(const AnsiString& path) {
  size_t slash = path.rfind('/');
  if (slash == AnsiString::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void RaiseOSError(int errorCode, const AnsiString& what) {
  throw EOSError(what + ": " + platform::SystemErrorText(errorCode));
}

void CopyFileChecked(const AnsiString& source, const AnsiString& destination, bool failIfExists) {
  // Built before the first system call, so that putting the text together cannot disturb errno
  // between a failure and its report.
  const AnsiString what = "Cannot copy " + Quoted(source) + " to " + Quoted(destination);
  FdCloser in{open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) RaiseOSError(errno, what);
  struct stat src, dst;
  if (fstat(in.fd, &src) != 0) RaiseOSError(errno, what);
  if (S_ISDIR(src.st_mode)) RaiseOSError(EISDIR, what);
  bool existed = stat(destination.c_str(), &dst) == 0;
  // Must come before the destination is opened: with O_TRUNC, copying a file onto itself or onto a
  // hard link of it would empty the source.
  if (existed && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) RaiseOSError(EINVAL, what);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
  FdCloser out{open(destination.c_str(), flags, src.st_mode & 0777)};
  if (out.fd < 0) RaiseOSError(errno, what);
  int rc = CopyData(in.fd, out.fd);
  // The mode given to open is reduced by the umask, so a new file gets its permission bits set
  // again. An existing destination keeps its own.
  if (rc == 0 && !existed && fchmod(out.fd, src.st_mode & 0777) != 0) rc = errno;
  // close can report a write error that was held back, so its result counts. The exchange leaves
  // -1 behind, which keeps FdCloser from closing the descriptor twice.
  if (rc == 0 && close(std::exchange(out.fd, -1)) != 0) rc = errno;
  if (rc != 0) {
    if (!existed) unlink(destination.c_str());
    RaiseOSError(rc, what);
  }
}

void MoveFileChecked(const AnsiString& source, const AnsiString& destination) {
  const AnsiString what = "Cannot move " + Quoted(source) + " to " + Quoted(destination);
  // With RENAME_NOREPLACE the kernel checks for the destination and renames in one step.
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
    return;
  int err = errno;
  if (err == EINVAL) {
    // The file system cannot refuse to replace by itself.
    struct stat st;
    // lstat rather than stat, so that a symbolic link whose target is gone still counts as an
    // existing destination.
    if (lstat(destination.c_str(), &st) == 0) RaiseOSError(EEXIST, what);
    if (rename(source.c_str(), destination.c_str()) == 0) return;
    err = errno;
  }
  if (err == EXDEV) {
    struct stat st;
    // Only regular files are copied across file systems; for folders and symbolic links the EXDEV
    // error is raised.
    if (lstat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      CopyFileChecked(source, destination, true);
      if (unlink(source.c_str()) == 0) return;
      err = errno;
    }
  }
  RaiseOSError(err, what);
}

Ref<IzbStringList> GetFilesByMask(const AnsiString& pathWithMask) {
  Ref<TzbStringList> list = Construct<TzbStringList>();
  size_t slash = pathWithMask.rfind('/');
  AnsiString prefix = slash == AnsiString::npos ? "" : pathWithMask.substr(0, slash + 1);
  AnsiString mask = slash == AnsiString::npos ? pathWithMask : pathWithMask.substr(slash + 1);
  if (mask == "*.*") mask = "*";
  DIR* dir = opendir(prefix.empty() ? "." : prefix.c_str());
  if (!dir) return list;
  while (dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !MaskMatches(mask, name)) continue;
    struct stat st;
    // Flag 0 follows symbolic links, so a link to a regular file is listed while a dangling one is
    // skipped.
    if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    list->Append(prefix + AnsiString(name));
  }
  closedir(dir);
  return list;
}

bool ClearDirectory(const AnsiString& folder, bool removeFolder) {
  struct stat st;
  if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  ProtectedFolders keep;
  // ClearFolderFd takes ownership of fd and closes it in every case, so it is not closed here.
  bool ok = ClearFolderFd(fd, keep);
  bool isDrive = folder.size() == 2 && folder[1] == ':';
  if (removeFolder && ok && !isDrive && !keep.Contains(st)) ok = rmdir(folder.c_str()) == 0;
  return ok;
}

void RunProcess(const AnsiString& file, const AnsiString& parameters, uint32_t options) {
  platform::SpawnRequest request;
  request.file = file;
  request.args = platform::SplitCommandLine(parameters);
  request.searchPath = true;
  request.captureStderr = (options & kRunWait) != 0;
  platform::ChildProcess child;
  if (int rc = child.Start(request)) RaiseOSError(rc, "Cannot run " + Quoted(file));
  if (!(options & kRunWait)) return;  // the child is reaped in the background
  // Waiting in slices of a second lets a stop request of the task be noticed between them.
  while (!child.Wait(1000)) {
    if (CurrentTaskIsStopping()) {
      child.Kill();
      return;
    }
  }
  if (child.ExitCode() != 0) throw Exception(child.ErrorOutput());
}

void ShellOpen(const AnsiString& fileName, const AnsiString& parameters, uint32_t options) {
  if (options & kRunWait) throw Exception("Not implemented");
  // The child starts in the file's folder, so a relative name must not stay relative.
  AnsiString file = fileName;
  // A name containing a colon, such as a URL, is passed on unchanged.
  if (!file.empty() && file[0] != '/' && file.find(':') == AnsiString::npos) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) file = AnsiString(cwd) + "/" + file;
  }
  platform::SpawnRequest request;
  request.workDir = FolderOfFilePath(file);
  struct stat st;
  bool program =
      stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0;
  if (program) {
    request.file = file;
    request.args = platform::SplitCommandLine(parameters);
  } else {
    request.file = "xdg-open";
    request.searchPath = true;
    request.captureStderr = true;
    request.args = {file};
  }
  const AnsiString what = "Cannot open " + Quoted(file);
  platform::ChildProcess child;
  if (int rc = child.Start(request)) RaiseOSError(rc, what);
  // A started program is not waited for. If xdg-open is still running after the wait, the call
  // counts as successful.
  if (program || !child.Wait(kShellOpenWaitMs)) return;
  if (child.ExitCode() != 0) {
    AnsiString details = child.ErrorOutput();
    while (!details.empty() && (details.back() == '\n' || details.back() == '\r'))
      details.pop_back();
    throw EOSError(what + ": xdg-open ended with code " + IntToStr(int32_t(child.ExitCode())) +
                   (details.empty() ? "" : " (" + details + ")"));
  }
}

// `pids`, `matched` and the result codes run in parallel, so index i means the same process in all
// three. A null `names` matches nothing and returns true.
bool TerminateProcessesByName(const Ref<IzbStringList>& names, Ref<IzbStringList>* failed) {
  if (failed) *failed = nullptr;
  std::vector<pid_t> pids;
  std::vector<AnsiString> matched;
  const int32_t count = names ? names->GetCount() : 0;
  for (const platform::ProcessEntry& p : platform::ListOwnProcesses()) {
    for (int32_t i = 0; i < count; ++i) {
      if (AnsiSameText(names->Get(i), p.name)) {
        pids.push_back(p.pid);
        matched.push_back(p.name);
        // One match is enough; without the break, a name listed twice would enter the same process
        // twice.
        break;
      }
    }
  }
  std::vector<int> rc = platform::TerminateProcesses(pids, kTerminateGraceMs);
  bool result = true;
  for (size_t i = 0; i < rc.size(); ++i) {
    if (rc[i] == 0) continue;
    result = false;
    if (failed) {
      if (!*failed) *failed = TzbStringList::CreateIgnoreDuplicates(false);
      (*failed)->Add(matched[i]);
    }
  }
  return result;
}

}  // namespace zb
