#pragma once
// The dispatchers of the framework's programs. Every request a peer sends runs on the
// dispatch thread under a context of its own: a progress callback under the very context
// whose request it reports on, any other request under a new context of the requester's
// user (the guest of the domain "default" when the request names none) whose progress
// goes back to the requester. The client's dispatcher adds the handlers of the server's
// callbacks and the client's reactions to changes of its connection's state.

#include <mutex>

#include "client/context_callbacks_proxy.h"
#include "framework/core/context.h"
#include "transport/datagram_dispatcher.h"

namespace qx {

// What the client dispatcher asks of the mainboard's client connection when its active,
// restorable session is lost.
class IqxSessionRestore : public virtual zb::IInterface {
 public:
  ZB_IID("{EB847084-B8D3-47C3-84DE-4C6DD2297139}");
  // Starts restoring the current session in the background under the calling thread's
  // context.
  virtual void StartRestoreTask() = 0;
};

// Contexts per inbound request and the check of a peer's login. The hooks run on the
// dispatch thread and touch only that thread's context and stack; the dispatcher keeps no
// state of its own but the progress clock.
class TqxCommonDatagramDispatcher : public TqxDatagramDispatcher {
 public:
  // Pushes the thread's context, then: for a "Context.Callbacks" method the live context
  // whose ID the header carries becomes current (none when there is no such context);
  // for any other method on an active session a new context of the header's user (guest
  // "Guest@default" without one), authorised, with callbacks that report to the requester.
  // A failure pops the push again before it propagates.
  void BeforeDispatch(const Ref<IqxDatagramHeader>& header) override;
  // A "ClientID" parameter becomes the current client of the context's database access
  // (when there is one), then the handler runs.
  Ref<IqxDatagram> DispatchDatagram(const Ref<IqxDatagram>& request) override;
  // Pops the context BeforeDispatch pushed, whatever the handler did.
  void AfterDispatch(const Ref<IqxDatagram>& request, Ref<IqxDatagram>& response) override;
  // The header's user must authorise; the local built-in guest never logs a peer in.
  bool CheckLogin(const Ref<IqxDatagram>& request) override;

  // The clock of the callbacks' one-second rule for requests that arrive from now on
  // (null: the system clock).
  void SetProgressClock(TqxProgressClock clock);

 private:
  std::mutex clockLock_;  // a leaf
  TqxProgressClock progressClock_;
};

// The client connection's dispatcher: the handlers of the server's callbacks
// ("GlobalCallbacks." and "Context.Callbacks." methods, each answered empty) and the
// reactions to the state of the client's sessions.
class TqxClientDatagramDispatcher : public TqxCommonDatagramDispatcher {
 public:
  void RegisterHandlers() override;
  // Runs as the guest of "default" (unless the application is terminating or there is no
  // mainboard): tells the GUI module, when there is one, the new state; refreshes its
  // status on reaching 4, or reports a security change to the global callbacks on leaving
  // 4; and when an active restorable session is lost (4 to 0) starts the restore task of
  // the mainboard's client connection. A failing reaction does not keep the restore from
  // starting; its error propagates afterwards.
  void SessionStateChanged(const Ref<IqxSession>& session, TqxSessionState oldState) override;
  // Lets the waiting thread's GUI module, when there is one, process its messages.
  void ResponseWaitTick() override;
  // A lost session whose handshake, login or merge was under way when its connection went (a
  // restore that broke off: a server drops a connection whose login it cannot read, as
  // one that knows no such session does) wakes its waiters at once: nothing can answer
  // them any more, and a restore attempt must not wait the minute that a lost session is
  // waited for. Then the loss is handled as the base class does.
  void ConnectionLost(const AnsiString& sessionID) override;

 private:
  Ref<IqxDatagram> GlobalSettingsChange(const Ref<IqxDatagram>& request);
  Ref<IqxDatagram> SecurityChange(const Ref<IqxDatagram>& request);
  Ref<IqxDatagram> TaskQueueEvent(const Ref<IqxDatagram>& request);
  Ref<IqxDatagram> GlobalFlagChange(const Ref<IqxDatagram>& request);
  Ref<IqxDatagram> PopupMessage(const Ref<IqxDatagram>& request);
  Ref<IqxDatagram> ContextUpdateWait(const Ref<IqxDatagram>& request);
  Ref<IqxDatagram> ContextAsyncCallReturn(const Ref<IqxDatagram>& request);
};

}  // namespace qx
