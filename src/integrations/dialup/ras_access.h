#pragma once
// The dial-up access module ("RAS Access"): dials phone-book entries of the dial-up backend,
// watches the dial's progress, hangs connections up and reports their state, to an attached
// user interface or else to the current context's wait level.
//
// The backend's notifications arrive on its own thread; the dial state they set is one
// atomic byte that the dialing thread polls every 100 ms. That wait has no time limit but
// ends on a stop request of the pool task that dials.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "framework/core/module_register.h"
#include "framework/core/program_startup.h"
#include "framework/services/common_interfaces.h"
#include "platform/dialup/dialup_backend.h"

namespace qx {

// The text of a connection state ("Opening port" ... "Disconnected"); empty for others.
AnsiString RasStateText(uint32_t state);

class TqxRASAccess : public zb::TInterfacedObject, public virtual IqxRASAccess {
  ZB_INTERFACES(zb::TInterfacedObject, IqxRASAccess)
 public:
  TqxRASAccess();

  AnsiString GetEntryNames() override;
  void SetIdle() override;
  void Dial(const AnsiString& entryName, const AnsiString& userName,
            const AnsiString& password) override;
  void HangUp(const AnsiString& entryName) override;
  void SelectConnection(const AnsiString& entryName) override;
  AnsiString GetActiveConnectionName() override;
  bool CheckConnected() override;
  bool IsConnected() override { return connected_; }
  void SetGUI(const zb::Ref<IqxRASAccessGUI>& gui) override;

  // The backend (this system's own by default) and the wait (Snooze by default, which
  // raises EAbort on a stop request of the calling pool task).
  void SetBackend(std::shared_ptr<zb::platform::IDialUpBackend> backend);
  void SetWait(std::function<void(uint32_t milliseconds)> wait);

 private:
  zb::Ref<IqxRASAccessGUI> Gui();
  bool ActiveConnections(std::vector<zb::platform::DialConnection>& connections);
  zb::platform::DialHandle ActiveConnectionOf(const AnsiString& entryName);
  AnsiString ErrorText(uint32_t error);
  void DialNotification(zb::platform::DialHandle handle, uint32_t state, uint32_t error);

  std::shared_ptr<zb::platform::IDialUpBackend> backend_;
  std::function<void(uint32_t)> wait_;
  std::mutex guiLock_;
  zb::Ref<IqxRASAccessGUI> gui_;
  std::atomic<zb::platform::DialHandle> connectionHandle_{0};
  std::atomic<uint8_t> dialState_{0};  // 0 dialing, 1 connected, 2 failed
  bool connected_ = false;
  AnsiString lastEntry_, lastUser_, lastPassword_;
};

// Registers "RAS Access" (IqxRASAccess) and puts it in its place of the start-up.
void RegisterRASAccessModule(IqxModuleRegister& moduleRegister);
void AddRASAccessStartup(TqxProgramStartup& startup);

}  // namespace qx
