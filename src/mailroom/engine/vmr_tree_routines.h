#pragma once
// The release and revert of a whole mail-box tree, as the engine reaches them. The
// routines themselves belong to the release unit of the mail room, which installs them at
// start-up; until it does, both raise "Mail-box trees cannot be released here". Installed
// and read under a mutex; the routines run on the caller's thread with its context.

#include <cstdint>
#include <functional>

namespace qx {

using TVmrTreeRelease = std::function<void(int32_t topBoxNbr, int32_t flags)>;
using TVmrTreeRevert = std::function<void(int32_t topBoxNbr)>;

// Empty functions uninstall.
void SetVmrTreeRoutines(TVmrTreeRelease release, TVmrTreeRevert revert);

// Delivery flags of a release: 2 release and print, 4 direct e-mail, 8 ASCII files.
void ReleaseMailBoxTree(int32_t topBoxNbr, int32_t flags);
void RevertMailBoxTree(int32_t topBoxNbr);

}  // namespace qx
