#include "mailroom/cd/cd_media_writer.h"

#include <mutex>

#include "classlib/runtime/dialog_service.h"
#include "classlib/runtime/qx_exceptions.h"
#include "mailroom/cd/cd_media_writer_form.h"

namespace qx {

namespace {

std::mutex gCdWriterHooksMutex;
TCdMediaWriterWindow gCdWriterWindow;
TCdMediaWriterBurnerFactory gCdWriterBurnerFactory;

}  // namespace

void SetCdMediaWriterWindow(TCdMediaWriterWindow window) {
  std::lock_guard lock(gCdWriterHooksMutex);
  gCdWriterWindow = std::move(window);
}

void SetCdMediaWriterBurnerFactory(TCdMediaWriterBurnerFactory factory) {
  std::lock_guard lock(gCdWriterHooksMutex);
  gCdWriterBurnerFactory = std::move(factory);
}

bool ShowCdMediaWriter(const zb::AnsiString& folder) {
  TCdMediaWriterWindow window;
  TCdMediaWriterBurnerFactory factory;
  {
    std::lock_guard lock(gCdWriterHooksMutex);
    window = gCdWriterWindow;
    factory = gCdWriterBurnerFactory;
  }
  if (!window) throw EDeviceNotAvailable("The CD writer needs the client's window");
  TCdMediaWriterEnv env;
  if (factory) env.Burner = factory();
  TCdMediaWriterForm form(folder, std::move(env));
  return window(form) == zb::mrOk;
}

}  // namespace qx
