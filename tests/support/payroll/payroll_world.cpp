/*
 * Builds the stored rows of a payroll test from parent to child: the steps write rows and hand
 * back keys that later steps take as arguments. Row passes a step's defaults and the test's values
 * to Complete, which merges them and fills the remaining required columns before the server
 * inserts the row. Version does the same for records with an effective date. Rows of the test's
 * own client go under client_, while the SY_ tables and SB are written under client 0. Parents
 * come first: company and person, then payroll, batch, check and line.
 */
#include "support/payroll/payroll_world.h"

#include "classlib/util/date_utils.h"

namespace qx::test {

using zb::Variant;

// Merges by column name and then completes the row from the table's schema. The test's values win
// over the defaults, and a later entry of given wins over an earlier one of the same name, because
// the earlier one is already in defaults by then. FedTaxTableVersion relies on that to fix its
// key.
PayrollWorld::Values PayrollWorld::Complete(const AnsiString& table, Values defaults,
                                            const Values& given) {
  for (const auto& [name, value] : given) {
    bool replaced = false;
    for (auto& [defaultName, defaultValue] : defaults)
      if (defaultName == name) {
        defaultValue = value;
        replaced = true;
      }
    // A column the step has no default for is appended, so a test can set columns the step does
    // not know about.
    if (!replaced) defaults.emplace_back(name, value);
  }
  // Every other required column gets a neutral value, so that the client can post the row.
  const FakeTable* known = server_.FindTable(table);
  // The lookup result is dereferenced right below, so Refuse must not return here.
  if (!known) Refuse("The fake database has no table \"" + table + "\"");
  for (const FakeColumn& column : known->columns) {
    // Optional columns stay out of the row, and so does the key column unless the caller named it.
    if (!column.required || column.name == known->KeyColumn()) continue;
    bool present = false;
    // Presence is judged by name alone. A column explicitly given as Null counts as present and is
    // not overwritten with a neutral value.
    for (const auto& [name, value] : defaults) present = present || name == column.name;
    if (present) continue;
    // The neutral value has to suit the column's type: text gets "N", dates 1 January 2020,
    // floating-point and currency columns 0.0, and the remaining types an integer 0.
    switch (column.type) {
      case zb::TFieldType::ftString:
        defaults.emplace_back(column.name, Variant("N"));
        break;
      case zb::TFieldType::ftDate:
      case zb::TFieldType::ftDateTime:
        defaults.emplace_back(column.name, Variant::Date(zb::EncodeDate(2020, 1, 1)));
        break;
      case zb::TFieldType::ftFloat:
      case zb::TFieldType::ftCurrency:
        defaults.emplace_back(column.name, Variant(0.0));
        break;
      default:
        defaults.emplace_back(column.name, Variant(0));
    }
  }
  return defaults;
}

int32_t PayrollWorld::Insert(int32_t client, const AnsiString& table, const Values& values) {
  return Row(client, table, {}, values);
}

// Common path of the insert steps. The client number is passed separately from the values, so a
// step chooses where the row is stored without that showing up as a column.
int32_t PayrollWorld::Row(int32_t client, const AnsiString& table, Values defaults,
                          const Values& given) {
  return server_.Insert(client, table, Complete(table, std::move(defaults), given));
}

// There are no step defaults here, only the caller's values and the neutral ones. A required
// column the caller forgets is therefore filled silently, for instance a rate with 0.0, and does
// not carry over from an earlier version.
int32_t PayrollWorld::Version(int32_t client, const AnsiString& table, const Values& values,
                              zb::TDateTime effective) {
  return server_.InsertVersion(client, table, Complete(table, {}, values), effective);
}

// CL_NBR repeats the client the row is stored under. A test that overrides it makes the two
// differ.
int32_t PayrollWorld::Client(Values values) {
  return Row(client_, "CL", {{"CL_NBR", Variant(client_)}, {"NAME", Variant("Test client")}},
             values);
}

int32_t PayrollWorld::Company(Values values) {
  return Row(client_, "CO",
             {{"NAME", Variant("Test company")},
              {"BUSINESS_START_DATE", Variant::Date(zb::EncodeDate(2020, 1, 1))},
              {"PAY_FREQUENCIES", Variant("K")},
              {"CALCULATE_STATES_FIRST", Variant("N")},
              {"CALCULATE_LOCALS_FIRST", Variant("N")},
              {"MAKE_UP_TAX_DEDUCT_SHORTFALLS", Variant("Y")},
              {"CO_CHECK_PRIMARY_SORT", Variant("E")},
              {"CO_CHECK_SECONDARY_SORT", Variant("0")}},
             values);
}

// Inserts the person first, since the EE rows need its key in CL_PERSON_NBR. The employees come
// back in the order of companies, so employees[1] belongs to companies[1]; an empty list yields a
// person without employees. personValues reach only the CL_PERSON row, and the EE rows share one
// employee number.
PayrollWorld::Person PayrollWorld::PersonWithEmployees(const std::vector<int32_t>& companies,
                                                       const AnsiString& number,
                                                       Values personValues) {
  Person p;
  p.person = Row(client_, "CL_PERSON",
                 {{"FIRST_NAME", Variant("Ann")},
                  {"LAST_NAME", Variant("Tester")},
                  {"SOCIAL_SECURITY_NUMBER", Variant("000-00-0001")}},
                 personValues);
  // The length test also guards the subtraction, which is unsigned: "1234" gets 9 - 4 = 5 blanks,
  // while a number of 9 or more characters is kept whole.
  const AnsiString padded =
      number.size() < 9 ? AnsiString(9 - number.size(), ' ') + number : number;
  for (int32_t company : companies)
    p.employees.push_back(Row(client_, "EE",
                              {{"CL_PERSON_NBR", Variant(p.person)},
                               {"CO_NBR", Variant(company)},
                               {"CUSTOM_EMPLOYEE_NUMBER", Variant(padded)}},
                              {}));
  return p;
}

// Three dependent writes: the CO_STATES key goes into EE_STATES, and the EE_STATES key goes back
// into the employee. The employee must already exist. There is no lookup of an existing CO_STATES
// row, so a second employee of the same company and state gets a CO_STATES row of its own.
int32_t PayrollWorld::HomeState(int32_t company, int32_t employee, const AnsiString& state,
                                int32_t syStatesNbr) {
  const int32_t coState = Row(client_, "CO_STATES",
                              {{"CO_NBR", Variant(company)},
                               {"STATE", Variant(state)},
                               {"SY_STATES_NBR", Variant(syStatesNbr)}},
                              {});
  const int32_t eeState = Row(client_, "EE_STATES",
                              {{"EE_NBR", Variant(employee)},
                               {"CO_STATES_NBR", Variant(coState)},
                               {"STATE_MARITAL_STATUS", Variant("S")}},
                              {});
  // The employee was stored before its state row existed, so the link back needs an update. Tax
  // and SUI home state both point at the same row.
  server_.Update(
      client_, "EE", employee,
      {{"HOME_TAX_EE_STATES_NBR", Variant(eeState)}, {"HOME_SUI_EE_STATES_NBR", Variant(eeState)}});
  return eeState;
}

int32_t PayrollWorld::ED(const AnsiString& codeType, const AnsiString& customNumber,
                         Values values) {
  return Row(client_, "CL_E_DS",
             {{"CUSTOM_E_D_CODE_NUMBER", Variant(customNumber)},
              {"E_D_CODE_TYPE", Variant(codeType)},
              {"DESCRIPTION", Variant("E/D " + customNumber)}},
             values);
}

// The flags are added to the defaults rather than to values, so a test that gives one, such as
// EXEMPT_FUI, replaces just that "I" and keeps the other six.
int32_t PayrollWorld::FedExemptions(const AnsiString& codeType, Values values) {
  Values defaults = {{"E_D_CODE_TYPE", Variant(codeType)}};
  for (const char* flag :
       {"EXEMPT_FEDERAL", "EXEMPT_FUI", "EXEMPT_EMPLOYEE_OASDI", "EXEMPT_EMPLOYER_OASDI",
        "EXEMPT_EMPLOYEE_MEDICARE", "EXEMPT_EMPLOYER_MEDICARE", "EXEMPT_EMPLOYEE_EIC"})
    defaults.emplace_back(flag, Variant("I"));
  return Row(0, "SY_FED_EXEMPTIONS", defaults, values);
}

// The record number is appended last so that it beats one supplied by the caller; successive calls
// thus produce versions of the same record 1, told apart by their effective dates.
int32_t PayrollWorld::FedTaxTableVersion(zb::TDateTime effective, Values values) {
  values.emplace_back("SY_FED_TAX_TABLE_NBR", Variant(1));
  return Version(0, "SY_FED_TAX_TABLE", values, effective);
}

// The bounds are stored as given, with no check for gaps or overlaps between brackets; a test has
// to supply a consistent set for each marital status.
int32_t PayrollWorld::Bracket(const AnsiString& maritalStatus, double greaterThan, double lessThan,
                              double percentage) {
  return Row(0, "SY_FED_TAX_TABLE_BRACKETS",
             {{"MARITAL_STATUS", Variant(maritalStatus)},
              {"GREATER_THAN_VALUE", Variant(greaterThan)},
              {"LESS_THAN_VALUE", Variant(lessThan)},
              {"PERCENTAGE", Variant(percentage)}},
             {});
}

int32_t PayrollWorld::AgencyHoliday(int32_t agency, zb::TDateTime date, const AnsiString& rule) {
  return Row(0, "SY_GL_AGENCY_HOLIDAYS",
             {{"SY_GLOBAL_AGENCY_NBR", Variant(agency)},
              {"HOLIDAY_NAME", Variant("Holiday")},
              {"HOLIDAY_DATE", Variant::Date(date)},
              {"HOLIDAY_RULE", Variant(rule)}},
             {});
}

// DAYS_IN_PRENOTE is named with an explicit Null so that Complete would not put a 0 there if the
// column is required.
int32_t PayrollWorld::ServiceBureau(Values values) {
  return Row(0, "SB",
             {{"SB_NAME", Variant("Test bureau")},
              {"USE_PRENOTE", Variant("Y")},
              {"DAYS_IN_PRENOTE", Variant::Null()}},
             values);
}

// RUN_NUMBER is 1 on every call, so two payrolls of one company on the same check date need a
// RUN_NUMBER from the test to be told apart.
int32_t PayrollWorld::Payroll(int32_t company, zb::TDateTime checkDate, Values values) {
  return Row(client_, "PR",
             {{"CO_NBR", Variant(company)},
              {"CHECK_DATE", Variant::Date(checkDate)},
              {"RUN_NUMBER", Variant(1)},
              {"PAYROLL_TYPE", Variant("R")},
              {"STATUS", Variant("W")}},
             values);
}

int32_t PayrollWorld::Batch(int32_t payroll, Values values) {
  return Row(client_, "PR_BATCH", {{"PR_NBR", Variant(payroll)}, {"FREQUENCY", Variant("W")}},
             values);
}

// The serial number comes from a counter of this object that starts at 1 and advances on every
// call, even when the test gives its own PAYMENT_SERIAL_NUMBER. Two worlds on one server would
// both start at 1.
int32_t PayrollWorld::Check(int32_t payroll, int32_t batch, int32_t employee, Values values) {
  Values defaults = {{"PR_NBR", Variant(payroll)},
                     {"PR_BATCH_NBR", Variant(batch)},
                     {"EE_NBR", Variant(employee)},
                     {"CHECK_TYPE", Variant("R")},
                     {"PAYMENT_SERIAL_NUMBER", Variant(nextSerial_++)}};
  for (const char* flag : {"EXCLUDE_DD", "EXCLUDE_DD_EXCEPT_NET", "EXCLUDE_ALL_SCHED_E_D_CODES",
                           "EXCLUDE_SCH_E_D_EXCEPT_PENSION", "EXCLUDE_SCH_E_D_FROM_AGCY_CHK"})
    defaults.emplace_back(flag, Variant("N"));
  return Row(client_, "PR_CHECK", defaults, values);
}

// The payroll key is read back from the stored check rather than passed in, so line and check
// agree on PR_NBR. The check must therefore be inserted first.
int32_t PayrollWorld::Line(int32_t check, int32_t ed, const AnsiString& lineType, double amount,
                           Values values) {
  return Row(client_, "PR_CHECK_LINES",
             {{"PR_CHECK_NBR", Variant(check)},
              {"PR_NBR", server_.Value(client_, "PR_CHECK", check, "PR_NBR")},
              {"CL_E_DS_NBR", Variant(ed)},
              {"LINE_TYPE", Variant(lineType)},
              {"AMOUNT", Variant(amount)}},
             values);
}

int32_t PayrollWorld::ScheduledED(int32_t employee, int32_t ed, Values values) {
  return Row(client_, "EE_SCHEDULED_E_DS",
             {{"EE_NBR", Variant(employee)},
              {"CL_E_DS_NBR", Variant(ed)},
              {"FREQUENCY", Variant("D")},
              {"CALCULATION_TYPE", Variant("F")},
              {"DEDUCT_WHOLE_CHECK", Variant("N")},
              {"SCHEDULED_E_D_ENABLED", Variant("Y")}},
             values);
}

int32_t PayrollWorld::DirectDeposit(int32_t employee, Values values) {
  return Row(client_, "EE_DIRECT_DEPOSIT",
             {{"EE_NBR", Variant(employee)},
              {"EE_BANK_ACCOUNT_NUMBER", Variant("12345")},
              {"EE_ABA_NUMBER", Variant("011000015")},
              {"EE_BANK_ACCOUNT_TYPE", Variant("C")},
              {"IN_PRENOTE", Variant("Y")}},
             values);
}

}  // namespace qx::test
