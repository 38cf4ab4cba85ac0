/*
 * Sets up one employee with one check on the fake server, runs the gross-to-net calculation on it
 * and reads the results back from the client datasets. The setup rows are written with the
 * server's clock at 1 January 2020; the calculation then moves the clock to 30 days after the
 * check day. A test adds its E/Ds, lines, rates and further taxes between SetUp and the first
 * calculation. The numbers kept in the fixture's fields tie the steps together: the system state
 * numbers, the employee and the check must be the same in the setup, the calculation and the
 * readers.
 */
#include "support/payroll/gross_to_net_steps_support.h"

#include <cmath>

#include "classlib/util/date_utils.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/payroll/employee_tax_queries.h"
#include "support/payroll/gross_to_net_queries.h"
#include "support/payroll/sdi_sui_local_queries.h"

namespace qx::test {

namespace {

using zb::Variant;

AnsiString DeductionQueryCurrentRows(const FakeSchema& schema, const char* table,
                                     const char* alias) {
  const FakeTable* known = schema.Find(table);
  return known && known->rowVersions ? AnsiString(" AND ") + alias + ".\"ACTIVE_RECORD\" = 'C'"
                                     : AnsiString();
}

AnsiString DeductGarnishmentSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  return "SELECT L.\"PR_CHECK_LINES_NBR\" AS PR_CHECK_LINES_NBR FROM \"PR_CHECK_LINES\" L "
         "JOIN \"CL_E_DS\" E ON L.\"CL_E_DS_NBR\" = E.\"CL_E_DS_NBR\"" +
         DeductionQueryCurrentRows(schema, "CL_E_DS", "E") +
         " LEFT JOIN \"EE_SCHEDULED_E_DS\" S ON L.\"EE_SCHEDULED_E_DS_NBR\" = "
         "S.\"EE_SCHEDULED_E_DS_NBR\"" +
         DeductionQueryCurrentRows(schema, "EE_SCHEDULED_E_DS", "S") +
         " WHERE L.\"PR_CHECK_NBR\" = :CheckNbr AND E.\"E_D_CODE_TYPE\" = :CodeType" +
         DeductionQueryCurrentRows(schema, "PR_CHECK_LINES", "L") +
         " ORDER BY COALESCE(S.\"PRIORITY_NUMBER\", 2147483647), L.\"PR_CHECK_LINES_NBR\"";
}

}  // namespace

void AddDeductionQueries(TFakeDBServer& server) {
  server.SetNamedQuery("DeductGarnishment", &DeductGarnishmentSql);
}

int64_t GrossToNetCents(const Variant& value) {
  // Null and empty give -1 rather than 0, so that a test can tell a value never written from a
  // calculated zero.
  if (value.IsNull() || value.IsEmpty()) return -1;
  // The product with 100 can fall just beside a whole number, so it is rounded and not cut off:
  // 0.29 * 100 is slightly below 29 as a double and would otherwise become 28.
  return std::llround(RoundToCents(value.AsDouble()) * 100);
}

void GrossToNetOnFakeDB::SetUp() {
  PayrollOnFakeDB::SetUp();
  // Flags and a steps hook left by an earlier test would change this calculation, so both are
  // cleared here as well as in TearDown.
  ResetPayrollThreadFlags();
  SetGrossToNetStepsHook(nullptr);
  AddGrossToNetQueries(server);
  AddEmployeeTaxQueries(server);
  AddSdiSuiLocalQueries(server);
  AddDeductionQueries(server);
  const double since = zb::EncodeDate(2020, 1, 1);
  server.SetNow(since);
  co = world.Company();
  ee = world.PersonWithEmployees({co}, "77").employees[0];
  server.Update(1, "EE", ee,
                {{"EFFECTIVE_DATE", Variant::Date(since)},
                 {"FEDERAL_MARITAL_STATUS", Variant("S")},
                 {"NUMBER_OF_DEPENDENTS", Variant(0)},
                 {"EIC", Variant("N")}});
  // Rate-based lines are calculated again before they are posted: a primary rate.
  world.Insert(1, "EE_RATES",
               {{"EE_NBR", Variant(ee)},
                {"RATE_NUMBER", Variant(1)},
                {"RATE_AMOUNT", Variant(10.0)},
                {"PRIMARY_RATE", Variant("Y")}});
  // The number 40 must match the one TaxRates passes to SystemStateRows, or the home state would
  // have no rates.
  zz = world.HomeState(co, ee, "ZZ", 40);
  zzCo = server.Value(1, "EE_STATES", zz, "CO_STATES_NBR").AsInteger();
  // The marital status is "S " with its trailing blank, the same text as STATUS_TYPE in
  // SystemStateRows; change both together.
  server.Update(1, "EE_STATES", zz,
                {{"SDI_APPLY_CO_STATES_NBR", Variant(zzCo)},
                 {"SUI_APPLY_CO_STATES_NBR", Variant(zzCo)},
                 {"STATE_MARITAL_STATUS", Variant("S ")},
                 {"STATE_NUMBER_WITHHOLDING_ALLOW", Variant(0)},
                 {"EFFECTIVE_DATE", Variant::Date(since)}});
  // These calls also write the federal exemption rows of EA, EB and EK, with OASDI and Medicare
  // counting.
  salary = EDOf("EA", "SAL");
  regular = EDOf("EB", "REG");
  typed = EDOf("EK", "HOL");
  // Payroll, batch and check are created in this order because each needs the number of the one
  // before.
  pr = world.Payroll(co, kDay);
  batch = world.Batch(pr);
  check = world.Check(
      pr, batch, ee, {{"TAX_FREQUENCY", Variant("W")}, {"CALCULATE_OVERRIDE_TAXES", Variant("N")}});
}

