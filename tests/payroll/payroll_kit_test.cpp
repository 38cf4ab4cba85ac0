// The payroll fixture kit itself: row versions as of a date, the named-query registry, the
// generators and the payroll world.
#include <gtest/gtest.h>

#include "classlib/util/date_utils.h"
#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Tests the payroll fixture kit against the fake database server held in server. Rows go in
// through PayrollWorld or straight through the server, and are read back either with Value and
// Count or along the client's path, where SystemQuery fills a data set through
// RemoteServerDataModule. Database 0 holds the SY_ tables and database 1 the company, employee and
// payroll tables. The server's clock decides which row version is current, so the version test
// sets it before reading.
const bool kPayrollKitEnv = InstallFrameworkEnvironment();

using zb::Variant;

class PayrollKit : public PayrollOnFakeDB {
 protected:
  // The rows of a named query of the system database.
  zb::Ref<TqxClientDataSet> SystemQuery(const AnsiString& name,
                                        std::vector<std::pair<AnsiString, AnsiString>> macros,
                                        std::vector<std::pair<AnsiString, Variant>> params) {
    zb::Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create(name);
    for (const auto& [macro, text] : macros) wrapper->SetMacro(macro, text);
    for (const auto& [param, value] : params) wrapper->SetParam(param, value);
    zb::Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
    RemoteServerDataModule::GetCustomSystemData(*rows, zb::Ref<IExecDSWrapper>(wrapper));
    return rows;
  }
};

const double kKitDay1 = zb::EncodeDate(2024, 1, 1);
const double kKitDay2 = zb::EncodeDate(2024, 7, 1);
const double kKitDay3 = zb::EncodeDate(2025, 1, 1);

TEST_F(PayrollKit, VersionsAnswerAsOfTheirDates) {
  // The clock stands on 11 July 2024, inside the second version, so the checks below can tell the
  // current version from the one with the latest date.
  server.SetNow(kKitDay2 + 10);
  PayrollWorld world(server);
  world.FedTaxTableVersion(kKitDay1, {{"OASDI_RATE", Variant(0.05)}});
  world.FedTaxTableVersion(kKitDay3, {{"OASDI_RATE", Variant(0.07)}});
  world.FedTaxTableVersion(kKitDay2, {{"OASDI_RATE", Variant(0.06)}});  // entered out of order
  // A version holds from its own date, inclusive, until the next one starts: a minute before 1
  // July 2024 (1.0 / 1440 of a day) still gives 0.05, and noon on that day gives 0.06.
  struct Case {
    double statusDate;
    double rate;  // 0: no row
  } cases[] = {{kKitDay1 - 1, 0},
               {kKitDay1, 0.05},
               {kKitDay2 - 1.0 / 1440, 0.05},
               {kKitDay2 + 0.5, 0.06},
               {kKitDay3, 0.07}};
  for (const Case& c : cases) {
    // StatusDate alone picks the version here: 1 January 2025 answers 0.07 although the clock is
    // still in July 2024.
    auto rows = SystemQuery("SelectHist", {{"Columns", "*"}, {"TableName", "SY_FED_TAX_TABLE"}},
                            {{"StatusDate", Variant::Date(c.statusDate)}});
    ASSERT_EQ(rows->RecordCount(), c.rate == 0 ? 0 : 1) << c.statusDate;
    if (c.rate != 0) {
      EXPECT_EQ(rows->FieldByName("OASDI_RATE")->Value().AsDouble(), c.rate);
    }
  }
  // The current row is the version in force at the clock, and follows it.
  EXPECT_EQ(server.Value(0, "SY_FED_TAX_TABLE", 1, "OASDI_RATE").AsDouble(), 0.06);
  EXPECT_EQ(server.Value(0, "SY_FED_TAX_TABLE", 1, "ACTIVE_RECORD").AsString(), "C");
  // Only the clock moves and no row is rewritten, so the current version has to follow from the
  // clock at the time of the read.
  server.SetNow(kKitDay3 + 1);
  EXPECT_EQ(server.Value(0, "SY_FED_TAX_TABLE", 1, "OASDI_RATE").AsDouble(), 0.07);
  server.SetNow(kKitDay1 - 1);
  EXPECT_EQ(server.Count(0, "SY_FED_TAX_TABLE"), 0) << "nothing in force yet";

  // The history view: every version by EFFECTIVE_DATE.
  zb::Ref<TqxClientDataSet> history = GetHistoryView();
  // The request names the audited table's provider and the record number; the rates must come back
  // in date order although 0.07 was entered before 0.06.
  history->DataRequestByName("AUDIT=SY_FED_TAX_TABLE_PROV,NO=1");
  history->Open();
  std::vector<double> rates;
  for (history->First(); !history->Eof(); history->Next())
    rates.push_back(history->FieldByName("OASDI_RATE")->Value().AsDouble());
  EXPECT_EQ(rates, (std::vector<double>{0.05, 0.06, 0.07}));
}

