#pragma once
// The per-thread state that the data layer and the payroll calculation share: the dates
// with which a thread saves, the cascade-delete flag and the flags of a running check
// calculation; the current client of the calling context; and two table-name predicates.
//
// Every value is thread-local: a new thread reads 0 for every date and number and false
// for every flag, a value lives as long as its thread and nothing resets it between tasks
// that reuse a pooled thread. No lock: each thread touches only its own copy.

#include <cstdint>
#include <string_view>

namespace qx {

// Always 0: no operation sets a thread as-of date, so every reader takes its current-data
// path.
double ThreadAsOfDate() noexcept;

void SetThreadEffectiveDate(double date) noexcept;
double ThreadEffectiveDate() noexcept;
void SetThreadFallbackDate(double date) noexcept;
double ThreadFallbackDate() noexcept;

void SetCascadeDeleting(bool flag) noexcept;
bool CascadeDeleteActive() noexcept;

void SetShortfallIdleFlag(bool flag) noexcept;
bool ShortfallIdleFlag() noexcept;
void SetInPayrollCalculation(bool flag) noexcept;
bool InPayrollCalculation() noexcept;
void SetCheckCalcNestingFlag(bool flag) noexcept;
bool CheckCalcNestingFlag() noexcept;
void SetInCheckTypeChange(bool flag) noexcept;
bool InCheckTypeChange() noexcept;
void SetInCheckCalculation(bool flag) noexcept;
bool InCheckCalculation() noexcept;

// Stored only: the block of check-line numbers a payroll run reserved.
void SetReservedCheckLineCount(int32_t count) noexcept;
void SetLastReservedCheckLineNbr(int32_t number) noexcept;

// Nothing in the program sets them, so they read false; tests set them to reach the paths
// of a payroll processing run (SkipPayrollLockCheck) and of the maximum-hours test.
void SetMaxHoursCheckOn(bool flag) noexcept;
bool MaxHoursCheckOn() noexcept;
void SetSkipPayrollLockCheck(bool flag) noexcept;
bool SkipPayrollLockCheck() noexcept;

// No effect; the payroll calculation and the tax-payment results call them.
void MarkPayrollLocked() noexcept;
void MarkPayrollUnlocked() noexcept;
void QxUtilsNoOp() noexcept;

// The current client number of the calling context's database-access service (0 when the
// thread has no context).
int32_t CurrentClientID();
// Asks the calling context's data access service to open that client.
void OpenClient(int32_t clientNbr);

// True for names whose first two characters are "CO" (but the company tables of
// liabilities, billing, ACH and the bank-account register) and for "EE..." names. Exact,
// case-sensitive comparison of the name as the dictionary spells it.
bool FallbackDatedTable(std::string_view tableName) noexcept;
// True for the fourteen service-bureau tables whose new records are dated 1 January of the
// current year when no thread date applies.
bool YearStartDatedTable(std::string_view tableName) noexcept;

// Start-up: clears the main thread's cascade flag.
void InitThreadState() noexcept;

}  // namespace qx
