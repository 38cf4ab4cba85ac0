/*
 * Checks how HR field labels are translated to payroll columns and back, using THRVexaDefinition
 * with the HRVexa map table on a fake database. The tests open a TMapSession and call MapField,
 * whose first argument is true for HR to payroll and false for payroll to HR. The answer comes
 * back in three parallel lists (values, fields, tables), which the fixture flattens into one
 * string, so that each case is a single comparison. The last test goes a step further: it hands
 * mapped updates to ImportMappedRecord and counts the rows that result.
 */
#include "integrations/hr/hr_definition.h"

#include <gtest/gtest.h>

#include "classlib/base/exception.h"
#include "integrations/hr/field_map_update.h"
#include "integrations/hr/hr_map_table.h"
#include "support/integrations/hr_fixture.h"

namespace qx::test {
namespace {

// Right-aligns a code in 20 characters: "10" becomes 18 blanks and "10". The subtraction is
// unsigned, so text must not be longer than 20 characters, or the count of blanks wraps to a huge
// number.
AnsiString PadTo20(const AnsiString& text) { return AnsiString(20 - text.size(), ' ') + text; }

// A value as the tests write it: Null "<null>", an array its elements joined by ",".
AnsiString ShownValue(const zb::Variant& value) {
  // Null is tested first so that it stays distinct from an empty text, which shows as nothing
  // after the "=".
  if (value.IsNull()) return "<null>";
  if (!value.IsArray()) return MapValueText(value);
  AnsiString text;
  // The comma goes before each element but the first; an empty array therefore shows as an empty
  // text.
  for (size_t i = 0; i < value.ElementCount(); ++i)
    text += (i ? "," : "") + MapValueText(value.ElementAt(i));
  return text;
}

// Holds one company, one employee "42" and the rows that the mapping rules look up by code. The
// ids are kept because the expected texts name them. Import and Export each make fresh lists, so
// one case leaves nothing in them for the next.
class HRDefinitionTest : public HROnFakeDB {
 protected:
  void SetUp() override {
    HROnFakeDB::SetUp();
    world->Client();
    company = world->Company({{"CUSTOM_COMPANY_NUMBER", "C1"}});
    PayrollWorld::Person p = world->PersonWithEmployees(
        {company}, "42", {{"FIRST_NAME", "Ann"}, {"MIDDLE_INITIAL", "L"}});
    person = p.person;
    employee = p.employees[0];
    syNY = world->Insert(0, "SY_STATES", {{"STATE", "NY"}});
    syMA = world->Insert(0, "SY_STATES", {{"STATE", "MA"}});
    // The status is stored with a trailing blank, while the import case passes plain "S" and still
    // expects this row's id. Storing it without the blank would no longer cover that difference.
    statusS = world->Insert(0, "SY_STATE_MARITAL_STATUS",
                            {{"SY_STATES_NBR", syNY}, {"STATUS_TYPE", "S "}});
    // Belongs to MA, unlike the status above. "MA;H;;;2" must arrive here: state MA, status H and
    // the last part 2 give the code H2.
    statusH2 = world->Insert(0, "SY_STATE_MARITAL_STATUS",
                             {{"SY_STATES_NBR", syMA}, {"STATUS_TYPE", "H2"}});
    coStates = world->Insert(1, "CO_STATES", {{"CO_NBR", company}, {"STATE", "NY"}});
    // Division 10, branch 20 and department 30 form a chain, each row pointing to the one above
    // it. A lookup of a branch or department thus needs the codes of its parents, which the cases
    // pass as "10" and "10,20".
    division = world->Insert(1, "CO_DIVISION",
                             {{"CO_NBR", company}, {"CUSTOM_DIVISION_NUMBER", PadTo20("10")}});
    branch = world->Insert(
        1, "CO_BRANCH", {{"CO_DIVISION_NBR", division}, {"CUSTOM_BRANCH_NUMBER", PadTo20("20")}});
    department =
        world->Insert(1, "CO_DEPARTMENT",
                      {{"CO_BRANCH_NBR", branch}, {"CUSTOM_DEPARTMENT_NUMBER", PadTo20("30")}});
    shift = world->Insert(1, "CO_SHIFTS", {{"CO_NBR", company}, {"NAME", "Night"}});
  }
  // Imports one HR field of employee 42 (code: the audit row's code, "" for none); the
  // outputs as "TABLE.FIELD=value" joined by "; ", or "-" when not mapped.
  AnsiString Import(const char* label, zb::Variant value, const char* code = "") {
    // The first two keys are always company and employee; the employee number is right-aligned
    // with blanks.
    TMapValues values, keyValues{zb::Variant("C1"), zb::Variant("       42")};
    TMapNames fields, tables, keyFields{"CUSTOM_COMPANY_NUMBER", "CUSTOM_EMPLOYEE_NUMBER"},
        keyTables{"CO", "EE"};
    // The audit code becomes a third key with an empty field and table name. The empty names keep
    // the three key lists the same length, so that one index still addresses one key.
    if (*code) {
      keyValues.push_back(zb::Variant(code));
      keyFields.emplace_back();
      keyTables.emplace_back();
    }
    // On import the table argument is empty and the label stands in the place of the field name. A
    // false result means that nothing is to be written for this value.
    if (!MapField(true, "", label, values, fields, tables, keyValues, keyFields, keyTables, value))
      return "-";
    AnsiString shown;
    for (size_t i = 0; i < values.size(); ++i)
      shown += (i ? "; " : "") + tables[i] + "." + fields[i] + "=" + ShownValue(values[i]);
    return shown;
  }
  // Exports a changed field of a row; outputs as "LABEL=value" joined by "; ", or "-".
  AnsiString Export(const char* table, const char* field, int32_t row, zb::Variant value) {
    // The changed row is named by a single key, the table's own number column: for "EE" that is
    // EE_NBR with the value of row.
    TMapValues values, keyValues{zb::Variant(row)};
    TMapNames fields, tables, keyFields{AnsiString(table) + "_NBR"}, keyTables{table};
    if (!MapField(false, table, field, values, fields, tables, keyValues, keyFields, keyTables,
                  value))
      return "-";
    AnsiString shown;
    // Table and field are joined without a dot, unlike in Import, as the output is an HR label and
    // the expected texts show no table. If a rule did fill in a table name, it would stand before
    // the label and the comparison would fail.
    for (size_t i = 0; i < values.size(); ++i)
      shown += (i ? "; " : "") + tables[i] + fields[i] + "=" + ShownValue(values[i]);
    return shown;
  }
  std::string N(int32_t n) { return std::to_string(n); }

