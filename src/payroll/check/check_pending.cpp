// Operations whose bodies follow.
#include "classlib/runtime/qx_exceptions.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

// Throws before it touches a single dataset, so a caller gets EInvalidParameters and finds its
// check, lines and batch as they were.
void TqxPayrollCalculation::PrepareCheck(TqxClientDataSet&, TqxClientDataSet&, TqxClientDataSet&,
                                         TqxClientDataSet&, TqxClientDataSet&, TqxClientDataSet&,
                                         TqxClientDataSet&, TqxClientDataSet&, TqxClientDataSet&,
                                         TqxClientDataSet&, TqxClientDataSet&, TqxClientDataSet&,
                                         TqxClientDataSet&, TqxClientDataSet&, TqxClientDataSet&,
                                         TqxClientDataSet&, TqxClientDataSet&, TqxClientDataSet&,
                                         TqxClientDataSet&, TqxClientDataSet&, bool, bool, bool,
                                         bool, bool, bool) {
  throw EInvalidParameters("Check preparation is not available yet", 1000016);
}
// Refuses whatever payroll number it is given; control does not return normally to the caller.
void TqxPayrollCalculation::OpenPayroll(int32_t) {
  throw EInvalidParameters("Opening a payroll is not available yet", 1000016);
}
// Refuses like PrepareCheck does, with the same help number and before any check of the batch is
// read.
void TqxPayrollCalculation::RefreshBatchChecks(int32_t, bool) {
  throw EInvalidParameters("Refreshing a batch is not available yet", 1000016);
}
// Answers without reading either dataset: no E/D counts as excluded, and both datasets stay as the
// caller left them.
bool TqxPayrollCalculation::EDExcludedForPayroll(int32_t, int32_t, TqxClientDataSet&,
                                                 TqxClientDataSet&, int32_t) {
  return false;
}
// Zero means no group-term life line for the caller.
double TqxPayrollCalculation::GroupTermLifeAmount(TqxClientDataSet&, double) { return 0; }
bool TqxPayrollCalculation::PaidInPreviousPayroll(int32_t) const { return false; }

}  // namespace qx
