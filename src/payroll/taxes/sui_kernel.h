#pragma once
// State unemployment insurance arithmetic on plain values: the wage base, the rate with its
// two surcharge terms, which stored rows of other SUIs count under reciprocity, and the
// rate-history true-up. The SUI routine over the run's datasets supplies the numbers.
// Pure, any thread.

#include <optional>

#include "classlib/base/ansi_text.h"

namespace qx {

// The wage limit: unlimited (2147483647) when the company SUI files no return ("N"),
// else the system SUI's maximum wage.
double SuiMaximumWage(const zb::AnsiString& taxReturnCode, double systemMaximumWage);

// The taxable part of the check's SUI gross wages. When the last stored record of this SUI
// already passed the wage base (lastGross > lastTaxable) that record decides; otherwise the
// year to date against the limit. The result never exceeds the limit in size.
double SuiTaxableWages(double grossWages, double ytd, double lastGross, double lastTaxable,
                       double maximumWage);

// The system SUI's rate terms (Nulls already read as 0 except the global rate).
struct TSuiRates {
  std::optional<double> globalRate;   // SY_SUI.GLOBAL_RATE
  std::optional<double> companyRate;  // CO_SUI.RATE
  double futureDefaultRate = 0;       // surcharge rate on the tax
  double futureFee = 0;               // flat amount added to a non-zero tax (FUTURE_MAXIMUM_WAGE)
};

// Taxable wages x rate (the global rate before the company's), then the surcharge terms
// when the tax is not 0. Unrounded. Raises EInconsistentData "SUI rate is not setup!" when
// neither rate is set.
double SuiTax(double taxableWages, const TSuiRates& rates);

// What decides whether a stored SUI row of another company SUI counts for this one.
struct TSuiReciprocity {
  bool checkReciprocates = false;   // PR_CHECK.RECIPROCATE_SUI = "Y"
  bool clientReciprocates = false;  // CL.RECIPROCATE_SUI = "Y"
  bool otherState = false;          // the row's SUI is of another state
  zb::AnsiString thisStateRule;     // SUI_RECIPROCATE of this SUI's state
  zb::AnsiString rowStateRule;      // SUI_RECIPROCATE of the row's state
};

// Stored rows of the year (the query's rows): a row of another SUI counts when both
// reciprocate and either this state reciprocates ("Y") with another state, or this state
// reciprocates only with reciprocal states ("S") and the row's state does not refuse ("N")
// (then a row of the same state counts too); and its payer type is "R" for the employer
// side or "E" for the employee side.
bool SuiStoredRowReciprocates(const TSuiReciprocity& r, const zb::AnsiString& rowPayerType,
                              bool forEmployer);

// Earlier checks of the same payroll: the row must be of another state; then "Y", or "S"
// with a row state other than "N". The payer side is tested by the caller.
bool SuiPayrollRowReciprocates(const TSuiReciprocity& r);

// The rate-history true-up over the stored records of this SUI, in date order.
struct TSuiTrueUp {
  double wages = 0;  // running taxable wages
  double paid = 0;
  double due = 0;
};

// One stored record under the set-up in force at its date: the rate is the system global
// rate, or the company rate when that is 0; the term is rounded to cents and gets the
// surcharge terms when not 0.
void AddSuiTrueUpRecord(TSuiTrueUp& t, double taxableWages, double tax, double globalRate,
                        double companyRate, double maximumWage, double futureDefaultRate,
                        double futureFee);

// The amount added to the check's tax: due − paid when that differs by more than 0.05 and
// shortfalls are not disabled, else 0.
double SuiTrueUpAdjustment(const TSuiTrueUp& t, bool disableShortfalls);

}  // namespace qx
