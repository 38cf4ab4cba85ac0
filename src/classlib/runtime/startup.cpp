#include "classlib/runtime/startup.h"

#include <mutex>

#include "classlib/component/hw_info.h"
#include "classlib/object/object_factory.h"
#include "classlib/runtime/error_text.h"
#include "classlib/runtime/log_file.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/runtime/zb_exceptions.h"
#include "classlib/util/app_params.h"
#include "classlib/util/basic_utils.h"
#include "platform/os_error.h"

namespace zb {
namespace {
std::mutex g_startupLock;
bool g_started = false;

void RaiseEOSError(const std::string& text) { throw EOSError(text); }
}  // namespace

// Order of effect: object factory and base classes, exception hooks, global thread pool and
// "Main Thread", application ID "UNKNOWN", temporary folder, command-line options, exception
// classes, event-log reporting, crash reporting, component classes. Each unit adds its Init
// call here in that order, and its Fini call in reverse.
void InitClassLibrary() {
  std::lock_guard<std::mutex> guard(g_startupLock);
  if (g_started) return;
  g_started = true;
  platform::SetOsErrorHandler(&RaiseEOSError);  // the platform's failed calls raise EOSError
  InitObjectFactory();                          // object factory and the eleven base classes
  InitThreadManager();                          // "Main Thread", global pool
  InitBasicUtils();                             // application ID "UNKNOWN", temporary folder
  InitAppParams();                              // command-line options
  InitExceptions();                             // run-time and class-library exception classes
  qx::InitQxExceptions();                       // product exception classes
  InitLogFile();                                // pool errors go to the global event log
  InstallCrashReporterAdapter();                // stack texts and thread names
  InitHwInfoClasses();                          // component classes of the class registry
}

void FiniClassLibrary() {
  std::lock_guard<std::mutex> guard(g_startupLock);
  if (!g_started) return;
  g_started = false;
  FiniHwInfoClasses();
  FiniLogFile();
  FiniExceptions();
  FiniAppParams();
  FiniBasicUtils();
  FiniThreadManager();
  FiniObjectFactory();
  platform::SetOsErrorHandler(nullptr);
}

}  // namespace zb
