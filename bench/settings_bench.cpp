// Reading settings: the INI store serves reads from its parsed copy and only checks the
// file's identity (one stat) per read. Baseline: a case-insensitive map look-up of the same
// value, which is what a read costs at the least.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "classlib/base/ansi_text.h"
#include "classlib/runtime/settings.h"

namespace settings_bench {

struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return zb::AnsiCompareText(a, b) < 0;
  }
};

std::string MakeIni() {
  char tmpl[] = "/tmp/qx-settings-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::ofstream f(dir + "/bench.ini");
  for (int s = 0; s < 20; ++s) {
    f << "[Section" << s << "]\n";
    for (int k = 0; k < 20; ++k) f << "Key" << k << "=value " << s << "." << k << "\n";
  }
  return dir;
}

void BM_IniGetString(benchmark::State& state) {
  std::string dir = MakeIni();
  zb::Ref<zb::TzbSettingsINI> ini = zb::TzbSettingsINI::Create(dir + "/bench.ini", "");
  for (auto _ : state) benchmark::DoNotOptimize(ini->GetString("Section17\\Key13"));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_IniGetString);

void BM_MapLookupBaseline(benchmark::State& state) {
  std::map<std::string, std::map<std::string, std::string, NoCase>, NoCase> map;
  for (int s = 0; s < 20; ++s)
    for (int k = 0; k < 20; ++k)
      map["Section" + std::to_string(s)]["Key" + std::to_string(k)] =
          "value " + std::to_string(s) + "." + std::to_string(k);
  for (auto _ : state)
    benchmark::DoNotOptimize(std::string(map.find("Section17")->second.find("Key13")->second));
}
BENCHMARK(BM_MapLookupBaseline);

}  // namespace settings_bench