  int32_t company = 0, person = 0, employee = 0, syNY = 0, syMA = 0, statusS = 0, statusH2 = 0;
  int32_t coStates = 0, division = 0, branch = 0, department = 0, shift = 0;
};

TEST_F(HRDefinitionTest, ImportRules) {
  // The session must stay in scope as long as MapField is called, so it is declared ahead of the
  // cases and lasts to the end of the test.
  TMapSession session(HRVexaMapTable(), zb::Construct<THRVexaDefinition>(), false);
  // Lookups that find nothing differ by rule: branch 99 gives a Null branch but keeps division 10,
  // whereas SIT TAX CODE for the unknown "CA" gives 0. The week flags are inverted, so "YNY"
  // becomes N, Y, N, and weeks 4 and 5, which the text doesn't reach, become empty.
  // HOME_TAX_EE_STATES_NBR is no plain number but four parts: table, key field, key value and the
  // field wanted.
  const struct {
    const char* label;
    zb::Variant value;
    const char* code;
    AnsiString expected;
  } cases[] = {
      {"FIRST NAME", zb::Variant("Ann Lee"), "",
       "CL_PERSON.FIRST_NAME=Ann; CL_PERSON.MIDDLE_INITIAL=Lee"},
      {"FIRST NAME", zb::Variant("Ann"), "",
       "CL_PERSON.FIRST_NAME=Ann; CL_PERSON.MIDDLE_INITIAL=<null>"},
      {"STATE", zb::Variant("NY"), "",
       "CL_PERSON.STATE=NY; CL_PERSON.RESIDENTIAL_STATE_NBR=" + N(syNY)},
      {"STATE", zb::Variant("ZZ"), "",
       "CL_PERSON.STATE=ZZ; CL_PERSON.RESIDENTIAL_STATE_NBR=<null>"},
      {"PAY STATUS", zb::Variant("PT"), "", "EE.CURRENT_TERMINATION_CODE=A"},
      {"PAY STATUS", zb::Variant("TE"), "", "EE.CURRENT_TERMINATION_CODE=M"},
      {"PAY STATUS", zb::Variant("LE"), "", "EE.CURRENT_TERMINATION_CODE=V"},
      {"PAY STATUS", zb::Variant("XX"), "", "-"},
      {"TERMINATION CODE", zb::Variant("R"), "", "EE.CURRENT_TERMINATION_CODE=R"},
      {"TERMINATION CODE", zb::Variant("Q"), "", "EE.CURRENT_TERMINATION_CODE=M"},
      {"SEASONAL", zb::Variant("Y"), "", "EE.CURRENT_TERMINATION_CODE=S"},
      {"SEASONAL", zb::Variant("N"), "", "-"},
      {"BRANCH", zb::Variant(PadTo20("20")), "10",
       "EE.CO_BRANCH_NBR=" + N(branch) + "; EE.CO_DIVISION_NBR=" + N(division)},
      {"BRANCH", zb::Variant(PadTo20("99")), "10",
       "EE.CO_BRANCH_NBR=<null>; EE.CO_DIVISION_NBR=" + N(division)},
      {"DEPT.", zb::Variant(PadTo20("30")), "10,20",
       "EE.CO_DEPARTMENT_NBR=" + N(department) + "; EE.CO_BRANCH_NBR=" + N(branch) +
           "; EE.CO_DIVISION_NBR=" + N(division)},
      {"MILITARY/VET CODE", zb::Variant("S"), "",
       "CL_PERSON.VIETNAM_VETERAN=N; CL_PERSON.DISABLED_VETERAN=Y; CL_PERSON.MILITARY_RESERVE=N; "
       "CL_PERSON.VETERAN=N"},
      {"SHIFT DIFF", zb::Variant("Night"), "",
       "EE_WORK_SHIFTS.CO_SHIFTS_NBR=" + N(shift) + "; EE.AUTOPAY_CO_SHIFTS_NBR=" + N(shift)},
      {"SHIFT DIFF", zb::Variant("Day"), "",
       "EE_WORK_SHIFTS.CO_SHIFTS_NBR=<null>; EE.AUTOPAY_CO_SHIFTS_NBR=<null>"},
      {"VOL % STATE", zb::Variant(2.5), "NY",
       "EE_STATES.OVERRIDE_STATE_TAX_TYPE=P; EE_STATES.OVERRIDE_STATE_TAX_VALUE=2.5"},
      {"ADDTL FED", zb::Variant(10), "",
       "EE.OVERRIDE_FED_TAX_TYPE=M; EE.OVERRIDE_FED_TAX_VALUE=10"},
      {"ADDTL % FED", zb::Variant(3), "",
       "EE.OVERRIDE_FED_TAX_TYPE=E; EE.OVERRIDE_FED_TAX_VALUE=3"},
      {"VOL FED", zb::Variant(4), "", "EE.OVERRIDE_FED_TAX_TYPE=A; EE.OVERRIDE_FED_TAX_VALUE=4"},
      {"STATE MARITAL", zb::Variant("S"), "NY",
       "EE_STATES.STATE_MARITAL_STATUS=S; EE_STATES.SY_STATE_MARITAL_STATUS_NBR=" + N(statusS)},
      {"STATE MARITAL", zb::Variant("S"), "N'Y", "-"},
      {"STATE RMS", zb::Variant("MA;H;;;2"), "",
       "EE_STATES.STATE_MARITAL_STATUS=H2; EE_STATES.SY_STATE_MARITAL_STATUS_NBR=" + N(statusH2)},
      {"STATE RMS", zb::Variant("MA;S;;;1"), "", "-"},
      {"SIT TAX CODE", zb::Variant("ny"), "NY",
       "EE_STATES.CO_STATES_NBR=" + N(coStates) +
           "; EE.HOME_TAX_EE_STATES_NBR=EE_STATES,CO_STATES_NBR," + N(coStates) + ",EE_STATES_NBR"},
      {"SIT TAX CODE", zb::Variant("CA"), "CA",
       "EE_STATES.CO_STATES_NBR=0; "
       "EE.HOME_TAX_EE_STATES_NBR=EE_STATES,CO_STATES_NBR,0,EE_STATES_NBR"},
      {"SDI TAX CODE", zb::Variant("NY"), "NY", "EE_STATES.SDI_APPLY_CO_STATES_NBR=" + N(coStates)},
      {"ED ACTIVE WEEK", zb::Variant("YNY"), "",
       "EE_SCHEDULED_E_DS.EXCLUDE_WEEK_1=N; EE_SCHEDULED_E_DS.EXCLUDE_WEEK_2=Y; "
       "EE_SCHEDULED_E_DS.EXCLUDE_WEEK_3=N; EE_SCHEDULED_E_DS.EXCLUDE_WEEK_4=; "
       "EE_SCHEDULED_E_DS.EXCLUDE_WEEK_5="},
      {"ED TARGET", zb::Variant(100), "",
       "EE_SCHEDULED_E_DS.TARGET_AMOUNT=100; EE_SCHEDULED_E_DS.TARGET_ACTION=M"},
  };
  // EXPECT_EQ lets the remaining cases run after a mismatch. Labels occur more than once, so the
  // expected text in the message tells which case it was.
  for (const auto& c : cases) EXPECT_EQ(Import(c.label, c.value, c.code), c.expected) << c.label;
  // A last part that is no number isn't treated as "not mapped": the conversion error passes out
  // of MapField to the caller.
  EXPECT_THROW(Import("STATE RMS", zb::Variant("MA;H;;;two")), zb::EConvertError);
}

TEST_F(HRDefinitionTest, ExportRules) {
  // Puts another row, without week flags, ahead of the one under test. A rule that ignored the row
  // number and took the first row would then not give "YNYYN".
  world->Insert(1, "EE_SCHEDULED_E_DS", {});
  // Type A sends the 7 to VOL FED; the labels of the other three types are exported as 0 in the
  // same call, so that one stored pair always sets four labels.
  server.Update(1, "EE", employee,
                {{"CURRENT_TERMINATION_CODE", "V"},
                 {"OVERRIDE_FED_TAX_TYPE", "A"},
                 {"OVERRIDE_FED_TAX_VALUE", 7.0}});
  // The same split for states: type E puts 1.5 under ADDTL % STATE and 0 under the other three.
  const int32_t state = world->Insert(1, "EE_STATES",
                                      {{"EE_NBR", employee},
                                       {"CO_STATES_NBR", coStates},
                                       {"OVERRIDE_STATE_TAX_TYPE", "E"},
                                       {"OVERRIDE_STATE_TAX_VALUE", 1.5}});
  // Read as week flags and inverted, N Y N N Y gives "YNYYN". The case reports a change of week 3
  // only, so the other four letters must come from this stored row.
  const int32_t scheduled = world->Insert(1, "EE_SCHEDULED_E_DS",
                                          {{"EE_NBR", employee},
                                           {"EXCLUDE_WEEK_1", "N"},
                                           {"EXCLUDE_WEEK_2", "Y"},
                                           {"EXCLUDE_WEEK_3", "N"},
                                           {"EXCLUDE_WEEK_4", "N"},
                                           {"EXCLUDE_WEEK_5", "Y"}});
  // Two flags are set at once, yet a change of VETERAN alone is expected to export the single code
  // A.
  server.Update(1, "CL_PERSON", person, {{"MILITARY_RESERVE", "Y"}, {"VETERAN", "Y"}});
  TMapSession session(HRVexaMapTable(), zb::Construct<THRVexaDefinition>(), false);
  // The value is the changed field's new content, but several rules also read the stored row:
  // "Ann" is exported as "Ann L" with the middle initial from SetUp. A number without a row, such
  // as branch 999, is not mapped at all.
  const struct {
    const char* table;
    const char* field;
    int32_t row;
    zb::Variant value;
    AnsiString expected;
  } cases[] = {
      {"CL_PERSON", "FIRST_NAME", person, zb::Variant("Ann"), "FIRST NAME=Ann L"},
      {"CL_PERSON", "VETERAN", person, zb::Variant("Y"), "MILITARY/VET CODE=A"},
      {"EE", "CURRENT_TERMINATION_CODE", employee, zb::Variant("V"),
       "TERMINATION CODE=V; PAY STATUS=LE; SEASONAL=N"},
      {"EE", "OVERRIDE_FED_TAX_VALUE", employee, zb::Variant(7.0),
       "ADDTL FED=0; ADDTL % FED=0; VOL FED=7; VOL % FED=0"},
      {"EE_STATES", "OVERRIDE_STATE_TAX_VALUE", state, zb::Variant(1.5),
       "ADDTL STATE=0; ADDTL % STATE=1.5; VOL STATE=0; VOL % STATE=0"},
      {"EE", "CO_BRANCH_NBR", employee, zb::Variant(branch), "BRANCH=" + PadTo20("20")},
      {"EE", "CO_BRANCH_NBR", employee, zb::Variant(999), "-"},
      {"EE", "CO_DEPARTMENT_NBR", employee, zb::Variant(department), "DEPT.=" + PadTo20("30")},
      {"EE", "AUTOPAY_CO_SHIFTS_NBR", employee, zb::Variant(shift), "SHIFT DIFF=Night"},
      {"EE_STATES", "CO_STATES_NBR", state, zb::Variant(coStates), "SIT TAX CODE=NY"},
      {"EE_SCHEDULED_E_DS", "EXCLUDE_WEEK_3", scheduled, zb::Variant("N"), "ED ACTIVE WEEK=YNYYN"},
      {"EE_STATES", "STATE_MARITAL_STATUS", state, zb::Variant("M"), "STATE MARITAL=M"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Export(c.table, c.field, c.row, c.value), c.expected) << c.field;
}

// Imports three labels for an employee to whom the test has given no rate, state or scheduled row,
// and checks the columns that the mapping itself did not supply.
TEST_F(HRDefinitionTest, HooksCompleteNewRows) {
  // Group 3 and agency 4 are set here on the definition of code "  401" and are expected again in
  // the employee's new scheduled row.
  const int32_t ed =
      world->ED("D1", "  401", {{"CL_E_D_GROUPS_NBR", 3}, {"DEFAULT_CL_AGENCY_NBR", 4}});
  // Sets the fake's clock to the same day that the updates below carry as their effective date.
  server.SetNow(zb::EncodeDate(2024, 7, 1));
  TMapSession session(HRVexaMapTable(), zb::Construct<THRVexaDefinition>(), false);
  // Maps like Import, but turns the outputs into update records instead of a text.
  auto mapped = [&](const char* label, zb::Variant value, const char* code) {
    TMapValues values, keyValues{zb::Variant("C1"), zb::Variant("       42")};
    TMapNames fields, tables, keyFields{"CUSTOM_COMPANY_NUMBER", "CUSTOM_EMPLOYEE_NUMBER"},
        keyTables{"CO", "EE"};
    if (*code) {
      keyValues.push_back(zb::Variant(code));
      keyFields.emplace_back();
      keyTables.emplace_back();
    }
    // The fatal ASSERT_TRUE can't be used here, because it returns without a value and this lambda
    // returns the updates.
    EXPECT_TRUE(
        MapField(true, "", label, values, fields, tables, keyValues, keyFields, keyTables, value));
    TUpdateRecordArray updates;
    // One label may give several outputs; each becomes a record of its own with the full set of
    // keys and an empty old value.
    for (size_t i = 0; i < values.size(); ++i)
      updates.push_back({keyTables, keyFields, keyValues, tables[i], fields[i], zb::Variant(),
                         values[i], zb::EncodeDate(2024, 7, 1)});
    return updates;
  };
  TUpdateRecordArray all;
  for (auto u :
       {mapped("GRADE", zb::Variant("none"), ""), mapped("STATE EXEM", zb::Variant(1), "NY"),
        mapped("ED AMOUNT", zb::Variant(25.0), "  401")})
    all.insert(all.end(), u.begin(), u.end());
  // All records go in one call, so the three new rows come from a single import.
  ImportMappedRecord(all);
  const AnsiString mine = "EE_NBR = " + std::to_string(employee);
  // The rate reached through PRIMARY_RATE = "Y" is rate number 1.
  EXPECT_EQ(server.Count(1, "EE_RATES", mine + " AND RATE_NUMBER = 1 AND PRIMARY_RATE = 'Y'"), 1);
  // No marital status was imported: only the allowance 1 comes from the mapped value, the 'S' is
  // filled in for the new row.
  EXPECT_EQ(server.Count(1, "EE_STATES",
                         mine + " AND IMPORTED_MARITAL_STATUS = 'S' AND "
                                "STATE_NUMBER_WITHHOLDING_ALLOW = 1"),
            1);
  // Only the amount 25 was mapped. The row's link to the definition comes from the code "  401",
  // and group and agency from that definition's defaults.
  EXPECT_EQ(server.Count(1, "EE_SCHEDULED_E_DS",
                         mine + " AND CL_E_DS_NBR = " + std::to_string(ed) +
                             " AND CL_E_D_GROUPS_NBR = 3 AND CL_AGENCY_NBR = 4 "
                             "AND AMOUNT = 25"),
            1);
}

}  // namespace
}  // namespace qx::test
