/*
 * Works out one check's state unemployment insurance as steps on plain numbers: a wage limit, the
 * part of the wages under it, then the tax. Two predicates decide which other rows count under
 * reciprocity, and a running total over stored records yields a correction to the tax. No state is
 * kept between calls: the true-up lives in the caller's struct, so its records must be added
 * before the adjustment is read.
 */
#include "payroll/taxes/sui_kernel.h"

#include <cmath>

#include "classlib/runtime/qx_exceptions.h"
#include "data/utils/payroll_rounding.h"

namespace qx {

namespace {
constexpr int32_t kSuiKernelHelpContext = 1000002;
}  // namespace

double SuiMaximumWage(const zb::AnsiString& taxReturnCode, double systemMaximumWage) {
  return taxReturnCode == "N" ? 2147483647.0 : systemMaximumWage;
}

double SuiTaxableWages(double grossWages, double ytd, double lastGross, double lastTaxable,
                       double maximumWage) {
  double taxable = grossWages;
  if (lastGross > lastTaxable) {
    // Wages above the base are used up before a reversal lowers the taxable part: with last gross
    // 300 and last taxable 100, wages of -500 give -300, while -150 gives 0.
    if (lastGross + taxable >= lastTaxable)
      taxable = 0;
    else
      taxable += lastGross - lastTaxable;
  } else if (taxable + ytd > maximumWage) {
    taxable = ytd >= maximumWage ? 0 : maximumWage - ytd;
  }
  if (std::fabs(taxable) > maximumWage) taxable = taxable < 0 ? -maximumWage : maximumWage;
  return taxable;
}

double SuiTax(double taxableWages, const TSuiRates& rates) {
  double tax;
  if (rates.globalRate)
    tax = taxableWages * *rates.globalRate;
  else if (rates.companyRate)
    tax = taxableWages * *rates.companyRate;
  else
    throw EInconsistentData("SUI rate is not setup!", kSuiKernelHelpContext);
  // The fee is flat, so the zero test keeps it off a check without tax. A tax of 10 with rate 0.1
  // and fee 2 becomes 13.
  if (tax != 0) tax = tax + tax * rates.futureDefaultRate + rates.futureFee;
  return tax;
}

bool SuiStoredRowReciprocates(const TSuiReciprocity& r, const zb::AnsiString& rowPayerType,
                              bool forEmployer) {
  if (!r.checkReciprocates || !r.clientReciprocates) return false;
  const bool first = r.otherState && r.thisStateRule == "Y";
  const bool second = !first && r.thisStateRule == "S" && r.rowStateRule != "N";
  if (!first && !second) return false;
  return rowPayerType == (forEmployer ? "R" : "E");
}

bool SuiPayrollRowReciprocates(const TSuiReciprocity& r) {
  if (!r.checkReciprocates || !r.clientReciprocates || !r.otherState) return false;
  return r.thisStateRule == "Y" || (r.thisStateRule == "S" && r.rowStateRule != "N");
}

void AddSuiTrueUpRecord(TSuiTrueUp& t, double taxableWages, double tax, double globalRate,
                        double companyRate, double maximumWage, double futureDefaultRate,
                        double futureFee) {
  const double previous = t.wages;
  t.wages += taxableWages;
  t.paid += tax;
  const double rate = globalRate != 0 ? globalRate : companyRate;
  double term;
  if (maximumWage > 0 && t.wages >= maximumWage) {
    // Just the part up to the limit is due: 6800 before, 500 more and a limit of 7000 at 0.02 give
    // 4.00.
    t.wages = maximumWage;
    term = RoundToCents((t.wages - previous) * rate);
  } else {
    term = RoundToCents(taxableWages * rate);
  }
  if (term != 0) term = term + term * futureDefaultRate + futureFee;
  t.due += term;
}

double SuiTrueUpAdjustment(const TSuiTrueUp& t, bool disableShortfalls) {
  if (disableShortfalls || !(std::fabs(t.due - t.paid) > 0.05)) return 0;
  return t.due - t.paid;
}

}  // namespace qx
