/*
 * Tracks which context each thread works under and makes the contexts themselves. A new context
 * enters a shared list by ID and leaves it in its destructor; the list is reached through
 * process-wide state that the newest manager fills. Services, callbacks and domain information are
 * looked up on first use through the mainboard, then cached in the context. Parallel work runs
 * under a clone made on the starting thread, and a task table lets others wait for it.
 * InitContexts must run on the main thread, since it gives the calling thread its dummy context.
 */
#include "framework/core/context_manager.h"

#include <map>

#include "classlib/base/ansi_text.h"
#include "classlib/base/defer.h"
#include "classlib/runtime/task_end_hook.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/text_utils.h"
#include "framework/core/mainboard.h"
#include "framework/settings/settings_interfaces.h"

namespace qx {

using zb::Ref;

namespace detail {

// Orders IDs without regard to case, so "Job1" and "JOB1" are one key: the second cannot be listed
// while the first is live, and either spelling finds it.
struct AnsiLess {
  bool operator()(const AnsiString& a, const AnsiString& b) const noexcept {
    return zb::AnsiCompareText(a, b) < 0;
  }
};

// The live contexts by ID. Entries hold no reference.
struct ContextList {
  std::mutex mutex;
  // A pointer found here may be used only while the mutex is held: a dying context must take the
  // same mutex to remove itself, so its memory stays valid until then.
  std::map<AnsiString, TqxContext*, AnsiLess> entries;
};

}  // namespace detail

namespace {

thread_local Ref<IqxContext> t_current;
thread_local std::vector<Ref<IqxContext>> t_stack;

// Process-wide state; built on first use and never destroyed, so pool threads that end
// late never meet a destroyed object.
struct ContextProcessState {
  std::mutex mutex;                           // guards the members below
  std::shared_ptr<detail::ContextList> list;  // the process's context manager's
  Ref<IqxContextCallbacks> dummyCallbacks;
  DomainInfoResolver domainResolver;
  bool initialized = false;
};

ContextProcessState& ContextProcess() {
  static ContextProcessState* state = new ContextProcessState;
  return *state;
}

// Hands out a shared owner, so the caller can go on using the list after the manager is destroyed.
// Null when no manager exists.
std::shared_ptr<detail::ContextList> ProcessList() {
  std::lock_guard<std::mutex> guard(ContextProcess().mutex);
  return ContextProcess().list;
}

Ref<IqxContextCallbacks> DummyCallbacks() {
  std::lock_guard<std::mutex> guard(ContextProcess().mutex);
  if (!ContextProcess().dummyCallbacks)
    ContextProcess().dummyCallbacks = zb::Construct<TqxDummyContextCallbacks>();
  return ContextProcess().dummyCallbacks;
}

// Clears the calling thread's context and stack (pool threads at start and end, every pool
// task when it ends, and a parallel task before it counts as finished).
void ClearThreadState() {
  // The references move into locals first, so the contexts are released only when the function
  // returns. Destructors that run then and ask for the current context already find none, and
  // cannot disturb a half-cleared stack.
  std::vector<Ref<IqxContext>> stack;
  stack.swap(t_stack);
  Ref<IqxContext> current = std::move(t_current);
  t_current = nullptr;
}

// Returns the old context instead of releasing it here, so even a caller that ignores the result
// drops it after the new one is in place.
Ref<IqxContext> SetCurrent(Ref<IqxContext> context) {
  Ref<IqxContext> old = std::move(t_current);
  t_current = std::move(context);
  return old;
}

// A parallel task started through a context: the clone it runs under until it starts,
// and whether it has finished (for WaitForTask and TaskIsFinished).
struct ParallelTask {
  Ref<IqxContext> clone;
  zb::TEvent done{true, false};
  bool finished = false;  // guarded by the task table's mutex
  // Stays 0 until StartParallel has entered the task in the table, which tells FinishTask whether
  // there is an entry to erase.
  int32_t id = 0;         // the same
};

struct TaskTable {
  std::mutex mutex;
  std::map<int32_t, std::shared_ptr<ParallelTask>> running;
};

TaskTable& Tasks() {
  static TaskTable* table = new TaskTable;
  return *table;
}

// The returned shared pointer keeps the task and its event alive for a waiter after FinishTask has
// erased the table entry.
std::shared_ptr<ParallelTask> FindTask(int32_t id) {
  std::lock_guard<std::mutex> guard(Tasks().mutex);
  auto it = Tasks().running.find(id);
  return it == Tasks().running.end() ? nullptr : it->second;
}

// Marks the task and removes its entry in one locked step, then sets the event. Threads that
// fetched the task earlier are woken by the event; later lookups find no entry and ask the global
// thread manager.
void FinishTask(ParallelTask& task) {
  {
    std::lock_guard<std::mutex> guard(Tasks().mutex);
    task.finished = true;
    if (task.id != 0) Tasks().running.erase(task.id);
  }
  task.done.Set();
}

int32_t StartParallel(TqxParallelRoutine routine, const TqxParallelParams& params,
                      const AnsiString& taskName, zb::ThreadPriority priority,
                      const Ref<zb::IThreadManager>& pool, const Ref<IqxContext>& self) {
  Ref<zb::IThreadManager> target = pool ? pool : zb::GlobalThreadManager();
  auto task = std::make_shared<ParallelTask>();
  // The calling thread's current context is the one cloned; `self`, the context the call was made
  // on, serves only when the thread has none.
  Ref<IqxContext> caller = t_current ? t_current : self;
  // Cloned on the calling thread, before the task is queued: a failure here reaches the caller
  // with nothing started, and the account is the one in force at the start.
  task->clone = TqxContext::CloneOf(caller);
  int32_t id = target->RunMethodTask(
      [task, routine = std::move(routine), params] {
        // Moving the clone out leaves the thread as its holder, so a table entry or a waiter does
        // not prolong the context's life.
        SetCurrent(std::move(task->clone));
        // Runs also when the routine throws; otherwise threads waiting for the task would never be
        // woken.
        zb::Defer cleanup([&task] {
          ClearThreadState();
          FinishTask(*task);
        });
        routine(params);
      },
      taskName, priority);
  if (id != 0) {
    std::lock_guard<std::mutex> guard(Tasks().mutex);
    // The task may end before RunMethodTask has returned its ID. Say the ID is 7: if the task ends
    // first, FinishTask sees id 0 and erases nothing, and the entry is skipped here. If this block
    // comes first, id is 7 and FinishTask erases entry 7. Without the check, a finished task would
    // stay in the table for good.
    if (!task->finished) {
      task->id = id;
      Tasks().running[id] = task;
    }
  }
  return id;
}

void WaitForParallel(int32_t taskID) {
  // A task that waited for itself would block forever, because its event is set only after its
  // routine returns.
  if (taskID != 0 && taskID == zb::CurrentTaskID()) return;
  if (std::shared_ptr<ParallelTask> task = FindTask(taskID)) {
    zb::WaitPumping(task->done);
    return;
  }
  zb::GlobalThreadManager()->WaitForTaskEnd(taskID);
}

bool ParallelIsFinished(int32_t taskID) {
  // Outside a pool task the current ID is 0 and the answer is true; inside one it is true once the
  // task is being stopped.
  if (taskID == 0) return zb::CurrentTaskID() == 0 || zb::CurrentTaskIsStopping();
  if (std::shared_ptr<ParallelTask> task = FindTask(taskID)) return task->done.IsSet();
  return zb::GlobalThreadManager()->TaskIsFinished(taskID);
}

Ref<IqxModuleRegister> Register() { return Mainboard()->ModuleRegister(); }

}  // namespace

// ---- TqxContext

Ref<TqxContext> TqxContext::Create(const AnsiString& domain, const AnsiString& userName,
                                   const AnsiString& password, const AnsiString& contextID,
                                   const AnsiString& description) {
  Ref<TqxContext> context = zb::Construct<TqxContext>();
  context->id_ = contextID.empty() ? zb::GetUniqueID() : contextID;
  context->description_ = description.empty() ? context->id_ : description;
  context->account_ = TqxUserAccount::Create(domain, userName, password);
  // Comes last because other threads can find the context as soon as it is listed, so its ID,
  // description and account must already be set.
  context->Enlist();
  return context;
}

Ref<TqxContext> TqxContext::CloneOf(const Ref<IqxContext>& source) {
  zb::ZbAssert(bool(source));
  // The empty strings give a fresh ID and a placeholder account, replaced on the next line.
  // Callbacks and cached services are not taken over; the clone looks up its own on first use.
  Ref<TqxContext> clone = Create("", "", "", "", "");
  clone->SetUserAccount(source->GetUserAccount());
  return clone;
}

void TqxContext::Enlist() {
  std::shared_ptr<detail::ContextList> list = ProcessList();
  if (!list) return;
  std::lock_guard<std::mutex> guard(list->mutex);
  if (!list->entries.emplace(id_, this).second)
    throw zb::EStringListError("String list does not allow duplicates");
  // Set only after the entry is in. A context rejected as a duplicate keeps a null list, so its
  // destructor returns early.
  list_ = std::move(list);
}

TqxContext::~TqxContext() {
  if (!list_) return;
  // The lock ends with the destructor's body, before the members are released, so whatever the
  // account or the services do when they go happens outside the list's lock.
  std::lock_guard<std::mutex> guard(list_->mutex);
  auto it = list_->entries.find(id_);
  if (it != list_->entries.end() && it->second == this) list_->entries.erase(it);
}

Ref<IqxUserAccount> TqxContext::GetUserAccount() {
  std::lock_guard<std::mutex> guard(mutex_);
  return account_;
}

void TqxContext::SetUserAccount(const Ref<IqxUserAccount>& account) {
  // Declared before the guard and therefore destroyed after it: the old account is released with
  // the mutex already free.
  Ref<IqxUserAccount> old;
  std::lock_guard<std::mutex> guard(mutex_);
  old = std::move(account_);
  account_ = account;
}

Ref<IqxContextCallbacks> TqxContext::GetCallbacks() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (callbacks_) return callbacks_;
  }
  // Looked up without the lock, so another thread may store callbacks meanwhile; the check further
  // down then keeps those and drops this result.
  Ref<IqxContextCallbacks> callbacks =
      zb::As<IqxContextCallbacks>(Register()->GetModule(IqxContextCallbacks::IID, true));
  if (!callbacks) callbacks = DummyCallbacks();
  std::lock_guard<std::mutex> guard(mutex_);
  if (!callbacks_) callbacks_ = callbacks;
  return callbacks_;
}

