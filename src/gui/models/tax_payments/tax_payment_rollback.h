#pragma once
// The database work behind the tax-payment result frame's two actions, for one client at
// a time, each inside one client-database transaction of its own (rolled back when any
// step fails, the error going on):
//
// Rollback: the deposits of the client's paid liabilities are deleted with their ACH
// records, miscellaneous checks, payrolls (unlocked first), bank-register and reprint-
// history rows, except a deposit that also pays a liability outside this payment, which is
// kept with its liabilities; the other liabilities lose their deposit and get back the
// status they had when the payment started (a current "N" stays "N", an impounded "X" or
// "I" becomes "I").
//
// Mark paid: every liability of the lists that is not "P", "W" or "S" becomes "P", and one
// placeholder deposit per client is created for those without a deposit.
//
// Run on the thread of a context with database and data access; the lists are conditions
// on their liability tables (SQL by contract, as the task holds them).

#include "classlib/util/date_utils.h"
#include "framework/values/tax_payments_params.h"

namespace qx {

// The liability tables in the order every step walks them.
inline constexpr const char* kTaxLiabilityTables[4] = {
    "CO_FED_TAX_LIABILITIES", "CO_STATE_TAX_LIABILITIES", "CO_SUI_LIABILITIES",
    "CO_LOCAL_TAX_LIABILITIES"};
// The item's list of that kind (0 federal, 1 state, 2 SUI, 3 local).
AnsiString TaxLiabilityList(IqxTaxPaymentsTaskParam& item, int kind);

// startTime 0: the moment to restore is found from the liabilities' effective dates.
void RollbackTaxPaymentClient(IqxTaxPaymentsTaskParam& item, zb::TDateTime startTime);
void MarkTaxPaymentClientPaid(IqxTaxPaymentsTaskParam& item);

}  // namespace qx
