#pragma once
// The application host: what a long wait on the main thread asks of the application's
// windows (the main form switched off and on, the message queue run, the application sent
// to the back and brought to the front). The GUI installs its own; with none installed
// (headless programs, tests) every operation does nothing. One process-wide host; it is
// installed and read on the main thread.

#include <cstdint>

#include "classlib/object/interfaced_object.h"

namespace zb {

class IzbApplicationHost : public virtual IInterface {
 public:
  ZB_IID("{87203359-B075-41C5-A805-EFCA3CE87C6E}");
  virtual void SetMainFormEnabled(bool enabled) = 0;
  // Runs the application's pending messages once.
  virtual void ProcessMessages() = 0;
  // True while the application has the input focus.
  virtual bool IsActive() = 0;
  virtual void SendMainFormToBack() = 0;
  virtual void BringToFront() = 0;
  // Opens the program's help at a help context (headless: nothing).
  virtual void ShowHelp(int32_t /*helpContext*/) {}
  // The application's title: the caption of its message dialogs (headless: "").
  virtual AnsiString Title() { return {}; }
  // True once the application has begun to close (headless: false).
  virtual bool Terminating() { return false; }
};

// The installed host, or the headless one (never null).
Ref<IzbApplicationHost> ApplicationHost();
// Installs a host; null puts the headless one back.
void SetApplicationHost(const Ref<IzbApplicationHost>& host);

}  // namespace zb
