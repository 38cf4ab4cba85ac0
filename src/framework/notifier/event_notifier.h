#pragma once
// The event notifier: watches the events a log adds and sends an alert e-mail when a watched
// kind of event keeps happening. Each event is matched against the alert rules; the first
// matching rule counts it; when the count reaches the rule's threshold an alert goes out,
// and while the events go on it is repeated no more often than the rule's delay allows.
//
// Threads: OnNewEvent runs on the thread that adds the event, inside the log's callback
// lock. Counting and the decision to send are made under the notifier's lock, one event at
// a time; the e-mail itself is sent by a pool task ("Send alert e-mail"), so a slow mail
// server never holds up a logging thread and a failure may be logged to the same log.

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "classlib/object/list_of_values.h"
#include "classlib/runtime/log_file.h"
#include "classlib/runtime/settings.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/util/date_utils.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

class IQxEventNotifier : public virtual zb::IInterface {
 public:
  ZB_IID("{20955953-5694-4936-ACC7-820A78ED504B}");
  virtual bool GetActive() = 0;
  virtual void SetActive(bool active) = 0;
};

// One alert to send.
struct TqxAlertMessage {
  AnsiString To;  // recipients, separated by commas or semicolons
  AnsiString From;
  AnsiString Subject;
  AnsiString Body;
};

// What the notifier needs of the program around it. The framework fills it from the
// mainboard and the context manager; tests give their own.
struct TqxNotifierEnvironment {
  // The configuration file: the rules' settings and "EMail\SendAlertsTo".
  Ref<zb::IzbSettings> Config;
  // The notification domain of the environment's e-mail settings.
  std::function<AnsiString()> NotificationDomain;
  AnsiString ProgramName;   // the program file's name without its folder
  AnsiString ComputerName;  // the machine's computer name
  // Sends one message as the guest user "Guest" of the domain "default"; raises on failure.
  std::function<void(const TqxAlertMessage&)> SendAsGuest;
  // Where a failed send is logged (asked when it happens: the log usually holds the
  // notifier, so the notifier must not hold the log).
  std::function<Ref<zb::ILogFile>()> Log;
  // The current local time; Now() when empty.
  std::function<zb::TDateTime()> Clock;
  // The pool that sends; the global pool when nil.
  Ref<zb::IThreadManager> Pool;
};

using TqxNotifierEnvironmentProvider = std::function<TqxNotifierEnvironment()>;
// The provider new notifiers ask (set by the framework's start-up and by tests).
void SetNotifierEnvironmentProvider(TqxNotifierEnvironmentProvider provider);
TqxNotifierEnvironment CurrentNotifierEnvironment();

class TQxEventNotifier : public zb::TzbInterfacedObject,
                         public virtual IQxEventNotifier,
                         public virtual zb::ILogFileCallback {
  ZB_INTERFACES(zb::TzbInterfacedObject, IQxEventNotifier, zb::ILogFileCallback)

 public:
  // A notifier on the current environment (CurrentNotifierEnvironment).
  static Ref<TQxEventNotifier> Create();
  static Ref<TQxEventNotifier> Create(TqxNotifierEnvironment environment);
  TQxEventNotifier();  // for Construct only
  ~TQxEventNotifier() override;

  bool GetActive() override { return active_.load(); }
  void SetActive(bool active) override { active_.store(active); }
  // When active: the first matching rule counts the event and may send an alert. A rule of
  // an unknown type raises "Unsupported RuleType".
  void OnNewEvent(const Ref<zb::ILogEvent>& event) override;

  // A copy of the rules, in order (for inspection).
  std::vector<Ref<zb::IzbListOfValues>> Rules();
  // Waits until every alert handed to the pool so far has been sent or has failed.
  void WaitForAlerts();

 private:
  void AddDefaultRule();
  void LoadRuleSettings();
  // The first rule that watches the event, or nil; the lock is held.
  Ref<zb::IzbListOfValues> FindRuleLocked(const Ref<zb::ILogEvent>& event);
  // Counts the event on the rule; true (with the body) when an alert is due. Lock held.
  bool ApplyThresholdRuleLocked(zb::IzbListOfValues& rule, const Ref<zb::ILogEvent>& event,
                                AnsiString& body);
  void StartSending(const AnsiString& body);

  TqxNotifierEnvironment env_;
  std::mutex lock_;
  std::vector<Ref<zb::IzbListOfValues>> rules_;
  std::atomic<bool> active_{false};
  std::mutex tasksLock_;
  std::vector<int32_t> tasks_;  // alerts handed to the pool and not yet waited for
};

}  // namespace qx
