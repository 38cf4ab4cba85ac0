/*
 * Keeps the installed release and revert routines in one process-wide pair and forwards calls to
 * them. Both are replaced together under the mutex, and a call raises while its routine is empty.
 */
#include "mailroom/engine/vmr_tree_routines.h"

#include <mutex>

#include "classlib/base/exception.h"

namespace qx {

namespace {

struct TVmrTreeRoutineSlots {
  std::mutex mutex;
  TVmrTreeRelease release;
  TVmrTreeRevert revert;
};

// Made on first use, so it is ready however early the routines are installed.
TVmrTreeRoutineSlots& VmrTreeRoutineSlots() {
  static TVmrTreeRoutineSlots slots;
  return slots;
}

}  // namespace

void SetVmrTreeRoutines(TVmrTreeRelease release, TVmrTreeRevert revert) {
  TVmrTreeRoutineSlots& slots = VmrTreeRoutineSlots();
  std::lock_guard lock(slots.mutex);
  slots.release = std::move(release);
  slots.revert = std::move(revert);
}

void ReleaseMailBoxTree(int32_t topBoxNbr, int32_t flags) {
  TVmrTreeRelease release;
  {
    TVmrTreeRoutineSlots& slots = VmrTreeRoutineSlots();
    std::lock_guard lock(slots.mutex);
    // Copied under the lock but run outside it, so a long release holds up no other thread and may
    // itself call these functions.
    release = slots.release;
  }
  zb::CheckCondition(bool(release), "Mail-box trees cannot be released here");
  release(topBoxNbr, flags);
}

void RevertMailBoxTree(int32_t topBoxNbr) {
  TVmrTreeRevert revert;
  {
    TVmrTreeRoutineSlots& slots = VmrTreeRoutineSlots();
    std::lock_guard lock(slots.mutex);
    revert = slots.revert;
  }
  zb::CheckCondition(bool(revert), "Mail-box trees cannot be released here");
  revert(topBoxNbr);
}

}  // namespace qx