void GrossToNetOnFakeDB::TearDown() {
  SetGrossToNetStepsHook(nullptr);
  ResetPayrollThreadFlags();
  PayrollOnFakeDB::TearDown();
}

void GrossToNetOnFakeDB::TaxRates(const TGrossToNetTestRates& rates) {
  // Set so that Calculate and CalculateOnDataSets do not add a second set of tables at rate zero.
  ratesSet = true;
  const double since = zb::EncodeDate(2020, 1, 1);
  // The supplemental percentage is fixed at 0.25 and does not come from the rates given; a test
  // that reaches it must count with that.
  world.FedTaxTableVersion(since, {{"EXEMPTION_AMOUNT", Variant(0.0)},
                                   {"SUPPLEMENTAL_TAX_PERCENTAGE", Variant(0.25)},
                                   {"OASDI_RATE", Variant(rates.oasdi)},
                                   {"OASDI_WAGE_LIMIT", Variant::Null()},
                                   {"MEDICARE_RATE", Variant(rates.medicare)},
                                   {"MEDICARE_WAGE_LIMIT", Variant::Null()}});
  // The one bracket runs from 0 to 99999999 for status "S", the employee's FEDERAL_MARITAL_STATUS
  // in SetUp; an employee changed to another status would find no bracket here.
  world.Version(0, "SY_FED_TAX_TABLE_BRACKETS",
                {{"MARITAL_STATUS", Variant("S")},
                 {"GREATER_THAN_VALUE", Variant(0.0)},
                 {"LESS_THAN_VALUE", Variant(99999999.0)},
                 {"PERCENTAGE", Variant(rates.federal)}},
                since);
  SystemStateRows(40, "ZZ", rates.state, rates.sdi);
}

// Writes the three system tables of one state: the state itself, its one marital status and the
// tax chart, linked by the state and status numbers. TaxRates uses it for state 40, SecondState
// for 41.
void GrossToNetOnFakeDB::SystemStateRows(int32_t nbr, const char* state, double stateRate,
                                         double sdiRate) {
  const double since = zb::EncodeDate(2020, 1, 1);
  world.Version(0, "SY_STATES",
                {{"SY_STATES_NBR", Variant(nbr)},
                 {"STATE", Variant(state)},
                 {"ROUND_TO_NEAREST_DOLLAR", Variant("N")},
                 {"CAP_STATE_TAX_CREDIT", Variant("N")},
                 {"EE_SDI_RATE", Variant(sdiRate)},
                 {"WEEKLY_SDI_TAX_CAP", Variant::Null()},
                 {"EE_SDI_MAXIMUM_WAGE", Variant(99999999.0)}},
                since);
  // Derived from the state number so that two states do not share a status: 40 gives 400 and 41
  // gives 410.
  const int32_t status = nbr * 10;
  // Every deduction, exemption and allowance is zero, so that the chart's percentage meets wages
  // not reduced by them.
  world.Version(0, "SY_STATE_MARITAL_STATUS",
                {{"SY_STATE_MARITAL_STATUS_NBR", Variant(status)},
                 {"SY_STATES_NBR", Variant(nbr)},
                 {"STATUS_TYPE", Variant("S ")},
                 {"STANDARD_DEDUCTION_MIN_AMOUNT", Variant(0.0)},
                 {"STANDARD_DEDUCTION_PCNT_GROSS", Variant(0.0)},
                 {"STANDARD_DEDUCTION_FLAT_AMOUNT", Variant(0.0)},
                 {"STANDARD_DEDUCTION_MAX_AMOUNT", Variant(0.0)},
                 {"STANDARD_PER_EXEMPTION_ALLOW", Variant(0.0)},
                 {"PERSONAL_EXEMPTIONS", Variant(0.0)},
                 {"PER_DEPENDENT_ALLOWANCE", Variant(0.0)},
                 {"DEDUCT_FEDERAL", Variant("N")},
                 {"DEDUCT_FICA", Variant("N")}},
                since);
  world.Version(0, "SY_STATE_TAX_CHART",
                {{"SY_STATES_NBR", Variant(nbr)},
                 {"SY_STATE_MARITAL_STATUS_NBR", Variant(status)},
                 {"ENTRY_TYPE", Variant("S")},
                 {"MINIMUM", Variant(0.0)},
                 {"MAXIMUM", Variant(99999999.0)},
                 {"PERCENTAGE", Variant(stateRate)}},
                since);
}

