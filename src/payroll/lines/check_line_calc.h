#pragma once
// The calculation of one check line from its E/D, hours and rate: the datasets it reads and
// the question it asks when the check passes the company's maximum hours or dollars.

#include <functional>

#include "classlib/stream/variant.h"

namespace qx {

using zb::AnsiString;
class TqxClientDataSet;
class TqxPayrollCalculation;

// Asked when the check exceeds the company's maximums, with the trimmed employee number,
// "Last First" and "hours", "amounts" or "amounts&hours". True continues the calculation;
// false ends it with a silent abort (the line stays unposted).
using TCheckMaximumsQuestion = std::function<bool(
    const AnsiString& employee, const AnsiString& name, const AnsiString& exceeded)>;

// The datasets of a check-line calculation, each on its current record. CheckLines stands
// on the line to calculate (in edit or insert); the line is changed in place, never posted.
struct TCheckLineDataSets {
  TqxClientDataSet* Payroll = nullptr;          // PR
  TqxClientDataSet* Check = nullptr;            // PR_CHECK
  TCheckMaximumsQuestion Question;              // may be empty: a Yes/No dialog asks
  TqxClientDataSet* SystemStates = nullptr;     // SY_STATES
  TqxClientDataSet* FederalTaxTable = nullptr;  // SY_FED_TAX_TABLE
  TqxClientDataSet* WorkShifts = nullptr;       // EE_WORK_SHIFTS
  TqxClientDataSet* EmployeeStates = nullptr;   // EE_STATES
  TqxClientDataSet* EmployeeRates = nullptr;    // EE_RATES
  TqxClientDataSet* ScheduledEDs = nullptr;     // EE_SCHEDULED_E_DS
  TqxClientDataSet* Employees = nullptr;        // EE
  TqxClientDataSet* CompanyStates = nullptr;    // CO_STATES
  TqxClientDataSet* CompanyShifts = nullptr;    // CO_SHIFTS
  TqxClientDataSet* Pieces = nullptr;           // CL_PIECES
  TqxClientDataSet* Persons = nullptr;          // CL_PERSON
  TqxClientDataSet* EDGroupCodes = nullptr;     // CL_E_D_GROUP_CODES
  TqxClientDataSet* EDCodes = nullptr;          // CL_E_DS
  TqxClientDataSet* CheckLines = nullptr;       // PR_CHECK_LINES
};

// The client database's tables of the calling context for everything but the payroll,
// the check and the lines, which the caller names.
TCheckLineDataSets ClientCheckLineDataSets(TqxClientDataSet& payroll, TqxClientDataSet& check,
                                           TqxClientDataSet& checkLines);

// The legal annual limit of a code type (a field of SY_FED_TAX_TABLE as of the payroll's
// check date, or a fixed amount); 0 for a type without one.
double LegalLimitAsOfCheckDate(TqxPayrollCalculation& module, const AnsiString& codeType,
                               TqxClientDataSet& federalTaxTable);

}  // namespace qx
