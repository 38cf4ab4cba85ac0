/*
 * Keeps a record of dates, flags and numbers for each thread, so a value set on one thread is not
 * seen on another and no lock is needed. The small setters and getters all work on the record that
 * State() returns, and a value stays until the same thread sets it again. Apart from that record,
 * the client functions go through the services of the calling context, and the table tests decide
 * by name alone.
 */
#include "data/access/thread_state.h"

#include <algorithm>
#include <array>

#include "framework/core/context.h"

namespace qx {

namespace {

struct ThreadState {
  double effectiveDate = 0;
  double fallbackDate = 0;
  bool cascadeDeleting = false;
  bool shortfallIdle = false;
  bool inPayrollCalculation = false;
  bool checkCalcNesting = false;
  bool inCheckTypeChange = false;
  bool inCheckCalculation = false;
  bool maxHoursCheckOn = false;
  bool skipPayrollLockCheck = false;
  int32_t reservedCheckLineCount = 0;
  int32_t lastReservedCheckLineNbr = 0;
};

// The record is built with its zero and false defaults on a thread's first call and destroyed when
// that thread ends, so the reference must not be kept for use by another thread.
ThreadState& State() noexcept {
  thread_local ThreadState state;
  return state;
}

constexpr std::array<std::string_view, 8> kUndatedCompanyTables = {"CO_FED_TAX_LIABILITIES",
                                                                   "CO_STATE_TAX_LIABILITIES",
                                                                   "CO_LOCAL_TAX_LIABILITIES",
                                                                   "CO_SUI_LIABILITIES",
                                                                   "CO_PR_ACH",
                                                                   "CO_BILLING_HISTORY",
                                                                   "CO_BILLING_HISTORY_DETAIL",
                                                                   "CO_BANK_ACCOUNT_REGISTER"};

// Every name here starts with "SB", so no table can pass both this test and the fallback test,
// which accepts only "CO" and "EE" prefixes.
constexpr std::array<std::string_view, 14> kYearStartTables = {"SB",
                                                               "SB_ACCOUNTANT",
                                                               "SB_AGENCY",
                                                               "SB_BANKS",
                                                               "SB_DELIVERY_COMPANY",
                                                               "SB_DELIVERY_COMPANY_SVCS",
                                                               "SB_BANK_ACCOUNTS",
                                                               "SB_USER",
                                                               "SB_SERVICES",
                                                               "SB_SERVICES_CALCULATIONS",
                                                               "SB_REFERRALS",
                                                               "SB_TEAM",
                                                               "SB_TEAM_MEMBERS",
                                                               "SB_REPORTS"};

template <size_t N>
bool Listed(const std::array<std::string_view, N>& list, std::string_view name) noexcept {
  // The whole name must match, including letter case: "SB_TEAM" does not match through
  // "SB_TEAM_MEMBERS", which is why both are listed.
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// Constant: neither the effective nor the fallback date of the thread changes this result.
double ThreadAsOfDate() noexcept { return 0; }

void SetThreadEffectiveDate(double date) noexcept { State().effectiveDate = date; }
double ThreadEffectiveDate() noexcept { return State().effectiveDate; }
void SetThreadFallbackDate(double date) noexcept { State().fallbackDate = date; }
double ThreadFallbackDate() noexcept { return State().fallbackDate; }

// The flag is overwritten, not counted: an inner scope that clears it clears it for the outer
// scope too, unless it saves the old value and puts it back.
void SetCascadeDeleting(bool flag) noexcept { State().cascadeDeleting = flag; }
bool CascadeDeleteActive() noexcept { return State().cascadeDeleting; }

void SetShortfallIdleFlag(bool flag) noexcept { State().shortfallIdle = flag; }
bool ShortfallIdleFlag() noexcept { return State().shortfallIdle; }
void SetInPayrollCalculation(bool flag) noexcept { State().inPayrollCalculation = flag; }
bool InPayrollCalculation() noexcept { return State().inPayrollCalculation; }
void SetCheckCalcNestingFlag(bool flag) noexcept { State().checkCalcNesting = flag; }
bool CheckCalcNestingFlag() noexcept { return State().checkCalcNesting; }
void SetInCheckTypeChange(bool flag) noexcept { State().inCheckTypeChange = flag; }
bool InCheckTypeChange() noexcept { return State().inCheckTypeChange; }
void SetInCheckCalculation(bool flag) noexcept { State().inCheckCalculation = flag; }
bool InCheckCalculation() noexcept { return State().inCheckCalculation; }

void SetReservedCheckLineCount(int32_t count) noexcept { State().reservedCheckLineCount = count; }
void SetLastReservedCheckLineNbr(int32_t number) noexcept {
  State().lastReservedCheckLineNbr = number;
}

void SetMaxHoursCheckOn(bool flag) noexcept { State().maxHoursCheckOn = flag; }
bool MaxHoursCheckOn() noexcept { return State().maxHoursCheckOn; }
void SetSkipPayrollLockCheck(bool flag) noexcept { State().skipPayrollLockCheck = flag; }
bool SkipPayrollLockCheck() noexcept { return State().skipPayrollLockCheck; }

void MarkPayrollLocked() noexcept {}
void MarkPayrollUnlocked() noexcept {}
void QxUtilsNoOp() noexcept {}

// Returns 0 when the context has no database access, whereas OpenClient raises an error when its
// service is absent.
int32_t CurrentClientID() {
  Ref<IqxDBAccess> dbAccess = ContextDBAccess();
  return dbAccess ? dbAccess->GetCurrentClient() : 0;
}

void OpenClient(int32_t clientNbr) {
  Ref<IqxDataAccess> dataAccess = ContextDataAccess();
  zb::CheckCondition(dataAccess != nullptr, "No data access in the calling context");
  dataAccess->OpenClient(clientNbr);
}

// The first two letters decide, then the exceptions: "CO_PR_ACH" has the prefix "CO" but is
// listed, so it gives false, while any name starting with "EE" gives true. An empty or one-letter
// name is safe to cut at position 0 and gives false.
bool FallbackDatedTable(std::string_view tableName) noexcept {
  std::string_view prefix = tableName.substr(0, 2);
  if (prefix == "CO") return !Listed(kUndatedCompanyTables, tableName);
  return prefix == "EE";
}

bool YearStartDatedTable(std::string_view tableName) noexcept {
  return Listed(kYearStartTables, tableName);
}

// Resets the cascade flag alone; the thread's other values keep what was last set.
void InitThreadState() noexcept { SetCascadeDeleting(false); }

}  // namespace qx
