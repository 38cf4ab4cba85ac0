#pragma once
// The payroll layer's share of the program's start-up: the "Payroll Calculations" module in
// its place.

#include "framework/core/program_startup.h"

namespace qx {

void AddPayrollStartup(TqxProgramStartup& startup);

}  // namespace qx
