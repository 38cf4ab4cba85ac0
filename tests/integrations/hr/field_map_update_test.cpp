/*
 * Runs ImportMappedRecord, and the functions that read changes back, against a fake payroll
 * database. The fixture creates company C1 with employee 42 and sets the clock to 1 July 2024.
 * Update then builds records whose keys lead from the company through the employee to the row to
 * change. Inside an open TMapSession the import finds or creates that row, gathers its fields and
 * writes the versions at the end of the call. The tests compare the stored values, the change log
 * with the rows written, and what GetChangesSince reports.
 */
#include "integrations/hr/field_map_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "data/access/thread_state.h"
#include "data/datasets/client_dataset.h"
#include "data/datasets/dataset_groups.h"
#include "integrations/hr/hr_map_table.h"
#include "support/integrations/hr_fixture.h"

namespace qx::test {
namespace {

class FieldMapUpdateTest : public HROnFakeDB {
 protected:
  void SetUp() override {
    HROnFakeDB::SetUp();
    world->Client();
    // The company comes before the employee and the state, since both of those rows refer to it by
    // number.
    company = world->Company({{"CUSTOM_COMPANY_NUMBER", "C1"}});
    PayrollWorld::Person p = world->PersonWithEmployees({company}, "42", {{"LAST_NAME", "Old"}});
    person = p.person;
    employee = p.employees[0];
    coStates = world->Insert(1, "CO_STATES", {{"CO_NBR", company}, {"STATE", "NY"}});
    // The clock equals the effective date that Update fills in, so an update is back-dated only in
    // a test that sets an earlier date.
    server.SetNow(zb::EncodeDate(2024, 7, 1));
  }
  // An update of the employee "42" of company C1, with more keys when given.
  TUpdateRecord Update(const char* table, const char* field, zb::Variant value,
                       std::vector<std::tuple<AnsiString, AnsiString, zb::Variant>> more = {},
                       const char* employeeNumber = "       42") {
    TUpdateRecord u;
    // The three key arrays belong together by position and run from parent to child. The employee
    // number carries its leading blanks because the key is compared with the stored text, which
    // has them too.
    u.KeyTables = {"CO", "EE"};
    u.KeyFields = {"CUSTOM_COMPANY_NUMBER", "CUSTOM_EMPLOYEE_NUMBER"};
    u.KeyValues = {zb::Variant("C1"), zb::Variant(employeeNumber)};
    for (auto& [t, f, v] : more) {
      u.KeyTables.push_back(t);
      u.KeyFields.push_back(f);
      u.KeyValues.push_back(v);
    }
    u.Table = table;
    u.Field = field;
    u.NewValue = std::move(value);
    u.EffectiveDate = zb::EncodeDate(2024, 7, 1);
    return u;
  }

