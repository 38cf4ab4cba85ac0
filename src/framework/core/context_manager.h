#pragma once
// The context manager and the contexts it lists.
//
// Threads: a thread's current context and its stack of saved contexts are thread-local
// (only the owning thread touches them). The list of live contexts is shared: one mutex
// guards it; entries hold no reference, a context removes its own entry (compared by
// identity) when it is destroyed, and a lookup takes a reference only while the context's
// count is above zero, so a dying context is never handed out. Each context guards its
// account, callbacks and service cache with a small mutex of its own, because the global
// callbacks reach other threads' contexts. Lock order: context list -> one context.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "framework/core/context.h"

namespace qx {

namespace detail {
struct ContextList;
}

// A context of a user. Its ID is unique among live contexts.
class TqxContext : public zb::TzbInterfacedObject, public virtual IqxContext {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxContext)
 public:
  // ID: contextID, else a new unique ID; description: the given one, else the ID; the
  // account: a new TqxUserAccount of domain, user and password. Listed with the process's
  // context manager (when one exists); an ID that a live context has fails with the
  // string list's "String list does not allow duplicates", and that context stays listed.
  static zb::Ref<TqxContext> Create(const AnsiString& domain, const AnsiString& userName,
                                    const AnsiString& password, const AnsiString& contextID,
                                    const AnsiString& description);
  // A new context with a new ID that shares the source's account object.
  static zb::Ref<TqxContext> CloneOf(const zb::Ref<IqxContext>& source);
  ~TqxContext() override;

  AnsiString GetID() override { return id_; }
  AnsiString GetDescription() override { return description_; }
  zb::Ref<IqxContextCallbacks> GetCallbacks() override;
  void SetCallbacks(const zb::Ref<IqxContextCallbacks>& callbacks) override;
  int32_t RunParallelTask(TqxParallelRoutine routine, const TqxParallelParams& params,
                          const AnsiString& taskName, zb::ThreadPriority priority,
                          const zb::Ref<zb::IThreadManager>& pool) override;
  int32_t RunParallelMethod(TqxParallelRoutine method, const TqxParallelParams& params,
                            const AnsiString& taskName, zb::ThreadPriority priority,
                            const zb::Ref<zb::IThreadManager>& pool) override;
  void WaitForTask(int32_t taskID) override;
  bool TaskIsFinished(int32_t taskID) override;
  zb::Ref<IqxUserAccount> GetUserAccount() override;
  zb::Ref<zb::IInterface> GetModuleInstance(const zb::Guid& iid) override;
  zb::Ref<zb::IInterface> GetService(const zb::Guid& iid) override;
  zb::Ref<IqxSecurity> GetSecurity() override;
  zb::Ref<IqxDomainInfo> GetDomainInfo() override;

  // Replaces the account (authorisation does, before the context is handed out).
  void SetUserAccount(const zb::Ref<IqxUserAccount>& account);

 private:
  // Lists the context; fails on a duplicate ID.
  void Enlist();

  AnsiString id_;
  AnsiString description_;
  // The list this context is in (kept so that it can leave it whatever became of the
  // manager); null while unlisted.
  std::shared_ptr<detail::ContextList> list_;
  std::mutex mutex_;  // guards the members below
  zb::Ref<IqxUserAccount> account_;
  zb::Ref<IqxContextCallbacks> callbacks_;
  std::vector<std::pair<zb::Guid, zb::Ref<zb::IInterface>>> services_;
  zb::Ref<IqxDomainInfo> domainInfo_;
};

// The context of a thread without one of its own (the main thread's at start-up): no ID,
// no user, no callbacks; only the data-access service; no parallel work (assertion).
class TqxDummyContext : public zb::TzbInterfacedObject, public virtual IqxContext {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxContext)
 public:
  AnsiString GetID() override { return ""; }
  AnsiString GetDescription() override { return ""; }
  zb::Ref<IqxContextCallbacks> GetCallbacks() override { return nullptr; }
  void SetCallbacks(const zb::Ref<IqxContextCallbacks>&) override {}
  int32_t RunParallelTask(TqxParallelRoutine, const TqxParallelParams&, const AnsiString&,
                          zb::ThreadPriority, const zb::Ref<zb::IThreadManager>&) override;
  int32_t RunParallelMethod(TqxParallelRoutine, const TqxParallelParams&, const AnsiString&,
                            zb::ThreadPriority, const zb::Ref<zb::IThreadManager>&) override;
  void WaitForTask(int32_t) override;
  bool TaskIsFinished(int32_t) override;
  zb::Ref<IqxUserAccount> GetUserAccount() override { return nullptr; }
  zb::Ref<zb::IInterface> GetModuleInstance(const zb::Guid&) override { return nullptr; }
  zb::Ref<zb::IInterface> GetService(const zb::Guid& iid) override;
  zb::Ref<IqxSecurity> GetSecurity() override { return nullptr; }
  zb::Ref<IqxDomainInfo> GetDomainInfo() override { return nullptr; }

 private:
  std::mutex mutex_;
  zb::Ref<zb::IInterface> dataAccess_;
};

// Callbacks that do nothing; one shared instance serves every context without others.
class TqxDummyContextCallbacks : public zb::TzbInterfacedObject,
                                 public virtual IqxContextCallbacks {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxContextCallbacks)
 public:
  void StartWait(const AnsiString&, int32_t) override {}
  void UpdateWait(const AnsiString&, int32_t, int32_t) override {}
  void EndWait() override {}
  void AsyncCallReturn(const AnsiString&, const zb::Ref<zb::IzbListOfValues>&) override {}
};

// The manager. Creating it makes it the process's, the one new contexts are listed with;
// destroying it ends that. All operations are thread-safe; the thread operations act on
// the calling thread only.
class TqxContextManager : public zb::TzbInterfacedObject, public virtual IqxContextManager {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxContextManager)
 public:
  void DoOnConstruction() override;
  ~TqxContextManager() override;

  zb::Ref<IqxContext> GetThreadContext() override;
  zb::Ref<IqxContext> SetThreadContext(const zb::Ref<IqxContext>& newContext) override;
  zb::Ref<IqxContext> CreateContext(const AnsiString& userAtDomain, const AnsiString& password,
                                    const AnsiString& contextID,
                                    const AnsiString& description) override;
  zb::Ref<IqxContext> CloneContext(const zb::Ref<IqxContext>& source) override;
  zb::Ref<IqxContext> CreateThreadContext(const AnsiString& userAtDomain,
                                          const AnsiString& password, const AnsiString& contextID,
                                          const AnsiString& description) override;
  void ClearThreadContext() override;
  zb::Ref<IqxContext> FindContextByID(const AnsiString& id) override;
  zb::Ref<zb::IzbList> FindContexts(const AnsiString& userAtDomain) override;
  zb::Ref<zb::IzbList> FindContextsByDomain(const AnsiString& domain) override;
  void PushThreadContext() override;
  void PopThreadContext() override;

 private:
  // The live contexts that `match` accepts, in ID order.
  zb::Ref<zb::IzbList> Collect(const std::function<bool(IqxUserAccount&)>& match);
  std::shared_ptr<detail::ContextList> list_;
};

// Start-up of contexts, before any module registers: the pool threads' start and end, and
// the end of every pool task, clear the thread's context and stack, the main thread gets a dummy
// context and the shared do-nothing callbacks exist. Shut-down undoes it. Both are idempotent.
void InitContexts();
void FiniContexts();

// The calling thread's context state, for the manager and for tests: the current context
// and the depth of its stack.
size_t ThreadContextStackDepth();

}  // namespace qx
