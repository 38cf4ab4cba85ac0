#pragma once
// Opening a payroll with an explicit employee filter text (OpenPayroll passes the thread's
// payroll filter text, which the program leaves empty).

#include <cstdint>

#include "classlib/stream/variant.h"

namespace qx {

void OpenPayrollFiltered(int32_t prNbr, const zb::AnsiString& employeeFilter);

}  // namespace qx