  int32_t company = 0, person = 0, employee = 0, coStates = 0;
};

TEST_F(FieldMapUpdateTest, TwoFieldsOfANewRowMakeOneVersion) {
  TMapSession session(HRVexaMapTable(), nullptr, false);
  // Table, field and value of one more key: it tells which of the employee's state rows is meant.
  const std::tuple<AnsiString, AnsiString, zb::Variant> state{"CO_STATES", "STATE",
                                                              zb::Variant("NY")};
  // Both updates carry the same keys and so mean the same new row. The second must add its field
  // to the row the first one started, not insert another.
  ImportMappedRecord(
      {Update("EE_STATES", "STATE_NUMBER_WITHHOLDING_ALLOW", zb::Variant(2), {state}),
       Update("EE_STATES", "OVERRIDE_STATE_TAX_VALUE", zb::Variant(5.5), {state})});
  const AnsiString mine = "EE_NBR = " + std::to_string(employee);
  ASSERT_EQ(server.Count(1, "EE_STATES", mine), 1);
  // The first number generated for a new row is one above the constant.
  const int32_t row = kHrFirstGeneratedNumber + 1;
  // The key gave the state as NY; the new row holds the number of the CO_STATES row found with it.
  EXPECT_EQ(server.Value(1, "EE_STATES", row, "CO_STATES_NBR").AsInteger(), coStates);
  EXPECT_EQ(server.Value(1, "EE_STATES", row, "STATE_NUMBER_WITHHOLDING_ALLOW").AsInteger(), 2);
  EXPECT_EQ(server.Value(1, "EE_STATES", row, "OVERRIDE_STATE_TAX_VALUE").AsDouble(), 5.5);
  EXPECT_EQ(server.Value(1, "EE_STATES", row, "EFFECTIVE_DATE").AsDouble(),
            zb::EncodeDate(2024, 7, 1));
  // One entry for two changed fields shows that they were written as a single version.
  EXPECT_EQ(ChangeLog(), std::vector<AnsiString>{"EE_STATES:" + std::to_string(row)});
}

TEST_F(FieldMapUpdateTest, RatesThroughTheMapAndEmptyValues) {
  TMapSession session(HRVexaMapTable(), nullptr, false);
  // "HOURLY RATE 2" 12.5 for an employee without a second rate inserts one.
  TMapValues values, keyValues{zb::Variant("C1"), zb::Variant("       42")};
  TMapNames fields, tables, keyFields{"CUSTOM_COMPANY_NUMBER", "CUSTOM_EMPLOYEE_NUMBER"},
      keyTables{"CO", "EE"};
  ASSERT_TRUE(MapField(true, "", "HOURLY RATE 2", values, fields, tables, keyValues, keyFields,
                       keyTables, zb::Variant(12.5)));
  TUpdateRecord rate;
  // The keys are copied only after MapField has run, because it appends EE_RATES, RATE_NUMBER and
  // 2 to them. Copied earlier, they would not say which of the employee's rates is meant.
  rate.KeyTables = keyTables;
  rate.KeyFields = keyFields;
  rate.KeyValues = keyValues;
  rate.Table = tables[0];
  rate.Field = fields[0];
  rate.NewValue = values[0];
  rate.EffectiveDate = zb::EncodeDate(2024, 7, 1);
  // An Empty value still finds (or inserts) its row but writes no field.
  TUpdateRecord name = Update("CL_PERSON", "LAST_NAME", zb::Variant());
  ImportMappedRecord({rate, name});
  const AnsiString mine = "EE_NBR = " + std::to_string(employee);
  ASSERT_EQ(server.Count(1, "EE_RATES", mine + " AND RATE_NUMBER = 2"), 1);
  EXPECT_EQ(server.Count(1, "EE_RATES", mine + " AND RATE_NUMBER = 2 AND RATE_AMOUNT = 12.5"), 1);
  EXPECT_EQ(server.Value(1, "CL_PERSON", person, "LAST_NAME").AsString(), "Old");
  // The person is logged although no field was changed, and the entries follow the order of the
  // updates.
  EXPECT_EQ(ChangeLog(),
            (std::vector<AnsiString>{"EE_RATES:" + std::to_string(kHrFirstGeneratedNumber + 1),
                                     "CL_PERSON:" + std::to_string(person)}));
}

TEST_F(FieldMapUpdateTest, BackDatedChangeIsWrittenAsOfItsDate) {
  // The person's versions: January "Jan", June "Jun" (in force at the clock, 1 July).
  server.InsertVersion(1, "CL_PERSON",
                       {{"CL_PERSON_NBR", person}, {"LAST_NAME", "Jan"}, {"CITY", "Albany"}},
                       zb::EncodeDate(2024, 1, 1));
  server.InsertVersion(1, "CL_PERSON",
                       {{"CL_PERSON_NBR", person}, {"LAST_NAME", "Jun"}, {"CITY", "Troy"}},
                       zb::EncodeDate(2024, 6, 1));
  TMapSession session(HRVexaMapTable(), nullptr, false);
  TUpdateRecord update = Update("CL_PERSON", "LAST_NAME", zb::Variant("Mar"));
  // 1 March lies between the two versions, so the change has to build on January's row and leave
  // June's in force.
  update.EffectiveDate = zb::EncodeDate(2024, 3, 1);
  ImportMappedRecord({update});
  EXPECT_EQ(server.Value(1, "CL_PERSON", person, "LAST_NAME").AsString(), "Jun");
  Ref<TqxClientDataSet> versions = Versions("CL_PERSON", person);
  // The last version is the one written most recently, not the one with the latest date: the March
  // version stands after June's.
  versions->Last();
  EXPECT_EQ(versions->FieldByName("LAST_NAME")->AsString(), "Mar");
  EXPECT_EQ(versions->FieldByName("CITY")->AsString(), "Albany");  // the March state
  // X marks a version written behind a later one; an ordinary change has Null or C here, as
  // checked further down.
  EXPECT_EQ(versions->FieldByName("ACTIVE_RECORD")->AsString(), "X");
  EXPECT_EQ(versions->FieldByName("EFFECTIVE_DATE")->Value().AsDouble(),
            zb::EncodeDate(2024, 3, 1));
  // Less than a second earlier is no back-dated change.
  TUpdateRecord same = Update("CL_PERSON", "CITY", zb::Variant("Utica"));
  // The date is 0.4 seconds before the June version, as a day has 86400 seconds. The comparison is
  // with the version in force and not with the clock, which is a month further on.
  same.EffectiveDate = zb::EncodeDate(2024, 6, 1) - 0.4 / 86400.0;
  ImportMappedRecord({same});
  versions = Versions("CL_PERSON", person);
  versions->Last();
  EXPECT_TRUE(versions->FieldByName("ACTIVE_RECORD")->IsNull() ||
              versions->FieldByName("ACTIVE_RECORD")->AsString() == "C");
  // June's name shows that the row in force was the base, not January's or March's.
  EXPECT_EQ(versions->FieldByName("LAST_NAME")->AsString(), "Jun");
}

TEST_F(FieldMapUpdateTest, NewPersonIsWrittenBeforeTheNewEmployee) {
  TMapSession session(HRVexaMapTable(), nullptr, false);
  // No employee has number 77. The update names only a person's field, yet the import has to
  // create both the person and the employee that leads to it.
  ImportMappedRecord({Update("CL_PERSON", "LAST_NAME", zb::Variant("New"), {}, "       77")});
  const int32_t newEmployee = kHrFirstGeneratedNumber + 1;
  // Both new rows get the same number, because generated numbers are counted for each table
  // separately.
  const int32_t newPerson = kHrFirstGeneratedNumber + 1;
  // The person has to come first, since the employee's row stores its number in CL_PERSON_NBR.
  EXPECT_EQ(ChangeLog(), (std::vector<AnsiString>{"CL_PERSON:" + std::to_string(newPerson),
                                                  "EE:" + std::to_string(newEmployee)}));
  EXPECT_EQ(server.Value(1, "EE", newEmployee, "CL_PERSON_NBR").AsInteger(), newPerson);
  EXPECT_EQ(server.Value(1, "EE", newEmployee, "CO_NBR").AsInteger(), company);
  EXPECT_EQ(server.Value(1, "EE", newEmployee, "CUSTOM_EMPLOYEE_NUMBER").AsString(), "       77");
  EXPECT_EQ(server.Value(1, "CL_PERSON", newPerson, "LAST_NAME").AsString(), "New");
}

// A work shift's shift brings its default rate and percentage into the employee's row, and
// the version written holds all three.
TEST_F(FieldMapUpdateTest, AWorkShiftTakesItsShiftsDefaults) {
  const int32_t shift = world->Insert(1, "CO_SHIFTS",
                                      {{"CO_NBR", company},
                                       {"NAME", "Night"},
                                       {"DEFAULT_AMOUNT", 1.5},
                                       {"DEFAULT_PERCENTAGE", 10.0},
                                       {"AUTO_CREATE_ON_NEW_HIRE", "N"}});
  TMapSession session(HRVexaMapTable(), nullptr, false);
  // Only the shift's number is given as a new value. The rate 1.5 and the percentage 10 must come
  // from the CO_SHIFTS row.
  ImportMappedRecord({Update("EE_WORK_SHIFTS", "CO_SHIFTS_NBR", zb::Variant(shift),
                             {{"CO_SHIFTS", "NAME", zb::Variant("Night")}})});
  const int32_t row = kHrFirstGeneratedNumber + 1;
  EXPECT_EQ(server.Value(1, "EE_WORK_SHIFTS", row, "EE_NBR").AsInteger(), employee);
  EXPECT_EQ(server.Value(1, "EE_WORK_SHIFTS", row, "CO_SHIFTS_NBR").AsInteger(), shift);
  EXPECT_EQ(zb::VarToFloatOrZero(server.Value(1, "EE_WORK_SHIFTS", row, "SHIFT_RATE")), 1.5);
  EXPECT_EQ(zb::VarToFloatOrZero(server.Value(1, "EE_WORK_SHIFTS", row, "SHIFT_PERCENTAGE")), 10.0);
  EXPECT_EQ(ChangeLog(), std::vector<AnsiString>{"EE_WORK_SHIFTS:" + std::to_string(row)});
  TUpdateRecordArray changes;
  // Reading the changes back checks the written version itself, in addition to the row's current
  // values above.
  GetChangesSince('C', changes, zb::EncodeDate(2024, 1, 1));
  std::vector<std::pair<AnsiString, double>> written;
  for (const TUpdateRecord& c : changes)
    if (c.Table == "EE_WORK_SHIFTS" && (c.Field == "SHIFT_RATE" || c.Field == "SHIFT_PERCENTAGE"))
      written.emplace_back(c.Field, zb::VarToFloatOrZero(c.NewValue));
  // Sorting by field name makes the comparison independent of the order in which the fields are
  // reported.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::pair<AnsiString, double>>{{"SHIFT_PERCENTAGE", 10.0},
                                                                 {"SHIFT_RATE", 1.5}}));
}

