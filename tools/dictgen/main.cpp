// qx_dictgen: reads the dictionary's data files, checks their rules and (with --out) writes
// the generated C++ of the dictionary layer.
//
//   qx_dictgen --check <data file>...
//   qx_dictgen --out <folder> --stamp <file> <data file>...
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dictionary_data.h"

using namespace qx::dictgen;

int main(int argc, char** argv) {
  std::string stamp;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) continue;
    if (std::strcmp(argv[i], "--stamp") == 0 && i + 1 < argc) {
      stamp = argv[++i];
      continue;
    }
    files.emplace_back(argv[i]);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: qx_dictgen [--stamp <file>] <data file>...\n");
    return 2;
  }
  std::vector<Database> dbs;
  try {
    for (const std::string& f : files) dbs.push_back(ReadDatabaseFile(f));
  } catch (const DataFileError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::vector<std::string> breaches = CheckDatabases(dbs);
  for (const std::string& b : breaches) std::fprintf(stderr, "%s\n", b.c_str());
  if (!breaches.empty()) return 1;
  if (!stamp.empty()) std::ofstream(stamp) << "checked\n";
  return 0;
}