// Adds the state from the system rows down to the employee, as each level refers to the number of
// the one above. The company's number stays in yyCo for the test. The home state's rates are not
// touched, so TaxRates is still needed for those.
int32_t GrossToNetOnFakeDB::SecondState(double stateRate, double sdiRate) {
  // The clock goes back to the start date for these rows; the next calculation moves it forward
  // again.
  server.SetNow(zb::EncodeDate(2020, 1, 1));
  SystemStateRows(41, "YY", stateRate, sdiRate);
  yyCo = world.Insert(
      1, "CO_STATES",
      {{"CO_NBR", Variant(co)}, {"STATE", Variant("YY")}, {"SY_STATES_NBR", Variant(41)}});
  const int32_t yy = world.Insert(1, "EE_STATES",
                                  {{"EE_NBR", Variant(ee)},
                                   {"CO_STATES_NBR", Variant(yyCo)},
                                   {"SDI_APPLY_CO_STATES_NBR", Variant(yyCo)},
                                   {"SUI_APPLY_CO_STATES_NBR", Variant(yyCo)},
                                   {"STATE_MARITAL_STATUS", Variant("S ")},
                                   {"STATE_NUMBER_WITHHOLDING_ALLOW", Variant(0)},
                                   {"EFFECTIVE_DATE", Variant::Date(zb::EncodeDate(2020, 1, 1))}});
  return yy;
}

// The two rates live on different levels: the SUI rate is on the company's CO_SUI row, the local
// rate on the system's SY_LOCALS row. Both taxes belong to state 40, so they go with the home
// state and not with the one from SecondState.
std::pair<int32_t, int32_t> GrossToNetOnFakeDB::SuiAndLocal(double suiRate, double localRate) {
  const double since = zb::EncodeDate(2020, 1, 1);
  server.SetNow(since);
  world.Version(0, "SY_SUI",
                {{"SY_SUI_NBR", Variant(100)},
                 {"SY_STATES_NBR", Variant(40)},
                 {"EE_ER_OR_EE_OTHER_OR_ER_OTHER", Variant("E")},
                 {"SUI_ACTIVE", Variant("Y")},
                 {"MAXIMUM_WAGE", Variant(99999999.0)}},
                since);
  const int32_t coSui = world.Version(1, "CO_SUI",
                                      {{"CO_NBR", Variant(co)},
                                       {"CO_STATES_NBR", Variant(zzCo)},
                                       {"SY_SUI_NBR", Variant(100)},
                                       {"DESCRIPTION", Variant("SUI")},
                                       {"TAX_RETURN_CODE", Variant("Y")},
                                       {"FINAL_TAX_RETURN", Variant("N")},
                                       {"RATE", Variant(suiRate)}},
                                      since);
  world.Version(0, "SY_LOCALS",
                {{"SY_LOCALS_NBR", Variant(700)},
                 {"NAME", Variant("Local")},
                 {"TAX_TYPE", Variant("E")},
                 {"SY_STATES_NBR", Variant(40)},
                 {"LOCAL_TYPE", Variant("R")},
                 {"CALCULATION_METHOD", Variant("G")},
                 {"LOCAL_ACTIVE", Variant("Y")},
                 {"TAX_FREQUENCY", Variant("D")},
                 {"TAX_RATE", Variant(localRate)}},
                since);
  const int32_t coLocal = world.Version(
      1, "CO_LOCAL_TAX",
      {{"CO_NBR", Variant(co)}, {"SY_LOCALS_NBR", Variant(700)}, {"LOCAL_ACTIVE", Variant("Y")}},
      since);
  const int32_t eeLocal = world.Version(1, "EE_LOCALS",
                                        {{"EE_NBR", Variant(ee)},
                                         {"CO_LOCAL_TAX_NBR", Variant(coLocal)},
                                         {"EXEMPT_EXCLUDE", Variant("I")},
                                         {"ALWAYS_TAKE", Variant("Y")},
                                         {"LOCAL_ENABLED", Variant("Y")},
                                         {"INCLUDE_IN_PRETAX", Variant("Y")},
                                         {"OVERRIDE_LOCAL_TAX_TYPE", Variant("N")}},
                                        since);
  // The pair mixes levels on purpose of the readers: SuiField finds its row by the company's
  // number, LocalField by the employee's.
  return {coSui, eeLocal};
}

