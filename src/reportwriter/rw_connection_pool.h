#pragma once
// The pool of report-writer programs: proxies of three kinds ("RW Engine", "RW Designer",
// "RW Preview"), each with its own started program, acquired by one caller at a time and
// reused after release. Idle proxies are freed by the pool's collector task ("RW Pool
// Garbage Collector") after 15 minutes, and the oldest at once while more than twice the
// number of processors are idle. The pool owns the comm client of all their sessions.
//
// Threads: any thread may acquire and release; the idle list has its own lock; the
// collector frees proxies on a thread of the global pool. RWConnectionPool creates the
// process-wide pool under the pool lock on first use.

#include <cstdint>

#include "classlib/runtime/object_pool.h"
#include "reportwriter/rw_process_link.h"

namespace qx {

inline constexpr const char* kRWEngine = "RW Engine";
inline constexpr const char* kRWDesigner = "RW Designer";
inline constexpr const char* kRWPreview = "RW Preview";
inline constexpr const char* kRWPoolName = "RW Pool Garbage Collector";

// What a pool is made with; the defaults are the program's.
struct TrwPoolSettings {
  AnsiString exeFolder;        // the programs' folder; empty: the program folder
  int32_t processorCount = 0;  // 0: the machine's; at most 2 x this many stay idle
  int32_t idleTimeoutMinutes = 15;
  zb::TzbPoolClock clock;  // empty: the system clock
  TrwStartTimings timings;
};

class IqxRWConnectionPool : public virtual zb::IInterface {
 public:
  ZB_IID("{63DDC4DB-FB52-441E-926E-38C5FD5C6169}");
  using IInterface::Release;  // the reference count's, beside Release(object)
  virtual Ref<IqxRWCommClient> GetCommClient() = 0;
  // A proxy of the kind: an idle one, or a new one with a newly started program. A failed
  // start is tried once more; the second failure is raised. A name that is no kind fails
  // and starts nothing.
  virtual Ref<zb::IzbObjectFromPool> Acquire(const AnsiString& kind) = 0;
  virtual void Release(const Ref<zb::IzbObjectFromPool>& proxy) = 0;
};

class TqxRWConnectionPool : public zb::TzbObjectPool, public virtual IqxRWConnectionPool {
  ZB_INTERFACES(zb::TzbObjectPool, IqxRWConnectionPool)
  ZB_CLASS(TqxRWConnectionPool, zb::TzbObjectPool, zb::TzbObjectPool::TypeID())
 public:
  static Ref<TqxRWConnectionPool> Create(const TrwPoolSettings& settings = {});
  void DoOnConstruction() override;

  using zb::TzbObjectPool::Release;
  Ref<IqxRWCommClient> GetCommClient() override { return commClient_; }
  Ref<zb::IzbObjectFromPool> Acquire(const AnsiString& kind) override;
  void Release(const Ref<zb::IzbObjectFromPool>& proxy) override { TzbObjectPool::Release(proxy); }

 protected:
  // Applies the settings and starts the collector (for Create and subclasses).
  void SetupRW(const TrwPoolSettings& settings);
  // Makes the proxy of the kind (exact name) and starts its program.
  Ref<zb::IzbObjectFromPool> CreateObject(const AnsiString& kind) override;

 private:
  Ref<IqxRWCommClient> commClient_;
  TrwStartContext startContext_;
};

// The process-wide pool, made on first use with the program's settings.
Ref<IqxRWConnectionPool> RWConnectionPool();
// Replaces the process-wide pool (null: none, the next RWConnectionPool makes one). The
// end of the process releases it this way; tests install their own.
void SetRWConnectionPool(const Ref<IqxRWConnectionPool>& pool);

}  // namespace qx
