#pragma once
// A check of one employee on the fake server for the check-line tests: company, employee
// "8" (home state "ZZ" with a state minimum wage of 8.00 against the federal 7.25), a
// weekly payroll of 6 September 2024 with its batch and check, and the client datasets
// opened the way the calculation finds them.

#include <optional>

#include "payroll/lines/check_line_calc.h"
#include "payroll/scheduled/scheduled_ed.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {

// The arguments of a scheduled E/D calculation over the client database's datasets, the
// line being `line` (amounts of the check and sharing left at their defaults).
TScheduledEDArgs ClientScheduledEDArgs(const AnsiString& codeType, TqxClientDataSet& line);

class CheckLineOnFakeDB : public PayrollOnFakeDB {
 protected:
  using Values = PayrollWorld::Values;
  static constexpr double kCheckDate = 45541;  // Friday 6 September 2024

  void SetUp() override;
  // Loads the payroll, client and set-up tables again and stands on the payroll and check.
  void OpenTables();
  // The lines dataset on the stored line, in edit; or a new line appended with values.
  TqxClientDataSet& EditLine(int32_t line);
  TqxClientDataSet& NewLine(const Values& values);
  // The datasets of the client database for the check (the question handler given).
  TCheckLineDataSets DataSets(TCheckMaximumsQuestion question = {});
  TqxClientDataSet& Lines();
  zb::Variant LineValue(const char* field);
  double Amount();
  // Cancels a line left in edit or insert.
  void Done();

  std::optional<PayrollWorld> world;
  int32_t co = 0, ee = 0, person = 0, pr = 0, batch = 0, check = 0;
  int32_t syState = 0, homeState = 0;
};

}  // namespace qx::test
