#pragma once
// PayrollWorld: the rows a payroll test needs, written into the fake database server in a
// few lines. Each step inserts one row with the defaults named beside it; values given by
// the test are added or replace a default of the same name, and every other required column
// gets a neutral value ("N", 0, 1 January 2020) so that the client can post the row. Rates,
// limits and brackets are the test's own numbers. Returns the key of the row.

#include <utility>
#include <vector>

#include "support/data/fake_db_server.h"

namespace qx::test {

class PayrollWorld {
 public:
  using Values = std::vector<std::pair<AnsiString, zb::Variant>>;

  explicit PayrollWorld(TFakeDBServer& server, int32_t client = 1)
      : server_(server), client_(client) {}

  // CL: CL_NBR the world's client, NAME "Test client".
  int32_t Client(Values values = {});
  // CO: NAME, BUSINESS_START_DATE 1 Jan 2020, PAY_FREQUENCIES "K" (weekly, bi-weekly,
  // semi-monthly), CALCULATE_STATES_FIRST and CALCULATE_LOCALS_FIRST "N",
  // MAKE_UP_TAX_DEDUCT_SHORTFALLS "Y", CO_CHECK_PRIMARY_SORT "E", CO_CHECK_SECONDARY_SORT "0".
  int32_t Company(Values values = {});
  // A person (CL_PERSON) with an employee record in each company given (EE), the custom
  // employee number right-aligned in 9 characters with blanks (" " x 5 + "1234").
  struct Person {
    int32_t person = 0;
    std::vector<int32_t> employees;
  };
  Person PersonWithEmployees(const std::vector<int32_t>& companies, const AnsiString& number,
                             Values personValues = {});
  // CO_STATES (STATE, SY_STATES_NBR) and EE_STATES of the employee for it, made the
  // employee's home state (HOME_TAX_EE_STATES_NBR, HOME_SUI_EE_STATES_NBR). Returns the
  // EE_STATES key.
  int32_t HomeState(int32_t company, int32_t employee, const AnsiString& state,
                    int32_t syStatesNbr);
  // CL_E_DS of the code type: CUSTOM_E_D_CODE_NUMBER, E_D_CODE_TYPE, DESCRIPTION.
  int32_t ED(const AnsiString& codeType, const AnsiString& customNumber, Values values = {});
  // SY_FED_EXEMPTIONS of the code type; every EXEMPT_* flag "I" unless given.
  int32_t FedExemptions(const AnsiString& codeType, Values values = {});
  // Any row of any table, required columns completed.
  int32_t Insert(int32_t client, const AnsiString& table, const Values& values);
  // A version of a record (TFakeDBServer::InsertVersion), required columns completed.
  int32_t Version(int32_t client, const AnsiString& table, const Values& values,
                  zb::TDateTime effective);
  // SY_FED_TAX_TABLE record 1 in a version effective at the date.
  int32_t FedTaxTableVersion(zb::TDateTime effective, Values values);
  // SY_FED_TAX_TABLE_BRACKETS of a marital status ('S' or 'M').
  int32_t Bracket(const AnsiString& maritalStatus, double greaterThan, double lessThan,
                  double percentage);
  // SY_GL_AGENCY_HOLIDAYS of the agency: HOLIDAY_DATE, HOLIDAY_RULE, HOLIDAY_NAME.
  int32_t AgencyHoliday(int32_t agency, zb::TDateTime date, const AnsiString& rule);
  // SB: SB_NAME, USE_PRENOTE "Y", DAYS_IN_PRENOTE Null.
  int32_t ServiceBureau(Values values = {});
  // PR of the company: CHECK_DATE, RUN_NUMBER 1, PAYROLL_TYPE "R", STATUS "W".
  int32_t Payroll(int32_t company, zb::TDateTime checkDate, Values values = {});
  // PR_BATCH: FREQUENCY "W", the week before the check date.
  int32_t Batch(int32_t payroll, Values values = {});
  // PR_CHECK of the employee: CHECK_TYPE "R", PAYMENT_SERIAL_NUMBER, the EXCLUDE_* flags
  // "N".
  int32_t Check(int32_t payroll, int32_t batch, int32_t employee, Values values = {});
  // PR_CHECK_LINES: the check's PR_NBR, CL_E_DS_NBR, LINE_TYPE, AMOUNT.
  int32_t Line(int32_t check, int32_t ed, const AnsiString& lineType, double amount,
               Values values = {});
  // EE_SCHEDULED_E_DS: CL_E_DS_NBR, FREQUENCY "D", CALCULATION_TYPE "F",
  // DEDUCT_WHOLE_CHECK "N", SCHEDULED_E_D_ENABLED "Y".
  int32_t ScheduledED(int32_t employee, int32_t ed, Values values = {});
  // EE_DIRECT_DEPOSIT: IN_PRENOTE "Y", bank numbers, EE_BANK_ACCOUNT_TYPE "C".
  int32_t DirectDeposit(int32_t employee, Values values = {});

  int32_t ClientNbr() const noexcept { return client_; }

 private:
  Values Complete(const AnsiString& table, Values defaults, const Values& given);
  int32_t Row(int32_t client, const AnsiString& table, Values defaults, const Values& given);

  TFakeDBServer& server_;
  int32_t client_;
  int32_t nextSerial_ = 1;
};

}  // namespace qx::test
