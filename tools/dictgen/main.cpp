// qx_dictgen: reads the dictionary's data files, checks their rules and (with --out) writes
// the generated C++ of the dictionary layer.
//
//   qx_dictgen [--out <folder>] [--added <file>] [--codes <file>] <data file>[:<sources>]...
//
// <sources> is the number of sources the tables of that file are split over (default 1).
// --added names the file of added tables and additional properties, --codes the file of
// field code values; both are checked against the databases of the data files.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "additional_data.h"
#include "code_value_data.h"
#include "dictionary_data.h"
#include "emit_additional.h"
#include "emit_code_values.h"
#include "emit_cpp.h"

using namespace qx::dictgen;

namespace {

bool Report(const std::vector<std::string>& breaches) {
  for (const std::string& b : breaches) std::fprintf(stderr, "%s\n", b.c_str());
  return breaches.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, added, codes;
  std::vector<std::pair<std::string, int>> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--out" || arg == "--added" || arg == "--codes") && i + 1 < argc) {
      (arg == "--out" ? out : arg == "--added" ? added : codes) = argv[++i];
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
    std::fprintf(stderr,
                 "usage: qx_dictgen [--out <folder>] [--added <file>] [--codes <file>] "
                 "<data file>[:<sources>]...\n");
    return 2;
  }
  try {
    std::vector<Database> dbs;
    for (const auto& f : files) dbs.push_back(ReadDatabaseFile(f.first));
    if (!Report(CheckDatabases(dbs))) return 1;
    AdditionalData additional;
    if (!added.empty()) {
      additional = ReadAdditionalFile(added);
      if (!Report(CheckAdditional(additional, dbs))) return 1;
    }
    CodeValueData code_values;
    if (!codes.empty()) {
      code_values = ReadCodeValuesFile(codes);
      if (!Report(CheckCodeValues(code_values, dbs))) return 1;
    }
    if (out.empty()) return 0;
    for (size_t i = 0; i < dbs.size(); ++i) EmitDatabase(dbs[i], files[i].second, out);
    if (!added.empty()) EmitAdditional(additional, dbs, out);
    if (!codes.empty()) EmitCodeValues(code_values, out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qx_dictgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
