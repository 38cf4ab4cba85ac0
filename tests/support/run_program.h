#pragma once
// Runs a program as a child process, without a shell, and collects what it printed on
// standard output (standard input and error are the caller's).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern "C" char** environ;

namespace qx::test {

struct ProgramOutput {
  std::string output;  // standard output, whole
  int exitCode = -1;   // -1 when it did not run or did not exit by itself
  int error = 0;       // the errno that kept it from running, 0 when it ran
};

// Runs program (a path) with the arguments after it and waits for it to end.
inline ProgramOutput RunForOutput(const std::string& program, const std::vector<std::string>& args) {
  ProgramOutput run;
  std::vector<std::string> words = args;
  words.insert(words.begin(), program);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    run.error = errno;
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = 0;
  run.error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char buf[65536];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) run.output.append(buf, size_t(n));
  ::close(out[0]);
  if (run.error != 0) return run;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace qx::test
