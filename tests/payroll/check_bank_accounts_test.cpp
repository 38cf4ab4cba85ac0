// The bank account of payroll and miscellaneous checks, as decision tables over the
// company's settings.
#include <gtest/gtest.h>

#include <optional>

#include "classlib/runtime/qx_exceptions.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Decides which bank account a payroll check or a miscellaneous check is drawn on, and whether it
// belongs to the service bureau or to the client, by running tables of company settings through
// the module. For each case Company writes a full set of settings to the server and reloads the
// company, so no setting carries over from the case before. The check row is then located and
// passed in, and the returned flag, the account number and the error text are compared. The
// accounts have distinct numbers, so a result shows which setting it came from.
const bool kBankAccountsEnv = InstallFrameworkEnvironment();

using zb::Variant;
using Values = PayrollWorld::Values;

// These texts are compared in full, so a change of wording in the module has to be made here too.
constexpr const char* kObcMissing =
    "The company uses OBC, but OBC service bureau bank account is not setup.";
constexpr const char* kTrustMissing =
    "The company is trust, but trust service bureau bank account is not setup.";
constexpr const char* kLevelMissing =
    "You have chosen a bank account level other than Company and you do not have a payroll "
    "bank account setup on that level!";

// The company's accounts: manual 11, payroll 12, tax client 14, billing client 15; bureau
// OBC 21, trust 22, tax 23, billing 24. Departments: 31 (the employee's home), 32, and one
// without an account. Each case sets what it names over these accounts, the flags "N" and
// level "0".
class CheckBankAccounts : public PayrollOnFakeDB {
 protected:
  // The bank account numbers are bare values with no account rows behind them. That is enough for
  // the tests that ask which account is chosen; the test that reads an account's number inserts
  // the rows it needs.
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    world.emplace(server);
    co = world->Company();
    homeDept = world->Insert(1, "CO_DEPARTMENT", {{"PAYROLL_CL_BANK_ACCOUNT_NBR", Variant(31)}});
    lineDept = world->Insert(1, "CO_DEPARTMENT", {{"PAYROLL_CL_BANK_ACCOUNT_NBR", Variant(32)}});
    bareDept = world->Insert(1, "CO_DEPARTMENT", {});
    ee = world->PersonWithEmployees({co}, "7").employees[0];
    server.Update(1, "EE", ee, {{"CO_DEPARTMENT_NBR", Variant(homeDept)}});
    bareEe = world->PersonWithEmployees({co}, "8").employees[0];
    server.Update(1, "EE", bareEe, {{"CO_DEPARTMENT_NBR", Variant(bareDept)}});
    pr = world->Payroll(co, 45541);
    batch = world->Batch(pr);
    const int32_t ed = world->ED("EB", "REG");
    for (const char* type : {"R", "V", "M", "3"}) {
      const int32_t check = world->Check(pr, batch, ee, {{"CHECK_TYPE", Variant(type)}});
      checks[type] = check;
      // This line comes first so that a search by lines has to pass over it to reach department
      // 32. Taking the first line as it stands would find no department.
      world->Line(check, ed, "U", 100);  // no department
      world->Line(check, ed, "U", 50, {{"CO_DEPARTMENT_NBR", Variant(lineDept)}});
    }
    // Its one line names the department without an account, while its employee's home department
    // has one. A missing account on the line must therefore end in an error and not fall back to
    // the home department.
    bareLineCheck = world->Check(pr, batch, ee);
    world->Line(bareLineCheck, ed, "U", 50, {{"CO_DEPARTMENT_NBR", Variant(bareDept)}});
    // Has no lines; its account can come from the employee's home department alone, which has
    // none.
    bareEeCheck = world->Check(pr, batch, bareEe);
  }

  // The company reloaded with the flags, standing on it.
  void Company(const Values& flags) {
    // Defaults that lead to the client's payroll account, number 12, for a regular check: no OBC,
    // no trust, company level.
    Values values = {{"MANUAL_CL_BANK_ACCOUNT_NBR", Variant(11)},
                     {"PAYROLL_CL_BANK_ACCOUNT_NBR", Variant(12)},
                     {"TAX_CL_BANK_ACCOUNT_NBR", Variant(14)},
                     {"BILLING_CL_BANK_ACCOUNT_NBR", Variant(15)},
                     {"SB_OBC_ACCOUNT_NBR", Variant(21)},
                     {"TRUST_SB_ACCOUNT_NBR", Variant(22)},
                     {"TAX_SB_BANK_ACCOUNT_NBR", Variant(23)},
                     {"BILLING_SB_BANK_ACCOUNT_NBR", Variant(24)},
                     {"CL_BILLING_NBR", Variant::Null()},
                     {"OBC", Variant("N")},
                     {"TRUST_SERVICE", Variant("N")},
                     {"TAX_SERVICE", Variant("N")},
                     {"BANK_ACCOUNT_LEVEL", Variant("0")},
                     {"BREAK_CHECKS_BY_DBDT", Variant("N")}};
    // A named setting replaces its default, and one that is not in the list is added. Null counts
    // as a value here, which is how a case takes an account away.
    for (const auto& f : flags) {
      bool replaced = false;
      for (auto& v : values)
        if (v.first == f.first) v.second = f.second, replaced = true;
      if (!replaced) values.push_back(f);
    }
    server.Update(1, "CO", co, values);
    TqxClientDataSet& company = *DM_COMPANY()->GetCO();
    // Closed first so that the row is read again from the server, which has just been updated.
    company.Close();
    RemoteServerDataModule::OpenDataSet(company, "ALL");
    ASSERT_TRUE(company.Locate("CO_NBR", Variant(co), 0));
  }

  TqxClientDataSet& CheckRow(int32_t check) {
    TqxClientDataSet& rows = *DM_PAYROLL()->GetPR_CHECK();
    // Opened once and then kept, because the cases change the company and not the checks. The
    // locate uses EXPECT, since ASSERT can't be used in a function that returns a value.
    if (!rows.Active()) RemoteServerDataModule::OpenDataSet(rows, "PR_NBR=" + std::to_string(pr));
    EXPECT_TRUE(rows.Locate("PR_CHECK_NBR", Variant(check), 0));
    return rows;
  }

  // "" for no error.
  static std::string Failure(const std::function<void()>& f) {
    // Other kinds of exception are not caught and fail the test. The help context is part of what
    // is checked, so an error with the right text and another context fails as well.
    try {
      f();
    } catch (const EInconsistentData& e) {
      EXPECT_EQ(e.HelpContext(), 1000002);
      return e.Message();
    }
    return "";
  }

  std::optional<PayrollWorld> world;
  int32_t co = 0, ee = 0, bareEe = 0, pr = 0, batch = 0;
  int32_t homeDept = 0, lineDept = 0, bareDept = 0, bareLineCheck = 0, bareEeCheck = 0;
  // The check to use for each check type, for cases that don't name a check of their own.
  std::map<std::string, int32_t> checks;
};

