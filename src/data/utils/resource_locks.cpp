/*
 * Takes and releases named flags by polling the mainboard's global flags manager. Each pass makes
 * one try first, and only a refusal brings in the mode, the deadline and the pause, so even an
 * expired deadline gets one try. The manager is fetched once per call and no lock state is held
 * here, so the caller has to pair a lock with its unlock.
 */
#include "data/utils/resource_locks.h"

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/runtime/thread_manager.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "framework/values/global_flag_info.h"

namespace qx {

namespace {

constexpr uint32_t kPollMilliseconds = 10;
// Tries of a fail-fast lock that is refused without anyone named as the holder.
constexpr int kFailFastTries = 10;

Ref<IqxGlobalFlagsManager> FlagsManager() {
  Ref<IqxGlobalFlagsManager> manager = MainboardGlobalFlagsManager();
  zb::CheckCondition(manager != nullptr, "No global flags manager");
  return manager;
}

bool Expired(const TLockDeadline& deadline) {
  return deadline && std::chrono::steady_clock::now() >= *deadline;
}

// One pause between two tries; raises EAbort when the running task is asked to stop.
void Pause() {
  // Checked before sleeping, so a stop request already made ends the wait without another pause.
  zb::CheckTaskStop();
  zb::Snooze(kPollMilliseconds);
}

[[noreturn]] void RaiseLocked(const AnsiString& text, const Ref<IqxGlobalFlagInfo>& info) {
  throw ELockedResource(text + (info ? info->GetText3() : AnsiString()),
                        kLockedResourceHelpContext);
}

[[noreturn]] void RaiseCannotUnlock() { throw zb::Exception("Cannot unlock resource"); }

}  // namespace

void LockResource(const AnsiString& name, const AnsiString& key, const AnsiString& text,
                  uint8_t mode, TLockDeadline deadline) {
  // Any other mode leaves before the manager is fetched, so it works even where there is none.
  if (mode != kLockFailFast && mode != kLockWait) return;
  Ref<IqxGlobalFlagsManager> manager = FlagsManager();
  for (int tries = 1;; ++tries) {
    // Fresh in each pass, so an error names the holder found after the latest try.
    Ref<IqxGlobalFlagInfo> info;
    if (manager->TryLock(name, key, info)) return;
    if (mode == kLockFailFast) {
      if (!info) manager->GetLockedFlag(name, key, info);
      // A named holder ends it at once; otherwise tries 1 to 9 pause and the tenth raises, after
      // about 90 milliseconds of pauses.
      if (info || tries >= kFailFastTries) RaiseLocked(text, info);
    }
    if (Expired(deadline)) {
      if (!info) manager->GetLockedFlag(name, key, info);
      RaiseLocked(text, info);
    }
    Pause();
  }
}

void UnlockResource(const AnsiString& name, const AnsiString& key, uint8_t mode,
                    TLockDeadline deadline) {
  if (mode != kLockFailFast && mode != kLockWait) return;
  Ref<IqxGlobalFlagsManager> manager = FlagsManager();
  for (;;) {
    Ref<IqxGlobalFlagInfo> info;
    if (manager->TryUnLock(name, key, info)) return;
    // Fail-fast gets a single try here, without the repeats LockResource allows.
    if (mode == kLockFailFast || Expired(deadline)) RaiseCannotUnlock();
    Pause();
  }
}

bool SharedDatabaseDisabled() {
  Ref<IqxDBAccess> dbAccess = RequiredContextDBAccess();
  Ref<zb::IzbStringList> disabled = dbAccess->GetDisabledDBs();
  if (!disabled) return false;
  disabled->SetCaseSensitive(false);
  for (const char* name : {"*", "SYSTEM", "S_BUREAU", "TMP_TBLS"})
    if (disabled->IndexOf(name) >= 0) return true;
  return false;
}

bool AskCommitPendingChanges() { return true; }

}  // namespace qx
