#pragma once
// The program log: the event log with the user of the calling thread's context in front
// of each user event's details, the program's version and the stack for errors, and
// alerts (an event notifier watching every event) that can be switched on and off.

#include <functional>
#include <mutex>

#include "classlib/runtime/log_file.h"

namespace qx {

using zb::AnsiString;

class IqxLogFile : public virtual zb::ILogFile {
 public:
  ZB_IID("{AAE12E33-6169-44C3-8C65-7729A11A2309}");
  // Details: "User: <user>@<domain>" (or "User: Undefined" on a thread without a context
  // or account), a carriage return, then for types 3 and 4 the program's version and the
  // current stack (the Details argument is not used), for the others Details.
  virtual void AddUserEvent(uint8_t eventType, const AnsiString& eventClass, const AnsiString& text,
                            const AnsiString& details) = 0;
  virtual bool GetAlertsEnabled() = 0;
  virtual void SetAlertsEnabled(bool enabled) = 0;
};

// How the log makes and drives its event notifier; the event notifier's layer installs
// them. Switching alerts on without them fails with "Event notifier is not available".
struct EventNotifierHooks {
  std::function<zb::Ref<zb::ILogFileCallback>()> create;
  std::function<void(const zb::Ref<zb::ILogFileCallback>& notifier, bool active)> setActive;
};
void SetEventNotifierHooks(EventNotifierHooks hooks);

// The program log over an event log of the class library (which it owns and forwards to).
// Thread-safe as the event log is; switching alerts takes a small lock of its own.
class TqxLogFile : public zb::TzbInterfacedObject, public virtual IqxLogFile {
  ZB_INTERFACES(zb::TzbInterfacedObject, zb::ILogFile, IqxLogFile)
 public:
  // Opens (creating) the event log on fileName.
  static zb::Ref<TqxLogFile> Create(const AnsiString& fileName);
  // Switches alerts off first.
  ~TqxLogFile() override;

  void AddUserEvent(uint8_t eventType, const AnsiString& eventClass, const AnsiString& text,
                    const AnsiString& details) override;
  bool GetAlertsEnabled() override;
  void SetAlertsEnabled(bool enabled) override;

  // Waits until the events queued so far are written (WaitForLogWrites of the event log).
  void WaitForWrites() { zb::WaitForLogWrites(*log_); }

  AnsiString GetFileName() override { return log_->GetFileName(); }
  zb::Ref<zb::ILogEvent> AddEvent(uint8_t eventType, const AnsiString& eventClass,
                                  const AnsiString& text, const AnsiString& details) override {
    return log_->AddEvent(eventType, eventClass, text, details);
  }
  zb::Ref<zb::ILogEvent> AddEventCopy(const zb::Ref<zb::IzbInterfacedObject>& event) override {
    return log_->AddEventCopy(event);
  }
  int32_t GetEventCount() override { return log_->GetEventCount(); }
  void Lock() override { log_->Lock(); }
  void Unlock() override { log_->Unlock(); }
  void Clear() override { log_->Clear(); }
  void RegisterCallback(const zb::Ref<zb::ILogFileCallback>& callback) override {
    log_->RegisterCallback(callback);
  }
  void UnregisterCallback(const zb::Ref<zb::ILogFileCallback>& callback) override {
    log_->UnregisterCallback(callback);
  }
  zb::Ref<zb::ILogEvent> GetEvent(int32_t index) override { return log_->GetEvent(index); }
  zb::Ref<zb::IzbList> GetPage(int32_t pageNumber, int32_t pageSize) override {
    return log_->GetPage(pageNumber, pageSize);
  }
  zb::Ref<zb::IzbList> FindEvents(const zb::TLogEventFilter& filter) override {
    return log_->FindEvents(filter);
  }

 private:
  zb::Ref<zb::ILogFile> log_;
  std::mutex alertsMutex_;  // guards notifier_
  zb::Ref<zb::ILogFileCallback> notifier_;
};

}  // namespace qx
