#include <gtest/gtest.h>

#include "data/datasets/client_dataset.h"
#include "integrations/hr/field_map.h"
#include "integrations/hr/hr_map_table.h"
#include "support/integrations/hr_fixture.h"

namespace qx::test {
namespace {

class FieldMapLookupTest : public HROnFakeDB {
 protected:
  void SetUp() override {
    HROnFakeDB::SetUp();
    world->Client();
    company = world->Company({{"CUSTOM_COMPANY_NUMBER", "C1"}});
    PayrollWorld::Person p = world->PersonWithEmployees({company}, "42");
    employee = p.employees[0];
    coStates = world->Insert(1, "CO_STATES", {{"CO_NBR", company}, {"STATE", "NY"}});
    world->Insert(1, "CO_STATES", {{"CO_NBR", company}, {"STATE", "NJ"}});
    rate1 = world->Insert(1, "EE_RATES",
                          {{"EE_NBR", employee}, {"RATE_NUMBER", 1}, {"RATE_AMOUNT", 10.0}});
    rate2 = world->Insert(1, "EE_RATES",
                          {{"EE_NBR", employee}, {"RATE_NUMBER", 2}, {"RATE_AMOUNT", 12.5}});
    eeo2 = world->Insert(0, "SY_HR_EEO", {{"DESCRIPTION", "2 Professional"}});
  }
  // The company and employee keys as the synchronization builds them.
  void CompanyEmployeeKeys() {
    keyTables = {"CO", "EE"};
    keyFields = {"CUSTOM_COMPANY_NUMBER", "CUSTOM_EMPLOYEE_NUMBER"};
    keyValues = {zb::Variant("C1"), zb::Variant("       42")};
  }
  bool Map(bool import, const char* name1, const char* name2, zb::Variant value) {
    return MapField(import, name1, name2, values, fields, tables, keyValues, keyFields, keyTables,
                    std::move(value));
  }

