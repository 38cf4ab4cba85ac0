// The defaults of a new check, company check templates, pay-frequency choices and
// temporary serial numbers.
#include <gtest/gtest.h>

#include <optional>

#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Drives the payroll module against a fake database: rows are written to the server, client
// datasets are reopened on them, one module method runs, and the resulting fields are read back.
// The fixture's company and two employees are shared by the tests, and the datasets belong to the
// data modules, so they outlive a single case. A changed server row therefore needs a reopened
// dataset before the call, and a check left in edit is cancelled before the next one is prepared.
// The template test near the end passes the state and local template rows in as datasets built in
// memory.
const bool kCheckDefaultsEnv = InstallFrameworkEnvironment();

using zb::Variant;
using Values = PayrollWorld::Values;

// Fields that EditedCheck presets to "Y" and that a check without a template must end up with as
// "N". EXCLUDE_FROM_AGENCY stays out of the list because it becomes "N" even when the template is
// missing, a case in which every field listed here must keep its "Y".
constexpr const char* kDefaultedFlags[] = {"EXCLUDE_DD",
                                           "EXCLUDE_DD_EXCEPT_NET",
                                           "EXCLUDE_AUTO_DISTRIBUTION",
                                           "EXCLUDE_ALL_SCHED_E_D_CODES",
                                           "EXCLUDE_SCH_E_D_FROM_AGCY_CHK",
                                           "EXCLUDE_SCH_E_D_EXCEPT_PENSION",
                                           "PRORATE_SCHEDULED_E_DS",
                                           "EXCLUDE_FEDERAL",
                                           "EXCLUDE_ADDITIONAL_FEDERAL",
                                           "EXCLUDE_EMPLOYEE_OASDI",
                                           "EXCLUDE_EMPLOYER_OASDI",
                                           "EXCLUDE_EMPLOYEE_MEDICARE",
                                           "EXCLUDE_EMPLOYER_MEDICARE",
                                           "EXCLUDE_EMPLOYEE_EIC",
                                           "EXCLUDE_EMPLOYER_FUI",
                                           "TAX_AT_SUPPLEMENTAL_RATE",
                                           "OR_CHECK_FEDERAL_TYPE"};

class CheckDefaults : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    // The world writes through the server, so it is built after the base fixture's set-up.
    world.emplace(server);
    co = world->Company();
    ee = world->PersonWithEmployees({co}, "7").employees[0];
    // The two employees get different frequencies, "B" here and "M" for the other one, so a tax
    // frequency taken from the wrong employee shows up in the result.
    server.Update(1, "EE", ee, {{"PAY_FREQUENCY", Variant("B")}});
    other = world->PersonWithEmployees({co}, "9").employees[0];
    server.Update(1, "EE", other, {{"PAY_FREQUENCY", Variant("M")}});
  }

  // PR, PR_CHECK and EE loaded; PR_CHECK in edit on a check of ee with every flag "Y" and
  // serial number 5, EE standing on the other employee.
  TqxClientDataSet& EditedCheck(const AnsiString& payrollType) {
    const int32_t pr = world->Payroll(co, 45541, {{"PAYROLL_TYPE", Variant(payrollType)}});
    // Presets differ from the results the tests expect, so an untouched field is noticed: "F" is
    // neither the "N" nor the "Y" that the payroll type gives, and "W" is neither employee's pay
    // frequency.
    Values flags = {{"PAYMENT_SERIAL_NUMBER", Variant(5)},
                    {"EXCLUDE_TIME_OFF_ACCURAL", Variant("F")},
                    {"EXCLUDE_FROM_AGENCY", Variant("Y")},
                    {"TAX_FREQUENCY", Variant("W")}};
    for (const char* f : kDefaultedFlags) flags.emplace_back(f, Variant("Y"));
    const int32_t check = world->Check(pr, world->Batch(pr), ee, flags);
    TqxClientDataSet* tables[] = {DM_PAYROLL()->GetPR(), DM_PAYROLL()->GetPR_CHECK()};
    for (TqxClientDataSet* t : tables) {
      // Closed first, because the dataset may still hold the payroll of an earlier call in the
      // same test.
      t->Close();
      RemoteServerDataModule::OpenDataSet(*t, "PR_NBR=" + std::to_string(pr));
    }
    TqxClientDataSet& employees = *DM_EMPLOYEE()->GetEE();
    employees.Close();
    // Opened for all employees, since both the check's employee and the one EE is parked on have
    // to be found.
    RemoteServerDataModule::OpenDataSet(employees, "ALL");
    EXPECT_TRUE(employees.Locate("EE_NBR", Variant(other), 0));
    TqxClientDataSet& rows = *DM_PAYROLL()->GetPR_CHECK();
    EXPECT_TRUE(rows.Locate("PR_CHECK_NBR", Variant(check), 0));
    // The returned reference is the data module's own PR_CHECK, not a copy. A second call reuses
    // the same dataset, so the caller cancels its edit first.
    rows.Edit();
    return rows;
  }

  // Gives null a text of its own, so that a field set to null cannot pass for an empty string in a
  // comparison.
  static AnsiString Text(TqxClientDataSet& d, const char* field) {
    const Variant v = d.FieldByName(field)->Value();
    return v.IsNull() ? AnsiString("<null>") : v.AsString();
  }

  std::optional<PayrollWorld> world;
  int32_t co = 0, ee = 0, other = 0;
};

