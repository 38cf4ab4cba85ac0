#pragma once
// State disability insurance arithmetic on plain values: the cap of one check, the
// year-to-date accumulation over earlier checks and the tax of the check being calculated.
// The routine over the run's datasets (the SDI step of the gross-to-net driver) reads the
// set-up and the stored checks and hands the numbers to these functions. Pure, any thread.

#include <optional>

#include "classlib/util/date_utils.h"

namespace qx {

// One SY_STATES version's SDI set-up (Nulls already read as 0).
struct TSdiSetup {
  double rate = 0;         // EE_SDI_RATE
  double weeklyCap = 0;    // WEEKLY_SDI_TAX_CAP
  double maximumWage = 0;  // EE_SDI_MAXIMUM_WAGE; not above 0 means no maximum
};

// The cap of one check: weekly cap x 52 / periods. A weekly cap that is not above 0 means
// no cap (returned as +infinity). The caller has checked that periods is above 0.
double SdiCheckCap(double weeklyCap, int periods);

// Running year to date: W (wages counted), T (the year's tax recomputed with the set-up in
// force at each check) and A (the tax actually withheld).
struct TSdiYearToDate {
  double wages = 0;
  double dueTax = 0;
  double paidTax = 0;
};

// Counts one earlier check: its taxable wages and withheld tax under the set-up in force on
// its date and that set-up's per-check cap. A check above the cap counts the cap as its tax
// and cap / rate as its wages. Reaching the maximum wage counts only the wages up to it.
// Stored checks round each tax term to cents; unsaved checks of the same payroll do not.
void AddSdiEarlierCheck(TSdiYearToDate& ytd, double taxableWages, double withheldTax,
                        const TSdiSetup& setup, double cap, bool roundTerm);

struct TSdiCheckInput {
  double taxableWages = 0;         // the check's SDI wages from its lines
  TSdiSetup setup;                 // the version in force at the check date
  double cap = 0;                  // SdiCheckCap of that version
  bool excluded = false;           // EXCLUDE_SDI = 'Y' or the employee's block letter
  std::optional<double> override;  // EE_SDI_OVERRIDE of the check state row
  bool disableShortfalls = false;
  TSdiYearToDate ytd;
};

struct TSdiCheckResult {
  double tax = 0;
  double taxableWages = 0;
  double grossWages = 0;
};

// The SDI of the check: the cap, the exclusion, the maximum wage with its final true-up (a
// remainder of 0.055 or less is dropped unless shortfalls are disabled), the override and
// the true-up of a difference above 0.05.
TSdiCheckResult SdiCheckTax(const TSdiCheckInput& in);

// True when the flat New Mexico amount is due: the next scheduled check date (0 when none)
// lies in another quarter than the check date.
bool SdiQuarterlyFeeDue(zb::TDateTime checkDate, zb::TDateTime nextScheduledDate);

}  // namespace qx