  int32_t company = 0, employee = 0, coStates = 0, rate1 = 0, rate2 = 0, eeo2 = 0;
  TMapValues values, keyValues;
  TMapNames fields, tables, keyFields, keyTables;
};

TEST_F(FieldMapLookupTest, ParentKeysFollowTheKeyTables) {
  TMapSession session(HRVexaMapTable(), nullptr, false);
  CompanyEmployeeKeys();
  keyTables.push_back("CO_STATES");
  keyFields.push_back("STATE");
  keyValues.push_back(zb::Variant("NY"));
  Ref<TqxClientDataSet> last = FindParentKeys(keyValues, keyFields, keyTables);
  EXPECT_EQ(ParentKeyNames(), (TMapNames{"CO_NBR", "EE_NBR", "CO_STATES_NBR"}));
  EXPECT_EQ(ParentKeyNumbers(), (std::vector<int32_t>{company, employee, coStates}));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Name(), "CO_STATES");
  // CO_STATES has no EE_NBR: its condition holds the company and the state only.
  EXPECT_EQ(last->RetrieveCondition(),
            "CO_NBR = " + std::to_string(company) + " and  (STATE='NY') ");
  // A key that finds no row gives 0; a quote in a value stays inside its literal.
  keyValues[2] = zb::Variant("N' or '1'='1");
  FindParentKeys(keyValues, keyFields, keyTables);
  ASSERT_FALSE(ParentKeyNumbers().empty());
  EXPECT_EQ(ParentKeyNumbers().back(), 0);
  // Two keys of one table share one condition.
  keyTables = {"EE_RATES", "EE_RATES"};
  keyFields = {"EE_NBR", "RATE_NUMBER"};
  keyValues = {zb::Variant(employee), zb::Variant(2)};
  last = FindParentKeys(keyValues, keyFields, keyTables);
  EXPECT_EQ(ParentKeyNumbers(), (std::vector<int32_t>{rate2}));
  EXPECT_EQ(last->RetrieveCondition(),
            " (EE_NBR='" + std::to_string(employee) + "')  and  (RATE_NUMBER='2') ");
}

TEST_F(FieldMapLookupTest, LookupsAndTheExportFilter) {
  TMapSession session(HRVexaMapTable(), nullptr, false);
  CompanyEmployeeKeys();
  // "EEO CODE" 2: the SY_HR_EEO row whose description the translation names.
  ASSERT_TRUE(Map(true, "", "EEO CODE", zb::Variant("2")));
  EXPECT_EQ(fields[0], "SY_HR_EEO_NBR");
  EXPECT_EQ(values[0].AsInteger(), eeo2);
  ASSERT_TRUE(Map(false, "EE", "SY_HR_EEO_NBR", zb::Variant(eeo2)));
  EXPECT_EQ(values[0].AsString(), "2");
  // A lookup whose outside text finds no row gives Null and is still mapped.
  CompanyEmployeeKeys();
  ASSERT_TRUE(Map(true, "", "POSITION TITLE", zb::Variant("Nobody's job")));
  EXPECT_EQ(fields[0], "CO_HR_POSITIONS_NBR");
  EXPECT_TRUE(values[0].IsNull());
  // Export: the record whose KeyValue matches the changed row's RATE_NUMBER.
  for (int32_t rate : {rate1, rate2}) {
    keyTables = {"EE_RATES"};
    keyFields = {"EE_RATES_NBR"};
    keyValues = {zb::Variant(rate)};
    ASSERT_TRUE(Map(false, "EE_RATES", "RATE_AMOUNT", zb::Variant(7.0)));
    EXPECT_EQ(fields[0], rate == rate1 ? "HOURLY RATE 1" : "HOURLY RATE 2");
  }
  // Import of a rate keyed by its fixed value appends the key entry.
  CompanyEmployeeKeys();
  ASSERT_TRUE(Map(true, "", "HOURLY RATE 2", zb::Variant("12.5")));
  EXPECT_EQ(keyTables.back(), "EE_RATES");
  EXPECT_EQ(keyFields.back(), "RATE_NUMBER");
  EXPECT_EQ(keyValues.back().AsString(), "2");
  // PAY FREQ both ways, and an export of an HR table names its outside table.
  CompanyEmployeeKeys();
  ASSERT_TRUE(Map(true, "", "PAY FREQ", zb::Variant("26")));
  EXPECT_EQ(values[0].AsString(), "B");
  ASSERT_TRUE(Map(false, "EE", "PAY_FREQUENCY", zb::Variant("B")));
  EXPECT_EQ(values[0].AsString(), "26");
  keyTables = {"EE_HR_ATTENDANCE"};
  keyFields = {"EE_HR_ATTENDANCE_NBR"};
  keyValues = {zb::Variant(1)};
  ASSERT_TRUE(Map(false, "EE_HR_ATTENDANCE", "HOURS_USED", zb::Variant(8)));
  EXPECT_EQ(tables[0], "EE_HR_ATTENDANCE");
  EXPECT_EQ(fields[0], "HOURS_USED");
  // ED TYPE with a code that is not among the choices gives "Z".
  CompanyEmployeeKeys();
  ASSERT_TRUE(Map(true, "", "ED TYPE", zb::Variant("Q")));
  EXPECT_EQ(values[0].AsString(), "Z");
}

TEST_F(FieldMapLookupTest, LookupThroughASecondTable) {
  // UNION CODE: the union's name finds CL_UNION, whose company and number find CO_UNIONS.
  const int32_t teamsters = world->Insert(1, "CL_UNION", {{"NAME", "Teamsters"}});
  const int32_t other = world->Insert(1, "CL_UNION", {{"NAME", "Others"}});
  world->Insert(1, "CO_UNIONS", {{"CO_NBR", company}, {"CL_UNION_NBR", other}});
  const int32_t coUnion =
      world->Insert(1, "CO_UNIONS", {{"CO_NBR", company}, {"CL_UNION_NBR", teamsters}});
  TMapSession session(HRVexaMapTable(), nullptr, false);
  CompanyEmployeeKeys();
  ASSERT_TRUE(Map(true, "", "UNION CODE", zb::Variant("teamsters")));
  EXPECT_EQ(fields[0], "CO_UNIONS_NBR");
  EXPECT_EQ(values[0].AsInteger(), coUnion);
  CompanyEmployeeKeys();
  ASSERT_TRUE(Map(true, "", "UNION CODE", zb::Variant("Nobody")));
  EXPECT_TRUE(values[0].IsNull());
  keyTables = {"EE"};
  keyFields = {"EE_NBR"};
  keyValues = {zb::Variant(employee)};
  ASSERT_TRUE(Map(false, "EE", "CO_UNIONS_NBR", zb::Variant(coUnion)));
  EXPECT_EQ(fields[0], "UNION CODE");
  EXPECT_EQ(values[0].AsString(), "Teamsters");
}

TEST_F(FieldMapLookupTest, TablesLoadOncePerSessionTemporaryTablesPerCondition) {
  world->Insert(1, "TMP_CO", {{"CL_NBR", 1}, {"CO_NBR", company}, {"CUSTOM_COMPANY_NUMBER", "C1"}});
  TMapSession session(HRVexaMapTable(), nullptr, false);
  CompanyEmployeeKeys();
  FindParentKeys(keyValues, keyFields, keyTables);
  const size_t loads = server.Loads().size();
  keyValues[1] = zb::Variant("       43");
  FindParentKeys(keyValues, keyFields, keyTables);
  EXPECT_EQ(server.Loads().size(), loads);  // narrowed locally
  EXPECT_EQ(ParentKeyNumbers(), (std::vector<int32_t>{company, 0}));
  Ref<TqxClientDataSet> ee = MapDataSet("ee");
  EXPECT_EQ(ee->Name(), "EE");
  EXPECT_EQ(ee->ProviderName(), "CL_CUSTOM_PROV");
  EXPECT_FALSE(ee->LogChanges());
  Ref<TqxClientDataSet> companies = MapDataSet("TMP_CO");
  EXPECT_EQ(companies->ProviderName(), "TEMP_CUSTOM_PROV");
  OpenMapDataSet(*companies, KeyEquals("CUSTOM_COMPANY_NUMBER", zb::Variant("C1")));
  EXPECT_EQ(companies->RecordCount(), 1);
  OpenMapDataSet(*companies, KeyEquals("CUSTOM_COMPANY_NUMBER", zb::Variant("C2")));
  EXPECT_EQ(companies->RecordCount(), 0);
  EXPECT_EQ(server.Loads().size(), loads + 2);
}

}  // namespace
}  // namespace qx::test
