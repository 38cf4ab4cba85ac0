#pragma once
// Named resource locks over the environment's global flags manager, and the check that
// the shared databases are open.
//
// LockResource (Name, Key, Text, Mode) takes the flag whose type is Name and whose tag is
// Key through the mainboard's global flags manager; UnlockResource releases it. Modes:
//   1 fail fast: a lock held by another raises ELockedResource (help context 1000019)
//     whose message is Text followed directly by the holder text of the flag; a refused
//     unlock raises "Cannot unlock resource".
//   2 wait: asks again every 10 milliseconds until granted.
//   any other value: does nothing.
// The exclusion spans every process of the environment, as the flags live on the server.
// Waits never hang a stopping task: between two tries the running task's stop request is
// checked (EAbort "Operation aborted"), and an optional deadline ends the wait with the
// mode's error. A fail-fast lock refused without the holder's description asks for it once
// (GetLockedFlag) and retries a few times before it raises with the caller's text alone.
// Failures of the flags manager propagate unchanged.

#include <chrono>
#include <cstdint>
#include <optional>

#include "classlib/base/exception.h"

namespace qx {

using zb::AnsiString;

inline constexpr uint8_t kLockFailFast = 1;
inline constexpr uint8_t kLockWait = 2;
inline constexpr int32_t kLockedResourceHelpContext = 1000019;

using TLockDeadline = std::optional<std::chrono::steady_clock::time_point>;

void LockResource(const AnsiString& name, const AnsiString& key, const AnsiString& text,
                  uint8_t mode, TLockDeadline deadline = std::nullopt);
void UnlockResource(const AnsiString& name, const AnsiString& key, uint8_t mode,
                    TLockDeadline deadline = std::nullopt);

// True when the calling context's database-access service lists "*", "SYSTEM",
// "S_BUREAU" or "TMP_TBLS" (any case) among the databases closed for maintenance.
bool SharedDatabaseDisabled();

// Asked before the main form closes. Nothing keeps pending changes here: always true.
bool AskCommitPendingChanges();

}  // namespace qx
