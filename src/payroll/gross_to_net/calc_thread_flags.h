#pragma once
// The thread flags of a check calculation that belong to the payroll calculation itself
// (those of the data layer stay in data/access/thread_state.h). The gross-to-net entry sets
// them for each check; the tax and deduction routines read them. A new thread reads false
// for each; a value stays until the next check calculation on that thread sets it. No lock:
// each thread touches only its own copy.

namespace qx {

// Taxes are not capped at the net pay and no negative-check error is raised (third-party,
// manual and setup checks).
void SetAllowNegativeNet(bool flag) noexcept;
bool AllowNegativeNet() noexcept;
void SetIgnoreToDateAmounts(bool flag) noexcept;
bool IgnoreToDateAmounts() noexcept;
void SetDisableShortfalls(bool flag) noexcept;
bool DisableShortfalls() noexcept;
// The calculator mode: the withholding set-up is taken from the check's own rows.
void SetWithholdingDataFromCheck(bool flag) noexcept;
bool WithholdingDataFromCheck() noexcept;
void SetSkipNewMexicoFee(bool flag) noexcept;
bool SkipNewMexicoFee() noexcept;

}  // namespace qx
