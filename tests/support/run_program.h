#pragma once
// Starting programs from tests: the one way test code runs a tool or a stand-in peer as a
// child process (posix_spawn with an argument vector, no shell unless the caller names one).
//
// - TestChild starts one child with the standard streams a test wants (the caller's, a
//   pipe, a file or /dev/null), reads its output with a bound, and ends it: a child still
//   running when the object goes is sent SIGTERM and waited for.
// - RunForOutput runs a program to its end and collects its standard output.
// - StartPortPeer starts a peer that prints the port it listens on as its first line.
//
// Every descriptor these open is close-on-exec; one thread owns a TestChild.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" char** environ;

namespace qx::test {

// Where a standard stream of the child goes.
enum class ChildStream {
  kInherit,  // the caller's
  kPipe,     // a pipe: TestChild::Write for input, ReadUntil / ReadLine / ReadAll for output
  kFile,     // the file named in the spec (output: created or emptied, mode 0600)
  kNull,     // /dev/null
  kOutput,   // error output only: where standard output goes
};

struct ChildSpec {
  std::string program;            // a path, or a name looked up in PATH with searchPath
  std::vector<std::string> args;  // the arguments after the program's own name
  bool searchPath = false;
  ChildStream input = ChildStream::kInherit;
  ChildStream output = ChildStream::kInherit;
  ChildStream error = ChildStream::kInherit;
  std::string outputFile, errorFile;  // for kFile
  std::string workDir;                // the child's working folder; empty: the caller's
  bool ownProcessGroup = false;       // the child leads a process group of its own
};

class TestChild {
 public:
  TestChild() = default;
  explicit TestChild(const ChildSpec& spec) { Start(spec); }
  ~TestChild() {
    CloseInput();
    if (Running()) Stop();
    CloseOutput();
  }
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  // Starts the child; 0, or the errno value that kept it from starting. A child started
  // again (after the previous one ended) reads and writes its own pipes only: what the
  // previous one wrote and did not read is dropped with its pipes.
  int Start(const ChildSpec& spec) {
    CloseInput();
    CloseOutput();
    read_.clear();
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if ((spec.input == ChildStream::kPipe && ::pipe2(in, O_CLOEXEC) != 0) ||
        (spec.output == ChildStream::kPipe && ::pipe2(out, O_CLOEXEC) != 0))
      return startError_ = errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in[0] >= 0) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (spec.input == ChildStream::kNull)
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out[1] >= 0) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    AddOutput(actions, 1, spec.output, spec.outputFile);
    if (spec.error == ChildStream::kOutput)
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
      AddOutput(actions, 2, spec.error, spec.errorFile);
    if (!spec.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.workDir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (spec.ownProcessGroup) {
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    std::vector<std::string> words = spec.args;
    words.insert(words.begin(), spec.program);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    startError_ = spec.searchPath
                      ? ::posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ)
                      : ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    CloseFd(in[0]);
    CloseFd(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (startError_ != 0) {
      pid_ = -1;
      CloseInput();
      CloseOutput();
    }
    return startError_;
  }

  int StartError() const { return startError_; }
  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0; }

  // Writes the text whole to the child's input pipe; false when it could not.
  bool Write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(input_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  void CloseInput() { CloseFd(input_); }
  void CloseOutput() { CloseFd(output_); }

  // Reads the output pipe until what was read holds `text`, the output ends, or timeoutMs
  // passes without it; gives everything read so far (kept for the next call).
  const std::string& ReadUntil(const std::string& text, int timeoutMs = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output_ >= 0 && read_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(int(left.count()))) break;
    }
    return read_;
  }
  // The next line of the output without its end; what is left when the output ends or
  // timeoutMs passes first ("" when nothing).
  std::string ReadLine(int timeoutMs = 30000) {
    ReadUntil("\n", timeoutMs);
    size_t end = read_.find('\n');
    std::string line = read_.substr(0, end);
    read_.erase(0, end == std::string::npos ? end : end + 1);
    return line;
  }
  // The rest of the output, to its end.
  std::string ReadAll() {
    while (output_ >= 0 && ReadSome(-1)) {
    }
    return std::move(read_);
  }

  // Waits for the child's end; its wait status (-1 when there is no child).
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0)
      if (errno != EINTR) {
        status = -1;
        break;
      }
    pid_ = -1;
    return status;
  }
  // Whether the child has ended (without waiting); then `status` is its wait status.
  bool Ended(int& status) {
    if (pid_ <= 0) return true;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }
  // The exit code of Wait: -1 when it did not exit by itself.
  int WaitForExitCode() { return ExitCode(Wait()); }
  static int ExitCode(int status) {
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Sends the signal and waits for the end; the wait status.
  int Stop(int signal = SIGTERM) {
    if (pid_ > 0) ::kill(pid_, signal);
    return Wait();
  }

 private:
  static void AddOutput(posix_spawn_file_actions_t& actions, int fd, ChildStream where,
                        const std::string& file) {
    if (where == ChildStream::kNull)
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    else if (where == ChildStream::kFile)
      posix_spawn_file_actions_addopen(&actions, fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
  }
  static void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // One read of the output (waiting at most timeoutMs, negative: no limit); false at its end
  // or when nothing came in time.
  bool ReadSome(int timeoutMs) {
    pollfd wait{output_, POLLIN, 0};
    int ready = ::poll(&wait, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char buf[65536];
    ssize_t n = ::read(output_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    read_.append(buf, size_t(n));
    return true;
  }

  pid_t pid_ = -1;
  int startError_ = 0;
  int input_ = -1;
  int output_ = -1;
  std::string read_;
};

struct ProgramOutput {
  std::string output;  // standard output, whole
  int exitCode = -1;   // -1 when it did not run or did not exit by itself
  int error = 0;       // the errno that kept it from running, 0 when it ran
};

// Runs program (a path) with the arguments after it and waits for it to end; standard input
// and error are the caller's.
inline ProgramOutput RunForOutput(const std::string& program,
                                  const std::vector<std::string>& args) {
  ChildSpec spec;
  spec.program = program;
  spec.args = args;
  spec.output = ChildStream::kPipe;
  TestChild child;
  ProgramOutput run;
  run.error = child.Start(spec);
  if (run.error != 0) return run;
  run.output = child.ReadAll();
  run.exitCode = child.WaitForExitCode();
  return run;
}

// Runs the spec's program to its end; its exit code (-1 when it did not start or did not
// exit by itself).
inline int RunToEnd(const ChildSpec& spec) {
  TestChild child;
  if (child.Start(spec) != 0) return -1;
  return child.WaitForExitCode();
}

// Starts a peer (words: the program's path, then its arguments) that prints the port it
// listens on as its first line; its standard output is read for that line only. Throws
// std::runtime_error naming `what` when it cannot start or prints no port within 30 seconds.
inline int StartPortPeer(TestChild& peer, std::vector<std::string> words, const std::string& what) {
  ChildSpec spec;
  spec.program = words.front();
  spec.args.assign(words.begin() + 1, words.end());
  spec.output = ChildStream::kPipe;
  if (peer.Start(spec) != 0) throw std::runtime_error("cannot start " + spec.program);
  const int port = std::atoi(peer.ReadLine().c_str());
  peer.CloseOutput();
  if (port <= 0) {
    peer.Stop();
    throw std::runtime_error(what + " did not start");
  }
  return port;
}

}  // namespace qx::test
