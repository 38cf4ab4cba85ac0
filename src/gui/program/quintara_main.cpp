// Quintara: the client program.
#include <string>
#include <vector>

#include "classlib/runtime/application_host.h"
#include "gui/app/qt_quintara_gui.h"
#include "gui/app/quintara_program.h"
#include "widgets/qt_application_host.h"
#include "widgets/show_message.h"

// Runs the client: the application object comes first, then the dialogs and the host, and
// RunQuintara gets the arguments without the program name. Its status is the exit code, after host
// and dialogs are removed in reverse order.
int main(int argc, char** argv) {
  qx::TQuintaraApplication app(argc, argv);
  zb::InstallQtDialogs(true);
  zb::Ref<zb::TQtApplicationHost> host = zb::Construct<zb::TQtApplicationHost>();
  zb::SetApplicationHost(host);
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = qx::RunQuintara(args);
  zb::SetApplicationHost(nullptr);
  zb::InstallQtDialogs(false);
  return status;
}