// Each choice is a name, a tab, a code and a carriage return, joined without any other separator.
// "A" to "D" stand for one frequency, "E" to "J" for two, "K" to "N" for three and "O" for all
// four; "G", for example, gives weekly and monthly. An unknown code and a null both give an empty
// list.
TEST_F(CheckDefaults, PayFrequencyChoicesOfEveryCode) {
  const struct {
    const char* code;
    const char* choices;
  } cases[] = {
      {"A", "Weekly\tW\r"},
      {"B", "Bi-weekly\tB\r"},
      {"C", "Semi-monthly\tS\r"},
      {"D", "Monthly\tM\r"},
      {"E", "Weekly\tW\rBi-weekly\tB\r"},
      {"F", "Weekly\tW\rSemi-monthly\tS\r"},
      {"G", "Weekly\tW\rMonthly\tM\r"},
      {"H", "Bi-weekly\tB\rSemi-monthly\tS\r"},
      {"I", "Bi-weekly\tB\rMonthly\tM\r"},
      {"J", "Semi-monthly\tS\rMonthly\tM\r"},
      {"K", "Weekly\tW\rBi-weekly\tB\rSemi-monthly\tS\r"},
      {"L", "Weekly\tW\rBi-weekly\tB\rMonthly\tM\r"},
      {"M", "Weekly\tW\rSemi-monthly\tS\rMonthly\tM\r"},
      {"N", "Bi-weekly\tB\rSemi-monthly\tS\rMonthly\tM\r"},
      {"O", "Weekly\tW\rBi-weekly\tB\rSemi-monthly\tS\rMonthly\tM\r"},
      {"Y", "Daily\tD\r"},
      {"Q", "Quarterly\tQ\r"},
      {"Z", ""},
      {"", ""},
  };
  TqxClientDataSet& company = *DM_COMPANY()->GetCO();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The empty code of the last case is stored as null, not as an empty string.
    server.Update(1, "CO", co, {{"PAY_FREQUENCIES", *c.code ? Variant(c.code) : Variant::Null()}});
    // Reopened in each pass so that the current row carries the code just written.
    company.Close();
    RemoteServerDataModule::OpenDataSet(company, "ALL");
    ASSERT_TRUE(company.Locate("CO_NBR", Variant(co), 0));
    // A leftover text proves that the method replaces its argument: for "Z" and null it has to be
    // cleared, not merely left alone.
    AnsiString choices = "stale";
    Module().GetPayFrequencyChoices(choices);
    EXPECT_EQ(choices, c.choices);
  }
}

// Runs a payroll of type "R" and one of type "S", which differ only in the time-off flag: "N" for
// the first, "Y" for the second.
TEST_F(CheckDefaults, NewCheckWithoutTemplate) {
  const struct {
    const char* payrollType;
    const char* timeOff;
  } cases[] = {{"R", "N"}, {"S", "Y"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payrollType);
    TqxClientDataSet& check = EditedCheck(c.payrollType);
    // Switched on here and off in the template test. Together the two show that the method puts
    // back the state it found instead of forcing one.
    check.SetLookupsEnabled(true);
    // Template 0 means no template, which resets the flags; a template number that finds no row
    // behaves differently and leaves them as they are.
    Module().SetCheckDefaults(0, 0);
    for (const char* f : kDefaultedFlags) EXPECT_EQ(Text(check, f), "N") << f;
    EXPECT_EQ(Text(check, "EXCLUDE_TIME_OFF_ACCURAL"), c.timeOff);
    EXPECT_EQ(Text(check, "EXCLUDE_FROM_AGENCY"), "N");
    // Looked up: EE stands on another employee.
    EXPECT_EQ(Text(check, "TAX_FREQUENCY"), "B");
    EXPECT_EQ(Text(check, "PAYMENT_SERIAL_NUMBER"), "5");  // serial number 0: unchanged
    EXPECT_TRUE(check.LookupsEnabled());
    // Drops the edit, so the next pass can close and reopen PR_CHECK for its own payroll.
    check.Cancel();
  }
}