// A manual check takes the manual account if there is one and otherwise goes by the level, without
// looking at OBC. Regular and void checks go to the OBC or trust account of the bureau, and a
// missing one is an error. Type "3" skips OBC, and trust "A" does not count for payroll checks. At
// level "3" the department decides: the home one gives 31, or with the break flag on, the first
// line that has one gives 32.
TEST_F(CheckBankAccounts, PayrollCheckAccountByTypeObcTrustAndLevel) {
  const Variant null = Variant::Null();
  const struct {
    const char* what;
    int32_t check;  // 0: the check of the type
    const char* type;
    Values flags;
    int32_t account;
    bool bureau;
    const char* error;
  } cases[] = {
      {"manual account beats OBC and trust",
       0,
       "M",
       {{"OBC", Variant("Y")}, {"TRUST_SERVICE", Variant("Y")}},
       11,
       false,
       ""},
      {"manual check without a manual account ignores OBC",
       0,
       "M",
       {{"OBC", Variant("Y")}, {"MANUAL_CL_BANK_ACCOUNT_NBR", null}},
       12,
       false,
       ""},
      {"regular check of an OBC company", 0, "R", {{"OBC", Variant("Y")}}, 21, true, ""},
      {"void check of an OBC company without its account",
       0,
       "V",
       {{"OBC", Variant("Y")}, {"SB_OBC_ACCOUNT_NBR", null}},
       0,
       true,
       kObcMissing},
      {"3rd party check of an OBC company uses the level",
       0,
       "3",
       {{"OBC", Variant("Y")}, {"SB_OBC_ACCOUNT_NBR", Variant(21)}},
       12,
       false,
       ""},
      {"trust company", 0, "V", {{"TRUST_SERVICE", Variant("Y")}}, 22, true, ""},
      {"trust company without its account",
       0,
       "R",
       {{"TRUST_SERVICE", Variant("Y")}, {"TRUST_SB_ACCOUNT_NBR", null}},
       0,
       true,
       kTrustMissing},
      {"agency-only trust pays checks from the client",
       0,
       "R",
       {{"TRUST_SERVICE", Variant("A")}, {"TRUST_SB_ACCOUNT_NBR", Variant(22)}},
       12,
       false,
       ""},
      {"department level, not broken by lines: the home department",
       0,
       "R",
       {{"BANK_ACCOUNT_LEVEL", Variant("3")}},
       31,
       false,
       ""},
      {"department level broken by lines: the first line with a department",
       0,
       "R",
       {{"BANK_ACCOUNT_LEVEL", Variant("3")}, {"BREAK_CHECKS_BY_DBDT", Variant("Y")}},
       32,
       false,
       ""},
      {"a Null break flag counts as on",
       0,
       "M",
       {{"BANK_ACCOUNT_LEVEL", Variant("3")},
        {"BREAK_CHECKS_BY_DBDT", null},
        {"MANUAL_CL_BANK_ACCOUNT_NBR", null}},
       32,
       false,
       ""},
      {"line department without an account",
       bareLineCheck,
       "R",
       {{"BANK_ACCOUNT_LEVEL", Variant("3")}, {"BREAK_CHECKS_BY_DBDT", Variant("Y")}},
       0,
       false,
       kLevelMissing},
      {"home department without an account",
       bareEeCheck,
       "R",
       {{"BANK_ACCOUNT_LEVEL", Variant("3")}},
       0,
       false,
       kLevelMissing},
  };
  // The lines stand filtered on a line of another check; the filter and row come back.
  TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
  // Loaded for the whole payroll, so the lines of the checks under test are there along with the
  // one the dataset is left standing on.
  RemoteServerDataModule::OpenDataSet(lines, "PR_NBR=" + std::to_string(pr));
  lines.SetFilter("LINE_TYPE='U'");
  lines.SetFiltered(true);
  // No line was added to the first check, so the dataset normally ends up on the line of the
  // second. Either would do, as long as it is not a line of the checks whose account is found by
  // lines.
  ASSERT_TRUE(lines.Locate("PR_CHECK_NBR", Variant(bareEeCheck), 0) ||
              lines.Locate("PR_CHECK_NBR", Variant(bareLineCheck), 0));
  // Kept to show that a search through the lines for a department puts the caller's row back.
  const Variant standing = lines.FieldByName("PR_CHECK_LINES_NBR")->Value();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Company(c.flags);
    TqxClientDataSet& check = CheckRow(c.check ? c.check : checks[c.type]);
    // Both results start out wrong, -1 and the opposite of the expected flag, so a call that
    // leaves them unset can't pass.
    int32_t account = -1;
    bool bureau = !c.bureau;
    const std::string error =
        Failure([&] { bureau = Module().GetCheckBankAccount(check, account); });
    EXPECT_EQ(error, c.error);
    // After an error there is no result to compare, so the account and flag in such rows of the
    // table have no effect.
    if (*c.error) continue;
    EXPECT_EQ(account, c.account);
    EXPECT_EQ(bureau, c.bureau);
    EXPECT_TRUE(lines.Filtered());
    EXPECT_EQ(lines.Filter(), "LINE_TYPE='U'");
    EXPECT_EQ(lines.FieldByName("PR_CHECK_LINES_NBR")->Value(), standing);
  }
}

