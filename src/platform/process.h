#pragma once
// Child processes and process look-up without a shell.
//
// - SplitCommandLine turns a parameter text into arguments by the rules Windows programs
//   apply to their command line, so callers keep passing one parameter text.
// - ChildProcess starts a program with posix_spawn and an argument vector (never through a
//   shell). Its standard input and output are /dev/null; its error output is /dev/null or a
//   pipe that Wait drains while it waits, so a child that writes a lot never blocks on a full
//   pipe. Every descriptor the parent opens is close-on-exec.
// - ListOwnProcesses and TerminateProcess look only at processes of the calling user.
//
// Errors are returned as errno values; the class library turns them into exceptions.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace zb::platform {

// Arguments of a command-line text by the Windows rules: blanks and tabs separate
// arguments outside double quotes; a double quote toggles quoting; inside quotes two double
// quotes give one; 2n backslashes before a double quote give n backslashes (the quote then
// toggles), 2n+1 give n backslashes and a literal double quote; other backslashes are
// literal. "" alone is an empty argument.
std::vector<std::string> SplitCommandLine(std::string_view text);

struct SpawnRequest {
  std::string file;               // the program; looked up in PATH when searchPath is set
  std::vector<std::string> args;  // the arguments after the program's own name
  std::string workDir;            // the child's working folder; empty: the caller's
  bool searchPath = false;
  bool captureStderr = false;
};

// One started child. Owned by one thread. A child that is neither waited for to its end
// nor killed is handed to a background reaper when the object goes, so no zombie remains.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the child; 0 or the errno value (ENOENT for a missing program, ...).
  int Start(const SpawnRequest& request);
  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0 && !ended_; }

  // Waits at most timeoutMs (negative: no limit) for the child to end, reading its error
  // output meanwhile. True when it has ended; then ExitCode and ErrorOutput are final.
  bool Wait(int timeoutMs);
  // The exit status, or 128 + the signal number for a child ended by a signal.
  int ExitCode() const { return exitCode_; }
  const std::string& ErrorOutput() const { return errorOutput_; }
  // Ends the child at once (SIGKILL) and reaps it.
  void Kill();
  // Sends the signal to this child only: through its process descriptor when there is one,
  // and never after it was reaped, so a reused process number never gets it. 0, ESRCH when
  // the child has ended, or the errno value.
  int Signal(int sig);
  // Gives every thread of this child the nice value (Linux keeps it per thread). 0, ESRCH
  // when the child has ended, or the errno value of the first refusal.
  int SetNice(int value);

 private:
  void DrainErrorPipe(bool toEnd);
  void CloseFds();
  pid_t pid_ = -1;
  int pidFd_ = -1;
  int errFd_ = -1;
  bool ended_ = false;
  int exitCode_ = 0;
  std::string errorOutput_;
};

struct ProcessEntry {
  pid_t pid;
  std::string name;  // base name of the program file
};

// Processes whose real user is the caller's, except the caller itself and processes without
// a program file (kernel threads, zombies), with the base names of their program files.
std::vector<ProcessEntry> ListOwnProcesses();

// Asks each process to end (SIGTERM), waits at most graceMs for all of them together, then
// ends those still running (SIGKILL). Per process: 0 when it has ended or was signalled to
// end (a process that is already gone counts as ended); else the errno value.
std::vector<int> TerminateProcesses(const std::vector<pid_t>& pids, int graceMs);

}  // namespace zb::platform
