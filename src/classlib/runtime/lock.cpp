/*
 * Serialises threads first and processes second. A thread takes the in-process lock, then opens
 * and acquires the named mutex, so an open mutex means that some thread of this process holds the
 * lock or is in the middle of taking or releasing it. Failure paths undo both steps before they
 * raise.
 */
#include "classlib/runtime/lock.h"

#include <cerrno>

#include "classlib/base/exception.h"
#include "platform/program_info.h"

namespace zb {

namespace {
constexpr size_t kMaxMutexName = 259;

[[noreturn]] void RaiseOSError(int error) { throw EOSError(platform::SystemErrorText(error)); }
}  // namespace

Ref<TzbLock> TzbLock::Create() { return Construct<TzbLock>(); }

AnsiString TzbInterProcessLock::NormalizeMutexName(const AnsiString& name) {
  AnsiString result = name;
  for (char& c : result)
    if (c == '\\') c = '/';
  // The tail is kept: a name of 300 characters loses its first 41.
  if (result.size() > kMaxMutexName) result.erase(0, result.size() - kMaxMutexName);
  return result;
}

Ref<TzbInterProcessLock> TzbInterProcessLock::Create(const AnsiString& name) {
  Ref<TzbInterProcessLock> lock = Construct<TzbInterProcessLock>();
  lock->inProcess_ = TzbLock::Create();
  lock->name_ = NormalizeMutexName(name);
  return lock;
}

TzbInterProcessLock::~TzbInterProcessLock() {
  if (mutex_.IsOpen()) {
    mutex_.Close();
    inProcess_->Unlock();
  }
}

void TzbInterProcessLock::OpenMutexOrRaise() {
  if (mutex_.IsOpen()) {
    // Only the holding thread gets past the in-process lock while the mutex is open.
    inProcess_->Unlock();
    throw Exception("Inter-process lock \"" + name_ + "\" is already held by this thread");
  }
  std::string why = mutex_.Open(name_);
  if (!why.empty()) {
    inProcess_->Unlock();
    throw EOSError(why);
  }
}

void TzbInterProcessLock::Lock() {
  inProcess_->Lock();
  OpenMutexOrRaise();
  if (int error = mutex_.Acquire(true); error != 0) {
    // The mutex is closed before the in-process lock is let go; the next thread would otherwise
    // find it open and be told that it already holds the lock.
    mutex_.Close();
    inProcess_->Unlock();
    RaiseOSError(error);
  }
}

bool TzbInterProcessLock::TryLock() {
  if (!inProcess_->TryLock()) return false;
  OpenMutexOrRaise();
  int error = mutex_.Acquire(false);
  if (error == 0) return true;
  mutex_.Close();
  inProcess_->Unlock();
  // EWOULDBLOCK only means that another holder has the mutex, so it gives false, not an exception.
  if (error != EWOULDBLOCK) RaiseOSError(error);
  return false;
}

void TzbInterProcessLock::Unlock() {
  if (!mutex_.IsOpen()) RaiseOSError(EBADF);  // not held: the in-process lock is not ours
  int error = mutex_.Release();
  // Close runs even if Release failed, and errors are raised only after the in-process lock is
  // free. The Release error wins over the Close error.
  int closeError = mutex_.Close();
  inProcess_->Unlock();
  if (error == 0) error = closeError;
  if (error != 0) RaiseOSError(error);
}

}  // namespace zb
