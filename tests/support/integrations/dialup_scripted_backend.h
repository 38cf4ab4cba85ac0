#pragma once
// A dial-up backend for tests: entries, active connections and the notifications a dial
// sends are set up in advance; every call is written down.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "integrations/dialup/ras_access.h"
#include "platform/dialup/dialup_backend.h"

namespace qx::test {

class DialUpScriptedBackend : public zb::platform::IDialUpBackend {
 public:
  bool entriesFail = false, connectionsFail = false;
  std::vector<std::string> entries;
  std::vector<zb::platform::DialConnection> connections;
  std::map<zb::platform::DialHandle, zb::platform::DialStatus> status;  // missing: query fails
  std::map<zb::platform::DialHandle, std::string> addresses;
  zb::platform::DialParams stored;  // an entry's stored parameters
  uint32_t paramsError = 0, dialError = 0, hangUpError = 0;
  // What the next dial reports: (state, error) pairs, then the connection gets this handle.
  std::vector<std::pair<uint32_t, uint32_t>> notifications;
  zb::platform::DialHandle nextHandle = 7;
  // Deferred: the notifications are held until Fire (as a real service sends them later).
  bool deferred = false;
  zb::platform::DialNotify pending;

  void Fire() {
    if (!pending) return;
    zb::platform::DialNotify notify = std::move(pending);
    pending = nullptr;
    for (auto [state, error] : notifications) notify(nextHandle, state, error);
  }

  std::vector<std::string> calls;
  std::vector<zb::platform::DialParams> dialled;

  bool EnumEntries(std::vector<std::string>& names) override {
    names = entries;
    return !entriesFail;
  }
  bool EnumConnections(std::vector<zb::platform::DialConnection>& out) override {
    out = connections;
    return !connectionsFail;
  }
  uint32_t GetEntryDialParams(zb::platform::DialParams& params) override {
    calls.push_back("params " + params.entryName);
    const std::string entry = params.entryName;
    params = stored;
    params.entryName = entry;
    return paramsError;
  }
  uint32_t Dial(const zb::platform::DialParams& params, zb::platform::DialNotify notify,
                zb::platform::DialHandle& handle) override {
    calls.push_back("dial " + params.entryName);
    dialled.push_back(params);
    handle = nextHandle;
    if (dialError) return dialError;
    pending = std::move(notify);
    if (!deferred) Fire();
    return 0;
  }
  uint32_t HangUp(zb::platform::DialHandle handle) override {
    calls.push_back("hangup " + std::to_string(handle));
    return hangUpError;
  }
  uint32_t GetConnectStatus(zb::platform::DialHandle handle,
                            zb::platform::DialStatus& out) override {
    auto it = status.find(handle);
    if (it == status.end()) return 5;
    out = it->second;
    return 0;
  }
  bool GetProjectedAddress(zb::platform::DialHandle handle, std::string& address) override {
    auto it = addresses.find(handle);
    if (it == addresses.end()) return false;
    address = it->second;
    return true;
  }
  std::string ErrorText(uint32_t error) override {
    return "error " + std::to_string(error) + std::string(120, '.');
  }
};

// Writes down what the module shows, in order ("status: Connecting", "connected: 10.0.0.1",
// "error: ...", "ask: Office"), and answers the drop question.
class DialUpRecordingGUI : public zb::TInterfacedObject, public virtual IqxRASAccessGUI {
  ZB_INTERFACES(zb::TInterfacedObject, IqxRASAccessGUI)
 public:
  std::vector<std::string> shown;
  bool drop = false;
  void ShowStatusText(const AnsiString& text) override { shown.push_back("status: " + text); }
  void ShowConnectedText(const AnsiString& text) override { shown.push_back("connected: " + text); }
  void ShowErrorText(const AnsiString& text) override { shown.push_back("error: " + text); }
  void AskDropConnection(const AnsiString& entryName, bool& answer) override {
    shown.push_back("ask: " + entryName);
    answer = drop;
  }
};

}  // namespace qx::test
