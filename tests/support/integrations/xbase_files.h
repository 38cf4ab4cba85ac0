#pragma once
// Test helpers for xBase files: a temporary folder, and the Python peer
// (Debian's python3-dbf and python3-dbfread, run by /usr/bin/python3) that writes and reads
// tables independently of our code.

#include <string>
#include <vector>

#include "classlib/test_files.h"
#include "support/run_program.h"

namespace qx::test {

// A private temporary folder removed with its contents.
using XBaseTempFolder = zb::testfiles::TempFolder;

inline const char* kXBasePython = "/usr/bin/python3";

inline std::string XBasePeerScript() {
  return std::string(QX_SOURCE_DIR) + "/tests/support/integrations/xbase_peer.py";
}

// Runs the peer with a command and its arguments; its standard output and exit code.
inline ProgramOutput RunXBasePeer(const std::vector<std::string>& args) {
  std::vector<std::string> all{XBasePeerScript()};
  all.insert(all.end(), args.begin(), args.end());
  return RunForOutput(kXBasePython, all);
}

}  // namespace qx::test
