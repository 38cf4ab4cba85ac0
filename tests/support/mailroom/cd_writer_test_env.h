#pragma once
// The CD writer's environment for window tests: the given burner, a clock standing at 0,
// settings in the INI file at iniPath and no wait screen.

#include <memory>
#include <string>

#include "classlib/runtime/settings.h"
#include "mailroom/cd/cd_media_writer_form.h"

namespace qx::test {

inline TCdMediaWriterEnv QuietCdWriterEnv(std::shared_ptr<zb::platform::IDiscBurner> burner,
                                          const std::string& iniPath) {
  TCdMediaWriterEnv env;
  env.Burner = std::move(burner);
  env.ClockMs = [] { return int64_t(0); };
  env.Settings = zb::TzbSettingsINI::Create(iniPath, "");
  env.StartWait = [](const AnsiString&) {};
  env.UpdateWait = [](const AnsiString&) {};
  env.EndWait = [] {};
  return env;
}

}  // namespace qx::test
