#pragma once
// Test support of the gross-to-net loop: the fake server's stand-in for the garnishment
// order and a world in which a whole check is calculated.
//
//   DeductGarnishment  PR_CHECK_LINES_NBR of the lines of check CheckNbr whose E/D has the
//       code type CodeType, by the PRIORITY_NUMBER of their scheduled E/D (lines without
//       one last), then by line (SQL by contract; of tables with row versions only the
//       ACTIVE_RECORD 'C' rows)
//
// GrossToNetOnFakeDB: employee #77, weekly, single, no dependants, of a company started on
// 1 January 2020, home state "ZZ" (SY_STATES 40; its SDI and SUI apply to itself), the
// salary (EA), regular (EB) and a typed earning's (EK) E/Ds and the payroll of Friday 6 September
// 2024 with one check. Every tax rate is the test's (TaxRates, before the first calculation; 0
// unless set): federal, OASDI and Medicare from the federal table (a single flat bracket, no
// exemption amount, no wage limits), the state's flat rate without deductions, the SDI
// rate without cap. Earnings and sheltered deductions count for every tax unless the
// E/D's federal exemptions say otherwise (FedExemption).

#include <map>
#include <string>
#include <utility>

#include "payroll/gross_to_net/gross_to_net.h"
#include "support/data/fake_db_server.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {

void AddDeductionQueries(TFakeDBServer& server);

struct TGrossToNetTestRates {
  double federal = 0;
  double oasdi = 0;
  double medicare = 0;
  double state = 0;
  double sdi = 0;
};

class GrossToNetOnFakeDB : public PayrollOnFakeDB {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The tax tables at these rates (once, before the first calculation).
  void TaxRates(const TGrossToNetTestRates& rates);
  // A second state "YY" (SY_STATES 41) of the company and the employee with the state and
  // SDI rates given (its SDI applies to itself); returns its EE_STATES_NBR.
  int32_t SecondState(double stateRate, double sdiRate);
  // An employee SUI of the home state (SY_SUI 100) and an employee local of every check
  // (SY_LOCALS 700) at these rates of the wages; returns CO_SUI_NBR and EE_LOCALS_NBR.
  std::pair<int32_t, int32_t> SuiAndLocal(double suiRate, double localRate);
  // The check's SUI and local row values.
  zb::Variant SuiField(int32_t coSui, const char* field);
  zb::Variant LocalField(int32_t eeLocal, const char* field);
  // An E/D of the code type (effective since 2020) with its federal exemptions: federal
  // 'I', OASDI and Medicare as given ('N' counts, 'Y' does not).
  int32_t EDOf(const char* codeType, const char* number, PayrollWorld::Values values = {},
               const char* ficaExempt = "N");
  // A scheduled E/D of the employee.
  int32_t Scheduled(int32_t ed, PayrollWorld::Values values = {});

  // Forgets what the client datasets of the payroll hold, so that the next calculation
  // loads the server's rows afresh.
  void ForgetLoadedPayroll();
  // CalculateCheck of the check (load, no save, balances kept); its result.
  bool Calculate(bool save = false);
  // The class name and message of what Calculate raised (empty when nothing).
  std::pair<std::string, std::string> Raised();
  // CalculateCheckOnDataSets on the client database's tables of the payroll.
  bool CalculateOnDataSets(bool noWholeCheckDeposit = false);

  // The check's and its lines' values as the calculation left them in the client datasets.
  zb::Variant CheckField(const char* field);
  zb::Variant LineField(int32_t line, const char* field);
  // Null as -1, else the value in cents.
  int64_t CheckCents(const char* field);
  int64_t LineCents(int32_t line, const char* field);
  // The check's state row of the employee state.
  zb::Variant StateField(int32_t eeState, const char* field);
  int64_t StateCents(int32_t eeState, const char* field);
  // The number of the check's lines in the client dataset.
  int LineCount();

  void SystemStateRows(int32_t nbr, const char* state, double stateRate, double sdiRate);

  PayrollWorld world{server};
  int32_t yyCo = 0;
  // An earning ("EK") whose lines need no calculation of their own.
  int32_t typed = 0;
  int32_t co = 0, ee = 0, zz = 0, zzCo = 0, salary = 0, regular = 0, pr = 0, batch = 0, check = 0;
  bool ratesSet = false;
  std::map<std::string, int> fedExemptions;
  static constexpr double kDay = 45541;  // Friday 6 September 2024
};

// A value in cents (Null as -1).
int64_t GrossToNetCents(const zb::Variant& value);

}  // namespace qx::test
