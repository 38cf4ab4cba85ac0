#pragma once
// Runs the built QuintaraMonitor program (or a helper program of the build) with a command
// line (given to the shell) and collects what it printed on standard output and its exit
// code.

#include <string>
#include <utility>

#include "support/run_program.h"
#include "support/test_build.h"

namespace qx::monitor::test {

struct ProgramRun {
  std::string output;
  int exitCode = -1;
};

// Runs a command line with the shell; collects its standard output and exit code.
inline ProgramRun RunCommandLine(const std::string& command) {
  qx::test::ProgramOutput run = qx::test::RunForOutput("/bin/sh", {"-c", command});
  return ProgramRun{std::move(run.output), run.exitCode};
}

// Runs a program of the build's bin folder with the arguments (given to the shell).
inline ProgramRun RunBuiltProgram(const std::string& program, const std::string& arguments) {
  return RunCommandLine("'" + qx::test::TestBinDir() + "/" + program + "' " + arguments);
}

inline ProgramRun RunProgram(const std::string& arguments) {
  return RunBuiltProgram("QuintaraMonitor", arguments);
}

}  // namespace qx::monitor::test