TEST_F(FieldMapUpdateTest, VersionsJoinTheCallersTransaction) {
  TMapSession session(HRVexaMapTable(), nullptr, false);
  // The rollback runs first, so the commit starts from an unchanged employee. The amounts 1 and 2
  // differ, so a value left over from the first pass would show.
  for (const bool commit : {false, true}) {
    StartDBTransaction(TqxDBKinds::FromBits(16));
    ImportMappedRecord({Update("EE", "SALARY_AMOUNT", zb::Variant(commit ? 2.0 : 1.0))});
    commit ? CommitDBTransaction() : RollbackDBTransaction();
    // If the import committed on its own, the rollback would leave a log entry behind.
    EXPECT_EQ(ChangeLog().size(), commit ? 1u : 0u);
    const zb::Variant salary = server.Value(1, "EE", employee, "SALARY_AMOUNT");
    // The employee was created without a salary, so after the rollback the field is Null again.
    EXPECT_EQ(MapValueText(salary), commit ? "2" : MapValueText(zb::Variant::Null()));
  }
}

TEST_F(FieldMapUpdateTest, TargetRowWithoutNumberIsAnAssertionFailure) {
  TMapSession session(HRVexaMapTable(), nullptr, false);
  // Nothing ties CL_HR_SKILLS to the company or the employee: no row number can be found.
  try {
    // The first update would succeed alone. It is there to show that an error in a later one keeps
    // it from being written.
    ImportMappedRecord({Update("EE", "SALARY_AMOUNT", zb::Variant(3.0)),
                        Update("CL_HR_SKILLS", "DESCRIPTION", zb::Variant("Welding"))});
    FAIL() << "no error";
  } catch (const zb::EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion failure");
  }
  // The versions are written at the end: the first update's is not written either.
  EXPECT_EQ(ChangeLog(), std::vector<AnsiString>{});
}

