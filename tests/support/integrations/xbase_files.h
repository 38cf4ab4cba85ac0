#pragma once
// Test helpers for xBase files: a temporary folder removed at the end, and the Python peer
// (Debian's python3-dbf and python3-dbfread, run by /usr/bin/python3) that writes and reads
// tables independently of our code.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace qx::test {

class XBaseTempFolder {
 public:
  XBaseTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-xbase-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~XBaseTempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  XBaseTempFolder(const XBaseTempFolder&) = delete;
  XBaseTempFolder& operator=(const XBaseTempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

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