TEST_F(CheckDefaults, TemplateFieldsAndMissingTemplate) {
  // Three template fields go to check fields of another name: FEDERAL_OVERRIDE_VALUE to
  // OR_CHECK_FEDERAL_VALUE, FEDERAL_OVERRIDE_TYPE to OR_CHECK_FEDERAL_TYPE and OVERRIDE_FREQUENCY
  // to TAX_FREQUENCY.
  Values templateValues = {{"CO_NBR", Variant(co)},
                           {"FEDERAL_OVERRIDE_VALUE", Variant(12.5)},
                           {"FEDERAL_OVERRIDE_TYPE", Variant("A")},
                           {"OVERRIDE_FREQUENCY", Variant("S")},
                           {"EXCLUDE_TIME_OFF_ACCURAL", Variant("F")},
                           {"EXCLUDE_ADDITIONAL_FEDERAL", Variant("B")}};
  // Two fields are skipped: OR_CHECK_FEDERAL_TYPE has a different name in the template, and
  // EXCLUDE_ADDITIONAL_FEDERAL already has its "B" above and must not be listed twice.
  for (const char* f : kDefaultedFlags)
    if (AnsiString(f) != "OR_CHECK_FEDERAL_TYPE" && AnsiString(f) != "EXCLUDE_ADDITIONAL_FEDERAL")
      templateValues.emplace_back(f, Variant("N"));
  const int32_t templ = world->Insert(1, "CO_PR_CHECK_TEMPLATES", templateValues);

  TqxClientDataSet& check = EditedCheck("R");
  check.SetLookupsEnabled(false);
  Module().SetCheckDefaults(templ, 77);
  EXPECT_EQ(Text(check, "EXCLUDE_DD"), "N");
  EXPECT_EQ(Text(check, "TAX_AT_SUPPLEMENTAL_RATE"), "N");
  // With a template the payroll type's default does not apply: an "R" payroll would have given "N"
  // here.
  EXPECT_EQ(Text(check, "EXCLUDE_TIME_OFF_ACCURAL"), "F");
  EXPECT_EQ(Text(check, "EXCLUDE_ADDITIONAL_FEDERAL"), "B");
  EXPECT_EQ(Text(check, "OR_CHECK_FEDERAL_TYPE"), "A");
  EXPECT_EQ(check.FieldByName("OR_CHECK_FEDERAL_VALUE")->Value().AsDouble(), 12.5);
  // The template's "S" wins over the employee's own "B".
  EXPECT_EQ(Text(check, "TAX_FREQUENCY"), "S");
  // The template sets no value for this field, yet the preset "Y" still becomes "N".
  EXPECT_EQ(Text(check, "EXCLUDE_FROM_AGENCY"), "N");
  EXPECT_EQ(Text(check, "PAYMENT_SERIAL_NUMBER"), "77");
  EXPECT_FALSE(check.LookupsEnabled());
  // The method changes fields but does not post, so saving or cancelling stays with the caller.
  EXPECT_EQ(check.State(), zb::TDataSetState::dsEdit);
  check.Cancel();

  // A template that does not exist changes no flag but still sets agency and serial.
  TqxClientDataSet& again = EditedCheck("R");
  // The offset gives a number for which this test has inserted no template.
  Module().SetCheckDefaults(templ + 100, 78);
  for (const char* f : kDefaultedFlags) EXPECT_EQ(Text(again, f), "Y") << f;
  EXPECT_EQ(Text(again, "TAX_FREQUENCY"), "W");
  EXPECT_EQ(Text(again, "EXCLUDE_FROM_AGENCY"), "N");
  EXPECT_EQ(Text(again, "PAYMENT_SERIAL_NUMBER"), "78");
  again.Cancel();
}

