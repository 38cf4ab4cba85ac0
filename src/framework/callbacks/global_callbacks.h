#pragma once
// The global callbacks service ("Global Callbacks"): environment-wide events (security,
// task scheduler, task queue, global flags, global settings, pop-up messages). The base keeps
// a table of subscriptions and turns each event into its local reaction; the client forwards
// subscriptions and security changes to the server and turns the events the server calls
// back into reactions of the local contexts and of the GUI module, when there is one.

#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "classlib/object/interfaced_object.h"
#include "framework/core/context.h"
#include "framework/core/module_register.h"
#include "framework/services/common_interfaces.h"

namespace qx {

// The subscription table: key "<event type in decimal> <item ID>" -> subscriber IDs, both
// sorted and compared without regard to case, duplicates ignored; one lock guards the table
// and its lists. The reactions hold no lock of the object.
class TqxGlobalCallbacks : public zb::TzbInterfacedObject, public virtual IqxGlobalCallbacks {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxGlobalCallbacks)
 public:
  void Subscribe(const AnsiString& subscriberID, uint8_t eventType,
                 const AnsiString& itemID) override;
  void Unsubscribe(const AnsiString& subscriberID, uint8_t eventType,
                   const AnsiString& itemID) override;
  void SecurityChange(const AnsiString& changedItem) override;
  void TaskSchedulerChange(const zb::Variant& change) override;
  void TaskQueueEvent(const AnsiString& userAtDomain, uint8_t event,
                      const AnsiString& taskID) override;
  void GlobalFlagChange(const zb::Ref<IqxGlobalFlagInfo>& flagInfo, int32_t operation) override;
  void GlobalSettingsChange(const AnsiString& changedItem) override;
  void PopupMessage(const AnsiString& text, const AnsiString& fromUser,
                    const AnsiString& toUser) override;
  // For each context of the current context's domain (as its domain information names
  // it), in ID order: makes it the thread's context and calls its security service's
  // SecurityChanged. The thread's context is restored, also on failure.
  void DoSecurityChange(const AnsiString& changedItem) override;
  void DoTaskSchedulerChange(const zb::Variant& change) override;
  void DoTaskQueueEvent(const AnsiString& userAtDomain, uint8_t event,
                        const AnsiString& taskID) override;
  void DoGlobalFlagChange(const zb::Ref<IqxGlobalFlagInfo>& flagInfo, int32_t operation) override;
  void DoGlobalSettingsChange(const AnsiString& changedItem) override;
  void DoPopupMessage(const AnsiString& text, const AnsiString& fromUser,
                      const AnsiString& toUser) override;

  // A snapshot of the table in key order: each key with its subscribers in order.
  std::vector<std::pair<AnsiString, std::vector<AnsiString>>> Subscriptions();

 private:
  struct TextLess {
    bool operator()(const AnsiString& a, const AnsiString& b) const;
  };
  std::mutex lock_;
  std::map<AnsiString, std::set<AnsiString, TextLess>, TextLess> table_;
};

// The client's global callbacks. Outside stand-alone mode Subscribe, Unsubscribe and
// SecurityChange send "GlobalCallbacks.<method>" on the current session of the mainboard's
// client connection under the calling context's identity and wait for the answer (an error
// answer is raised); the local table stays empty. Without a session they raise
// EqxProtocol "Session is not active" and do not connect. The reactions reach the GUI
// module only where there is one.
class TqxClientGlobalCallbacks : public TqxGlobalCallbacks {
 public:
  void Subscribe(const AnsiString& subscriberID, uint8_t eventType,
                 const AnsiString& itemID) override;
  void Unsubscribe(const AnsiString& subscriberID, uint8_t eventType,
                   const AnsiString& itemID) override;
  void SecurityChange(const AnsiString& changedItem) override;
  // Event 0 refreshes the GUI's status, event 1 reports the finished task, both only when
  // userAtDomain is the GUI context's user (without regard to case).
  void DoTaskQueueEvent(const AnsiString& userAtDomain, uint8_t event,
                        const AnsiString& taskID) override;
  void DoGlobalFlagChange(const zb::Ref<IqxGlobalFlagInfo>& flagInfo, int32_t operation) override;
  void DoPopupMessage(const AnsiString& text, const AnsiString& fromUser,
                      const AnsiString& toUser) override;
};

// Registers the client's global callbacks (a new object per look-up) under
// IqxGlobalCallbacks as "Global Callbacks".
void RegisterGlobalCallbacksModule(IqxModuleRegister& reg);

}  // namespace qx
