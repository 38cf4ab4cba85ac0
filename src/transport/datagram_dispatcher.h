#pragma once
// The datagram dispatcher: receives every message the transmitter takes from the
// connections, finds or creates its session, decodes it, and either hands an answer to
// the request that waits for it or runs the handler registered for a request's method
// and sends the handler's answer back. Answers are processed at once on the thread that
// read them, requests as "Dispatch data for session <ID>" tasks of the dispatcher's own
// pool "Datagram Dispatcher TM", so an answer never waits behind requests.
//
// Lock order: dispatcher (its collection lock) -> session -> communicator.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "classlib/object/collection.h"
#include "classlib/object/params_collection.h"
#include "classlib/runtime/guarded.h"
#include "classlib/runtime/task_owner.h"
#include "classlib/runtime/thread_manager.h"
#include "transport/datagram.h"
#include "transport/session.h"
#include "transport/transmitter.h"

namespace qx {

class TqxCustomDatagramDispatcher;

// A method handler: takes the request and gives the answer (or null for none).
using TqxDatagramHandler = std::function<Ref<IqxDatagram>(TqxCustomDatagramDispatcher& dispatcher,
                                                          const Ref<IqxDatagram>& request)>;

// The method table, the request pool and the transmitter callbacks. The handler table is
// filled by RegisterHandlers in the construction hook and only read afterwards. Tasks
// capture the dispatcher without a count; Shutdown stops them and waits for their end. It
// runs before any destructor (BeforeDestruction), while every overridden hook still
// exists, so derived classes need no destructor of their own for it.
class TqxCustomDatagramDispatcher : public zb::TzbCollection,
                                    public virtual IzbTransmitterCallbacks {
  ZB_INTERFACES(zb::TzbCollection, IzbTransmitterCallbacks)
 public:
  ~TqxCustomDatagramDispatcher() override;
  void DoOnConstruction() override;

  // Adds or replaces the handler of a method (names compare without regard to case).
  void AddHandler(const AnsiString& method, TqxDatagramHandler handler);
  // Runs the handler of the request's method; "Unknown method <name>" when there is none.
  Ref<IqxDatagram> CallHandler(const Ref<IqxDatagram>& request);

  // IzbTransmitterCallbacks.
  void DataArrived(const AnsiString& sessionID, const AnsiString& header, bool& handled,
                   const Ref<IQxDualStream>& data) override;
  void CheckHeader(const AnsiString& sessionID, const AnsiString& header, bool& accepted) override;
  void DispatchInbound(const AnsiString& sessionID, const AnsiString& header,
                       const Ref<IQxDualStream>& data) override;
  void ConnectionLost(const AnsiString& /*sessionID*/) override {}
  void ItemUndelivered(const StreamQueueItems& /*items*/) override {}

  virtual void ProcessInbound(const AnsiString& /*sessionID*/, const Ref<IQxDualStream>& /*data*/) {
  }
  virtual void RegisterHandlers() {}
  virtual void BeforeDispatch(const Ref<IqxDatagramHeader>& /*header*/) {}
  virtual Ref<IqxDatagram> DispatchDatagram(const Ref<IqxDatagram>& request);
  virtual void AfterDispatch(const Ref<IqxDatagram>& /*request*/, Ref<IqxDatagram>& /*response*/) {}

  Ref<zb::IThreadManager> Pool() { return pool_; }

 protected:
  // Refuses new tasks, stops the pool's tasks and waits until every task of this
  // dispatcher (on either pool) has ended. Idempotent.
  void StopTasks();
  // Ends all work of the dispatcher before it is destroyed; here: StopTasks. Idempotent.
  virtual void Shutdown() { StopTasks(); }
  void BeforeDestruction() noexcept override;
  bool Closing() { return closing_.load(); }

 private:
  struct NameLess {
    bool operator()(const AnsiString& a, const AnsiString& b) const noexcept;
  };
  // Runs ProcessInbound as a task of the pool, counted until it ends.
  void StartProcessing(zb::IThreadManager& pool, const AnsiString& sessionID,
                       const Ref<IQxDualStream>& data);

  // Filled by the construction hook (RegisterHandlers), only read afterwards.
  std::map<AnsiString, TqxDatagramHandler, NameLess> handlers_;
  // Made by the construction hook, before any task can run.
  Ref<zb::TThreadManager> pool_;
  zb::Guarded<int32_t> runningTasks_{0};  // tasks and answers in progress
  std::condition_variable tasksDone_;     // runningTasks_ reached 0
  // Atomic: set without a lock when stopping, then read under the runningTasks_ lock by
  // whoever would start work, so nothing starts after StopTasks has begun its wait.
  std::atomic<bool> closing_{false};
};

class IqxDatagramDispatcher : public virtual zb::IInterface {
 public:
  ZB_IID("{7FB80AA9-3587-4E04-BB9B-6EAC0641E91D}");
  virtual int32_t GetThreadCount() = 0;
  virtual void SetThreadCount(int32_t value) = 0;
  virtual int32_t GetSessionTimeout() = 0;
  virtual void SetSessionTimeout(int32_t seconds) = 0;
  virtual void SetTransmitter(const Ref<IzbTCPStreamTransmitter>& transmitter) = 0;
  virtual Ref<IzbTCPStreamTransmitter> GetTransmitter() = 0;
  virtual int32_t GetSessionCount() = 0;
  // A snapshot of the sessions, last first.
  virtual Ref<zb::IzbList> GetSessionList() = 0;
  virtual Ref<IqxSession> GetSession(int32_t index) = 0;
  virtual Ref<IqxSession> FindSession(const AnsiString& sessionID) = 0;
  virtual void RemoveSession(const Ref<IqxSession>& session) = 0;
  virtual void AddSession(const Ref<IqxSession>& session) = 0;
  virtual Ref<IqxSession> CreateSession(const AnsiString& sessionID) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual Ref<zb::IzbParamsCollection> GetDispatchContexts() = 0;
  // Ends all work of the dispatcher now, as its destruction would (see Shutdown), and
  // returns once its tasks have ended: an owner calls it on its own thread before it lets
  // go, so none of the dispatcher's work outlives the owner, whoever holds the dispatcher
  // last. Never from one of the dispatcher's own tasks (it would wait for itself).
  // Idempotent.
  virtual void Close() = 0;
};

// The clock of sessions and their expiry, as TDateTime (tests put in their own).
using TqxClock = std::function<double()>;

// Sessions, the seven "Transport." methods and the expiry of lost sessions. Client and
// server dispatchers derive from it. SessionTimeout 0 makes sessions not restorable; above
// 0 restorable and removed that many seconds after they were lost (checked by the task
// "Session expirator" every minute); below 0 restorable and never expired.
class TqxDatagramDispatcher : public TqxCustomDatagramDispatcher,
                              public virtual IqxDatagramDispatcher {
  ZB_INTERFACES(TqxCustomDatagramDispatcher, IqxDatagramDispatcher)
 public:
  ~TqxDatagramDispatcher() override;
  void DoOnConstruction() override;

  int32_t GetThreadCount() override;
  void SetThreadCount(int32_t value) override;
  int32_t GetSessionTimeout() override { return sessionTimeout_.load(); }
  void SetSessionTimeout(int32_t seconds) override;
  void SetTransmitter(const Ref<IzbTCPStreamTransmitter>& transmitter) override;
  Ref<IzbTCPStreamTransmitter> GetTransmitter() override;
  int32_t GetSessionCount() override { return ChildCount(); }
  Ref<zb::IzbList> GetSessionList() override { return GetChildrenList(); }
  Ref<IqxSession> GetSession(int32_t index) override;
  Ref<IqxSession> FindSession(const AnsiString& sessionID) override;
  void RemoveSession(const Ref<IqxSession>& session) override;
  void AddSession(const Ref<IqxSession>& session) override;
  Ref<IqxSession> CreateSession(const AnsiString& sessionID) override;
  void Lock() override { zb::TzbCollection::Lock(); }
  void Unlock() override { zb::TzbCollection::Unlock(); }
  Ref<zb::IzbParamsCollection> GetDispatchContexts() override { return dispatchContexts_; }
  void Close() override { Shutdown(); }
  // The lock of the sessions (the collection's), first in the transport's lock order.
  std::recursive_mutex& Mutex() noexcept { return zb::TzbCollection::Mutex(); }

  // Transmitter callbacks and the pipeline.
  void ConnectionLost(const AnsiString& sessionID) override;
  void ItemUndelivered(const StreamQueueItems& items) override;
  void ProcessInbound(const AnsiString& sessionID, const Ref<IQxDualStream>& data) override;
  void RegisterHandlers() override;

  virtual void SessionStateChanged(const Ref<IqxSession>& /*session*/,
                                   TqxSessionState /*oldState*/) {}
  virtual bool CheckLogin(const Ref<IqxDatagram>& /*request*/) { return true; }
  virtual bool CheckApplicationType(const AnsiString& /*appID*/) { return true; }
  virtual void InterceptDatagram(const Ref<IqxSession>& /*session*/,
                                 const Ref<IqxDatagramHeader>& /*header*/, bool& /*handled*/,
                                 const Ref<IQxDualStream>& /*data*/) {}
  virtual void BeforeSendResponse(const Ref<IqxSession>& /*session*/,
                                  const Ref<IqxDatagram>& /*request*/,
                                  const Ref<IqxDatagram>& /*response*/) {}
  virtual void DispatchFailed(const Ref<IqxSession>& /*session*/, const AnsiString& /*message*/,
                              const Ref<IQxDualStream>& /*data*/) {}
  virtual void ResponseWaitTick() {}

  // Finds the connection's session (or the header's), decodes and routes one message.
  void DispatchInboundDatagram(const AnsiString& sessionID, const Ref<IQxDualStream>& data);
  // Disconnects the session's connections (releasing its waiters when it is not
  // restorable).
  void DropConnections(const AnsiString& sessionID);
  // Removes every restorable session lost at least SessionTimeout seconds ago.
  void CheckExpiredSessions();
  // An error response for the request carrying the error's stream form.
  static Ref<IqxDatagram> MakeErrorResponse(const Ref<IqxDatagramHeader>& request,
                                            std::exception_ptr error);

  // The clock of sessions and expiry; the system clock by default.
  void SetClock(TqxClock clock);
  double Now();
  // How long a caller waits per slice when it waits without a limit (1000 ms) and how
  // often the expirator looks (60000 ms).
  void SetWaitSlice(int32_t milliseconds) { waitSlice_.store(milliseconds); }
  int32_t WaitSlice() { return waitSlice_.load(); }
  void SetExpiratorPeriod(int32_t milliseconds) { expiratorPeriod_.store(milliseconds); }

 protected:
  // Drops every session's connections, stops the expirator and the tasks, and detaches
  // the transmitter. Runs before any destructor (see above). Idempotent.
  void Shutdown() override;

  // The seven "Transport." handlers.
  Ref<IqxDatagram> Handshake(const Ref<IqxDatagram>& request);
  Ref<IqxDatagram> Login(const Ref<IqxDatagram>& request);
  Ref<IqxDatagram> BeginMergeSessions(const Ref<IqxDatagram>& request);
  Ref<IqxDatagram> EndMergeSessions(const Ref<IqxDatagram>& request);
  Ref<IqxDatagram> SetConDirection(const Ref<IqxDatagram>& request);
  Ref<IqxDatagram> Logout(const Ref<IqxDatagram>& request);
  Ref<IqxDatagram> RestoreSession(const Ref<IqxDatagram>& request);

 private:
  // The session named by the request's header; "Session is not found" when missing.
  Ref<IqxSession> RequestSession(const Ref<IqxDatagram>& request);
  void ExpiratorLoop();
  void RunRequest(const Ref<IqxSession>& session, const Ref<IqxDatagramHeader>& header,
                  const Ref<IQxDualStream>& decoded);
  // A dispatch-context entry and its two values.
  struct ContextEntry {
    Ref<zb::TzbParamsCollectionItem> item;
    Ref<zb::TzbNamedValue> startTime, header;
  };
  // An entry with "StartTime" and "dmHeader" set: one of an ended dispatch when one is
  // kept, else a new one. Making an entry (a list of two named values) costs more than
  // routing an answer does.
  ContextEntry TakeContextEntry(double now, const Ref<IqxDatagramHeader>& header);
  // Keeps the entry of an ended dispatch for the next one (its header let go) when nothing
  // else holds it or one of its values; else it goes.
  void KeepContextEntry(ContextEntry entry);

  zb::Guarded<Ref<IzbTCPStreamTransmitter>> transmitter_;
  // Made by the construction hook; the collection guards itself.
  Ref<zb::TzbParamsCollection> dispatchContexts_;
  // Entries of ended dispatches, listed nowhere else (at most a few).
  zb::Guarded<std::vector<ContextEntry>> spareContexts_;
  // Settings read by any thread without a lock (atomics).
  std::atomic<int32_t> sessionTimeout_{0};
  std::atomic<int32_t> waitSlice_{1000};
  std::atomic<int32_t> expiratorPeriod_{60000};
  zb::Guarded<TqxClock> clock_;
  std::atomic<bool> shutDown_{false};
  // The expirator task; its lock is held while the task is started or stopped (and waited
  // for), so a new time-out and the shut-down never cross.
  zb::Guarded<zb::TaskOwner> expirator_;
};

}  // namespace qx
