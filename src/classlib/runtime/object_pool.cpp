/*
 * Keeps released objects in a name-sorted idle list, hands them out again by name and frees them
 * in a background task. Acquire takes from that list or creates; Release stamps the time and puts
 * the object back; Collect loops over Sweep, which picks the expired objects oldest first and
 * works out the next wait. The idle list's lock joins the caller threads and the collector, and
 * references to dropped objects are let go after it is released, so their destructors do not run
 * under it.
 */
#include "classlib/runtime/object_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <vector>

#include "classlib/base/exception.h"

namespace zb {

namespace {

// The shortest wait of the collector: it never sweeps again at once.
constexpr int64_t kMinCollectorWaitMs = 1000;

TzbObjectFromPool& Impl(const Ref<IzbObjectFromPool>& object) {
  // A null reference also ends here: the cast gives null and the check raises EInvalidCast.
  auto* impl = dynamic_cast<TzbObjectFromPool*>(object.get());
  CheckCondition<EInvalidCast>(impl != nullptr, "Object is not an object of a pool");
  return *impl;
}

// Holds the idle list's lock for a scope (also when a stop request unwinds it).
class IdleListLock {
 public:
  explicit IdleListLock(TzbStringList& list) : list_(list) { list_.Lock(); }
  ~IdleListLock() { list_.Unlock(); }
  ZB_DISALLOW_COPY(IdleListLock);