// The serial number is -100000000 minus the generator's value, and each call moves the generator
// down by one. Starting from 0 the first call draws -1, and -100000000 + 1 = -99999999; the
// numbers therefore climb towards zero as the generator falls.
TEST_F(CheckDefaults, SerialNumbersFromTheGenerator) {
  server.SetGenerator('C', 1, "NEXT_PAYMENT_SERIAL_NBR_GEN", 0);
  EXPECT_EQ(Module().NewPaymentSerialNumber(), -99999999);  // generator -1
  EXPECT_EQ(Module().NewPaymentSerialNumber(), -99999998);  // generator -2
  server.SetGenerator('C', 1, "NEXT_PAYMENT_SERIAL_NBR_GEN", -1000);
  EXPECT_EQ(Module().NewPaymentSerialNumber(), -99998999);  // generator -1001
}

}  // namespace
}  // namespace qx::test

namespace qx::test {
namespace {

// A template's rows in a dataset of the caller (integer, float and text columns).
zb::Ref<TqxClientDataSet> TemplateRows(
    const std::vector<std::pair<const char*, zb::TFieldType>>& columns,
    const std::vector<std::vector<Variant>>& rows) {
  // Builds the dataset in memory, without the server. The columns have to be defined before
  // CreateDataSet, and the values of a row are matched to them by position.
  zb::Ref<TqxClientDataSet> ds = zb::Construct<TqxClientDataSet>();
  for (const auto& [name, type] : columns)
    ds->FieldDefs().Add(name, type, type == zb::TFieldType::ftString ? 2 : 0);
  ds->CreateDataSet();
  for (const auto& row : rows) {
    ds->Append();
    for (size_t i = 0; i < row.size(); ++i) ds->Field(int32_t(i))->SetValue(row[i]);
    ds->Post();
  }
  return ds;
}

// Adds nothing to the fixture; it gives the template test a suite name of its own with the same
// company and employees.
class CheckTemplate : public CheckDefaults {};

TEST_F(CheckTemplate, HomeStateLocalsAndRemovedLines) {
  using FT = zb::TFieldType;
  const int32_t home = world->HomeState(co, ee, "NY", 5);
  // Template states refer to the company's state while check states refer to the employee's, so
  // the company number behind the home state is needed to link the two.
  const Variant nyCo = server.Value(1, "EE_STATES", home, "CO_STATES_NBR");
  const int32_t njCo = world->Insert(
      1, "CO_STATES",
      {{"CO_NBR", Variant(co)}, {"STATE", Variant("NJ")}, {"SY_STATES_NBR", Variant(6)}});
  // The three local taxes each test one condition: this one is in the home state and held by the
  // employee, the next is held but in another state, and the third is in the home state but not
  // held.
  const int32_t nyLocal =
      world->Insert(1, "CO_LOCAL_TAX", {{"CO_NBR", Variant(co)}, {"SY_STATES_NBR", Variant(5)}});
  const int32_t njLocal =
      world->Insert(1, "CO_LOCAL_TAX", {{"CO_NBR", Variant(co)}, {"SY_STATES_NBR", Variant(6)}});
  const int32_t unusedLocal =
      world->Insert(1, "CO_LOCAL_TAX", {{"CO_NBR", Variant(co)}, {"SY_STATES_NBR", Variant(5)}});
  const int32_t eeNy = world->Insert(
      1, "EE_LOCALS", {{"EE_NBR", Variant(ee)}, {"CO_LOCAL_TAX_NBR", Variant(nyLocal)}});
  world->Insert(1, "EE_LOCALS", {{"EE_NBR", Variant(ee)}, {"CO_LOCAL_TAX_NBR", Variant(njLocal)}});
  const int32_t bare = world->PersonWithEmployees({co}, "3").employees[0];  // no home state
  const int32_t pr = world->Payroll(co, 45541);
  const int32_t batch = world->Batch(pr);
  const int32_t ed1 = world->ED("D7", "UNION"), ed2 = world->ED("EB", "REG");
  const int32_t templ = world->Insert(1, "CO_PR_CHECK_TEMPLATES", {{"CO_NBR", Variant(co)}});
  world->Insert(1, "CO_PR_CHECK_TEMPLATE_E_DS",
                {{"CO_PR_CHECK_TEMPLATES_NBR", Variant(templ)}, {"CL_E_DS_NBR", Variant(ed1)}});
  std::map<int32_t, int32_t> checkOf;
  for (int32_t employee : {ee, bare}) {
    const int32_t check = checkOf[employee] = world->Check(pr, batch, employee);
    // Two state rows per check, so that a single row afterwards proves the old ones were removed
    // and not just updated.
    for (int i = 0; i < 2; ++i)
      world->Insert(1, "PR_CHECK_STATES",
                    {{"PR_CHECK_NBR", Variant(check)},
                     {"PR_NBR", Variant(pr)},
                     {"EE_STATES_NBR", Variant(home)}});
    world->Insert(1, "PR_CHECK_LOCALS",
                  {{"PR_CHECK_NBR", Variant(check)},
                   {"PR_NBR", Variant(pr)},
                   {"EE_LOCALS_NBR", Variant(eeNy)}});
    // Three lines of the same E/D make sure removal goes on after the first match.
    for (int i = 0; i < 3; ++i) world->Line(check, ed1, "U", 10);
    world->Line(check, ed2, "U", 100);
  }
  const Variant null = Variant::Null();
  // The wanted row stands in the middle: before it a row of the same template for another state,
  // after it a row of another template for the same state. Taking the first row, or matching on
  // one key alone, would give 1.0 or 9.0 instead of 2.5.
  auto states =
      TemplateRows({{"CO_PR_CHECK_TEMPLATES_NBR", FT::ftInteger},
                    {"CO_STATES_NBR", FT::ftInteger},
                    {"TAX_AT_SUPPLEMENTAL_RATE", FT::ftString},
                    {"EXCLUDE_STATE", FT::ftString},
                    {"EXCLUDE_SDI", FT::ftString},
                    {"EXCLUDE_SUI", FT::ftString},
                    {"STATE_OVERRIDE_TYPE", FT::ftString},
                    {"STATE_OVERRIDE_VALUE", FT::ftFloat},
                    {"EXCLUDE_ADDITIONAL_STATE", FT::ftString}},
                   {{Variant(templ), Variant(njCo), Variant("N"), Variant("N"), Variant("N"),
                     Variant("N"), Variant("A"), Variant(1.0), Variant("N")},
                    {Variant(templ), nyCo, Variant("Y"), Variant("N"), Variant("Y"), Variant("N"),
                     Variant("P"), Variant(2.5), Variant("R")},
                    {Variant(templ + 1), nyCo, Variant("N"), Variant("N"), Variant("N"),
                     Variant("N"), Variant("A"), Variant(9.0), Variant("N")}});
  auto locals = TemplateRows(
      {{"CO_PR_CHECK_TEMPLATES_NBR", FT::ftInteger},
       {"CO_LOCAL_TAX_NBR", FT::ftInteger},
       {"OVERRIDE_AMOUNT", FT::ftFloat},
       {"EXCLUDE_LOCAL", FT::ftString}},
      {{Variant(templ), Variant(njLocal), Variant(1.0), Variant("N")},      // other state
       {Variant(templ), Variant(unusedLocal), Variant(2.0), Variant("N")},  // no employee local
       {Variant(templ), Variant(nyLocal), Variant(3.5), Variant("Y")},
       {Variant(templ + 1), Variant(nyLocal), Variant(4.0), Variant("N")}});
  TqxClientDataSet* prTables[] = {DM_PAYROLL()->GetPR_CHECK(), DM_PAYROLL()->GetPR_CHECK_STATES(),
                                  DM_PAYROLL()->GetPR_CHECK_LOCALS(),
                                  DM_PAYROLL()->GetPR_CHECK_LINES()};
  // Loads the whole payroll, so both employees' checks are present and a change to the wrong one
  // can be seen.
  for (TqxClientDataSet* t : prTables) {
    t->Close();
    RemoteServerDataModule::OpenDataSet(*t, "PR_NBR=" + std::to_string(pr));
  }
  TqxClientDataSet* clientTables[] = {DM_EMPLOYEE()->GetEE(), DM_EMPLOYEE()->GetEE_STATES(),
                                      DM_EMPLOYEE()->GetEE_LOCALS()};
  for (TqxClientDataSet* t : clientTables) {
    t->Close();
    RemoteServerDataModule::OpenDataSet(*t, "ALL");
  }
  TqxClientDataSet& check = *DM_PAYROLL()->GetPR_CHECK();
  TqxClientDataSet& checkStates = *DM_PAYROLL()->GetPR_CHECK_STATES();
  TqxClientDataSet& checkLocals = *DM_PAYROLL()->GetPR_CHECK_LOCALS();
  TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
  auto rowsOf = [](TqxClientDataSet& d, int32_t checkNbr, const char* extra = nullptr,
                   Variant extraValue = Variant()) {
    // Counting walks the dataset to its end and moves its cursor, which is why the tests call
    // Locate again before reading a field.
    int n = 0;
    for (d.First(); !d.Eof(); d.Next())
      n += d.FieldByName("PR_CHECK_NBR")->Value() == Variant(checkNbr) &&
           (!extra || d.FieldByName(extra)->Value() == extraValue);
    return n;
  };
  const auto apply = [&](int32_t employee) {
    // ApplyCheckTemplate is given no check number and works from the current row of PR_CHECK, so
    // the cursor has to be placed first. A failed ASSERT leaves only this lambda, not the test.
    ASSERT_TRUE(check.Locate("PR_CHECK_NBR", Variant(checkOf[employee]), 0));
    Module().ApplyCheckTemplate(templ, check, checkStates, checkLocals, *states, *locals,
                                *DM_EMPLOYEE()->GetEE_STATES(), *DM_EMPLOYEE()->GetEE_LOCALS());
  };

  apply(ee);
  const int32_t c = checkOf[ee];
  ASSERT_EQ(rowsOf(checkStates, c), 1);
  ASSERT_TRUE(checkStates.Locate("PR_CHECK_NBR", Variant(c), 0));
  EXPECT_EQ(checkStates.FieldByName("EE_STATES_NBR")->Value(), Variant(home));
  // Neighbouring flags alternate between "Y" and "N", so values copied to the wrong field would
  // not go unnoticed.
  const std::pair<const char*, Variant> copied[] = {{"TAX_AT_SUPPLEMENTAL_RATE", Variant("Y")},
                                                    {"EXCLUDE_STATE", Variant("N")},
                                                    {"EXCLUDE_SDI", Variant("Y")},
                                                    {"EXCLUDE_SUI", Variant("N")},
                                                    {"STATE_OVERRIDE_TYPE", Variant("P")},
                                                    {"STATE_OVERRIDE_VALUE", Variant(2.5)},
                                                    {"EXCLUDE_ADDITIONAL_STATE", Variant("R")}};
  for (const auto& [field, value] : copied)
    EXPECT_EQ(checkStates.FieldByName(field)->Value(), value) << field;
  ASSERT_EQ(rowsOf(checkLocals, c), 1);
  ASSERT_TRUE(checkLocals.Locate("PR_CHECK_NBR", Variant(c), 0));
  EXPECT_EQ(checkLocals.FieldByName("EE_LOCALS_NBR")->Value(), Variant(eeNy));
  EXPECT_EQ(checkLocals.FieldByName("OVERRIDE_AMOUNT")->Value(), Variant(3.5));
  EXPECT_EQ(checkLocals.FieldByName("EXCLUDE_LOCAL")->Value(), Variant("Y"));
  // All three lines of the template's E/D go; the other E/D's line and the other check stay.
  EXPECT_EQ(rowsOf(lines, c, "CL_E_DS_NBR", Variant(ed1)), 0);
  EXPECT_EQ(rowsOf(lines, c, "CL_E_DS_NBR", Variant(ed2)), 1);
  EXPECT_EQ(rowsOf(lines, checkOf[bare], "CL_E_DS_NBR", Variant(ed1)), 3);
  // Filters must be off again on return, or later readers of these datasets would miss rows.
  EXPECT_FALSE(checkStates.Filtered());
  EXPECT_FALSE(states->Filtered());

  // Without a home state: the states go, the locals and lines stay.
  apply(bare);
  EXPECT_EQ(rowsOf(checkStates, checkOf[bare]), 0);
  EXPECT_EQ(rowsOf(checkLocals, checkOf[bare]), 1);
  // Three lines of the template's E/D plus one of the other.
  EXPECT_EQ(rowsOf(lines, checkOf[bare]), 4);
  // The second call must leave the first employee's check as the first call made it.
  EXPECT_EQ(rowsOf(checkStates, c), 1);
}

}  // namespace
}  // namespace qx::test
