#pragma once
// The GUI module on Qt: its main window is TMainPackageForm, posted wait operations and
// repaints are dispatched from the Qt event queue, and an exception that escapes an event
// handler ends every wait before the error is shown.
//
// Threads: main (user-interface) thread only.

#include <QtWidgets/QApplication>
#include <functional>
#include <memory>

namespace qx {

class IqxGuiWait;
class TMainPackageForm;

// Sets the Qt environment of the process-wide GUI module (before its first use), the
// application's name "Quintara" (every title's) among it; the wait display comes from
// `createWait` when given. Enter in every window presses the focused button from then on
// (gui/utils/enter_keys.h).
void InstallQtQuintaraGUI(std::function<std::unique_ptr<IqxGuiWait>()> createWait = {});
// The main window the module shows, or null.
TMainPackageForm* QtMainPackageForm();

// The client's application object: unhandled exceptions of event handlers go to the GUI
// module.
class TQuintaraApplication : public QApplication {
 public:
  TQuintaraApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace qx
