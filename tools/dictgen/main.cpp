// qx_dictgen: reads the dictionary's data files, checks their rules and (with --out) writes
// the generated C++ of the dictionary layer.
//
//   qx_dictgen [--out <folder>] <data file>[:<sources>]...
//
// <sources> is the number of sources the tables of that file are split over (default 1).
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dictionary_data.h"
#include "emit_cpp.h"

using namespace qx::dictgen;

int main(int argc, char** argv) {
  std::string out;
  std::vector<std::pair<std::string, int>> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
      continue;
    }
    int sources = 1;
    if (size_t colon = arg.rfind(':'); colon != std::string::npos) {
      sources = std::atoi(arg.c_str() + colon + 1);
      arg.resize(colon);
    }
    if (sources < 1) {
      std::fprintf(stderr, "qx_dictgen: bad number of sources in %s\n", argv[i]);
      return 2;
    }
    files.emplace_back(arg, sources);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: qx_dictgen [--out <folder>] <data file>[:<sources>]...\n");
    return 2;
  }
  try {
    std::vector<Database> dbs;
    for (const auto& f : files) dbs.push_back(ReadDatabaseFile(f.first));
    std::vector<std::string> breaches = CheckDatabases(dbs);
    for (const std::string& b : breaches) std::fprintf(stderr, "%s\n", b.c_str());
    if (!breaches.empty()) return 1;
    if (!out.empty())
      for (size_t i = 0; i < dbs.size(); ++i) EmitDatabase(dbs[i], files[i].second, out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qx_dictgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