TEST_F(FieldMapUpdateTest, KeysThatFindSeveralRows) {
  // A second company with the same number makes the key C1 ambiguous.
  world->Company({{"CUSTOM_COMPANY_NUMBER", "C1"}});
  {
    TMapSession session(HRVexaMapTable(), nullptr, false);
    try {
      ImportMappedRecord({Update("EE", "SALARY_AMOUNT", zb::Variant(1.0))});
      FAIL() << "no error";
    } catch (const ENotEnoughKeys& e) {
      // The blanks inside the angle brackets belong to the condition, which KeyCondition surrounds
      // with one on each side.
      EXPECT_STREQ(
          e.what(),
          "Cannot uniquely identify record in CO using condition < (CUSTOM_COMPANY_NUMBER='C1') >");
    }
  }
  // The company key already fails, before any version of the employee is written.
  EXPECT_EQ(ChangeLog(), std::vector<AnsiString>{});
}

TEST_F(FieldMapUpdateTest, ChangesReadBackAndMapToLabels) {
  TMapSession session(HRVexaMapTable(), nullptr, false);
  ImportMappedRecord({Update("EE", "PAY_FREQUENCY", zb::Variant("B"))});
  TUpdateRecordArray changes;
  GetChangesSince('C', changes, zb::EncodeDate(2024, 1, 1));
  // The employee row had no earlier version: its first version gives every non-Null field.
  const TUpdateRecord* frequency = nullptr;
  for (const TUpdateRecord& c : changes)
    if (c.Field == "PAY_FREQUENCY") frequency = &c;
  ASSERT_NE(frequency, nullptr);
  EXPECT_EQ(frequency->Table, "EE");
  // A change read back is keyed by the row's own number, not by the company and employee numbers
  // used for the import.
  EXPECT_EQ(frequency->KeyFields, TMapNames{"EE_NBR"});
  EXPECT_EQ(frequency->KeyValues[0].AsInteger(), employee);
  EXPECT_EQ(frequency->NewValue.AsString(), "B");
  // A copy, because MapField takes the key arrays by reference and may change them, and because
  // the pointer leads into the list that is cleared below.
  TUpdateRecord change = *frequency;
  TMapValues values;
  TMapNames fields, tables;
  ASSERT_TRUE(MapField(false, change.Table, change.Field, values, fields, tables, change.KeyValues,
                       change.KeyFields, change.KeyTables, change.NewValue));
  EXPECT_EQ(fields[0], "PAY FREQ");
  EXPECT_EQ(values[0].AsString(), "26");
  // A second change reads back as that one field, with its old value.
  changes.clear();
  TUpdateRecord later = Update("EE", "PAY_FREQUENCY", zb::Variant("W"));
  // The new date is after the version in force, so this is no back-dated change, and the clock is
  // moved past it before the import.
  later.EffectiveDate = zb::EncodeDate(2024, 7, 2);
  server.SetNow(zb::EncodeDate(2024, 7, 3));
  ImportMappedRecord({later});
  GetChangesSince('C', changes, zb::EncodeDate(2024, 7, 1));
  // The first version, dated exactly 1 July, is not reported again; otherwise its other fields
  // would be in the list as well.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Field, "PAY_FREQUENCY");
  EXPECT_EQ(changes[0].OldValue.AsString(), "B");
  EXPECT_EQ(changes[0].NewValue.AsString(), "W");
  EXPECT_THROW(GetChangesSince('X', changes, 0), zb::EAssertionFailed);
}

