#pragma once
// Settings over an INI file in the temporary folder, named <stem>-<pid>.ini and removed
// when the scope ends.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "classlib/runtime/settings.h"

namespace zb::test {

class TempIniSettings {
 public:
  explicit TempIniSettings(const std::string& stem, const AnsiString& section = "User")
      : file_(std::filesystem::temp_directory_path() /
              (stem + "-" + std::to_string(::getpid()) + ".ini")) {
    settings = TzbSettingsINI::Create(file_.string(), section);
  }
  ~TempIniSettings() {
    settings = nullptr;
    std::error_code ec;
    std::filesystem::remove(file_, ec);
  }
  TempIniSettings(const TempIniSettings&) = delete;
  TempIniSettings& operator=(const TempIniSettings&) = delete;

  Ref<TzbSettingsINI> settings;

 private:
  std::filesystem::path file_;
};

}  // namespace zb::test
