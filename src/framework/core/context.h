#pragma once
// Contexts: every thread runs under a current context that carries its user account, its
// progress callbacks and the services it has asked for. Code asks `Context()` for it
// instead of passing a user around. The current context and a stack of saved contexts are
// thread-local; the context manager lists every live context.

#include <cstdint>
#include <functional>
#include <vector>

#include "classlib/object/list.h"
#include "classlib/object/list_of_values.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/stream/variant.h"
#include "framework/accounts/account_rights.h"
#include "framework/accounts/user_account.h"
#include "framework/services/common_interfaces.h"

namespace qx {

using zb::AnsiString;

// Progress reporting of long work as nested wait levels.
class IqxContextCallbacks : public virtual zb::IInterface {
 public:
  ZB_IID("{EA1C541A-3C50-46C2-B5EB-8ED5B6A3FF51}");
  virtual void StartWait(const AnsiString& text, int32_t maxProgress) = 0;
  // A maxProgress of -1 keeps the level's maximum.
  virtual void UpdateWait(const AnsiString& text, int32_t currentProgress, int32_t maxProgress) = 0;
  virtual void EndWait() = 0;
  virtual void AsyncCallReturn(const AnsiString& callID,
                               const zb::Ref<zb::IzbListOfValues>& results) = 0;
};

// The parameters a parallel routine receives.
using TqxParallelParams = std::vector<zb::Variant>;
// A routine run on the pool under a clone of the starting context. Methods are the same
// callables bound to their object (`[obj](const TqxParallelParams& p) { obj->M(p); }`).
using TqxParallelRoutine = std::function<void(const TqxParallelParams& params)>;

class IqxContext : public virtual zb::IInterface {
 public:
  ZB_IID("{1DC855E6-D3FF-4AFB-9693-6963266C0788}");
  virtual AnsiString GetID() = 0;
  virtual AnsiString GetDescription() = 0;
  // The "Context Callbacks" module's, else callbacks that do nothing; cached.
  virtual zb::Ref<IqxContextCallbacks> GetCallbacks() = 0;
  virtual void SetCallbacks(const zb::Ref<IqxContextCallbacks>& callbacks) = 0;
  // Starts the routine on `pool` (nil: the global pool) under a clone of this context
  // (same account, new ID); the pool thread has no context afterwards. Returns the task ID.
  virtual int32_t RunParallelTask(TqxParallelRoutine routine, const TqxParallelParams& params,
                                  const AnsiString& taskName, zb::ThreadPriority priority,
                                  const zb::Ref<zb::IThreadManager>& pool) = 0;
  virtual int32_t RunParallelMethod(TqxParallelRoutine method, const TqxParallelParams& params,
                                    const AnsiString& taskName, zb::ThreadPriority priority,
                                    const zb::Ref<zb::IThreadManager>& pool) = 0;
  // Asks the pool that runs the task (the global pool for tasks not started here).
  virtual void WaitForTask(int32_t taskID) = 0;
  // 0: the calling task.
  virtual bool TaskIsFinished(int32_t taskID) = 0;
  virtual zb::Ref<IqxUserAccount> GetUserAccount() = 0;
  // Not cached: the module register's instance on every call ("is not registered" when
  // none); the caller casts it to the screen package interface.
  virtual zb::Ref<zb::IInterface> GetModuleInstance(const zb::Guid& iid) = 0;
  // The context's service of that interface: asked of the module register on first use
  // (an unregistered one fails with the register's text and nothing is cached; an instance
  // without the interface fails the cast), the same instance afterwards.
  virtual zb::Ref<zb::IInterface> GetService(const zb::Guid& iid) = 0;
  virtual zb::Ref<IqxSecurity> GetSecurity() = 0;
  // The domain of the account as the mainboard's global settings list it (or as an
  // installed resolver gives it); "Quintara domain \"<domain>\" is not registered" when
  // they do not.
  virtual zb::Ref<IqxDomainInfo> GetDomainInfo() = 0;

  // GetService cast to I: ctx->Service<IqxEMailer>().
  template <class I>
  zb::Ref<I> Service() {
    return zb::As<I>(GetService(I::IID));
  }

