/*
 * Works out the workstation's workgroup and the process flags that depend on it, and passes
 * input-box calls to the dialog service. InitClientUiUtilities takes a snapshot of both flags and
 * gives the framework callbacks that return it, so a later change of setting or workgroup shows
 * only after another call. FiniClientUiUtilities takes the callbacks away and clears the stored
 * flag. One mutex guards the state shared by these functions.
 */
#include "data/utils/client_ui_utils.h"

#include <fstream>
#include <mutex>
#include <string>

#include "classlib/runtime/dialog_service.h"
#include "classlib/runtime/settings.h"
#include "classlib/util/text_utils.h"
#include "framework/core/mainboard.h"

namespace qx {

namespace {

struct ClientUiFlagsState {
  std::mutex mutex;
  std::function<zb::AnsiString()> workgroupSource;
  bool debugMode = false;
};

ClientUiFlagsState& ClientUiFlags() {
  // A function-local static is built on first use, by one thread only, so callers don't depend on
  // the order of static initialisation.
  static ClientUiFlagsState state;
  return state;
}

// The "workgroup" entry of [global] in the Samba configuration (names and sections compare
// without case, as Samba does).
zb::AnsiString SambaWorkgroup() {
  std::ifstream in("/etc/samba/smb.conf");
  if (!in) return {};
  std::string line;
  bool global = false;
  while (std::getline(in, line)) {
    std::string t(zb::Trim(line));
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    if (t[0] == '[') {
      // Another section header switches the flag off again, so a "workgroup" line in a share's
      // section is ignored.
      global = zb::SameText(t, "[global]");
      continue;
    }
    size_t eq = t.find('=');
    if (global && eq != std::string::npos &&
        zb::SameText(zb::Trim(std::string_view(t).substr(0, eq)), "workgroup"))
      return zb::AnsiString(zb::Trim(std::string_view(t).substr(eq + 1)));
  }
  return {};
}

}  // namespace

bool QxInputQuery(const zb::AnsiString& caption, const zb::AnsiString& prompt,
                  zb::AnsiString& value, bool passwordChars) {
  return zb::DialogService()->InputQuery(caption, prompt, value, passwordChars);
}

void SetWorkstationWorkgroupSource(std::function<zb::AnsiString()> source) {
  std::lock_guard<std::mutex> guard(ClientUiFlags().mutex);
  ClientUiFlags().workgroupSource = std::move(source);
}

zb::AnsiString WorkstationWorkgroup() {
  std::function<zb::AnsiString()> source;
  {
    std::lock_guard<std::mutex> guard(ClientUiFlags().mutex);
    // The source is copied under the lock and called after its release, so it may itself call
    // functions that take this mutex.
    source = ClientUiFlags().workgroupSource;
  }
  return source ? source() : SambaWorkgroup();
}

bool CheckDeveloperWorkstation() noexcept {
  try {
    // A replaced source may throw, and an exception leaving a noexcept function would end the
    // process.
    return WorkstationWorkgroup() == kDeveloperWorkgroup;
  } catch (...) {
    return false;
  }
}

bool CheckDebugMode() noexcept {
  try {
    return MainboardAppSettings()->GetString("DebugMode") == "Y" && CheckDeveloperWorkstation();
  } catch (...) {
    return false;
  }
}

bool DebugModeOn() noexcept {
  std::lock_guard<std::mutex> guard(ClientUiFlags().mutex);
  return ClientUiFlags().debugMode;
}

void InitClientUiUtilities() {
  // Both flags are computed before the lock is taken, because WorkstationWorkgroup locks the same
  // mutex, which is not recursive.
  bool debugMode = CheckDebugMode();
  bool developer = CheckDeveloperWorkstation();
  {
    std::lock_guard<std::mutex> guard(ClientUiFlags().mutex);
    ClientUiFlags().debugMode = debugMode;
  }
  SetDebugModeSource([debugMode] { return debugMode; });
  SetDeveloperWorkstationSource([developer] { return developer; });
}

void FiniClientUiUtilities() {
  SetDebugModeSource(nullptr);
  SetDeveloperWorkstationSource(nullptr);
  std::lock_guard<std::mutex> guard(ClientUiFlags().mutex);
  ClientUiFlags().debugMode = false;
}

}  // namespace qx
