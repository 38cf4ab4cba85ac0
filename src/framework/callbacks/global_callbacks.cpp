/*
 * Keeps a table of who subscribed to which event and turns incoming events into local reactions.
 * Public event methods pass to virtual Do methods, so a derived class can change a reaction
 * without touching the entry point. The client class either uses the inherited table, in
 * stand-alone mode, or sends subscriptions and security changes to the server as requests. Its own
 * reactions go to the GUI module and do nothing without one. The table has one lock, which the
 * reactions do not take.
 */
#include "framework/callbacks/global_callbacks.h"

#include "classlib/util/text_utils.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "transport/session.h"
#include "transport/transport_exceptions.h"

namespace qx {

namespace {

// Event type 3 with item "Job7" gives "3 Job7". The number holds no space, so the first space ends
// it and two different pairs cannot build the same text.
AnsiString SubscriptionKey(uint8_t eventType, const AnsiString& itemID) {
  return std::to_string(eventType) + " " + itemID;
}

// The thread's context is put back however the walk ends.
class ThreadContextScope {
 public:
  explicit ThreadContextScope(Ref<IqxContextManager> manager) : manager_(std::move(manager)) {
    // Pushing in the constructor ties the pop to a push that succeeded: if this throws, the
    // destructor does not run and nothing is popped.
    manager_->PushThreadContext();
  }
  ~ThreadContextScope() { manager_->PopThreadContext(); }
  ThreadContextScope(const ThreadContextScope&) = delete;
  ThreadContextScope& operator=(const ThreadContextScope&) = delete;

