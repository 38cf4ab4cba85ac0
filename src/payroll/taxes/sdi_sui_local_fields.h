#pragma once
// The employee look-ups shared by the SDI, SUI and local tax routines.

#include <vector>

#include "data/datasets/client_dataset.h"
#include "data/utils/payroll_codes.h"
// TaxPeriodsOrRaise: the pay periods of a tax frequency, refused when there are none.
#include "payroll/taxes/employee_tax_math.h"

namespace qx {

// The employee records (EE_NBR, ascending) of the employee's person, from the client EE's
// shadow (index "CL_PERSON_NBR;EE_NBR" ranged to the person, put back to "EE_NBR" on every
// path); the employee alone when it has no person.
std::vector<int32_t> TaxSamePersonList(int32_t eeNbr);

// The trimmed CUSTOM_EMPLOYEE_NUMBER of the employee in that table (empty when not found).
AnsiString TaxEmployeeNumber(TqxClientDataSet& ee, int32_t eeNbr);

}  // namespace qx
