#pragma once
// Payroll locks on the server and the guards of payroll editing.
//
// LockPayroll/UnlockPayroll hand the server routines ";LOCK_PR"/";UNLOCK_PR" (integer
// parameter "Pr_Nbr") to the client custom view's DataRequest (provider "CL_CUSTOM_PROV",
// the current client): the view is closed, and the group opening, which refuses a routine
// without a logged-in user, queues it in the open client-side transaction; it runs on the
// server with its commit ("No active transaction" when none is open).
//
// UnlockCurrentPayroll starts a client-database transaction and unlocks the payroll of
// the current PR record of the client database object; RelockCurrentPayroll (Commit)
// ends it: false rolls back (the unlock is undone with it), true locks that same payroll
// again and commits, so the unlock, the caller's edits and the lock are one commit. The
// payroll relocked is the one that was unlocked, wherever the PR cursor stands by then
// (the numbers are kept per thread, innermost pair first). An unlock that fails rolls its
// transaction back; a relock whose commit fails keeps the number, so that the caller's
// RelockCurrentPayroll (false) ends the same pair.
//
// CheckManualCheckNotPrinted (PrNbr, CheckNumber) raises EUpdateError "You can not change
// manual check that has been printed!" (help context 1000022) when the payroll's reprint
// history lists the check number among the printed (non-miscellaneous) checks. Both
// numbers are decimal texts of 32-bit integers; anything else raises EConvertError before
// a request is built, so only the numbers' own decimal form reaches the query's condition.

#include <cstdint>

#include "classlib/base/exception.h"

namespace qx {

using zb::AnsiString;

inline constexpr int32_t kPrintedManualCheckHelpContext = 1000022;

void LockPayroll(int32_t prNbr);
void UnlockPayroll(int32_t prNbr);
void UnlockCurrentPayroll();
void RelockCurrentPayroll(bool commit);

// Reads the count into the client custom view, which stays open with it.
void CheckManualCheckNotPrinted(const AnsiString& prNbr, const AnsiString& checkNumber);

}  // namespace qx