void TqxContext::SetCallbacks(const Ref<IqxContextCallbacks>& callbacks) {
  // Outlives the guard, as in SetUserAccount. Setting nil empties the cache, so the next
  // GetCallbacks looks the module up again.
  Ref<IqxContextCallbacks> old;
  std::lock_guard<std::mutex> guard(mutex_);
  old = std::move(callbacks_);
  callbacks_ = callbacks;
}

Ref<zb::IInterface> TqxContext::GetService(const zb::Guid& iid) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [id, service] : services_)
      if (id == iid) return service;
  }
  // The factory runs without the lock: it may ask this context for other services.
  Ref<zb::IInterface> instance = Register()->GetModule(iid, false);
  // Checked before caching, so an instance without the interface is never stored and the next call
  // asks the register again.
  if (!instance || !instance->QueryInterface(iid)) zb::RaiseInterfaceNotSupported();
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& [id, service] : services_)
    if (id == iid) return service;  // another thread was first
  services_.emplace_back(iid, instance);
  return instance;
}

Ref<IqxSecurity> TqxContext::GetSecurity() { return Service<IqxSecurity>(); }

Ref<IqxDomainInfo> TqxContext::GetDomainInfo() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (domainInfo_) return domainInfo_;
  }
  // GetUserAccount locks the same non-recursive mutex, so it must be called after the block above
  // has released it.
  Ref<IqxUserAccount> account = GetUserAccount();
  const AnsiString domain = account ? account->GetDomain() : AnsiString();
  DomainInfoResolver resolver;
  {
    std::lock_guard<std::mutex> guard(ContextProcess().mutex);
    // Copied so that the call below runs without the process mutex; a resolver that needs that
    // mutex itself would otherwise deadlock.
    resolver = ContextProcess().domainResolver;
  }
  Ref<IqxDomainInfo> info;
  // An installed resolver replaces the settings entirely: when it gives nil, the domain list is
  // not tried.
  if (resolver) {
    info = resolver(domain);
  } else if (Ref<IqxSettings> settings = Mainboard()->HeldService<IqxSettings>()) {
    if (Ref<IqxDomainInfoList> domains = settings->GetDomainList())
      info = domains->FindDomain(domain);
  }
  // Fails before anything is cached, so a domain registered later is found by the next call. A
  // context without an account reports an empty domain name.
  zb::CheckCondition(bool(info), "Quintara domain \"" + domain + "\" is not registered");
  std::lock_guard<std::mutex> guard(mutex_);
  if (!domainInfo_) domainInfo_ = info;
  return domainInfo_;
}