// The number is looked up among the bureau's or the client's accounts, depending on whose account
// was chosen. Under the same OBC company the regular check gives account 21 and "OBC-21", and the
// type "3" check gives account 12 and "PAY-12".
TEST_F(CheckBankAccounts, AccountNumberFromBureauOrClientAccounts) {
  world->Insert(
      0, "SB_BANK_ACCOUNTS",
      {{"SB_BANK_ACCOUNTS_NBR", Variant(21)}, {"CUSTOM_BANK_ACCOUNT_NUMBER", Variant("OBC-21")}});
  world->Insert(
      1, "CL_BANK_ACCOUNT",
      {{"CL_BANK_ACCOUNT_NBR", Variant(12)}, {"CUSTOM_BANK_ACCOUNT_NUMBER", Variant("PAY-12")}});
  AnsiString number;
  Company({{"OBC", Variant("Y")}});
  Module().GetCheckBankAccountNumber(CheckRow(checks["R"]), number);
  EXPECT_EQ(number, "OBC-21");
  Module().GetCheckBankAccountNumber(CheckRow(checks["3"]), number);
  EXPECT_EQ(number, "PAY-12");
  // No bureau account 99 exists. Choosing the account still works, and the error comes from the
  // lookup of its row.
  Company({{"OBC", Variant("Y")}, {"SB_OBC_ACCOUNT_NBR", Variant(99)}});
  EXPECT_EQ(Failure([&] { Module().GetCheckBankAccountNumber(CheckRow(checks["R"]), number); }),
            "This company has an incorrect reference to a Service Bureau bank account.");
}

