/*
 * Keeps one process-wide host in a mutex-guarded slot and hands out references to it. An empty
 * slot is filled with a do-nothing host on the next request, so installing null only clears the
 * slot.
 */
#include "classlib/runtime/application_host.h"

#include <mutex>

namespace zb {

namespace {

class THeadlessApplicationHost : public TInterfacedObject, public virtual IzbApplicationHost {
  ZB_INTERFACES(TInterfacedObject, IzbApplicationHost)
 public:
  void SetMainFormEnabled(bool) override {}
  void ProcessMessages() override {}
  bool IsActive() override { return false; }
  void SendMainFormToBack() override {}
  void BringToFront() override {}
};

// A function-local static is built on first use, so the accessors also work during another file's
// static initialisation.
std::mutex& ApplicationHostMutex() {
  static std::mutex mutex;
  return mutex;
}

Ref<IzbApplicationHost>& InstalledApplicationHost() {
  static Ref<IzbApplicationHost> host;
  return host;
}

}  // namespace

Ref<IzbApplicationHost> ApplicationHost() {
  std::lock_guard<std::mutex> guard(ApplicationHostMutex());
  Ref<IzbApplicationHost>& host = InstalledApplicationHost();
  if (!host) host = Construct<THeadlessApplicationHost>();
  return host;
}

void SetApplicationHost(const Ref<IzbApplicationHost>& host) {
  std::lock_guard<std::mutex> guard(ApplicationHostMutex());
  InstalledApplicationHost() = host;
}

}  // namespace zb
