#pragma once
// Locks of shared objects: the interface IzbLock and its two implementations, the reentrant
// in-process TzbLock and TzbInterProcessLock, which also serialises several processes of the
// same user on one named system mutex (a lock file, see platform/named_mutex.h).

#include <mutex>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "platform/named_mutex.h"

namespace zb {

// A lock handed around by reference count. Lock waits, TryLock never waits, Unlock releases
// what the calling thread holds.
class IzbLock : public virtual IInterface {
 public:
  ZB_IID("{EA75B0AE-DD0C-4DD1-A28F-39C98EBFC7EB}");
  virtual void Lock() = 0;
  virtual bool TryLock() = 0;
  virtual void Unlock() = 0;
};

// A reentrant critical section with a try-enter. Not copyable; owned by its holder.
class TzbCriticalSection {
 public:
  TzbCriticalSection() = default;
  ZB_DISALLOW_COPY(TzbCriticalSection);
  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Reentrant lock within the process: the holding thread may lock again and must unlock as
// often as it locked. Shared between threads by Ref<IzbLock>.
class TzbLock : public TInterfacedObject, public virtual IzbLock {
  ZB_INTERFACES(TInterfacedObject, IzbLock)
 public:
  static Ref<TzbLock> Create();

  void Lock() override { section_.Enter(); }
  bool TryLock() override { return section_.TryEnter(); }
  void Unlock() override { section_.Leave(); }

 protected:
  template <class T>
  friend Ref<T> Construct();
  TzbLock() = default;

 private:
  TzbCriticalSection section_;
};

// Lock shared by the threads of this process and by other processes of the same user that
// use the same name. Threads of this process queue on an in-process lock first, then the
// holder takes the named mutex; release goes in the reverse order. Not reentrant: the
// holding thread must not lock it again before unlocking. The mutex is opened by every Lock
// and successful TryLock and closed by every Unlock; a holder that dies releases it.
// Failures of the system calls raise EOSError with the system's text and leave it free.
class TzbInterProcessLock : public TInterfacedObject, public virtual IzbLock {
  ZB_INTERFACES(TInterfacedObject, IzbLock)
 public:
  // Name: every backslash becomes a slash; of a name longer than 259 characters only the
  // last 259 are kept.
  static Ref<TzbInterProcessLock> Create(const AnsiString& name);
  // The mutex name as the constructor normalised it.
  static AnsiString NormalizeMutexName(const AnsiString& name);

  const AnsiString& Name() const { return name_; }

  void Lock() override;
  bool TryLock() override;
  void Unlock() override;

 protected:
  template <class T>
  friend Ref<T> Construct();
  TzbInterProcessLock() = default;
  ~TzbInterProcessLock() override;

 private:
  void OpenMutexOrRaise();

  Ref<IzbLock> inProcess_;
  platform::NamedMutex mutex_;  // open only while the lock is held
  AnsiString name_;
};

// Holds an IzbLock for one scope.
class TzbLockGuard {
 public:
  explicit TzbLockGuard(IzbLock& lock) : lock_(lock) { lock_.Lock(); }
  ~TzbLockGuard() { lock_.Unlock(); }
  ZB_DISALLOW_COPY(TzbLockGuard);

 private:
  IzbLock& lock_;
};

}  // namespace zb
