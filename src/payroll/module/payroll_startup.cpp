/*
 * Registers the payroll calculation module with the program start-up under its own place,
 * PayrollCalculations.
 */
#include "payroll/module/payroll_startup.h"

#include "payroll/module/payroll_calculation.h"

namespace qx {

void AddPayrollStartup(TqxProgramStartup& startup) {
  startup.PlaceModule(TqxModulePlace::PayrollCalculations, &RegisterPayrollCalculationModule);
}

}  // namespace qx