 private:
  Ref<IqxContextManager> manager_;
};

// Sends the request on the client connection's current session under the calling
// context's identity and waits for the answer. Never connects: without a session,
// "Session is not active".
void SendToServer(const AnsiString& method,
                  std::initializer_list<std::pair<const char*, zb::Variant>> params) {
  Ref<IqxTCPClient> client = MainboardHeldService<IqxTCPClient>();
  Ref<IqxSession> session = client ? client->GetSession() : nullptr;
  if (!session) throw EqxProtocol("Session is not active");
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  // A missing context also ends here, because it leaves the account null. That is why the context
  // can be used below without a check of its own.
  zb::CheckCondition(account != nullptr, "No user account in the calling context");
  Ref<TqxDatagram> request = TqxDatagram::Create(method);
  Ref<IqxDatagramHeader> header = request->GetHeader();
  header->SetUser(zb::MakeUserAtDomain(account->GetUserName(), account->GetDomain()));
  header->SetPassword(account->GetPassword());
  header->SetContextID(context->GetID());
  header->SetSessionID(session->GetSessionID());
  for (const auto& [name, value] : params) request->GetParams()->AddValue(name, value);
  session->SendRequest(request, true);
}

}  // namespace

// --- TqxGlobalCallbacks --------------------------------------------------------------------

bool TqxGlobalCallbacks::TextLess::operator()(const AnsiString& a, const AnsiString& b) const {
  // Texts that differ only in case are neither less nor greater, so the containers take them as
  // one entry: "1 abc" and "1 ABC" share one subscriber set.
  return zb::AnsiCompareText(a, b) < 0;
}

void TqxGlobalCallbacks::Subscribe(const AnsiString& subscriberID, uint8_t eventType,
                                   const AnsiString& itemID) {
  std::lock_guard<std::mutex> guard(lock_);
  // The first subscription to a key creates its set. Subscribing again changes nothing, and the
  // spelling stored first stays.
  table_[SubscriptionKey(eventType, itemID)].insert(subscriberID);
}

void TqxGlobalCallbacks::Unsubscribe(const AnsiString& subscriberID, uint8_t eventType,
                                     const AnsiString& itemID) {
  std::lock_guard<std::mutex> guard(lock_);
  // Event type 0 is the wildcard: the item ID is then ignored and the subscriber is removed from
  // every key by the loop below.
  if (eventType != 0) {
    auto it = table_.find(SubscriptionKey(eventType, itemID));
    if (it == table_.end()) return;
    it->second.erase(subscriberID);
    // A key goes with its last subscriber, so the snapshot from Subscriptions lists no key with an
    // empty list.
    if (it->second.empty()) table_.erase(it);
    return;
  }
  for (auto it = table_.begin(); it != table_.end();) {
    it->second.erase(subscriberID);
    // Erasing invalidates the iterator, so the walk goes on from the one that erase returns.
    it = it->second.empty() ? table_.erase(it) : std::next(it);
  }
}

std::vector<std::pair<AnsiString, std::vector<AnsiString>>> TqxGlobalCallbacks::Subscriptions() {
  // The copy is made under the lock, so the caller can walk the result while other threads
  // subscribe.
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::pair<AnsiString, std::vector<AnsiString>>> out;
  for (const auto& [key, subscribers] : table_)
    out.emplace_back(key, std::vector<AnsiString>(subscribers.begin(), subscribers.end()));
  return out;
}

void TqxGlobalCallbacks::SecurityChange(const AnsiString& changedItem) {
  DoSecurityChange(changedItem);
}

void TqxGlobalCallbacks::TaskSchedulerChange(const zb::Variant& change) {
  DoTaskSchedulerChange(change);
}

void TqxGlobalCallbacks::TaskQueueEvent(const AnsiString& userAtDomain, uint8_t event,
                                        const AnsiString& taskID) {
  DoTaskQueueEvent(userAtDomain, event, taskID);
}

void TqxGlobalCallbacks::GlobalFlagChange(const Ref<IqxGlobalFlagInfo>& flagInfo,
                                          int32_t operation) {
  DoGlobalFlagChange(flagInfo, operation);
}

void TqxGlobalCallbacks::GlobalSettingsChange(const AnsiString& changedItem) {
  DoGlobalSettingsChange(changedItem);
}

void TqxGlobalCallbacks::PopupMessage(const AnsiString& text, const AnsiString& fromUser,
                                      const AnsiString& toUser) {
  DoPopupMessage(text, fromUser, toUser);
}

void TqxGlobalCallbacks::DoSecurityChange(const AnsiString& changedItem) {
  // The domain comes from the caller's own context, so it has to be read before the loop below
  // replaces the thread's context.
  Ref<IqxDomainInfo> info = ContextDomainInfo();
  zb::CheckCondition(info != nullptr, "The calling thread has no context");
  const AnsiString domain = info->GetDomainName();
  Ref<IqxContextManager> manager = Mainboard()->ContextManager();
  Ref<zb::IzbList> contexts = manager->FindContextsByDomain(domain);
  // One push covers the whole walk: each SetThreadContext below replaces the current context, and
  // the single pop at the end brings the caller's back. An exception from one context's security
  // service ends the walk, so the contexts after it are not told.
  ThreadContextScope scope(manager);
  for (int32_t i = 0; i < contexts->GetCount(); ++i) {
    Ref<IqxContext> context = zb::As<IqxContext>(contexts->Get(i));
    manager->SetThreadContext(context);
    context->GetSecurity()->SecurityChanged(changedItem);
  }
}

void TqxGlobalCallbacks::DoTaskSchedulerChange(const zb::Variant&) {
  // The change value is not looked at; a scheduler that is present is simply refreshed, and
  // without one the event has no effect.
  if (Ref<IqxTaskScheduler> scheduler = MainboardHeldService<IqxTaskScheduler>())
    scheduler->Refresh();
}

// The base class has no reaction to these four events. The client overrides all but the settings
// change, which therefore does nothing there either.
void TqxGlobalCallbacks::DoTaskQueueEvent(const AnsiString&, uint8_t, const AnsiString&) {}
void TqxGlobalCallbacks::DoGlobalFlagChange(const Ref<IqxGlobalFlagInfo>&, int32_t) {}
void TqxGlobalCallbacks::DoGlobalSettingsChange(const AnsiString&) {}
void TqxGlobalCallbacks::DoPopupMessage(const AnsiString&, const AnsiString&, const AnsiString&) {}

// --- TqxClientGlobalCallbacks --------------------------------------------------------------

void TqxClientGlobalCallbacks::Subscribe(const AnsiString& subscriberID, uint8_t eventType,
                                         const AnsiString& itemID) {
  // The qualified name calls the base version directly; an unqualified call would come back to
  // this override and recurse without end.
  if (InStandAloneMode()) return TqxGlobalCallbacks::Subscribe(subscriberID, eventType, itemID);
  SendToServer("GlobalCallbacks.Subscribe", {{"ASubscriberID", zb::Variant(subscriberID)},
                                             {"AEventType", zb::Variant(eventType)},
                                             {"AItemID", zb::Variant(itemID)}});
}

void TqxClientGlobalCallbacks::Unsubscribe(const AnsiString& subscriberID, uint8_t eventType,
                                           const AnsiString& itemID) {
  if (InStandAloneMode()) return TqxGlobalCallbacks::Unsubscribe(subscriberID, eventType, itemID);
  SendToServer("GlobalCallbacks.Unsubscribe", {{"ASubscriberID", zb::Variant(subscriberID)},
                                               {"AEventType", zb::Variant(eventType)},
                                               {"AItemID", zb::Variant(itemID)}});
}

void TqxClientGlobalCallbacks::SecurityChange(const AnsiString& changedItem) {
  // In stand-alone mode the base runs DoSecurityChange at once in this process. Otherwise this
  // call only sends the request, and the local contexts are told when DoSecurityChange is called
  // here.
  if (InStandAloneMode()) return TqxGlobalCallbacks::SecurityChange(changedItem);
  SendToServer("GlobalCallbacks.SecurityChange", {{"AChangedItem", zb::Variant(changedItem)}});
}

void TqxClientGlobalCallbacks::DoTaskQueueEvent(const AnsiString& userAtDomain, uint8_t event,
                                                const AnsiString& taskID) {
  Ref<IqxQuintaraGUI> gui = ContextQuintaraGUI();
  Ref<IqxContext> guiContext = gui ? gui->GetGUIContext() : nullptr;
  Ref<IqxUserAccount> account = guiContext ? guiContext->GetUserAccount() : nullptr;
  // Each step above yields null when the one before it is null, so this test also covers a missing
  // GUI or GUI context, and gui can be used below unchecked. An event for another user is dropped.
  if (!account || !zb::AnsiSameText(userAtDomain, zb::MakeUserAtDomain(account->GetUserName(),
                                                                       account->GetDomain())))
    return;
  // Event numbers other than 0 and 1 are ignored.
  if (event == 0) {
    gui->RefreshStatus();
  } else if (event == 1) {
    gui->OnTaskFinished(taskID);
  }
}

void TqxClientGlobalCallbacks::DoGlobalFlagChange(const Ref<IqxGlobalFlagInfo>& flagInfo,
                                                  int32_t operation) {
  if (Ref<IqxQuintaraGUI> gui = ContextQuintaraGUI()) gui->NotifyPackageFrame(flagInfo, operation);
}

void TqxClientGlobalCallbacks::DoPopupMessage(const AnsiString& text, const AnsiString& fromUser,
                                              const AnsiString& toUser) {
  if (Ref<IqxQuintaraGUI> gui = ContextQuintaraGUI()) gui->ShowPopupMessage(text, fromUser, toUser);
}

void RegisterGlobalCallbacksModule(IqxModuleRegister& reg) {
  // The client class is registered for both modes, since its methods check for stand-alone mode on
  // each call.
  reg.RegisterModule(
      [](Ref<zb::IInterface>& out) { out = zb::Construct<TqxClientGlobalCallbacks>(); },
      IqxGlobalCallbacks::IID, "Global Callbacks");
}

}  // namespace qx