Ref<zb::IInterface> TqxContext::GetModuleInstance(const zb::Guid& iid) {
  return Register()->GetModule(iid, false);
}

int32_t TqxContext::RunParallelTask(TqxParallelRoutine routine, const TqxParallelParams& params,
                                    const AnsiString& taskName, zb::ThreadPriority priority,
                                    const Ref<zb::IThreadManager>& pool) {
  return StartParallel(std::move(routine), params, taskName, priority, pool, Ref<IqxContext>(this));
}

int32_t TqxContext::RunParallelMethod(TqxParallelRoutine method, const TqxParallelParams& params,
                                      const AnsiString& taskName, zb::ThreadPriority priority,
                                      const Ref<zb::IThreadManager>& pool) {
  return StartParallel(std::move(method), params, taskName, priority, pool, Ref<IqxContext>(this));
}

void TqxContext::WaitForTask(int32_t taskID) { WaitForParallel(taskID); }

bool TqxContext::TaskIsFinished(int32_t taskID) { return ParallelIsFinished(taskID); }

// ---- TqxDummyContext

int32_t TqxDummyContext::RunParallelTask(TqxParallelRoutine, const TqxParallelParams&,
                                         const AnsiString&, zb::ThreadPriority,
                                         const Ref<zb::IThreadManager>&) {
  throw zb::EAssertionFailed("Assertion failure");
}