 private:
  TzbStringList& list_;
};

}  // namespace

Ref<TzbObjectFromPool> TzbObjectFromPool::Create(const ClassInfo& cls, const AnsiString& name) {
  CheckCondition(cls.InheritsFrom(TzbObjectFromPool::ClassType()),
                 AnsiString("Class \"") + cls.name + "\" is not a class of pooled objects");
  Ref<IzbInterfacedObject> obj = cls.Create();
  Ref<TzbObjectFromPool> result(dynamic_cast<TzbObjectFromPool*>(obj->GetImplementation()));
  result->SetName(name);
  return result;
}

int32_t TzbObjListByUsage::Compare(IInterface* item1, IInterface* item2) {
  auto* a = static_cast<IzbObjectFromPool*>(item1->QueryInterface(IzbObjectFromPool::IID));
  auto* b = static_cast<IzbObjectFromPool*>(item2->QueryInterface(IzbObjectFromPool::IID));
  CheckCondition(a && b, "Cannot compare items");
  TDateTime ta = a->GetLastUsed(), tb = b->GetLastUsed();
  return ta > tb ? 1 : ta < tb ? -1 : 0;
}

Ref<TzbObjectPool> TzbObjectPool::Create(const AnsiString& poolName, const ClassInfo& objectClass,
                                         TzbPoolClock clock) {
  Ref<TzbObjectPool> pool = Construct<TzbObjectPool>();
  pool->Setup(poolName, objectClass, std::move(clock));
  return pool;
}

void TzbObjectPool::DoOnConstruction() {
  TzbInterfacedObject::DoOnConstruction();
  idleTimeout_ = 1;
  idleObjects_ = TzbStringList::Create(true);
  // Several idle objects may carry the same name.
  idleObjects_->SetDuplicates(dupAccept);
}

void TzbObjectPool::Setup(const AnsiString& poolName, const ClassInfo& objectClass,
                          TzbPoolClock clock) {
  CheckCondition(objectClass.InheritsFrom(TzbObjectFromPool::ClassType()),
                 AnsiString("Class \"") + objectClass.name + "\" is not a class of pooled objects");
  name_ = poolName;
  objectClass_ = &objectClass;
  clock_ = std::move(clock);
  // Started last: the collector uses the name, the clock and the idle list as soon as it runs.
  collector_.Start([this] { Collect(); }, name_, ThreadPriority::Lowest);
}

void TzbObjectPool::BeforeDestruction() noexcept {
  StopCollector();
  TzbInterfacedObject::BeforeDestruction();
}

void TzbObjectPool::StopCollector() { collector_.Stop(); }

Ref<IzbObjectFromPool> TzbObjectPool::CreateObject(const AnsiString& name) {
  return TzbObjectFromPool::Create(*objectClass_, name);
}

Ref<IzbObjectFromPool> TzbObjectPool::Acquire(const AnsiString& name) {
  Ref<IzbObjectFromPool> object = TakeIdleObject(name);
  // Creation runs outside the idle list's lock, so a slow constructor does not hold up other
  // callers.
  if (!object) object = CreateObject(name);
  Impl(object).OnAcquire();
  return object;
}

void TzbObjectPool::Release(const Ref<IzbObjectFromPool>& object) {
  TzbObjectFromPool& impl = Impl(object);
  bool wake;
  {
    IdleListLock lock(*idleObjects_);
    impl.SetLastUsed(Clock());
    impl.OnRelease();
    idleObjects_->AddObject(impl.GetName(), Ref<IInterface>(Identity(object)));
    // With a limit of 5 the sixth idle object wakes the collector; with no limit (0 or less) each
    // release does.
    wake = idleObjects_->GetCount() > std::max(maxIdleCount_.load(), 0);
  }
  if (wake) wakeEvent_.Set();
}

Ref<IzbObjectFromPool> TzbObjectPool::TakeIdleObject(const AnsiString& name) {
  IdleListLock lock(*idleObjects_);
  int32_t index;
  if (!idleObjects_->Find(name, index)) return nullptr;
  // The first entry of that name (duplicates sit side by side in the sorted list).
  while (index > 0 && AnsiSameText(idleObjects_->Get(index - 1), name)) --index;
  Ref<IzbObjectFromPool> object = As<IzbObjectFromPool>(idleObjects_->GetObject(index));
  idleObjects_->Delete(index);
  return object;
}

int32_t TzbObjectPool::GetIdleCount() {
  IdleListLock lock(*idleObjects_);
  return idleObjects_->GetCount();
}

void TzbObjectPool::ClearIdleObjects() {
  std::vector<Ref<IInterface>> dropped;  // released after the lock
  IdleListLock lock(*idleObjects_);
  for (int32_t i = 0; i < idleObjects_->GetCount(); ++i)
    dropped.push_back(idleObjects_->GetObject(i));
  idleObjects_->Clear();
}

// Example with a timeout of 5 minutes: an object idle for 299,999 ms counts as 4 full minutes and
// stays, and the 1 ms it has left is raised to a wait of 1000. A timeout of 0 or less expires
// every idle object.
uint32_t TzbObjectPool::Sweep() {
  const int64_t timeoutMs = std::max<int64_t>(idleTimeout_.load(), 0) * 60000;
  int64_t waitMs = timeoutMs;
  Ref<TzbObjListByUsage> expired = Construct<TzbObjListByUsage>();  // freed outside the lock
  {
    IdleListLock lock(*idleObjects_);
    Ref<TzbObjListByUsage> byUsage = Construct<TzbObjListByUsage>();
    for (int32_t i = 0; i < idleObjects_->GetCount(); ++i) byUsage->Add(idleObjects_->GetObject(i));
    byUsage->Sort();
    const TDateTime now = Clock();
    const int32_t maxIdle = maxIdleCount_.load();
    // Oldest first, so the loop can end at the first survivor: the rest are no older, and the
    // count is already within the limit.
    for (int32_t i = 0; i < byUsage->GetCount(); ++i) {
      Ref<IInterface> item = byUsage->Get(i);
      Ref<IzbObjectFromPool> object = As<IzbObjectFromPool>(item);
      int64_t idleMs = std::llround((now - object->GetLastUsed()) * kMSecsPerDay);
      if (idleMs < 0) idleMs = 0;  // a clock set back counts as no idle time
      bool isExpired = idleMs / 60000 >= idleTimeout_.load() ||
                       (maxIdle > 0 && idleObjects_->GetCount() > maxIdle);
      if (!isExpired) {
        // The oldest survivor expires when its idle time reaches the timeout.
        waitMs = timeoutMs - idleMs;
        break;
      }
      // `item` still holds a reference here, so the object outlives its removal from the list
      // until `expired` takes it.
      idleObjects_->Delete(idleObjects_->IndexOfObject(item));
      expired->Add(item);
      // A stop request unwinds from here; objects already moved to `expired` are still freed after
      // the lock.
      CheckTaskStop();
    }
  }
  return uint32_t(std::clamp<int64_t>(waitMs, kMinCollectorWaitMs, UINT32_MAX));
}

void TzbObjectPool::Collect() {
  for (;;) {
    // Stays in force when BeforeSweep or Sweep throws, so a lasting error does not make the loop
    // spin.
    uint32_t waitMs = kMinCollectorWaitMs;
    try {
      BeforeSweep();
      waitMs = Sweep();
      AfterSweep();
    } catch (const EAbort&) {
      // The stop signal must leave the loop; other errors are reported and the collector goes on.
      throw;
    } catch (...) {
      ReportThreadException(name_, std::current_exception());
    }
    Snooze(waitMs, &wakeEvent_);  // a stop request ends the task here (EAbort)
  }
}

}  // namespace zb
