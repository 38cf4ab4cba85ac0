#pragma once
// The base of the employee and state tax tests: the payroll on the fake server with the
// gross-to-net and employee tax queries, the thread's payroll flags reset before and after,
// the server's clock 30 days after the check day, and one company. Amounts are compared in
// whole cents.

#include <cmath>
#include <cstdint>

#include "data/utils/payroll_rounding.h"
#include "payroll/gross_to_net/gross_to_net.h"
#include "support/payroll/employee_tax_queries.h"
#include "support/payroll/gross_to_net_queries.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {

inline constexpr double kTaxTestCheckDay = 45541;  // Friday 6 September 2024

// An amount rounded to cents, in whole cents.
inline int64_t TaxCentsOf(double amount) { return std::llround(RoundToCents(amount) * 100); }

class EmployeeTaxOnFakeDB : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    ResetPayrollThreadFlags();
    AddGrossToNetQueries(server);
    AddEmployeeTaxQueries(server);
    server.SetNow(kTaxTestCheckDay + 30);
    co = world.Company();
  }
  void TearDown() override {
    SetGrossToNetStepsHook(nullptr);
    ResetPayrollThreadFlags();
    PayrollOnFakeDB::TearDown();
  }

  PayrollWorld world{server};
  int32_t co = 0;
};

}  // namespace qx::test