// Types "L" and "G" try OBC, then trust, then the agency's own account, and here trust "A" counts
// as well as "Y". Types "T" and "X" use the bureau's tax account for tax service "Y" and the
// client's for "D". Types "B" and "I" go by the impound letter and the sign of the amount: -5 with
// "R" gives 24, and 5 gives 12, or 14 with "T".
TEST_F(CheckBankAccounts, MiscellaneousCheckAccountByTypeServiceImpoundAndBilling) {
  const Variant null = Variant::Null();
  // 13 is used by none of the company's settings, so it can come from the agency alone.
  const int32_t agency = world->Insert(1, "CL_AGENCY", {{"CL_BANK_ACCOUNT_NBR", Variant(13)}});
  // The two billing rows differ in the payment method. With "C" the client's account 15 is
  // required and the bureau's is no substitute. With "D" the bureau's 24 comes first and the
  // client's 15 stands in when it is missing. The impound cases leave the billing reference Null,
  // so they are decided without it.
  const int32_t billingC = world->Insert(1, "CL_BILLING", {{"PAYMENT_METHOD", Variant("C")}});
  const int32_t billingD = world->Insert(1, "CL_BILLING", {{"PAYMENT_METHOD", Variant("D")}});
  const struct {
    const char* what;
    const char* type;
    Values flags;
    Variant eftps;
    double amount;
    int32_t account;
    bool bureau;
    const char* error;
  } cases[] = {
      {"agency check of an OBC company", "L", {{"OBC", Variant("Y")}}, null, 10, 21, true, ""},
      {"agency void without the OBC account",
       "G",
       {{"OBC", Variant("Y")}, {"SB_OBC_ACCOUNT_NBR", null}},
       null,
       10,
       0,
       true,
       kObcMissing},
      {"agency check of an agency-only trust",
       "L",
       {{"TRUST_SERVICE", Variant("A")}},
       null,
       10,
       22,
       true,
       ""},
      {"agency check of a trust company without its account",
       "L",
       {{"TRUST_SERVICE", Variant("Y")}, {"TRUST_SB_ACCOUNT_NBR", null}},
       null,
       10,
       0,
       true,
       kTrustMissing},
      {"agency void of an agency-only trust without its account",
       "G",
       {{"TRUST_SERVICE", Variant("A")}, {"TRUST_SB_ACCOUNT_NBR", null}},
       null,
       10,
       0,
       true,
       kTrustMissing},
      {"agency check from the agency's account", "G", {}, null, 10, 13, false, ""},
      {"tax check with full tax service",
       "T",
       {{"TAX_SERVICE", Variant("Y")}},
       null,
       10,
       23,
       true,
       ""},
      {"tax check without the tax bureau account",
       "X",
       {{"TAX_SERVICE", Variant("Y")}, {"TAX_SB_BANK_ACCOUNT_NBR", null}},
       null,
       10,
       0,
       true,
       "Tax SB Bank Account is not setup."},
      {"direct tax service pays from the client",
       "T",
       {{"TAX_SERVICE", Variant("D")}},
       null,
       10,
       14,
       false,
       ""},
      {"tax check without the client tax account",
       "X",
       {{"TAX_CL_BANK_ACCOUNT_NBR", null}},
       null,
       10,
       0,
       false,
       "Tax Client Bank Account is not setup."},
      {"billing impound refund from the bureau", "B", {}, Variant("R"), -5, 24, true, ""},
      {"billing impound refund without the bureau's billing account",
       "I",
       {{"BILLING_SB_BANK_ACCOUNT_NBR", null}},
       Variant("T"),
       -5,
       0,
       true,
       "Billing SB Bank Account is not setup."},
      {"trust impound billing from the payroll account", "B", {}, Variant("R"), 5, 12, false, ""},
      {"tax impound billing from the tax account", "I", {}, Variant("T"), 5, 14, false, ""},
      {"billing by check from the client's billing account",
       "B",
       {{"CL_BILLING_NBR", Variant(billingC)}},
       Variant("N"),
       5,
       15,
       false,
       ""},
      {"billing by check without a client account (not the bureau's)",
       "B",
       {{"CL_BILLING_NBR", Variant(billingC)}, {"BILLING_CL_BANK_ACCOUNT_NBR", null}},
       null,
       5,
       0,
       false,
       "Billing Client Bank Account is not setup."},
      {"billing by debit from the bureau",
       "B",
       {{"CL_BILLING_NBR", Variant(billingD)}},
       null,
       5,
       24,
       true,
       ""},
      {"billing without a bureau account",
       "I",
       {{"CL_BILLING_NBR", Variant(billingD)}, {"BILLING_SB_BANK_ACCOUNT_NBR", null}},
       null,
       5,
       15,
       false,
       ""},
      {"another check type has no account",
       "Z",
       {},
       null,
       5,
       0,
       true,
       "Bank account is not setup for miscellaneous check type \"Z\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Company(c.flags);
    // The agency is set on each row whatever its type, so a tax or billing check that wrongly
    // looked at it would return 13.
    const int32_t key = world->Insert(1, "PR_MISCELLANEOUS_CHECKS",
                                      {{"PR_NBR", Variant(pr)},
                                       {"MISCELLANEOUS_CHECK_TYPE", Variant(c.type)},
                                       {"CL_AGENCY_NBR", Variant(agency)},
                                       {"EFTPS_TAX_TYPE", c.eftps},
                                       {"MISCELLANEOUS_CHECK_AMOUNT", Variant(c.amount)}});
    TqxClientDataSet& misc = *DM_PAYROLL()->GetPR_MISCELLANEOUS_CHECKS();
    // Each case adds a row, so the dataset is read again and the new row is found by its key; rows
    // of earlier cases are still in the payroll.
    misc.Close();
    RemoteServerDataModule::OpenDataSet(misc, "PR_NBR=" + std::to_string(pr));
    ASSERT_TRUE(misc.Locate("PR_MISCELLANEOUS_CHECKS_NBR", Variant(key), 0));
    // Started with wrong values for the same reason as in the payroll check test: a result that
    // was never set must not match.
    int32_t account = -1;
    bool bureau = !c.bureau;
    EXPECT_EQ(Failure([&] { bureau = Module().GetMiscCheckBankAccount(misc, account); }), c.error);
    if (*c.error) continue;
    EXPECT_EQ(account, c.account);
    EXPECT_EQ(bureau, c.bureau);
  }
}

}  // namespace
}  // namespace qx::test