  // The context's services by name (GetService of the interface; the dummy context gives
  // nil for all but the data access).
  zb::Ref<IqxEMailer> GetEMailer() { return Service<IqxEMailer>(); }
  zb::Ref<IqxQuintaraGUI> GetQuintaraGUI() { return Service<IqxQuintaraGUI>(); }
  zb::Ref<IqxDataAccess> GetDataAccess() { return Service<IqxDataAccess>(); }
  zb::Ref<IqxDBAccess> GetDBAccess() { return Service<IqxDBAccess>(); }
  zb::Ref<IqxPayrollProcessing> GetPayrollProcessing() { return Service<IqxPayrollProcessing>(); }
  zb::Ref<IqxPayrollCheckPrint> GetPayrollCheckPrint() { return Service<IqxPayrollCheckPrint>(); }
  zb::Ref<IqxRemoteMiscRoutines> GetRemoteMiscRoutines() {
    return Service<IqxRemoteMiscRoutines>();
  }
  zb::Ref<IqxVmrEngine> GetVmrEngine() { return Service<IqxVmrEngine>(); }
  zb::Ref<IqxVmrRemote> GetVmrRemote() { return Service<IqxVmrRemote>(); }
  zb::Ref<IqxRWDesigner> GetRWDesigner() { return Service<IqxRWDesigner>(); }
  zb::Ref<IqxRWRemoteEngine> GetRWRemoteEngine() { return Service<IqxRWRemoteEngine>(); }
  zb::Ref<IqxRWLocalEngine> GetRWLocalEngine() { return Service<IqxRWLocalEngine>(); }
  zb::Ref<IqxDemoLocal> GetDemoLocal() { return Service<IqxDemoLocal>(); }
  zb::Ref<IqxDemoRemote> GetDemoRemote() { return Service<IqxDemoRemote>(); }
};

class IqxContextManager : public virtual zb::IInterface {
 public:
  ZB_IID("{444F554F-F704-43B9-B4A0-4A42EAA1F3E6}");
  virtual zb::Ref<IqxContext> GetThreadContext() = 0;
  // Returns the old current context.
  virtual zb::Ref<IqxContext> SetThreadContext(const zb::Ref<IqxContext>& newContext) = 0;
  // A new context authorised through its "Security" service; the caller's current context
  // is the same afterwards.
  virtual zb::Ref<IqxContext> CreateContext(const AnsiString& userAtDomain,
                                            const AnsiString& password, const AnsiString& contextID,
                                            const AnsiString& description) = 0;
  // A new context with a new ID that shares the source's account object.
  virtual zb::Ref<IqxContext> CloneContext(const zb::Ref<IqxContext>& source) = 0;
  // As CreateContext, but the new context becomes current; when authorisation fails the
  // previous one is current again and the error propagates.
  virtual zb::Ref<IqxContext> CreateThreadContext(const AnsiString& userAtDomain,
                                                  const AnsiString& password,
                                                  const AnsiString& contextID,
                                                  const AnsiString& description) = 0;
  virtual void ClearThreadContext() = 0;
  // Case-insensitive; nil once the context's last reference is gone.
  virtual zb::Ref<IqxContext> FindContextByID(const AnsiString& id) = 0;
  // Live contexts of the user and domain (both without regard to case), in ID order.
  virtual zb::Ref<zb::IzbList> FindContexts(const AnsiString& userAtDomain) = 0;
  virtual zb::Ref<zb::IzbList> FindContextsByDomain(const AnsiString& domain) = 0;
  virtual void PushThreadContext() = 0;
  // "Context stack is empty" without a matching push.
  virtual void PopThreadContext() = 0;
};

// The calling thread's current context (nil when it has none).
zb::Ref<IqxContext> Context();

// Progress through the current context's callbacks; nothing without them.
void StartWait(const AnsiString& text, int32_t maxProgress);
void UpdateWait(const AnsiString& text, int32_t currentProgress, int32_t maxProgress);
void EndWait();

// A service of the current context (nil when the thread has no context).
template <class I>
zb::Ref<I> ContextService() {
  zb::Ref<IqxContext> context = Context();
  return context ? context->Service<I>() : nullptr;
}
zb::Ref<IqxSecurity> ContextSecurity();
// The account rights of the current context's security service.
zb::Ref<IqxSecAccountRights> ContextAccountRights();
zb::Ref<IqxDomainInfo> ContextDomainInfo();
// The GUI module, or nil: a thread without a context, the dummy context and a program
// without a "Quintara GUI" module have none (never an error, so reactions that reach the
// GUI work the same in programs without one).
zb::Ref<IqxQuintaraGUI> ContextQuintaraGUI();
inline zb::Ref<IqxDataAccess> ContextDataAccess() { return ContextService<IqxDataAccess>(); }
inline zb::Ref<IqxDBAccess> ContextDBAccess() { return ContextService<IqxDBAccess>(); }
// ContextDBAccess, never nil: without one raises Exception "No database access in the
// calling context".
zb::Ref<IqxDBAccess> RequiredContextDBAccess();
inline zb::Ref<IqxPayrollProcessing> ContextPayrollProcessing() {
  return ContextService<IqxPayrollProcessing>();
}
inline zb::Ref<IqxVmrEngine> ContextVmrEngine() { return ContextService<IqxVmrEngine>(); }
inline zb::Ref<IqxVmrRemote> ContextVmrRemote() { return ContextService<IqxVmrRemote>(); }
inline zb::Ref<IqxRWRemoteEngine> ContextRWRemoteEngine() {
  return ContextService<IqxRWRemoteEngine>();
}
inline zb::Ref<IqxRWLocalEngine> ContextRWLocalEngine() {
  return ContextService<IqxRWLocalEngine>();
}
inline zb::Ref<IqxEMailer> ContextEMailer() { return ContextService<IqxEMailer>(); }

// How a context finds its domain's information: by default the domain list of the
// mainboard's global settings (none held: unlisted); a resolver installed here (tests,
// tools) gives the domain's information instead, or nil when the domain is not listed.
using DomainInfoResolver = std::function<zb::Ref<IqxDomainInfo>(const AnsiString& domain)>;
void SetDomainInfoResolver(DomainInfoResolver resolver);

}  // namespace qx
