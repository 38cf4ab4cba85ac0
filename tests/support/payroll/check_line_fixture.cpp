/*
 * Prepares one employee's check on the fake server and gives tests short ways to work on its
 * lines. SetUp only writes server rows; a test adds its own rows and then calls OpenTables, which
 * loads them into the shared client datasets. EditLine and NewLine leave the lines dataset in an
 * unposted state that the readers look at and Done cancels. The row numbers kept by SetUp tie
 * these steps together.
 */
#include "support/payroll/check_line_fixture.h"

#include "data/views/custom_views.h"
#include "dictionary/databases.h"

namespace qx::test {

using zb::Variant;

// Fills the arguments with pointers to the data modules' shared datasets, so a calculation sees
// their current rows and cursor positions. The line is held by address too and must outlive the
// arguments.
TScheduledEDArgs ClientScheduledEDArgs(const AnsiString& codeType, TqxClientDataSet& line) {
  TScheduledEDArgs a;
  a.EDCodeType = codeType;
  a.Payroll = DM_PAYROLL()->GetPR();
  a.PayrollBatch = DM_PAYROLL()->GetPR_BATCH();
  a.Check = DM_PAYROLL()->GetPR_CHECK();
  a.CheckLine = &line;
  a.CheckStates = DM_PAYROLL()->GetPR_CHECK_STATES();
  a.CheckSUI = DM_PAYROLL()->GetPR_CHECK_SUI();
  a.CheckLocals = DM_PAYROLL()->GetPR_CHECK_LOCALS();
  a.EDCodes = DM_CLIENT()->GetCL_E_DS();
  a.Pensions = DM_CLIENT()->GetCL_PENSION();
  a.CompanyStates = DM_COMPANY()->GetCO_STATES();
  a.Employees = DM_EMPLOYEE()->GetEE();
  a.ScheduledEDs = DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
  a.EmployeeStates = DM_EMPLOYEE()->GetEE_STATES();
  a.FederalTaxTable = DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE();
  a.SystemStates = DM_SYSTEM_STATE()->GetSY_STATES();
  return a;
}

void CheckLineOnFakeDB::SetUp() {
  PayrollOnFakeDB::SetUp();
  // The world writes through the fake server, so the base set-up has to run first. The rows then
  // follow their references: company, employee, states, payroll, batch, check.
  world.emplace(server);
  co = world->Company();
  const auto who = world->PersonWithEmployees(
      {co}, "8", {{"LAST_NAME", Variant("Doe")}, {"FIRST_NAME", Variant("Jane")}});
  person = who.person;
  ee = who.employees[0];
  syState = world->Insert(0, "SY_STATES",
                          {{"STATE", Variant("ZZ")}, {"STATE_MINIMUM_WAGE", Variant(8.0)}});
  homeState = world->HomeState(co, ee, "ZZ", syState);
  // The company state behind the home state is read back and also set as the employee's SUI state,
  // so both references point to the same CO_STATES row.
  const Variant coState = server.Value(1, "EE_STATES", homeState, "CO_STATES_NBR");
  server.Update(1, "EE_STATES", homeState, {{"SUI_APPLY_CO_STATES_NBR", coState}});
  // This version starts on 1 January 2024, ahead of the check date of 6 September, so its limits
  // are already in force for the check.
  world->FedTaxTableVersion(zb::EncodeDate(2024, 1, 1), {{"FEDERAL_MINIMUM_WAGE", Variant(7.25)},
                                                         {"SY_401K_LIMIT", Variant(23000.0)},
                                                         {"SY_CATCH_UP_LIMIT", Variant(7500.0)}});
  pr = world->Payroll(co, kCheckDate);
  batch = world->Batch(pr);
  check = world->Check(pr, batch, ee);
}

// Call this after the test's rows are written: rows added to the server later are not in the
// datasets until it runs again. The cached check lines are cleared first so that none survive from
// an earlier load.
void CheckLineOnFakeDB::OpenTables() {
  Module().ClearCheckLinesCache();
  TqxClientDataSet* payrollTables[] = {DM_PAYROLL()->GetPR(),
                                       DM_PAYROLL()->GetPR_BATCH(),
                                       DM_PAYROLL()->GetPR_CHECK(),
                                       DM_PAYROLL()->GetPR_CHECK_LINES(),
                                       DM_PAYROLL()->GetPR_CHECK_STATES(),
                                       DM_PAYROLL()->GetPR_CHECK_SUI()};
  // Closing first forces a new load. These tables are limited to the fixture's payroll, so lines
  // of other payrolls on the server do not appear in them.
  for (TqxClientDataSet* table : payrollTables) {
    table->Close();
    RemoteServerDataModule::OpenDataSet(*table, "PR_NBR=" + std::to_string(pr));
  }
  TqxClientDataSet* clientTables[] = {DM_CLIENT()->GetCL_E_DS(),
                                      DM_CLIENT()->GetCL_E_D_GROUPS(),
                                      DM_CLIENT()->GetCL_E_D_GROUP_CODES(),
                                      DM_CLIENT()->GetCL_PIECES(),
                                      DM_CLIENT()->GetCL_PERSON(),
                                      DM_EMPLOYEE()->GetEE(),
                                      DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS(),
                                      DM_EMPLOYEE()->GetEE_STATES(),
                                      DM_EMPLOYEE()->GetEE_RATES(),
                                      DM_EMPLOYEE()->GetEE_PIECE_WORK(),
                                      DM_EMPLOYEE()->GetEE_WORK_SHIFTS(),
                                      DM_SYSTEM_STATE()->GetSY_STATES(),
                                      DM_COMPANY()->GetCO(),
                                      DM_COMPANY()->GetCO_STATES(),
                                      DM_COMPANY()->GetCO_JOBS(),
                                      DM_COMPANY()->GetCO_SHIFTS()};
  // These tables are loaded without a restriction to the payroll or employee, so rows a test adds
  // for others are present as well.
  for (TqxClientDataSet* table : clientTables) {
    table->Close();
    RemoteServerDataModule::OpenDataSet(*table, "ALL");
  }
  // Opening does not by itself select the fixture's rows once a test has added more, so the
  // cursors are placed by number. A miss is recorded as a test failure but does not stop the test.
  EXPECT_TRUE(DM_PAYROLL()->GetPR()->Locate("PR_NBR", Variant(pr), 0));
  EXPECT_TRUE(DM_PAYROLL()->GetPR_CHECK()->Locate("PR_CHECK_NBR", Variant(check), 0));
  EXPECT_TRUE(DM_COMPANY()->GetCO()->Locate("CO_NBR", Variant(co), 0));
}

TqxClientDataSet& CheckLineOnFakeDB::Lines() { return *DM_PAYROLL()->GetPR_CHECK_LINES(); }

// A line that is not found only records a failure; Edit still runs, on whatever row the dataset
// stands on.
TqxClientDataSet& CheckLineOnFakeDB::EditLine(int32_t line) {
  EXPECT_TRUE(Lines().Locate("PR_CHECK_LINES_NBR", Variant(line), 0));
  Lines().Edit();
  return Lines();
}

TqxClientDataSet& CheckLineOnFakeDB::NewLine(const Values& values) {
  Lines().Append();
  Lines().FieldByName("PR_NBR")->SetValue(Variant(pr));
  Lines().FieldByName("PR_CHECK_NBR")->SetValue(Variant(check));
  Lines().FieldByName("LINE_TYPE")->SetValue(Variant("U"));
  // The given values come after the defaults and can override them: passing LINE_TYPE replaces the
  // "U". The new line is not posted here.
  for (const auto& v : values) Lines().FieldByName(v.first)->SetValue(v.second);
  return Lines();
}

TCheckLineDataSets CheckLineOnFakeDB::DataSets(TCheckMaximumsQuestion question) {
  // The lines dataset goes in as it stands, so a line being edited or appended is the one the
  // calculation works on.
  TCheckLineDataSets ds =
      ClientCheckLineDataSets(*DM_PAYROLL()->GetPR(), *DM_PAYROLL()->GetPR_CHECK(), Lines());
  ds.Question = std::move(question);
  return ds;
}

Variant CheckLineOnFakeDB::LineValue(const char* field) {
  return Lines().FieldByName(field)->Value();
}

double CheckLineOnFakeDB::Amount() {
  const Variant v = LineValue("AMOUNT");
  // A null amount becomes -999999, so a test can tell an amount never set from a calculated zero.
  return v.IsNull() ? -999999 : v.AsDouble();
}

void CheckLineOnFakeDB::Done() {
  // State matters only on an open dataset, so Active is tested first. In browse state nothing
  // happens, which allows a call when no line was left open.
  if (Lines().Active() && Lines().State() != zb::TDataSetState::dsBrowse) Lines().Cancel();
}

}  // namespace qx::test
