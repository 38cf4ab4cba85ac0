#pragma once
// The release and revert of a whole mail-box tree, each in one bureau transaction: the
// tree's rows are held by a no-op update, walked from the last row up to the top box and
// saved together; any failure rolls the tree back whole (files printed or e-mailed before
// the failure stay sent; the e-mailed flags of employee results a server took are saved
// again after the rollback, so no employee is mailed twice). Runs on the caller's thread
// with its context.

#include <cstdint>

namespace qx {

// Delivers the tree of the top box under the delivery flags (2 release and print,
// 4 direct e-mail, 8 ASCII files) through the top box's delivery method.
void ReleaseVmrMailBoxTree(int32_t topBoxNbr, int32_t flags);
// Takes a released tree back to the unreleased state.
void RevertVmrMailBoxTree(int32_t topBoxNbr);

// Installs both as the engine's tree routines (SetVmrTreeRoutines).
void InstallVmrTreeRoutines();

}  // namespace qx