int32_t TqxDummyContext::RunParallelMethod(TqxParallelRoutine, const TqxParallelParams&,
                                           const AnsiString&, zb::ThreadPriority,
                                           const Ref<zb::IThreadManager>&) {
  throw zb::EAssertionFailed("Assertion failure");
}

void TqxDummyContext::WaitForTask(int32_t) { throw zb::EAssertionFailed("Assertion failure"); }

bool TqxDummyContext::TaskIsFinished(int32_t) { throw zb::EAssertionFailed("Assertion failure"); }

Ref<zb::IInterface> TqxDummyContext::GetService(const zb::Guid& iid) {
  // Other interfaces give nil instead of an error, so code that tests the result also works on a
  // thread that has only the dummy context.
  if (iid != IqxDataAccess::IID) return nullptr;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (dataAccess_) return dataAccess_;
  }
  Ref<zb::IInterface> instance = Register()->GetModule(iid, false);
  std::lock_guard<std::mutex> guard(mutex_);
  if (!dataAccess_) dataAccess_ = instance;
  return dataAccess_;
}

// ---- TqxContextManager

void TqxContextManager::DoOnConstruction() {
  zb::TzbInterfacedObject::DoOnConstruction();
  list_ = std::make_shared<detail::ContextList>();
  std::lock_guard<std::mutex> guard(ContextProcess().mutex);
  // A newer manager's list replaces the older one for new contexts; those already listed stay in
  // the list they entered.
  ContextProcess().list = list_;
}

TqxContextManager::~TqxContextManager() {
  std::lock_guard<std::mutex> guard(ContextProcess().mutex);
  if (ContextProcess().list == list_) ContextProcess().list.reset();
}

Ref<IqxContext> TqxContextManager::GetThreadContext() { return t_current; }

