#pragma once
// The arguments of CalculateScheduledED: the calculation of one check line from an
// employee's scheduled earning or deduction. Datasets stand on their current record.

#include <cstdint>

#include "classlib/stream/variant.h"

namespace qx {

using zb::AnsiString;
class TqxClientDataSet;

struct TScheduledEDArgs {
  AnsiString EDCodeType;                        // E_D_CODE_TYPE of the scheduled E/D's code
  TqxClientDataSet* Payroll = nullptr;          // PR
  double GrossWages = 0;                        // used by "% of Gross"
  double NetWages = 0;                          // used by "% of Net" and the net test
  TqxClientDataSet* PayrollBatch = nullptr;     // PR_BATCH
  TqxClientDataSet* Check = nullptr;            // PR_CHECK
  TqxClientDataSet* CheckLine = nullptr;        // the PR_CHECK_LINES row being calculated
  TqxClientDataSet* CheckStates = nullptr;      // PR_CHECK_STATES
  TqxClientDataSet* CheckSUI = nullptr;         // PR_CHECK_SUI
  TqxClientDataSet* CheckLocals = nullptr;      // PR_CHECK_LOCALS
  TqxClientDataSet* EDCodes = nullptr;          // CL_E_DS
  TqxClientDataSet* Pensions = nullptr;         // CL_PENSION
  TqxClientDataSet* CompanyStates = nullptr;    // CO_STATES
  TqxClientDataSet* Employees = nullptr;        // EE
  TqxClientDataSet* ScheduledEDs = nullptr;     // EE_SCHEDULED_E_DS on the scheduled E/D
  TqxClientDataSet* EmployeeStates = nullptr;   // EE_STATES
  TqxClientDataSet* FederalTaxTable = nullptr;  // SY_FED_TAX_TABLE
  TqxClientDataSet* SystemStates = nullptr;     // SY_STATES
  bool NoBalanceUpdate = true;                  // the balance, targets left and end date stay
  int32_t ShareCount = 1;                       // above 1: lines share one amount in proportion
  double ShareFraction = 1.0;                   // this line's part of the shared amount
  double ShareBase = 0;                         // the net the sharing lines divide
};

}  // namespace qx
