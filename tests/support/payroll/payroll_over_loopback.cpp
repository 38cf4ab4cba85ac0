/*
 * Builds a small company with predictable pay and taxes in the fake server and runs the client's
 * payroll module against it through the loopback broker. SetUp puts the server on the broker,
 * registers tables and queries and makes client 1 current; a test can then call
 * BuildEndToEndCompany, hand the result to OpenAndRefreshEndToEndPayroll and work through
 * Module(). The builder writes parent rows first, because later rows carry their keys, and returns
 * those keys with the expected totals of each employee. Thread flags, thread dates and global
 * hooks outlive a fixture, so TearDown resets or restores them.
 */
#include "support/payroll/payroll_over_loopback.h"

#include <initializer_list>
#include <utility>

#include "classlib/util/date_utils.h"
#include "client/proxies/global_flags_proxy.h"
#include "client/proxies/payroll_proxies.h"
#include "client/proxies/time_source_proxy.h"
#include "data/access/data_access.h"
#include "data/access/thread_state.h"
#include "data/access/time_source.h"
#include "data/db_access_proxy.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/dictionary/fake_dictionary_tables.h"
#include "support/payroll/check_preparation_queries.h"
#include "support/payroll/employee_tax_queries.h"
#include "support/payroll/gross_to_net_queries.h"
#include "support/payroll/gross_to_net_steps_support.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_wide_queries.h"
#include "support/payroll/pension_match_queries.h"
#include "support/payroll/sdi_sui_local_queries.h"

