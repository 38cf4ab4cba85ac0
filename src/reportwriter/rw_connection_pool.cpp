/*
 * Makes pooled proxies, each with its own started report writer program, and keeps the
 * process-wide pool. Create builds a pool and SetupRW fills the start context, which CreateObject
 * later passes to the Start of every new proxy. Acquire goes through the base pool, which calls
 * back into CreateObject when it needs a new proxy. RWConnectionPool and SetRWConnectionPool share
 * one slot, read and written under its own lock.
 */
#include "reportwriter/rw_connection_pool.h"

#include <mutex>

#include "classlib/runtime/thread_manager.h"
#include "classlib/util/basic_utils.h"
#include "reportwriter/rw_app_proxies.h"

namespace qx {

namespace {

struct TrwProxyKind {
  const char* name;
  const zb::ClassInfo& (*cls)() noexcept;
};

const TrwProxyKind kRWProxyKinds[] = {
    {kRWEngine, &TrwEngineAppProxy::ClassType},
    {kRWDesigner, &TrwDesignerAppProxy::ClassType},
    {kRWPreview, &TrwPreviewAppProxy::ClassType},
};

std::mutex g_rwPoolSlotLock;  // guards g_rwPool; creation itself runs under RWPoolLock
Ref<IqxRWConnectionPool> g_rwPool;

}  // namespace

Ref<TqxRWConnectionPool> TqxRWConnectionPool::Create(const TrwPoolSettings& settings) {
  Ref<TqxRWConnectionPool> pool = zb::Construct<TqxRWConnectionPool>();
  pool->SetupRW(settings);
  return pool;
}

void TqxRWConnectionPool::DoOnConstruction() {
  zb::TzbObjectPool::DoOnConstruction();
  commClient_ = zb::Construct<TqxRWCommClient>();
}

void TqxRWConnectionPool::SetupRW(const TrwPoolSettings& settings) {
  const int32_t processors =
      settings.processorCount > 0 ? settings.processorCount : zb::GetProcessorCount();
  SetMaxIdleCount(2 * processors);
  SetIdleTimeout(settings.idleTimeoutMinutes);
  // The context has to be complete before Setup starts the collector, since CreateObject hands it
  // on as it stands.
  startContext_.commClient = commClient_;
  startContext_.exeFolder = settings.exeFolder.empty() ? zb::AppDir() : settings.exeFolder;
  if (startContext_.exeFolder.back() != '/') startContext_.exeFolder += '/';
  startContext_.timings = settings.timings;
  Setup(kRWPoolName, TrwProxy::ClassType(), settings.clock);
}

Ref<zb::IzbObjectFromPool> TqxRWConnectionPool::Acquire(const AnsiString& kind) {
  // Any exception but EAbort falls through to the second attempt, whose own exception reaches the
  // caller. An unknown kind simply fails twice, because CreateObject raises before it makes
  // anything.
  try {
    return TzbObjectPool::Acquire(kind);
  } catch (const zb::EAbort&) {
    throw;  // a stop request of the calling task is no failed start
  } catch (...) {
  }
  return TzbObjectPool::Acquire(kind);
}

Ref<zb::IzbObjectFromPool> TqxRWConnectionPool::CreateObject(const AnsiString& kind) {
  for (const TrwProxyKind& k : kRWProxyKinds) {
    if (kind != k.name) continue;
    Ref<zb::TzbObjectFromPool> object = zb::TzbObjectFromPool::Create(k.cls(), kind);
    dynamic_cast<TrwProxy&>(*object).Start(startContext_);
    return object;
  }
  throw zb::Exception("\"" + kind + "\" is not a kind of report writer process");
}

Ref<IqxRWConnectionPool> RWConnectionPool() {
  {
    std::lock_guard<std::mutex> guard(g_rwPoolSlotLock);
    if (g_rwPool) return g_rwPool;
  }
  // Another thread may have made the pool while this one waited, so the slot is looked at again
  // below. The slot lock is free during Create, so other threads can still read the slot.
  Ref<zb::IzbLock> lock = RWPoolLock();
  zb::TzbLockGuard creation(*lock);
  {
    std::lock_guard<std::mutex> guard(g_rwPoolSlotLock);
    if (g_rwPool) return g_rwPool;
  }
  Ref<IqxRWConnectionPool> pool = TqxRWConnectionPool::Create();
  std::lock_guard<std::mutex> guard(g_rwPoolSlotLock);
  g_rwPool = pool;
  return pool;
}

void SetRWConnectionPool(const Ref<IqxRWConnectionPool>& pool) {
  Ref<IqxRWConnectionPool> old;  // freed outside the lock: freeing stops the collector
  std::lock_guard<std::mutex> guard(g_rwPoolSlotLock);
  old = std::move(g_rwPool);
  g_rwPool = pool;
}

}  // namespace qx
