#pragma once
// The application host on Qt: the main form switched off and on, sent to the back and
// brought to the front, the event queue run once, the application's title (its display
// name), the help call and the terminating flag (set once the application is about to
// quit). Installed by the GUI program once its QApplication exists.
//
// Threads: main (user-interface) thread only.

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

#include "classlib/runtime/application_host.h"

namespace zb {

class TQtApplicationHost : public TInterfacedObject, public virtual IzbApplicationHost {
  ZB_INTERFACES(TInterfacedObject, IzbApplicationHost)
 public:
  // The main form (not owned; a freed form reads as none).
  void SetMainForm(QWidget* form) { mainForm_ = form; }
  QWidget* MainForm() const { return mainForm_; }
  // What the help call does with a help context (none: nothing).
  void SetHelpHandler(std::function<void(int32_t)> handler) { help_ = std::move(handler); }

  void SetMainFormEnabled(bool enabled) override;
  void ProcessMessages() override;
  bool IsActive() override;
  void SendMainFormToBack() override;
  void BringToFront() override;
  void ShowHelp(int32_t helpContext) override;
  AnsiString Title() override;
  bool Terminating() override;

  void DoOnConstruction() override;

  TQtApplicationHost() = default;  // for Construct only

 private:
  QPointer<QWidget> mainForm_;
  std::function<void(int32_t)> help_;
  bool terminating_ = false;
  std::unique_ptr<QObject> quitWatch_;  // its connection ends with the host
};

}  // namespace zb
