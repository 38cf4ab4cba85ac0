/*
 * Runs a child process and collects its stderr and exit code; it also lists the user's other
 * processes and ends given ones. Start spawns the child and fills pid_, the pipe end errFd_ and
 * the process descriptor pidFd_. Wait then alternates between waitpid and poll, emptying the pipe
 * as it goes, while Kill ends the child by force. Whichever of the two reaps the child sets ended_
 * and exitCode_ and closes the descriptors. Without process descriptors, signals go by process
 * number and waiting falls back to short polling steps.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace zb::platform {

namespace {

// A process descriptor keeps naming the same process even after its number is reused, and poll
// reports it readable when that process ends. On -1 the callers fall back to the number.
int PidFdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return int(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int SendSignal(int pidFd, pid_t pid, int sig) {
#ifdef SYS_pidfd_send_signal
  if (pidFd >= 0) return syscall(SYS_pidfd_send_signal, pidFd, sig, nullptr, 0) == 0 ? 0 : errno;
#endif
  (void)pidFd;
  return kill(pid, sig) == 0 ? 0 : errno;
}

// Death by a signal becomes 128 plus the signal number, the way shells report it: SIGKILL (9)
// gives 137.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// inArg is kept apart from cur so that a bare pair of quotes yields an empty argument. An unclosed
// quote runs to the end of the text.
std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> args;
  std::string cur;
  bool inArg = false, inQuotes = false;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if ((c == ' ' || c == '\t') && !inQuotes) {
      if (inArg) args.push_back(std::move(cur));
      cur.clear();
      inArg = false;
      ++i;
      continue;
    }
    inArg = true;
    if (c == '\\') {
      size_t n = 0;
      while (i + n < text.size() && text[i + n] == '\\') ++n;
      // Backslashes are special only before a quote: two and a quote give one backslash and toggle
      // quoting, three and a quote give one backslash and a literal quote.
      if (i + n < text.size() && text[i + n] == '"') {
        cur.append(n / 2, '\\');
        if (n % 2 == 1) {
          cur += '"';
          i += n + 1;
        } else {
          i += n;  // the quote toggles in the next round
        }
      } else {
        cur.append(n, '\\');
        i += n;
      }
    } else if (c == '"') {
      if (inQuotes && i + 1 < text.size() && text[i + 1] == '"') {
        cur += '"';
        i += 2;
      } else {
        inQuotes = !inQuotes;
        ++i;
      }
    } else {
      cur += c;
      ++i;
    }
  }
  if (inArg) args.push_back(std::move(cur));
  return args;
}

// A child still running is left alive. The detached thread only reaps it, so that it does not stay
// a zombie, and works on a copy of pid_ because the object may be gone by then.
ChildProcess::~ChildProcess() {
  CloseFds();
  if (Running()) {
    pid_t pid = pid_;
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
}

void ChildProcess::CloseFds() {
  if (errFd_ >= 0) close(errFd_);
  if (pidFd_ >= 0) close(pidFd_);
  errFd_ = pidFd_ = -1;
}

int ChildProcess::Start(const SpawnRequest& request) {
  if (pid_ > 0) return EBUSY;
  int pipeFds[2] = {-1, -1};
  if (request.captureStderr && pipe2(pipeFds, O_CLOEXEC) != 0) return errno;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (request.captureStderr)
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Must come after the dup2 above, since it closes the child's copy of the pipe end too. The
  // chdir below also runs before the exec, so a relative program path is resolved from workDir.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!request.workDir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, request.workDir.c_str());
  // The child starts with default signal handling and no blocked signals, whatever this
  // process ignores (SIGPIPE) or blocks.
  sigset_t defaults, empty;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // The pointers borrow the strings in request, which must stay unchanged until the spawn call
  // returns.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.file.c_str()));
  for (const std::string& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = request.searchPath
               ? posix_spawnp(&pid, request.file.c_str(), &actions, &attr, argv.data(), environ)
               : posix_spawn(&pid, request.file.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // With a write end still open in this process, reading the pipe would never reach the end of
  // data.
  if (pipeFds[1] >= 0) close(pipeFds[1]);
  if (rc != 0) {
    if (pipeFds[0] >= 0) close(pipeFds[0]);
    return rc;
  }
  pid_ = pid;
  ended_ = false;
  exitCode_ = 0;
  errorOutput_.clear();
  errFd_ = pipeFds[0];
  // Non-blocking, so that DrainErrorPipe can return on an empty pipe instead of holding Wait past
  // its timeout.
  if (errFd_ >= 0) fcntl(errFd_, F_SETFL, fcntl(errFd_, F_GETFL) | O_NONBLOCK);
  pidFd_ = PidFdOpen(pid);
  return 0;
}

void ChildProcess::DrainErrorPipe(bool toEnd) {
  char buf[4096];
  while (errFd_ >= 0) {
    ssize_t n = read(errFd_, buf, sizeof buf);
    if (n > 0) {
      errorOutput_.append(buf, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && !toEnd) return;
    // End of data (or, after the child's end, nothing more right now: a descendant may hold
    // the pipe open, and we do not wait for it).
    close(errFd_);
    errFd_ = -1;
  }
}

// A negative timeout waits without limit and 0 checks once. The result is also true when there is
// no child or its end is already known; false means the time ran out or poll failed.
bool ChildProcess::Wait(int timeoutMs) {
  if (pid_ <= 0 || ended_) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    // ECHILD means the child was reaped elsewhere, so its exit code is lost and -1 is stored.
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      ended_ = true;
      exitCode_ = r == pid_ ? DecodeStatus(status) : -1;
      DrainErrorPipe(true);
      CloseFds();
      return true;
    }
    int left = timeoutMs < 0 ? -1
                             : int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now())
                                       .count());
    if (timeoutMs >= 0 && left <= 0) return false;
    pollfd fds[2];
    nfds_t n = 0;
    if (pidFd_ >= 0) fds[n++] = {pidFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
    // Without a process descriptor the end is noticed by polling waitpid in short steps.
    int slice = pidFd_ >= 0 ? left : (left < 0 || left > 20 ? 20 : left);
    // Emptying the pipe during the wait keeps a child that writes a lot from blocking on a full
    // one. A child that ends between waitpid and poll is still noticed at once through pidFd_,
    // which stays readable.
    int pr = poll(fds, n, slice);
    if (pr < 0 && errno != EINTR) return false;
    if (errFd_ >= 0) DrainErrorPipe(false);
  }
}

void ChildProcess::Kill() {
  if (!Running()) return;
  SendSignal(pidFd_, pid_, SIGKILL);
  int status = 0;
  // A child that had already exited by itself keeps its own status here. Stderr data that no
  // earlier Wait has read is dropped when the pipe is closed below.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
  exitCode_ = DecodeStatus(status);
  CloseFds();
}

int ChildProcess::Signal(int sig) {
  if (!Running()) return ESRCH;
  return SendSignal(pidFd_, pid_, sig);
}

int ChildProcess::SetNice(int value) {
  // Until it is reaped (Wait, Kill, the reaper) the child's number stays its own.
  if (int rc = Signal(0)) return rc;
  DIR* dir = opendir(("/proc/" + std::to_string(pid_) + "/task").c_str());
  if (!dir) return errno == ENOENT ? ESRCH : errno;
  int result = 0;
  // On Linux setpriority with a thread id changes that thread alone, so the threads are set one by
  // one. The first error is kept and the remaining threads are still tried.
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long tid = strtol(e->d_name, &end, 10);
    if (*end != '\0' || tid <= 0) continue;
    // A thread that ended meanwhile is skipped; tgkill checks the thread is still the child's.
    if (syscall(SYS_tgkill, pid_, pid_t(tid), 0) != 0) continue;
    if (setpriority(PRIO_PROCESS, id_t(tid), value) != 0 && result == 0) result = errno;
  }
  closedir(dir);
  return result;
}

std::vector<ProcessEntry> ListOwnProcesses() {
  std::vector<ProcessEntry> result;
  DIR* dir = opendir("/proc");
  if (!dir) return result;
  const uid_t me = getuid();
  const pid_t self = getpid();
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == self) continue;
    std::string base = "/proc/" + std::string(e->d_name);
    std::ifstream status(base + "/status");
    std::string line;
    bool mine = false;
    while (std::getline(status, line)) {
      if (line.rfind("Uid:", 0) == 0) {
        // The first number after "Uid:" is the real user id. A process that ended meanwhile has no
        // status to read and is skipped.
        mine = strtoul(line.c_str() + 4, nullptr, 10) == me;
        break;
      }
    }
    if (!mine) continue;
    char target[4096];
    ssize_t n = readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string path(target, size_t(n));
    static constexpr std::string_view kDeleted = " (deleted)";
    // Linux appends this suffix once the program's file has been removed: "/opt/app/tool
    // (deleted)" is listed as "tool".
    if (path.size() > kDeleted.size() &&
        path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
      path.resize(path.size() - kDeleted.size());
    size_t slash = path.rfind('/');
    result.push_back({pid_t(pid), slash == std::string::npos ? path : path.substr(slash + 1)});
  }
  closedir(dir);
  return result;
}

// Sends SIGTERM, waits up to graceMs for the processes together, then sends SIGKILL to those left
// without waiting for their end. rc[i] belongs to pids[i]: 0 when the signal was sent or the
// process was already gone, else the errno value.
std::vector<int> TerminateProcesses(const std::vector<pid_t>& pids, int graceMs) {
  std::vector<int> rc(pids.size(), 0);
  std::vector<int> fds(pids.size(), -1);
  std::vector<bool> pending(pids.size(), false);
  for (size_t i = 0; i < pids.size(); ++i) {
    // Opened before the signal, so that the wait and a later SIGKILL reach the same process even
    // if its number is reused.
    fds[i] = PidFdOpen(pids[i]);
    if (fds[i] < 0 && errno == ESRCH) continue;
    rc[i] = SendSignal(fds[i], pids[i], SIGTERM);
    // A refused signal, such as EPERM, keeps its error, and that process is neither waited for nor
    // killed later.
    if (rc[i] == ESRCH)
      rc[i] = 0;
    else
      pending[i] = rc[i] == 0;
  }
  // Wait for the ends together; without process descriptors, look again in short steps.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  for (;;) {
    std::vector<pollfd> polls;
    std::vector<size_t> index;
    bool anyWithoutFd = false;
    for (size_t i = 0; i < pids.size(); ++i) {
      if (!pending[i]) continue;
      if (fds[i] >= 0) {
        polls.push_back({fds[i], POLLIN, 0});
        // Maps a place in polls back to its place in pids, since entries that are finished or have
        // no descriptor are left out of polls.
        index.push_back(i);
      } else if (kill(pids[i], 0) != 0) {
        pending[i] = false;
      } else {
        anyWithoutFd = true;
      }
    }
    if (polls.empty() && !anyWithoutFd) break;
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                       deadline - std::chrono::steady_clock::now())
                       .count());
    if (left <= 0) break;
    int r = poll(polls.data(), polls.size(), anyWithoutFd ? std::min(left, 10) : left);
    if (r < 0 && errno != EINTR) break;
    for (size_t k = 0; k < polls.size(); ++k)
      if (polls[k].revents != 0) pending[index[k]] = false;
  }
  for (size_t i = 0; i < pids.size(); ++i) {
    if (pending[i]) {
      rc[i] = SendSignal(fds[i], pids[i], SIGKILL);
      if (rc[i] == ESRCH) rc[i] = 0;
    }
    if (fds[i] >= 0) close(fds[i]);
  }
  return rc;
}

}  // namespace zb::platform