namespace qx::test {

namespace {

using zb::Variant;

// A day number counted from 30 December 1899, like kCheckDay, which is 1,710 days later (45541),
// so rows dated from here are in force on the check day.
constexpr double kEndToEndSince = 43831;  // 1 January 2020

// One bracket of an annual tax chart: from `minimum` to `maximum` at `rate`.
struct TEndToEndBracket {
  // Neighbouring brackets share their boundary, as 20,000 ends one and starts the next, and
  // 99,999,999 serves as an open top.
  double minimum, maximum, rate;
};

// The system rows of a state taxed by its chart of annual brackets without deductions.
void EndToEndStateRows(PayrollWorld& world, int32_t nbr, const char* state,
                       std::initializer_list<TEndToEndBracket> chart, double sdi) {
  world.Version(0, "SY_STATES",
                {{"SY_STATES_NBR", Variant(nbr)},
                 {"STATE", Variant(state)},
                 {"SY_STATE_TAX_PMT_AGENCY_NBR", Variant(20)},
                 {"ROUND_TO_NEAREST_DOLLAR", Variant("N")},
                 {"CAP_STATE_TAX_CREDIT", Variant("N")},
                 {"EE_SDI_RATE", Variant(sdi)},
                 {"WEEKLY_SDI_TAX_CAP", Variant::Null()},
                 {"EE_SDI_MAXIMUM_WAGE", Variant(99999999.0)}},
                kEndToEndSince);
  // The status key is derived from the state's, 40 giving 400 and 41 giving 410, and the chart
  // rows below repeat the same product. The code is S with a trailing blank and must equal
  // STATE_MARITAL_STATUS in EE_STATES; the federal status is a plain S.
  PayrollWorld::Values status = {{"SY_STATE_MARITAL_STATUS_NBR", Variant(nbr * 10)},
                                 {"SY_STATES_NBR", Variant(nbr)},
                                 {"STATUS_TYPE", Variant("S ")},
                                 {"DEDUCT_FEDERAL", Variant("N")},
                                 {"DEDUCT_FICA", Variant("N")}};
  // The allowances are stored as 0.0 rather than left out, so that each column holds a number.
  for (const char* zero :
       {"STANDARD_DEDUCTION_MIN_AMOUNT", "STANDARD_DEDUCTION_PCNT_GROSS",
        "STANDARD_DEDUCTION_FLAT_AMOUNT", "STANDARD_DEDUCTION_MAX_AMOUNT",
        "STANDARD_PER_EXEMPTION_ALLOW", "PERSONAL_EXEMPTIONS", "PER_DEPENDENT_ALLOWANCE"})
    status.emplace_back(zero, Variant(0.0));
  world.Version(0, "SY_STATE_MARITAL_STATUS", status, kEndToEndSince);
  for (const TEndToEndBracket& b : chart)
    world.Version(0, "SY_STATE_TAX_CHART",
                  {{"SY_STATES_NBR", Variant(nbr)},
                   {"SY_STATE_MARITAL_STATUS_NBR", Variant(nbr * 10)},
                   {"ENTRY_TYPE", Variant("S")},
                   {"MINIMUM", Variant(b.minimum)},
                   {"MAXIMUM", Variant(b.maximum)},
                   {"PERCENTAGE", Variant(b.rate)}},
                  kEndToEndSince);
}

// An E/D of the code type in force since 2020, counted for every federal tax.
int32_t EndToEndED(PayrollWorld& world, const char* codeType, const char* number) {
  // The exemption row is keyed by code type, not by E/D, so it speaks for all E/Ds of that type:
  // PAY and TIPS are both EK.
  world.Version(0, "SY_FED_EXEMPTIONS",
                {{"E_D_CODE_TYPE", Variant(codeType)},
                 {"EXEMPT_FEDERAL", Variant("I")},
                 {"EXEMPT_EMPLOYEE_OASDI", Variant("N")},
                 {"EXEMPT_EMPLOYEE_MEDICARE", Variant("N")}},
                kEndToEndSince);
  // The result is the CL_E_DS key, which check lines, scheduled E/Ds and the pension updates use.
  return world.ED(codeType, number, {{"EFFECTIVE_DATE", Variant::Date(kEndToEndSince)}});
}

}  // namespace

void AddEndToEndQueries(TFakeDBServer& server) {
  AddGrossToNetQueries(server);
  AddEmployeeTaxQueries(server);
  AddSdiSuiLocalQueries(server);
  AddDeductionQueries(server);
  AddCheckPreparationQueries(server);
  AddPayrollWideQueries(server);
  AddPensionMatchQueries(server);
}

// Database 0 takes the SY_ tables and 1 the company's, which has to be the client SetUp makes
// current. The special cases belong to fixed employee numbers: a test needs at least 6 employees
// to get a 401k and 7 to get the OASDI limit. The SY_ keys are fixed numbers too, so a second call
// on the same server would write them again.
TEndToEndCompany BuildEndToEndCompany(TFakeDBServer& server, int employees) {
  PayrollWorld world(server);
  TEndToEndCompany c;
  server.SetNow(kEndToEndSince);
  world.Client();
  // Tax rates are fractions, 0.062 for 6.2 %, while the E/D percentages further down are whole
  // numbers, 6.0 for 6 %. The null limit leaves Medicare without a wage base.
  world.FedTaxTableVersion(kEndToEndSince, {{"EXEMPTION_AMOUNT", Variant(2000.0)},
                                            {"SUPPLEMENTAL_TAX_PERCENTAGE", Variant(0.25)},
                                            {"OASDI_RATE", Variant(0.062)},
                                            {"OASDI_WAGE_LIMIT", Variant(168600.0)},
                                            {"MEDICARE_RATE", Variant(0.0145)},
                                            {"MEDICARE_WAGE_LIMIT", Variant::Null()},
                                            {"FEDERAL_MINIMUM_WAGE", Variant(7.25)},
                                            {"FED_DEPOSIT_FREQ_THRESHOLD", Variant(100000.0)},
                                            {"COMPENSATION_LIMIT", Variant(345000.0)},
                                            {"SY_401K_LIMIT", Variant(23000.0)}});
  for (const TEndToEndBracket& b :
       {TEndToEndBracket{0, 5000, 0.0}, TEndToEndBracket{5000, 30000, 0.10},
        TEndToEndBracket{30000, 99999999, 0.20}})
    world.Version(0, "SY_FED_TAX_TABLE_BRACKETS",
                  {{"MARITAL_STATUS", Variant("S")},
                   {"GREATER_THAN_VALUE", Variant(b.minimum)},
                   {"LESS_THAN_VALUE", Variant(b.maximum)},
                   {"PERCENTAGE", Variant(b.rate)}},
                  kEndToEndSince);
  // Deposits: the federal agency (1) and one agency of the states and the local (20);
  // monthly state and local frequencies.
  world.Insert(0, "SY_GLOBAL_AGENCY",
               {{"SY_GLOBAL_AGENCY_NBR", Variant(1)},
                {"AGENCY_NAME", Variant("Federal")},
                {"IGNORE_WEEKENDS", Variant("Y")}});
  world.Insert(0, "SY_GLOBAL_AGENCY",
               {{"SY_GLOBAL_AGENCY_NBR", Variant(20)},
                {"AGENCY_NAME", Variant("State")},
                {"IGNORE_WEEKENDS", Variant("Y")}});
  // Row 3 leads from a company to the federal agency: the companies store 3, and it points to
  // agency 1.
  world.Insert(
      0, "SY_FED_TAX_PAYMENT_AGENCY",
      {{"SY_FED_TAX_PAYMENT_AGENCY_NBR", Variant(3)}, {"SY_GLOBAL_AGENCY_NBR", Variant(1)}});
  // Frequency 4 belongs to ZZ (40) and 5 to YY (41); the CO_STATES rows below must quote the
  // matching number.
  for (const auto& [frequency, state] : {std::pair{4, 40}, std::pair{5, 41}})
    world.Insert(0, "SY_STATE_DEPOSIT_FREQ",
                 {{"SY_STATE_DEPOSIT_FREQ_NBR", Variant(frequency)},
                  {"SY_STATES_NBR", Variant(state)},
                  {"FREQUENCY_TYPE", Variant("M")},
                  {"WHEN_DUE_TYPE", Variant("F")}});
  world.Insert(0, "SY_LOCAL_DEPOSIT_FREQ",
               {{"SY_LOCAL_DEPOSIT_FREQ_NBR", Variant(6)},
                {"SY_LOCALS_NBR", Variant(700)},
                {"FREQUENCY_TYPE", Variant("M")},
                {"WHEN_DUE_TYPE", Variant("N")}});
  EndToEndStateRows(world, 40, "ZZ", {{0, 20000, 0.03}, {20000, 99999999, 0.06}}, 0.005);
  EndToEndStateRows(world, 41, "YY", {{0, 99999999, 0.03}}, 0.0);
  // The system row holds the wage base and the CO_SUI row the 1 % rate, so the tax needs both.
  world.Version(0, "SY_SUI",
                {{"SY_SUI_NBR", Variant(100)},
                 {"SY_STATES_NBR", Variant(40)},
                 {"EE_ER_OR_EE_OTHER_OR_ER_OTHER", Variant("E")},
                 {"SUI_ACTIVE", Variant("Y")},
                 {"MAXIMUM_WAGE", Variant(7000.0)}},
                kEndToEndSince);
  // The local belongs to state 40, ZZ, so an employee living in YY must not be given it.
  world.Version(0, "SY_LOCALS",
                {{"SY_LOCALS_NBR", Variant(700)},
                 {"NAME", Variant("Local")},
                 {"TAX_TYPE", Variant("E")},
                 {"SY_STATES_NBR", Variant(40)},
                 {"LOCAL_TYPE", Variant("R")},
                 {"CALCULATION_METHOD", Variant("G")},
                 {"LOCAL_ACTIVE", Variant("Y")},
                 {"TAX_FREQUENCY", Variant("D")},
                 {"TAX_RATE", Variant(0.01)},
                 {"TAX_DEPOSIT_FOLLOW_STATE", Variant("N")},
                 {"SY_LOCAL_TAX_PMT_AGENCY_NBR", Variant(20)}},
                kEndToEndSince);

  // Both companies share one FEIN, so SumTaxLiabilities, which selects by FEIN, adds their
  // liabilities together; the bank accounts differ and tell them apart.
  const auto serviced = [](const char* name, int32_t taxAccount) {
    return PayrollWorld::Values{{"NAME", Variant(name)},
                                {"FEIN", Variant("123456789")},
                                {"SY_FED_TAX_PAYMENT_AGENCY_NBR", Variant(3)},
                                {"FEDERAL_TAX_DEPOSIT_FREQUENCY", Variant("M")},
                                {"TAX_SERVICE", Variant("Y")},
                                {"TAX_SB_BANK_ACCOUNT_NBR", Variant(taxAccount)}};
  };
  c.co = world.Company(serviced("End to end", 11));
  c.consolidated = world.Company(serviced("Consolidated", 22));
  c.zzCo = world.Insert(1, "CO_STATES",
                        {{"CO_NBR", Variant(c.co)},
                         {"STATE", Variant("ZZ")},
                         {"SY_STATES_NBR", Variant(40)},
                         {"SY_STATE_DEPOSIT_FREQ_NBR", Variant(4)}});
  c.yyCo = world.Insert(1, "CO_STATES",
                        {{"CO_NBR", Variant(c.co)},
                         {"STATE", Variant("YY")},
                         {"SY_STATES_NBR", Variant(41)},
                         {"SY_STATE_DEPOSIT_FREQ_NBR", Variant(5)}});
  c.workersComp = world.Insert(1, "CO_WORKERS_COMP",
                               {{"CO_NBR", Variant(c.co)},
                                {"WORKERS_COMP_CODE", Variant("8810")},
                                {"DESCRIPTION", Variant("Clerical")},
                                {"RATE", Variant(0.05)},
                                {"EXPERIENCE_RATING", Variant(0.0)},
                                {"SUBTRACT_PREMIUM", Variant("Y")}});
  c.coSui = world.Version(1, "CO_SUI",
                          {{"CO_NBR", Variant(c.co)},
                           {"CO_STATES_NBR", Variant(c.zzCo)},
                           {"SY_SUI_NBR", Variant(100)},
                           {"DESCRIPTION", Variant("SUI")},
                           {"TAX_RETURN_CODE", Variant("Y")},
                           {"FINAL_TAX_RETURN", Variant("N")},
                           {"RATE", Variant(0.01)}},
                          kEndToEndSince);
  c.coLocal = world.Version(1, "CO_LOCAL_TAX",
                            {{"CO_NBR", Variant(c.co)},
                             {"SY_LOCALS_NBR", Variant(700)},
                             {"LOCAL_ACTIVE", Variant("Y")},
                             {"SY_STATES_NBR", Variant(40)},
                             {"SY_LOCAL_DEPOSIT_FREQ_NBR", Variant(6)}},
                            kEndToEndSince);
  // The client's salary and regular earnings (the calculation requires them).
  EndToEndED(world, "EA", "SAL");
  // Hourly lines use this E/D and get their amount from hours and rate, while PAY and TIPS lines
  // carry a typed amount.
  c.regular = EndToEndED(world, "EB", "REG");
  c.pay = EndToEndED(world, "EK", "PAY");
  c.tips = EndToEndED(world, "EK", "TIPS");
  c.childSupport = EndToEndED(world, "DQ", "CS");
  c.garnishment = EndToEndED(world, "DR", "GAR");
  c.dues = EndToEndED(world, "D9", "DUES");
  // A 401k with a match of 100 % of the first 3 % and 50 % of the next 2 %.
  const int32_t pension =
      world.Insert(1, "CL_PENSION", {{"STOP_WHEN_EE_REACHES_MAX", Variant("N")}});
  // The pension row ties the two E/Ds together, as both are pointed at its key. On a gross of
  // 1,000.00 the 6 % contribution is 60.00 and the match 30.00 (100 % of 3 %) plus 10.00 (50 % of
  // 2 %), 40.00 in all; the sixth per cent is not matched.
  c.pension = EndToEndED(world, "DA", "401K");
  server.Update(1, "CL_E_DS", c.pension, {{"CL_PENSION_NBR", Variant(pension)}});
  c.match = EndToEndED(world, "M3", "MATCH");
  server.Update(1, "CL_E_DS", c.match,
                {{"CL_PENSION_NBR", Variant(pension)},
                 {"MATCH_FIRST_AMOUNT", Variant(3.0)},
                 {"MATCH_FIRST_PERCENTAGE", Variant(100.0)},
                 {"MATCH_SECOND_AMOUNT", Variant(2.0)},
                 {"MATCH_SECOND_PERCENTAGE", Variant(50.0)}});
  // Direct deposits without prenote.
  world.ServiceBureau({{"USE_PRENOTE", Variant("N")}});
  c.deposit = EndToEndED(world, "D1", "DD");
  c.pr = world.Payroll(c.co, TEndToEndCompany::kCheckDay);
  // The payroll of the week before, processed: the year-to-date amounts of some employees.
  c.earlierPr = world.Payroll(c.co, TEndToEndCompany::kCheckDay - 7, {{"STATUS", Variant("P")}});
  // The earlier check day is 45534, 30 August 2024, in the same calendar year as this payroll, so
  // its checks count as year-to-date.
  c.earlierBatch = world.Batch(c.earlierPr);
  // Salary and standard hours are off because the loop writes the pay lines itself; pay added by
  // the batch would be missing from e.earnings.
  c.batch = world.Batch(c.pr, {{"PAY_SALARY", Variant("N")}, {"PAY_STANDARD_HOURS", Variant("N")}});

  for (int i = 0; i < employees; ++i) {
    TEndToEndEmployee e;
    e.yy = i % 4 == 3;
    // Employee 15 is a multiple of 5 but lives in YY (15 % 4 == 3), so it goes without the local.
    e.local = i % 5 == 0 && !e.yy;
    e.ee = world.PersonWithEmployees({c.co}, AnsiString(std::to_string(i + 1))).employees[0];
    const int32_t home = e.yy ? c.yyCo : c.zzCo;
    // The keys are circular: EE_STATES needs the employee's key, and EE names its home state row.
    // So the state row is inserted first and EE is updated after it.
    e.eeState = world.Insert(1, "EE_STATES",
                             {{"EE_NBR", Variant(e.ee)},
                              {"CO_STATES_NBR", Variant(home)},
                              {"SDI_APPLY_CO_STATES_NBR", Variant(home)},
                              {"SUI_APPLY_CO_STATES_NBR", Variant(home)},
                              {"STATE_MARITAL_STATUS", Variant("S ")},
                              {"STATE_NUMBER_WITHHOLDING_ALLOW", Variant(0)},
                              {"EFFECTIVE_DATE", Variant::Date(kEndToEndSince)}});
    // At 2,000.00 a year per exemption, i % 3 gives 0, 2,000.00 or 4,000.00 of exemptions.
    server.Update(1, "EE", e.ee,
                  {{"EFFECTIVE_DATE", Variant::Date(kEndToEndSince)},
                   {"FEDERAL_MARITAL_STATUS", Variant("S")},
                   {"NUMBER_OF_DEPENDENTS", Variant(i % 3)},
                   {"EIC", Variant("N")},
                   {"GOV_GARNISH_PRIOR_CHILD_SUPPT", Variant("N")},
                   {"HOME_TAX_EE_STATES_NBR", Variant(e.eeState)},
                   {"HOME_SUI_EE_STATES_NBR", Variant(e.eeState)}});
    if (e.local)
      world.Version(1, "EE_LOCALS",
                    {{"EE_NBR", Variant(e.ee)},
                     {"CO_LOCAL_TAX_NBR", Variant(c.coLocal)},
                     {"EXEMPT_EXCLUDE", Variant("I")},
                     {"ALWAYS_TAKE", Variant("Y")},
                     {"LOCAL_ENABLED", Variant("Y")},
                     {"INCLUDE_IN_PRETAX", Variant("Y")},
                     {"OVERRIDE_LOCAL_TAX_TYPE", Variant("N")}},
                    kEndToEndSince);
    e.check =
        world.Check(c.pr, c.batch, e.ee,
                    {{"TAX_FREQUENCY", Variant("W")}, {"CALCULATE_OVERRIDE_TAXES", Variant("N")}});
    if (i % 3 == 0) {
      e.earnings = 1000.00 + 12.34 * i;
      world.Line(e.check, c.pay, "U", e.earnings,
                 {{"CO_WORKERS_COMP_NBR", Variant(c.workersComp)}});
    } else {
      // Employee 1 earns 16.00 an hour, 640.00 for 40 hours. e.earnings holds the amount expected
      // after the calculation, not the one stored now.
      const double rate = 15.50 + 0.5 * i;
      e.earnings = 40 * rate;
      // The line's amount is calculated from its hours and rate (the 0.01 entered is replaced).
      world.Line(e.check, c.regular, "U", 0.01,
                 {{"RATE_OF_PAY", Variant(rate)},
                  {"HOURS_OR_PIECES", Variant(40.0)},
                  {"CO_WORKERS_COMP_NBR", Variant(c.workersComp)}});
    }
    // Copied before the tips are added below: employee 2 has 660.00 of these wages but 702.00 of
    // earnings.
    e.workersCompWages = e.earnings;
    if (i % 3 == 2) {
      world.Line(e.check, c.tips, "U", 40.00 + i);
      e.earnings += 40.00 + i;
    }
    // Keeps the total in step with the lines written. The scheduled 401k and direct deposits do
    // not pass through here, so e.deductions leaves them out.
    auto deduct = [&](int32_t ed, double amount) {
      world.Line(e.check, ed, "U", amount);
      e.deductions += amount;
    };
    // Child support falls on odd numbers and dues on even ones, so no check has both. Employee 2
    // has 20.00 + 5.10 = 25.10; the first with child support and a garnishment together is 37.
    if (i % 6 == 1) deduct(c.childSupport, 55.55);
    if (i % 7 == 2) deduct(c.garnishment, 20.00);
    if (i % 2 == 0) deduct(c.dues, 5.10);
    if (i % 4 < 2) {
      const int32_t account = world.DirectDeposit(e.ee, {{"IN_PRENOTE", Variant("N")}});
      PayrollWorld::Values deposit = {{"EE_DIRECT_DEPOSIT_NBR", Variant(account)},
                                      {"EFFECTIVE_START_DATE", Variant::Date(kEndToEndSince)}};
      // On a net of 700.00 the whole-check form deposits 600.00 and the 20 % form 140.00.
      if (i % 4 == 0)
        deposit.insert(deposit.end(),
                       {{"DEDUCT_WHOLE_CHECK", Variant("Y")}, {"TAKE_HOME_PAY", Variant(100.0)}});
      else
        deposit.emplace_back("PERCENTAGE", Variant(20.0));
      world.ScheduledED(e.ee, c.deposit, deposit);
    }
    // These rows are schedules, not check lines, so the 401k and its match are on the check only
    // after the batch refresh; e.pension tells a test to expect them.
    if (i % 10 == 5) {
      const Variant since = Variant::Date(kEndToEndSince);
      world.ScheduledED(e.ee, c.pension,
                        {{"CALCULATION_TYPE", Variant("G")},
                         {"PERCENTAGE", Variant(6.0)},
                         {"EFFECTIVE_START_DATE", since}});
      world.ScheduledED(e.ee, c.match,
                        {{"CALCULATION_TYPE", Variant("S")}, {"EFFECTIVE_START_DATE", since}});
      e.pension = true;
    }
    // Earlier this year: employee 6 was paid 168,000.00 of OASDI wages (10,416.00 of tax),
    // employee 1 6,800.00 of SUI wages (68.00), employee 2 the whole SUI wage base.
    const std::pair<double, double> oasdi =
        i == 6 ? std::pair{168000.0, 10416.0} : std::pair{0.0, 0.0};
    // This leaves room under the wage bases: employee 6 has 168,600 - 168,000 = 600.00, taxed
    // 37.20 at 6.2 %; employee 1 has 7,000 - 6,800 = 200.00, taxed 2.00 at 1 %; employee 2 has
    // none. All three live in ZZ, where the SUI applies.
    const double sui = i == 1 ? 6800.0 : i == 2 ? 7000.0 : 0.0;
    if (oasdi.first != 0 || sui != 0) {
      // Employees 1 and 2 need this check too, with OASDI amounts of 0, because the SUI row refers
      // to a check. Employee 6 gets no SUI row.
      const int32_t earlier = world.Check(c.earlierPr, c.earlierBatch, e.ee,
                                          {{"TAX_FREQUENCY", Variant("W")},
                                           {"CHECK_STATUS", Variant("O")},
                                           {"EE_OASDI_TAXABLE_WAGES", Variant(oasdi.first)},
                                           {"EE_OASDI_TAXABLE_TIPS", Variant(0.0)},
                                           {"EE_OASDI_TAX", Variant(oasdi.second)}});
      if (sui != 0)
        world.Insert(1, "PR_CHECK_SUI",
                     {{"PR_CHECK_NBR", Variant(earlier)},
                      {"PR_NBR", Variant(c.earlierPr)},
                      {"CO_SUI_NBR", Variant(c.coSui)},
                      {"SUI_GROSS_WAGES", Variant(sui)},
                      {"SUI_TAXABLE_WAGES", Variant(sui)},
                      {"SUI_TAX", Variant(sui * 0.01)}});
    }
    // Added once the fields are set, since the vector takes a copy; employees[i] is employee i.
    c.employees.push_back(e);
  }
  return c;
}

// The company must already be in the server. Closing first drops the rows of an earlier open.
// Locate both proves that the row arrived and leaves the data set on it.
void OpenAndRefreshEndToEndPayroll(IqxPayrollCalculation& module, const TEndToEndCompany& company) {
  TqxClientDataSet& co = *DM_COMPANY()->GetCO();
  co.Close();
  RemoteServerDataModule::OpenDataSet(co, "ALL");
  if (!co.Locate("CO_NBR", Variant(company.co), 0))
    throw zb::Exception("The company is not stored");
  TqxClientDataSet& pr = *DM_PAYROLL()->GetPR();
  pr.Close();
  RemoteServerDataModule::OpenDataSet(pr, "PR_NBR=" + std::to_string(company.pr));
  if (!pr.Locate("PR_NBR", Variant(company.pr), 0))
    throw zb::Exception("The payroll is not stored");
  // The payroll's tables have to be open before the refresh, which adds the scheduled lines to the
  // batch's checks.
  module.OpenPayroll(company.pr);
  module.RefreshBatchChecks(company.batch, true);
}

void PayrollOverLoopback::SetUp() {
  // These hooks are global, so they are saved before the base set-up or a later step can replace
  // them.
  savedProps_ = GetAddPropsHooks();
  savedHooks_ = ClientDataSetHooks();
  ResetPayrollThreadFlags();
  ClientBrokerFixture::SetUp();
  server.ServeOnBroker(broker);
  InitDictionary();
  RegisterDictionaryTables(server);
  WidenHandWrittenTables(server);
  // Saved later than the other hooks, after InitDictionary and just before the client components
  // start, so TearDown returns to the value in place at this point.
  savedCodes_ = GetFieldCodeValuesHook();
  InitClientComponents();
  InitCustomViews();
  // This number must equal the database BuildEndToEndCompany writes the company's rows to, or the
  // client would look for them elsewhere.
  ContextService<IqxDBAccess>()->SetCurrentClient(1);
  AddEndToEndQueries(server);
}

void PayrollOverLoopback::TearDown() {
  // Undoes SetUp from the end: views, client components, then the broker. The hooks go back only
  // after these, so the closing code still runs with the ones it was using.
  FiniCustomViews();
  FiniClientComponents();
  ClientBrokerFixture::TearDown();
  SetFieldCodeValuesHook(savedCodes_);
  SetAddPropsHooks(savedProps_);
  SetClientDataSetHooks(savedHooks_);
  // A date left on the thread would carry over to the next test that runs on it.
  SetThreadEffectiveDate(0);
  SetThreadFallbackDate(0);
  ResetPayrollThreadFlags();
}

// The base version is not called, so this list is the full set registered here. SetUp depends on
// it for IqxDBAccess and Module() for the calculation.
void PayrollOverLoopback::RegisterDBAccess(IqxModuleRegister& reg) {
  RegisterDBAccessModule(reg);
  RegisterDataAccessModule(reg);
  RegisterTimeSourceModule(reg);
  RegisterGlobalFlagsManagerModule(reg);
  RegisterPayrollProcessingModule(reg);
  RegisterPayrollCalculationModule(reg);
}

// The cast gives null for an absent module and for one of another class, so both end in the
// exception. The reference is valid only while the module is held elsewhere, as by the context.
TqxPayrollCalculation& PayrollOverLoopback::Module() {
  zb::Ref<IqxPayrollCalculation> module = ContextPayrollCalculation();
  auto* object = dynamic_cast<TqxPayrollCalculation*>(module.get());
  if (!object) throw zb::Exception("The context has no payroll calculation module");
  return *object;
}

}  // namespace qx::test