TEST_F(FieldMapUpdateTest, DeletedRowsAndLogRowsWithoutVersions) {
  // The clock goes back to January so that the rate is older than the period asked for below, and
  // only its deletion falls inside it.
  server.SetNow(zb::EncodeDate(2024, 1, 1));
  const int32_t rate = world->Insert(
      1, "EE_RATES", {{"EE_NBR", employee}, {"RATE_NUMBER", 3}, {"RATE_AMOUNT", 9.0}});
  // A version whose ACTIVE_RECORD is N stands for the deletion of the row, here on 15 June.
  server.InsertVersion(1, "EE_RATES",
                       {{"EE_RATES_NBR", rate},
                        {"EE_NBR", employee},
                        {"RATE_NUMBER", 3},
                        {"RATE_AMOUNT", 9.0},
                        {"ACTIVE_RECORD", "N"}},
                       zb::EncodeDate(2024, 6, 15));
  server.SetNow(zb::EncodeDate(2024, 7, 1));
  // A log row whose dates match no stored version.
  world->Insert(1, "CL_CHANGE_LOG",
                {{"RECORD_NBR", employee},
                 {"TABLE_NAME", "EE"},
                 {"EFFECTIVE_DATE", zb::Variant::Date(zb::EncodeDate(2024, 6, 20))},
                 {"CREATION_DATE", zb::Variant::Date(zb::EncodeDate(2024, 6, 20))}});
  TMapSession session(HRVexaMapTable(), nullptr, true);
  TUpdateRecordArray changes;
  GetChangesSince('C', changes, zb::EncodeDate(2024, 6, 1));
  ASSERT_FALSE(changes.empty());
  // The EE log row of 20 June has no version to read and is skipped without an error. What remains
  // is the deleted rate, each field with Null as its new value.
  for (const TUpdateRecord& c : changes) {
    EXPECT_EQ(c.Table, "EE_RATES") << c.Field;
    EXPECT_TRUE(c.NewValue.IsNull()) << c.Field;
  }
  bool amount = false;
  // The old value comes from the version before the deletion, so a reader can still tell what the
  // row held.
  for (const TUpdateRecord& c : changes)
    if (c.Field == "RATE_AMOUNT") amount = MapValueText(c.OldValue) == "9";
  EXPECT_TRUE(amount);
  // The deleted rate is no longer among the current rows, although its versions could still be
  // read.
  EXPECT_EQ(server.Count(1, "EE_RATES", "EE_RATES_NBR = " + std::to_string(rate)), 0);
}

