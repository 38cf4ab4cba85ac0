#pragma once
// A whole payroll over the loopback test broker: the client connection logs in to the
// broker, whose database service is the fake server (TFakeDBServer::ServeOnBroker); the
// generated dictionary's tables are registered with the fake, and the context has the
// data access service, the time source, the global flags manager, the payroll processing
// proxy and the "Payroll Calculations" module. Requests the fake does not serve
// ("PayrollProcess.*") get the broker's own empty answer and stay in broker.Requests().
//
// EndToEndCompany writes a company of `employees` people into the fake: the federal table
// of single filers (2,000.00 a year per exemption; 0 % to 5,000, 10 % to 30,000, 20 %
// above), OASDI 6.2 % up to a wage base of 168,600, Medicare 1.45 %, state "ZZ" by its chart
// (3 % to 20,000 a year, 6 % above) with SDI 0.5 %, state "YY" 3 % without SDI, an employee
// SUI of ZZ at 1 % up to a wage base of 7,000, a local of ZZ at 1 % for every fifth
// employee, and a weekly payroll of Friday 6 September 2024 with one batch and a check per
// employee. The payroll of the week before (processed) holds the year-to-date amounts of
// employee 6 (168,000.00 of OASDI wages, 10,416.00 of tax), employee 1 (6,800.00 of SUI
// wages) and employee 2 (7,000.00 of SUI wages). Employee i claims i % 3 federal
// exemptions. Both the company and a second company ("Consolidated", same FEIN) use the
// tax service (tax bank accounts 11 and 22); federal deposits are monthly through agency 1
// (threshold 100,000.00), the states' and the local's monthly through agency 20. The pay
// lines carry workers' comp code "8810" at 5 %. Employee i (from 0) has:
//   i % 3 == 0  a salaried line (typed earning) of 1,000.00 + 12.34 * i
//   i % 3 == 1  a regular hourly line of 40 hours at 15.50 + 0.5 * i, its amount calculated
//   i % 3 == 2  an hourly line as above and a tips line of 40.00 + i
//   i % 4 == 3  home state YY (else ZZ)
//   i % 5 == 0  the local (when living in ZZ)
//   i % 6 == 1  a child support line of 55.55
//   i % 7 == 2  a garnishment line of 20.00
//   i % 2 == 0  a plain deduction line of 5.10 (union dues)
//   i % 4 == 0  a whole-check direct deposit leaving a take-home pay of 100.00
//   i % 4 == 1  a direct deposit of 20 % of the net
//   i % 10 == 5 a scheduled 401k of 6 % of the gross and its match (100 % of the first
//               3 %, 50 % of the next 2 %), whose lines the batch refresh makes
// The other lines' amounts are typed.

#include <vector>

#include "data/tables/dd_table.h"
#include "payroll/module/payroll_calculation.h"
#include "support/client/client_broker_fixture.h"
#include "support/data/fake_db_server.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {

struct TEndToEndEmployee {
  int32_t ee = 0, check = 0, eeState = 0;
  bool yy = false, local = false, pension = false;
  double earnings = 0;          // the earning lines' total
  double deductions = 0;        // the typed deduction lines' total
  double workersCompWages = 0;  // the pay line (the tips line has no workers' comp code)
};

struct TEndToEndCompany {
  int32_t co = 0, consolidated = 0, pr = 0, batch = 0, zzCo = 0, yyCo = 0, coSui = 0, coLocal = 0;
  int32_t earlierPr = 0, earlierBatch = 0;
  int32_t workersComp = 0, pension = 0, match = 0, deposit = 0;
  int32_t regular = 0, pay = 0, tips = 0, childSupport = 0, garnishment = 0, dues = 0;
  std::vector<TEndToEndEmployee> employees;
  static constexpr double kCheckDay = 45541;  // Friday 6 September 2024
};

TEndToEndCompany BuildEndToEndCompany(TFakeDBServer& server, int employees);

// Opens the company and the payroll as a payroll screen does, then the payroll's tables
// (OpenPayroll), and refreshes its batch (RefreshBatchChecks, regular checks).
void OpenAndRefreshEndToEndPayroll(IqxPayrollCalculation& module, const TEndToEndCompany& company);

// The fake's stand-ins for every named query the payroll's operations use.
void AddEndToEndQueries(TFakeDBServer& server);

class PayrollOverLoopback : public ClientBrokerFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  void RegisterDBAccess(IqxModuleRegister& reg) override;

  TqxPayrollCalculation& Module();

  TFakeDBServer server;

 private:
  TddAddPropsHooks savedProps_;
  TqxClientDataSetHooks savedHooks_;
  TddFieldCodeValuesHook savedCodes_;
};

}  // namespace qx::test