Ref<IqxContext> TqxContextManager::SetThreadContext(const Ref<IqxContext>& newContext) {
  return SetCurrent(newContext);
}

Ref<IqxContext> TqxContextManager::CreateThreadContext(const AnsiString& userAtDomain,
                                                       const AnsiString& password,
                                                       const AnsiString& contextID,
                                                       const AnsiString& description) {
  AnsiString user, domain;
  zb::SplitUserAtDomain(userAtDomain, user, domain);
  Ref<TqxContext> context = TqxContext::Create(domain, user, password, contextID, description);
  // The new context is already current while its security service authorises, because
  // GetAuthorization is passed neither user nor password.
  Ref<IqxContext> old = SetCurrent(Ref<IqxContext>(context));
  try {
    Ref<IqxUserAccount> account = context->GetSecurity()->GetAuthorization();
    zb::CheckCondition(bool(account), "The security service authorised no user account");
    context->SetUserAccount(account);
  } catch (...) {
    SetCurrent(old);
    throw;
  }
  return context;
}

Ref<IqxContext> TqxContextManager::CreateContext(const AnsiString& userAtDomain,
                                                 const AnsiString& password,
                                                 const AnsiString& contextID,
                                                 const AnsiString& description) {
  // With A current, the push saves A, CreateThreadContext makes B current, and the deferred pop
  // brings A back after the result B has been secured. The pop also runs on failure, so the stack
  // keeps its depth.
  PushThreadContext();
  zb::Defer pop([this] { PopThreadContext(); });
  return CreateThreadContext(userAtDomain, password, contextID, description);
}

Ref<IqxContext> TqxContextManager::CloneContext(const Ref<IqxContext>& source) {
  return TqxContext::CloneOf(source);
}

// Drops the current context only; saved ones stay on the stack, unlike in ClearThreadState.
void TqxContextManager::ClearThreadContext() { t_current = nullptr; }

Ref<IqxContext> TqxContextManager::FindContextByID(const AnsiString& id) {
  std::lock_guard<std::mutex> guard(list_->mutex);
  auto it = list_->entries.find(id);
  // TryAddRef fails for a context whose count has reached zero and whose destructor is waiting for
  // this lock. On success Adopt takes over the reference just added, without counting it twice.
  if (it == list_->entries.end() || !it->second->TryAddRef()) return nullptr;
  return Ref<IqxContext>::Adopt(it->second);
}

Ref<zb::IzbList> TqxContextManager::Collect(const std::function<bool(IqxUserAccount&)>& match) {
  std::vector<Ref<IqxContext>> live;
  {
    std::lock_guard<std::mutex> guard(list_->mutex);
    live.reserve(list_->entries.size());
    for (const auto& [id, context] : list_->entries)
      if (context->TryAddRef()) live.push_back(Ref<IqxContext>::Adopt(context));
  }
  // Contexts that do not match are released here, outside the list's lock (a release may
  // destroy one, which takes that lock).
  Ref<zb::TzbList> result = zb::Construct<zb::TzbList>();
  for (const Ref<IqxContext>& context : live) {
    Ref<IqxUserAccount> account = context->GetUserAccount();
    // Contexts without an account never match, while clones do match along with their source,
    // since they share its account object.
    if (account && match(*account)) result->Add(context);
  }
  return result;
}

Ref<zb::IzbList> TqxContextManager::FindContexts(const AnsiString& userAtDomain) {
  AnsiString user, domain;
  zb::SplitUserAtDomain(userAtDomain, user, domain);
  return Collect([&](IqxUserAccount& account) {
    return zb::AnsiSameText(account.GetUserName(), user) &&
           zb::AnsiSameText(account.GetDomain(), domain);
  });
}

Ref<zb::IzbList> TqxContextManager::FindContextsByDomain(const AnsiString& domain) {
  return Collect(
      [&](IqxUserAccount& account) { return zb::AnsiSameText(account.GetDomain(), domain); });
}

// The current context stays current. Nil is pushed too, and the matching pop then leaves the
// thread without a context again.
void TqxContextManager::PushThreadContext() { t_stack.push_back(t_current); }