TEST_F(PayrollKit, NamedQueriesAreRecordedAndAnUnknownOneIsNamed) {
  server.Insert(0, "SY_FED_EXEMPTIONS",
                {{"SY_FED_EXEMPTIONS_NBR", Variant(4)}, {"E_D_CODE_TYPE", Variant("D1")}});
  // Macro names are found without regard to case.
  auto rows = SystemQuery("GenericSelectCurrentNBR",
                          {{"columns", "E_D_CODE_TYPE"},
                           {"TABLENAME", "SY_FED_EXEMPTIONS"},
                           {"nbrField", "SY_FED_EXEMPTIONS"}},
                          {{"RecordNbr", Variant(4)}});
  ASSERT_EQ(rows->RecordCount(), 1);
  EXPECT_EQ(rows->FieldByName("E_D_CODE_TYPE")->Value().AsString(), "D1");
  try {
    SystemQuery("NoSuchStandIn", {{"TableName", "SY_STATES"}}, {{"Answer", Variant(42)}});
    FAIL() << "an unknown query answered";
  } catch (const zb::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("\"NoSuchStandIn\""), std::string::npos) << e.what();
  }
  std::vector<FakeNamedCall> calls = server.NamedCalls();
  // The failed call counts too: two calls, the known query first and the unknown one second.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "GenericSelectCurrentNBR");
  EXPECT_EQ(calls[0].params->GetValue("RecordNbr").AsInteger(), 4);
  EXPECT_EQ(calls[1].name, "NoSuchStandIn");
  EXPECT_EQ(calls[1].provider, "SY_CUSTOM_PROV");
  EXPECT_EQ(calls[1].macros->GetValue("TableName").AsString(), "SY_STATES");
  EXPECT_EQ(calls[1].params->GetValue("Answer").AsInteger(), 42);
  // A test's own stand-in.
  server.SetNamedQuery("TwoRows", [](const FakeSchema&, const Ref<zb::IzbListOfValues>&) {
    // SY_STATES has no rows in this test, so the first half of the union yields nothing and only
    // the 'ZZ' row remains, which gives the count of 1.
    return AnsiString("SELECT \"STATE\" FROM \"SY_STATES\" UNION ALL SELECT 'ZZ'");
  });
  EXPECT_EQ(SystemQuery("TwoRows", {}, {})->RecordCount(), 1);
}

TEST_F(PayrollKit, NamedGeneratorsMoveByTheirIncrement) {
  Ref<IqxDBAccess> db = DBAccess();
  // A generator not used before starts from 0 and returns the value after the step: 0 - 1 = -1,
  // then -2. OTHER_GEN counts separately and gives 0 + 5 = 5.
  EXPECT_EQ(db->GetGeneratorValue("NEXT_PAYMENT_SERIAL_NBR_GEN", 'C', -1), -1);
  EXPECT_EQ(db->GetGeneratorValue("NEXT_PAYMENT_SERIAL_NBR_GEN", 'C', -1), -2);
  EXPECT_EQ(db->GetGeneratorValue("OTHER_GEN", 'S', 5), 5);
  // Sets the stored value, not the next answer: with 100 stored, a step of -1 gives 99.
  server.SetGenerator('C', 1, "NEXT_PAYMENT_SERIAL_NBR_GEN", 100);
  EXPECT_EQ(db->GetGeneratorValue("NEXT_PAYMENT_SERIAL_NBR_GEN", 'C', -1), 99);
  EXPECT_THROW(db->GetGeneratorValue("G_PR", 'C', 1), zb::Exception) << "table keys are not named";
}

TEST_F(PayrollKit, AWorldInAFewLines) {
  PayrollWorld world(server);
  world.Client();
  const int32_t co1 = world.Company();
  const int32_t co2 = world.Company({{"PAY_FREQUENCIES", Variant("D")}});
  // One person gets an employee row in each company listed; employees[0] is then used with co1.
  PayrollWorld::Person ann = world.PersonWithEmployees({co1, co2}, "1234");
  ASSERT_EQ(ann.employees.size(), 2u);
  const int32_t home = world.HomeState(co1, ann.employees[0], "NY", 33);
  const int32_t pr = world.Payroll(co1, zb::EncodeDate(2024, 9, 6));
  const int32_t check = world.Check(pr, world.Batch(pr), ann.employees[0]);
  world.Line(check, world.ED("EB", "REG"), "U", 800);
  // Only EXEMPT_FEDERAL is given; the count below also asks for EXEMPT_FUI = 'I', which the
  // builder has to fill in by itself.
  world.FedExemptions("D1", {{"EXEMPT_FEDERAL", Variant("E")}});
  world.Bracket("S", 0, 1000, 10);
  world.Bracket("M", 0, 2000, 10);
  world.AgencyHoliday(3, zb::EncodeDate(2024, 12, 25), "1");
  for (int32_t ee : ann.employees) {
    // Employee numbers are stored right-aligned in nine characters: 1234 gets five leading spaces,
    // so a comparison needs the padded form.
    EXPECT_EQ(server.Value(1, "EE", ee, "CUSTOM_EMPLOYEE_NUMBER").AsString(), "     1234");
    EXPECT_EQ(server.Value(1, "EE", ee, "CL_PERSON_NBR").AsInteger(), ann.person);
  }
  EXPECT_EQ(server.Value(1, "EE", ann.employees[0], "HOME_TAX_EE_STATES_NBR").AsInteger(), home);
  EXPECT_EQ(server.Value(1, "CO", co2, "PAY_FREQUENCIES").AsString(), "D");
  EXPECT_EQ(server.Count(1, "PR_CHECK_LINES", "\"PR_CHECK_NBR\" = " + std::to_string(check)), 1);
  EXPECT_EQ(server.Value(1, "PR_CHECK", check, "EXCLUDE_DD").AsString(), "N");
  EXPECT_EQ(server.Count(0, "SY_FED_TAX_TABLE_BRACKETS"), 2);
  EXPECT_EQ(
      server.Count(0, "SY_FED_EXEMPTIONS", "\"EXEMPT_FEDERAL\" = 'E' AND \"EXEMPT_FUI\" = 'I'"), 1);
  EXPECT_EQ(server.Count(0, "SY_GL_AGENCY_HOLIDAYS"), 1);
}

}  // namespace
}  // namespace qx::test
