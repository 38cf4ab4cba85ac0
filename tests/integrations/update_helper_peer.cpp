// Stand-in program of the self-update tests. What it does depends on the name it runs under:
//   patcher <source> <delta> <target>  writes source + delta as target; a delta "fail" makes
//                                      it print "cannot apply delta" and exit with 3
//   *fail*                             prints "<name> failed" on its error output, exits 4
//   sleeper                            sleeps for a minute
//   anything else                      writes its working folder and its arguments, one a
//                                      line, to "<its own path>.started" and exits with 0

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>

#include "classlib/test_files.h"

int main(int argc, char** argv) {
  char path[4096] = {};
  ssize_t len = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self = len > 0 ? std::string(path, size_t(len)) : std::string(argv[0]);
  std::string name = self.substr(self.find_last_of('/') + 1);
  if (name == "patcher") {
    if (argc != 4) return 2;
    std::string delta = zb::testfiles::ReadFile(argv[2]);
    if (delta == "fail") {
      std::cerr << "cannot apply delta";
      return 3;
    }
    std::ofstream(argv[3], std::ios::binary) << zb::testfiles::ReadFile(argv[1]) << delta;
    return 0;
  }
  if (name.find("fail") != std::string::npos) {
    std::cerr << name << " failed";
    return 4;
  }
  if (name == "sleeper") {
    ::sleep(60);
    return 0;
  }
  char cwd[4096] = {};
  if (!::getcwd(cwd, sizeof cwd)) return 1;
  std::ofstream out(self + ".started.tmp");
  out << cwd << "\n";
  for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  out.close();
  return std::rename((self + ".started.tmp").c_str(), (self + ".started").c_str()) == 0 ? 0 : 1;
}
