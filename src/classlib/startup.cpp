#include "classlib/startup.h"

#include <mutex>

#include "classlib/app_params.h"
#include "classlib/basic_utils.h"

namespace zb {
namespace {
std::mutex g_startupLock;
bool g_started = false;
}  // namespace

// Order of effect: object factory and base classes, exception hooks, global thread pool and
// "Main Thread", application ID "UNKNOWN", temporary folder, command-line options, exception
// classes. Each unit adds its Init call here in that order, and its Fini call in reverse.
void InitClassLibrary() {
  std::lock_guard<std::mutex> guard(g_startupLock);
  if (g_started) return;
  g_started = true;
  InitBasicUtils();  // application ID "UNKNOWN", temporary folder
  InitAppParams();   // command-line options
}

void FiniClassLibrary() {
  std::lock_guard<std::mutex> guard(g_startupLock);
  if (!g_started) return;
  g_started = false;
  FiniAppParams();
  FiniBasicUtils();
}

}  // namespace zb