// Null means a closed dataset, a missing row or a Null field alike. A row that is found becomes
// the dataset's current one.
Variant GrossToNetOnFakeDB::SuiField(int32_t coSui, const char* field) {
  TqxClientDataSet& rows = *DM_PAYROLL()->GetPR_CHECK_SUI();
  if (!rows.Active() ||
      !rows.Locate("PR_CHECK_NBR;CO_SUI_NBR", zb::VarArrayOf({Variant(check), Variant(coSui)}), 0))
    return Variant::Null();
  return rows.FieldByName(field)->Value();
}

// Gives Null in the same three cases as SuiField, here for the employee's local.
Variant GrossToNetOnFakeDB::LocalField(int32_t eeLocal, const char* field) {
  TqxClientDataSet& rows = *DM_PAYROLL()->GetPR_CHECK_LOCALS();
  if (!rows.Active() || !rows.Locate("PR_CHECK_NBR;EE_LOCALS_NBR",
                                     zb::VarArrayOf({Variant(check), Variant(eeLocal)}), 0))
    return Variant::Null();
  return rows.FieldByName(field)->Value();
}

int32_t GrossToNetOnFakeDB::EDOf(const char* codeType, const char* number,
                                 PayrollWorld::Values values, const char* ficaExempt) {
  const double since = zb::EncodeDate(2020, 1, 1);
  // emplace reports true just the first time a code type is seen, so each type gets one exemption
  // row. The first call decides: after SetUp has created "EB" with "N", a later EDOf for "EB" with
  // "Y" leaves the row as it is. A test that needs "Y" must use a code type not yet created.
  if (fedExemptions.emplace(codeType, 1).second)
    world.Version(0, "SY_FED_EXEMPTIONS",
                  {{"E_D_CODE_TYPE", Variant(codeType)},
                   {"EXEMPT_FEDERAL", Variant("I")},
                   {"EXEMPT_EMPLOYEE_OASDI", Variant(ficaExempt)},
                   {"EXEMPT_EMPLOYEE_MEDICARE", Variant(ficaExempt)}},
                  since);
  values.emplace_back("EFFECTIVE_DATE", Variant::Date(since));
  return world.ED(codeType, number, values);
}

int32_t GrossToNetOnFakeDB::Scheduled(int32_t ed, PayrollWorld::Values values) {
  // The values are the function's own copy, so adding the employee does not change the caller's
  // list.
  values.emplace_back("EE_NBR", Variant(ee));
  return world.ScheduledED(ee, ed, values);
}

// Runs Calculate without saving. Exceptions other than zb::Exception and its descendants pass
// through to the test.
std::pair<std::string, std::string> GrossToNetOnFakeDB::Raised() {
  try {
    Calculate();
  } catch (const zb::Exception& e) {
    return {e.ClassName(), e.Message()};
  }
  return {};
}

