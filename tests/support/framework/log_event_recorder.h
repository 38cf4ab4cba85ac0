#pragma once
// A log callback that keeps every event a log adds, for tests that check what was logged.

#include <mutex>
#include <vector>

#include "classlib/runtime/log_file.h"

namespace qx::test {

class TLogEventRecorder : public zb::TInterfacedObject, public virtual zb::ILogFileCallback {
  ZB_INTERFACES(zb::TInterfacedObject, zb::ILogFileCallback)

 public:
  void OnNewEvent(const zb::Ref<zb::ILogEvent>& event) override {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(event);
  }
  std::vector<zb::Ref<zb::ILogEvent>> Events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<zb::Ref<zb::ILogEvent>> events_;
};

}  // namespace qx::test