TEST_F(FieldMapUpdateTest, CollectKeyValuesFindsTheEmployees) {
  const int32_t second = world->Company({{"CUSTOM_COMPANY_NUMBER", "C2"}});
  // The same person also works for the second company, so one person leads to two employees.
  const int32_t other = world->Insert(
      1, "EE",
      {{"CO_NBR", second}, {"CL_PERSON_NBR", person}, {"CUSTOM_EMPLOYEE_NUMBER", "       43"}});
  TMapSession session(HRVexaMapTable(), nullptr, false);
  // A person gives both employees, and an EE row gives just its own number. A key that matches no
  // row gives an empty list, and a key text containing quotes is compared as one literal and finds
  // nothing.
  const struct {
    const char* table;
    const char* keyField;
    zb::Variant key;
    std::vector<int32_t> employees;
  } cases[] = {
      {"CL_PERSON", "CL_PERSON_NBR", zb::Variant(person), {employee, other}},
      {"EE_STATES", "EE_STATES_NBR", zb::Variant(0), {}},
      {"EE", "EE_NBR", zb::Variant(other), {other}},
      {"CL_PERSON", "CL_PERSON_NBR", zb::Variant("1' or '1'='1"), {}},
  };
  for (const auto& c : cases) {
    TMapValues values;
    CollectKeyValues(c.table, c.keyField, c.key, values, "EE_NBR", "EE");
    std::vector<int32_t> found;
    for (const zb::Variant& v : values) found.push_back(v.AsInteger());
    // The order of the result is left open, so it is sorted; the expected numbers must therefore
    // be in ascending order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.employees) << c.table;
  }
}

}  // namespace
}  // namespace qx::test
