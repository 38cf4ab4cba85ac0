#pragma once
// A pool of expensive objects reused by name. A caller acquires an object by name (an idle
// one of that name, or a new one) and releases it again; a collector task on the global
// thread pool frees objects that stayed idle too long or that exceed the pool's maximum
// number of idle objects. Subclasses make their own kind of object by overriding
// CreateObject or by naming a TzbObjectFromPool subclass.
//
// Threads: every operation may be called from any thread; the idle list's own lock guards
// it. The collector runs at the lowest priority, waits for the next expiry (at least one
// second; the full idle timeout when nothing is idle) or for a wake-up, and frees expired
// objects outside the lock.

#include <atomic>
#include <cstdint>
#include <functional>

#include "classlib/object/collection.h"
#include "classlib/object/list.h"
#include "classlib/object/string_list.h"
#include "classlib/runtime/task_owner.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/util/date_utils.h"

namespace zb {

class IzbObjectFromPool : public virtual IInterface {
 public:
  ZB_IID("{332230B3-27BA-4B0D-B1E0-E8C4C82CFA0E}");
  virtual AnsiString GetName() = 0;
  // When the object was last released to the pool.
  virtual TDateTime GetLastUsed() = 0;
};

// A named object that a pool hands out. OnAcquire and OnRelease run on the caller's thread
// when the object leaves and enters the pool. Subclasses build their internals in the
// construction hook; the pool names the object right after construction.
class TzbObjectFromPool : public TzbNamedObject, public virtual IzbObjectFromPool {
  ZB_INTERFACES(TzbNamedObject, IzbObjectFromPool)
  ZB_CLASS(TzbObjectFromPool, TzbNamedObject, TzbNamedObject::TypeID())

 public:
  // Builds an object of the class (two-phase construction) and names it.
  static Ref<TzbObjectFromPool> Create(const ClassInfo& cls, const AnsiString& name);

  AnsiString GetName() override { return TzbNamedObject::GetName(); }
  TDateTime GetLastUsed() override { return lastUsed_.load(); }
  void SetLastUsed(TDateTime value) { lastUsed_.store(value); }

  virtual void OnAcquire() {}
  virtual void OnRelease() {}

 private:
  std::atomic<TDateTime> lastUsed_{0};
};

// A list of pooled objects ordered by LastUsed, oldest first.
class TzbObjListByUsage : public TzbList {
 public:
  int32_t Compare(IInterface* item1, IInterface* item2) override;
};

class IzbObjectPool : public virtual IInterface {
 public:
  ZB_IID("{CAFB92FC-3018-41BF-A747-803E6F55F6A4}");
  using IInterface::Release;  // the reference count's, beside the pool's Release(object)
  virtual Ref<IzbObjectFromPool> Acquire(const AnsiString& name) = 0;
  virtual void Release(const Ref<IzbObjectFromPool>& object) = 0;
  // The first idle object of that name, taken out of the idle list; null when none.
  virtual Ref<IzbObjectFromPool> TakeIdleObject(const AnsiString& name) = 0;
  virtual int32_t GetMaxIdleCount() = 0;
  // 0 or less: no limit by count.
  virtual void SetMaxIdleCount(int32_t count) = 0;
  // Minutes.
  virtual int32_t GetIdleTimeout() = 0;
  virtual int32_t GetIdleCount() = 0;
  virtual void LockIdleList() = 0;
  virtual void UnlockIdleList() = 0;
  // Releases every idle object.
  virtual void ClearIdleObjects() = 0;
  virtual void SetIdleTimeout(int32_t minutes) = 0;
};

// The clock the pool reads for LastUsed and idle times (Now by default; tests inject one).
using TzbPoolClock = std::function<TDateTime()>;

// Owns its idle objects (the idle list holds the references); an acquired object belongs to
// its caller until released. When the last reference goes, the pool stops the collector
// and waits for it before any destructor runs (BeforeDestruction), so a subclass that
// overrides BeforeSweep or AfterSweep never sees a sweep on a half-destroyed object.
class TzbObjectPool : public TzbInterfacedObject, public virtual IzbObjectPool {
  ZB_INTERFACES(TzbInterfacedObject, IzbObjectPool)
  ZB_CLASS(TzbObjectPool, TzbInterfacedObject, TzbInterfacedObject::TypeID())

 public:
  // `objectClass` must derive from TzbObjectFromPool. The collector task, named after the
  // pool, starts at once.
  static Ref<TzbObjectPool> Create(const AnsiString& poolName, const ClassInfo& objectClass,
                                   TzbPoolClock clock = {});
  void DoOnConstruction() override;
  void BeforeDestruction() noexcept override;

  using TzbInterfacedObject::Release;
  const AnsiString& Name() const { return name_; }
  int32_t CollectorTaskID() const { return collector_.TaskID(); }

  Ref<IzbObjectFromPool> Acquire(const AnsiString& name) override;
  void Release(const Ref<IzbObjectFromPool>& object) override;
  Ref<IzbObjectFromPool> TakeIdleObject(const AnsiString& name) override;
  int32_t GetMaxIdleCount() override { return maxIdleCount_.load(); }
  void SetMaxIdleCount(int32_t count) override { maxIdleCount_.store(count); }
  int32_t GetIdleTimeout() override { return idleTimeout_.load(); }
  int32_t GetIdleCount() override;
  void LockIdleList() override { idleObjects_->Lock(); }
  void UnlockIdleList() override { idleObjects_->Unlock(); }
  void ClearIdleObjects() override;
  void SetIdleTimeout(int32_t minutes) override { idleTimeout_.store(minutes); }

 protected:
  // Sets up name, class and clock, then starts the collector (for subclasses' Create).
  void Setup(const AnsiString& poolName, const ClassInfo& objectClass, TzbPoolClock clock);
  virtual Ref<IzbObjectFromPool> CreateObject(const AnsiString& name);
  virtual void BeforeSweep() {}
  virtual void AfterSweep() {}
  // Frees the expired idle objects; returns the milliseconds to wait before the next sweep.
  uint32_t Sweep();
  // Stops the collector and waits for its end (idempotent).
  void StopCollector();
  TDateTime Clock() const { return clock_ ? clock_() : Now(); }

 private:
  void Collect();

  AnsiString name_;
  const ClassInfo* objectClass_ = nullptr;
  TzbPoolClock clock_;
  std::atomic<int32_t> idleTimeout_{1};
  std::atomic<int32_t> maxIdleCount_{0};
  Ref<TzbStringList> idleObjects_;
  TEvent wakeEvent_;
  TaskOwner collector_;  // last: stopped before the members the collector uses go
};

}  // namespace zb