void TqxContextManager::PopThreadContext() {
  zb::CheckCondition<zb::EListError>(!t_stack.empty(), "Context stack is empty");
  Ref<IqxContext> saved = std::move(t_stack.back());
  t_stack.pop_back();
  SetCurrent(saved);
}

// ---- start-up and global routines

void InitContexts() {
  {
    // Only the flag is handled under this lock; DummyCallbacks below takes the same mutex and
    // would deadlock inside the block.
    std::lock_guard<std::mutex> guard(ContextProcess().mutex);
    if (ContextProcess().initialized) return;
    ContextProcess().initialized = true;
  }
  zb::RegisterThreadCallbacks(&ClearThreadState, &ClearThreadState);
  zb::RegisterTaskEndCallback(&ClearThreadState);
  t_current = zb::Construct<TqxDummyContext>();
  DummyCallbacks();
}

void FiniContexts() {
  // Declared outside the block so that the shared callbacks are released after the mutex is free.
  Ref<IqxContextCallbacks> callbacks;
  {
    std::lock_guard<std::mutex> guard(ContextProcess().mutex);
    if (!ContextProcess().initialized) return;
    ContextProcess().initialized = false;
    callbacks = std::move(ContextProcess().dummyCallbacks);
  }
  zb::UnregisterThreadCallbacks(&ClearThreadState, &ClearThreadState);
  zb::UnregisterTaskEndCallback(&ClearThreadState);
  ClearThreadState();
}

size_t ThreadContextStackDepth() { return t_stack.size(); }

Ref<IqxContext> Context() { return t_current; }

namespace {
Ref<IqxContextCallbacks> CurrentCallbacks() {
  // Nil both without a context and under the dummy context, which is why the wait routines test
  // the result.
  return t_current ? t_current->GetCallbacks() : nullptr;
}
}  // namespace

void StartWait(const AnsiString& text, int32_t maxProgress) {
  if (Ref<IqxContextCallbacks> callbacks = CurrentCallbacks())
    callbacks->StartWait(text, maxProgress);
}

void UpdateWait(const AnsiString& text, int32_t currentProgress, int32_t maxProgress) {
  if (Ref<IqxContextCallbacks> callbacks = CurrentCallbacks())
    callbacks->UpdateWait(text, currentProgress, maxProgress);
}

void EndWait() {
  if (Ref<IqxContextCallbacks> callbacks = CurrentCallbacks()) callbacks->EndWait();
}

Ref<IqxQuintaraGUI> ContextQuintaraGUI() {
  if (!t_current || !MainboardExists()) return nullptr;
  // Asked first because a real context's GetService raises an error for an unregistered interface,
  // whereas here a missing GUI must give nil.
  if (!Mainboard()->ModuleRegister()->FindModule(IqxQuintaraGUI::IID)) return nullptr;
  return zb::Supports<IqxQuintaraGUI>(t_current->GetService(IqxQuintaraGUI::IID));
}

Ref<IqxDBAccess> RequiredContextDBAccess() {
  // Nil comes from a thread without a context or with the dummy one. In a real context an
  // unregistered module already fails here, with the register's own text.
  Ref<IqxDBAccess> dbAccess = ContextDBAccess();
  zb::CheckCondition(dbAccess != nullptr, "No database access in the calling context");
  return dbAccess;
}

Ref<IqxSecurity> ContextSecurity() { return t_current ? t_current->GetSecurity() : nullptr; }

Ref<IqxSecAccountRights> ContextAccountRights() {
  Ref<IqxSecurity> security = ContextSecurity();
  return security ? security->GetAccountRights() : nullptr;
}

Ref<IqxDomainInfo> ContextDomainInfo() { return t_current ? t_current->GetDomainInfo() : nullptr; }

void SetDomainInfoResolver(DomainInfoResolver resolver) {
  std::lock_guard<std::mutex> guard(ContextProcess().mutex);
  // Contexts that have already cached their domain information keep it. An empty function brings
  // back the lookup in the settings.
  ContextProcess().domainResolver = std::move(resolver);
}

}  // namespace qx
