#pragma once
// A log callback that keeps every event a log adds, for tests that check what was logged;
// and a scope that records what the process's global log is given meanwhile.

#include <mutex>
#include <string>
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

// Records the events of the global log while it lives (the log must be set).
class TGlobalLogRecording {
 public:
  TGlobalLogRecording() : log_(zb::GlobalLogFile()), recorder_(zb::Construct<TLogEventRecorder>()) {
    if (log_) log_->RegisterCallback(recorder_);
  }
  ~TGlobalLogRecording() {
    if (log_) log_->UnregisterCallback(recorder_);
  }
  TGlobalLogRecording(const TGlobalLogRecording&) = delete;
  TGlobalLogRecording& operator=(const TGlobalLogRecording&) = delete;

  bool Active() const { return log_ != nullptr; }
  // "<type> <class>: <text>" of each event, in order.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const zb::Ref<zb::ILogEvent>& e : recorder_->Events())
      lines.push_back(std::to_string(e->GetEventType()) + " " + e->GetEventClass() + ": " +
                      e->GetText());
    return lines;
  }

 private:
  zb::Ref<zb::ILogFile> log_;
  zb::Ref<TLogEventRecorder> recorder_;
};

}  // namespace qx::test