void GrossToNetOnFakeDB::ForgetLoadedPayroll() {
  TDM_CLIENT& payroll = *DM_PAYROLL();
  TqxClientDataSet* const tables[] = {payroll.GetPR(),
                                      payroll.GetPR_BATCH(),
                                      payroll.GetPR_CHECK(),
                                      payroll.GetPR_CHECK_LINES(),
                                      payroll.GetPR_CHECK_STATES(),
                                      payroll.GetPR_CHECK_SUI(),
                                      payroll.GetPR_CHECK_LOCALS(),
                                      payroll.GetPR_CHECK_LINE_LOCALS()};
  for (TqxClientDataSet* t : tables) {
    // A row still being edited or inserted is cancelled first, so that its unfinished values are
    // dropped. The state is asked of open tables alone, while Close is called on all of them.
    if (t->Active() && t->State() != zb::TDataSetState::dsBrowse) t->Cancel();
    t->Close();
  }
}

// Calculates the fixture's check by number and leaves the results in the client datasets, where
// CheckField, LineField and the other readers find them. Without an earlier TaxRates call all
// rates are zero. Further setup rows belong before this call, since it moves the clock.
bool GrossToNetOnFakeDB::Calculate(bool save) {
  if (!ratesSet) TaxRates({});
  // Day 45571, that is 6 October 2024, well after the 2020 start of the setup rows.
  server.SetNow(kDay + 30);
  // Opened as the calculation would open them, so that putting their state back after it
  // keeps what it wrote.
  TDM_CLIENT& payroll = *DM_PAYROLL();
  const AnsiString byPayroll = "PR_NBR=" + Variant(pr).AsString();
  RemoteServerDataModule::OpenDataSet(*payroll.GetPR(), byPayroll);
  RemoteServerDataModule::OpenDataSet(*payroll.GetPR_BATCH(), byPayroll);
  RemoteServerDataModule::OpenDataSet(*payroll.GetPR_CHECK(), byPayroll);
  // A save asks the global flags manager whether the payroll is being processed.
  if (save) board->ActivateModules();
  return Module().CalculateCheck(check, save, true, true, false);
}

bool GrossToNetOnFakeDB::CalculateOnDataSets(bool noWholeCheckDeposit) {
  if (!ratesSet) TaxRates({});
  server.SetNow(kDay + 30);
  const TGrossToNetDataSets ds = OpenTaxStepDataSets(pr);
  // The call below gets no check number, so the check dataset must already stand on the row to
  // calculate.
  ds.prCheck.Locate("PR_CHECK_NBR", Variant(check), 0);
  return Module().CalculateCheckOnDataSets(ds.pr, ds.prBatch, ds.prCheck, ds.prCheckLines,
                                           ds.prCheckLineLocals, ds.prCheckStates, ds.prCheckSUI,
                                           ds.prCheckLocals, false, false, noWholeCheckDeposit);
}

// Reads the client dataset and not the server, so the results of a calculation without a save are
// visible too.
Variant GrossToNetOnFakeDB::CheckField(const char* field) {
  return DM_PAYROLL()->GetPR_CHECK()->Lookup("PR_CHECK_NBR", Variant(check), field);
}

Variant GrossToNetOnFakeDB::LineField(int32_t line, const char* field) {
  return DM_PAYROLL()->GetPR_CHECK_LINES()->Lookup("PR_CHECK_LINES_NBR", Variant(line), field);
}

int64_t GrossToNetOnFakeDB::CheckCents(const char* field) {
  return GrossToNetCents(CheckField(field));
}

int64_t GrossToNetOnFakeDB::LineCents(int32_t line, const char* field) {
  return GrossToNetCents(LineField(line, field));
}

// Works like SuiField, with the employee's state number as the second key: zz for the home state
// or the result of SecondState.
Variant GrossToNetOnFakeDB::StateField(int32_t eeState, const char* field) {
  TqxClientDataSet& states = *DM_PAYROLL()->GetPR_CHECK_STATES();
  if (!states.Active() || !states.Locate("PR_CHECK_NBR;EE_STATES_NBR",
                                         zb::VarArrayOf({Variant(check), Variant(eeState)}), 0))
    return Variant::Null();
  return states.FieldByName(field)->Value();
}

int64_t GrossToNetOnFakeDB::StateCents(int32_t eeState, const char* field) {
  return GrossToNetCents(StateField(eeState, field));
}

// The dataset can hold lines of the payroll's other checks, so each line's check number is
// compared. The walk leaves the dataset at its end; a caller that needs a current line must locate
// it again.
int GrossToNetOnFakeDB::LineCount() {
  TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
  int n = 0;
  for (lines.First(); !lines.Eof(); lines.Next())
    if (lines.FieldByName("PR_CHECK_NBR")->Value().AsInteger() == check) ++n;
  return n;
}

}  // namespace qx::test
