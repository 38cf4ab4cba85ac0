#pragma once
// Runs the built QuintaraMonitor program with a command line (given to the shell) and
// collects what it printed on standard output and its exit code.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qx::monitor::test {

struct ProgramRun {
  std::string output;
  int exitCode = -1;
};

inline ProgramRun RunProgram(const std::string& arguments) {
  std::string command = std::string("'") + QX_TEST_BIN_DIR "/QuintaraMonitor' " + arguments;
  ProgramRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
  int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace qx::monitor::test
