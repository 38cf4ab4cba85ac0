// The bank account a payroll or miscellaneous check is drawn on, chosen from the company's
// settings (service-bureau accounts when the bureau pays on the company's behalf).
#include <vector>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "data/datasets/dataset_groups.h"
#include "data/tables/sql_literals.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

// Chooses the bank account for a payroll check or a miscellaneous check by testing company
// settings in a fixed order, where the first that applies wins. Both choosers hand back the
// account number by reference and return whether it belongs to the service bureau (true) or to the
// client (false). The two kinds of number live in different tables, so a caller must use the
// result before looking the number up, as GetCheckBankAccountNumber does. Several required
// accounts raise EInconsistentData when missing, while other paths yield 0. The datasets are
// shared, and PR_CHECK_LINES is restored after it is searched.
constexpr int32_t kBankAccountHelp = 1000002;
constexpr const char kObcAccountMissing[] =
    "The company uses OBC, but OBC service bureau bank account is not setup.";
constexpr const char kTrustAccountMissing[] =
    "The company is trust, but trust service bureau bank account is not setup.";
constexpr const char kLevelAccountMissing[] =
    "You have chosen a bank account level other than Company and you do not have a payroll "
    "bank account setup on that level!";
constexpr const char kBadBureauAccount[] =
    "This company has an incorrect reference to a Service Bureau bank account.";
constexpr const char kTaxBureauAccountMissing[] = "Tax SB Bank Account is not setup.";
constexpr const char kTaxClientAccountMissing[] = "Tax Client Bank Account is not setup.";
constexpr const char kBillingBureauAccountMissing[] = "Billing SB Bank Account is not setup.";
constexpr const char kBillingClientAccountMissing[] = "Billing Client Bank Account is not setup.";

zb::Variant BankField(TqxClientDataSet& dataSet, const char* field) {
  return dataSet.FieldByName(field)->Value();
}

// The flag holds the letter (a Null flag equals none).
bool BankFlagIs(const zb::Variant& value, char letter) {
  if (zb::VarIsClear(value)) return false;
  const AnsiString text = value.AsString();
  // The whole text must be the one letter: "Y" matches 'Y', but "YN" or an empty text does not.
  return text.size() == 1 && text[0] == letter;
}

// Takes the first character and ignores the rest, unlike BankFlagIs. Null and empty text both give
// '\0', which matches no case label or bank level.
char BankCode(const zb::Variant& value) {
  if (zb::VarIsClear(value)) return '\0';
  const AnsiString text = value.AsString();
  return text.empty() ? '\0' : text[0];
}

// The company's account of the field; EInconsistentData with the message when it is Null.
int32_t RequiredBankNbr(TqxClientDataSet& co, const char* field, const char* message) {
  const zb::Variant value = BankField(co, field);
  if (zb::VarIsClear(value)) throw EInconsistentData(message, kBankAccountHelp);
  return value.AsInteger();
}

// The location table of a bank account level ("1" to "4") and its number column, which the
// lines carry under the same name.
struct TBankLevel {
  char level;
  const char* lineField;
  // A function and not a pointer to the dataset, so the data module is asked when a level is used
  // and not when this static table is built.
  TqxClientDataSet* (*table)();
};

const TBankLevel kBankLevels[] = {
    {'1', "CO_DIVISION_NBR",
     [] { return static_cast<TqxClientDataSet*>(DM_COMPANY()->GetCO_DIVISION()); }},
    {'2', "CO_BRANCH_NBR",
     [] { return static_cast<TqxClientDataSet*>(DM_COMPANY()->GetCO_BRANCH()); }},
    {'3', "CO_DEPARTMENT_NBR",
     [] { return static_cast<TqxClientDataSet*>(DM_COMPANY()->GetCO_DEPARTMENT()); }},
    {'4', "CO_TEAM_NBR", [] { return static_cast<TqxClientDataSet*>(DM_COMPANY()->GetCO_TEAM()); }},
};

// Returns null for any code outside '1' to '4', including the '\0' that stands for a Null level,
// so callers must test the result.
const TBankLevel* BankLevelOf(char level) {
  for (const TBankLevel& l : kBankLevels)
    if (l.level == level) return &l;
  return nullptr;
}

// The account of the first line of the check that names a location of the level, or
// `account` unchanged. PR_CHECK_LINES is put back as it stood.
zb::Variant LineLevelAccount(const TBankLevel& level, int32_t checkNbr, zb::Variant account) {
  TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
  const TArrayDS saved{Ref<TqxClientDataSet>(&lines)};
  SaveDataSetsState(saved, false);
  // The restore is deferred right after the save, so it also runs on the early return from the
  // loop and when a lookup throws.
  zb::Defer restore([&] { RestoreDataSetsState(saved); });
  const AnsiString condition = "PR_CHECK_NBR=" + SqlInteger(checkNbr);
  // An open dataset is not reloaded, which keeps its rows. The filter below then narrows whatever
  // it holds to this check.
  if (!lines.Active()) RemoteServerDataModule::OpenDataSet(lines, condition);
  lines.SetFilter(condition);
  lines.SetFiltered(true);
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const zb::Variant location = BankField(lines, level.lineField);
    // A line without a location at this level has no say in the choice, so the search moves on to
    // the next one.
    if (zb::VarIsClear(location)) continue;
    TqxClientDataSet& table = *level.table();
    EnsureDataSetOpen(table);
    return table.Lookup(level.lineField, location, "PAYROLL_CL_BANK_ACCOUNT_NBR");
  }
  return account;
}

}  // namespace

// The order of the tests is the priority: manual account, OBC, trust, company level, then the
// employee's or the lines' location. A regular check of a company with both OBC and TRUST_SERVICE
// set to "Y" therefore gets the OBC account.
bool TqxPayrollCalculation::GetCheckBankAccount(TqxClientDataSet& check, int32_t& accountNbr) {
  TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
  EnsureDataSetOpen(ee);
  TqxClientDataSet& co = *DM_COMPANY()->GetCO();
  const char type = BankCode(BankField(check, "CHECK_TYPE"));
  // Only these types can be drawn on a bureau account. A manual check without a manual account
  // skips both bureau branches and goes on to the level rules.
  const bool regularOrVoid = type == 'R' || type == 'V';
  const zb::Variant manual = BankField(co, "MANUAL_CL_BANK_ACCOUNT_NBR");
  if (type == 'M' && !manual.IsNull() && !manual.IsEmpty()) {
    accountNbr = manual.AsInteger();
    return false;
  }
  if (BankFlagIs(BankField(co, "OBC"), 'Y') && regularOrVoid) {
    accountNbr = RequiredBankNbr(co, "SB_OBC_ACCOUNT_NBR", kObcAccountMissing);
    return true;
  }
  if (BankFlagIs(BankField(co, "TRUST_SERVICE"), 'Y') && regularOrVoid) {
    accountNbr = RequiredBankNbr(co, "TRUST_SB_ACCOUNT_NBR", kTrustAccountMissing);
    return true;
  }
  const zb::Variant levelValue = BankField(co, "BANK_ACCOUNT_LEVEL");
  // Level "0" means the company's own account. A Null account becomes 0 here without an exception,
  // unlike at the other levels.
  if (BankFlagIs(levelValue, '0')) {
    accountNbr = zb::VarToIntOrZero(BankField(co, "PAYROLL_CL_BANK_ACCOUNT_NBR"));
    return false;
  }
  const AnsiString levelText = zb::VarToStr(levelValue);
  zb::Variant account;
  // Finds the account through the employee's home location at the given level. It serves as the
  // fallback for checks whose lines name no location.
  GetHomeDBDTValue("PAYROLL_CL_BANK_ACCOUNT_NBR", levelText,
                   zb::VarToIntOrZero(BankField(check, "EE_NBR")), *DM_COMPANY()->GetCO_DIVISION(),
                   *DM_COMPANY()->GetCO_BRANCH(), *DM_COMPANY()->GetCO_DEPARTMENT(),
                   *DM_COMPANY()->GetCO_TEAM(), ee, false, account);
  const TBankLevel* level = BankLevelOf(BankCode(levelValue));
  // A Null BREAK_CHECKS_BY_DBDT counts as on.
  if (level && !BankFlagIs(BankField(co, "BREAK_CHECKS_BY_DBDT"), 'N'))
    account =
        LineLevelAccount(*level, zb::VarToIntOrZero(BankField(check, "PR_CHECK_NBR")), account);
  // Catches both a home location without an account and a line whose location has none.
  if (zb::VarIsClear(account)) throw EInconsistentData(kLevelAccountMissing, kBankAccountHelp);
  accountNbr = account.AsInteger();
  return false;
}

// Turns the chosen account into its custom number, using the returned flag to pick the bureau's or
// the client's table. An unknown bureau account throws, while an unknown client account gives an
// empty text.
void TqxPayrollCalculation::GetCheckBankAccountNumber(TqxClientDataSet& check, AnsiString& number) {
  int32_t accountNbr = 0;
  if (GetCheckBankAccount(check, accountNbr)) {
    TqxClientDataSet& accounts = *DM_SERVICE_BUREAU()->GetSB_BANK_ACCOUNTS();
    EnsureDataSetOpen(accounts);
    const zb::Variant value = accounts.Lookup("SB_BANK_ACCOUNTS_NBR", zb::Variant(accountNbr),
                                              "CUSTOM_BANK_ACCOUNT_NUMBER");
    if (zb::VarIsClear(value)) throw EInconsistentData(kBadBureauAccount, kBankAccountHelp);
    number = value.AsString();
    return;
  }
  TqxClientDataSet& accounts = *DM_CLIENT()->GetCL_BANK_ACCOUNT();
  EnsureDataSetOpen(accounts);
  const zb::Variant value =
      accounts.Lookup("CL_BANK_ACCOUNT_NBR", zb::Variant(accountNbr), "CUSTOM_BANK_ACCOUNT_NUMBER");
  number = zb::VarToStr(value);
}

bool TqxPayrollCalculation::GetMiscCheckBankAccount(TqxClientDataSet& miscCheck,
                                                    int32_t& accountNbr) {
  TqxClientDataSet& co = *DM_COMPANY()->GetCO();
  // Zero doubles as "nothing chosen yet" for the billing case below, so it must be set before the
  // switch.
  accountNbr = 0;
  // Assumes a bureau account. Each branch that picks a client account has to set this to false, or
  // the caller would look the number up in the wrong table.
  bool bureau = true;
  switch (BankCode(BankField(miscCheck, "MISCELLANEOUS_CHECK_TYPE"))) {
    case 'L':
    case 'G': {  // agency checks
      // For agency checks TRUST_SERVICE counts with "Y" or "A", whereas payroll checks accept just
      // "Y".
      const zb::Variant trust = BankField(co, "TRUST_SERVICE");
      if (BankFlagIs(BankField(co, "OBC"), 'Y')) {
        accountNbr = RequiredBankNbr(co, "SB_OBC_ACCOUNT_NBR", kObcAccountMissing);
      } else if (BankFlagIs(trust, 'Y') || BankFlagIs(trust, 'A')) {
        accountNbr = RequiredBankNbr(co, "TRUST_SB_ACCOUNT_NBR", kTrustAccountMissing);
      } else {
        TqxClientDataSet& agencies = *DM_CLIENT()->GetCL_AGENCY();
        EnsureDataSetOpen(agencies);
        // Without a bureau service the agency's own record supplies the account. A missing agency
        // or a Null account gives 0 and no exception.
        accountNbr = zb::VarToIntOrZero(agencies.Lookup(
            "CL_AGENCY_NBR", BankField(miscCheck, "CL_AGENCY_NBR"), "CL_BANK_ACCOUNT_NBR"));
        bureau = false;
      }
      break;
    }
    case 'T':
    case 'X':  // tax checks
      if (BankFlagIs(BankField(co, "TAX_SERVICE"), 'Y')) {
        accountNbr = RequiredBankNbr(co, "TAX_SB_BANK_ACCOUNT_NBR", kTaxBureauAccountMissing);
      } else {
        accountNbr = RequiredBankNbr(co, "TAX_CL_BANK_ACCOUNT_NBR", kTaxClientAccountMissing);
        bureau = false;
      }
      break;
    case 'B':
    case 'I': {  // billing checks
      const char impound = BankCode(BankField(miscCheck, "EFTPS_TAX_TYPE"));
      if (impound == 'R' || impound == 'T') {
        const zb::Variant amount = BankField(miscCheck, "MISCELLANEOUS_CHECK_AMOUNT");
        // A negative amount is drawn on the bureau's billing account, and zero, Null or a positive
        // amount on a client account. With type 'T', -25.00 uses BILLING_SB_BANK_ACCOUNT_NBR and
        // 25.00 uses TAX_CL_BANK_ACCOUNT_NBR; with 'R', 25.00 uses the payroll account.
        if (!amount.IsNull() && !amount.IsEmpty() && amount.AsDouble() < 0) {
          accountNbr =
              RequiredBankNbr(co, "BILLING_SB_BANK_ACCOUNT_NBR", kBillingBureauAccountMissing);
        } else {
          accountNbr = zb::VarToIntOrZero(BankField(
              co, impound == 'T' ? "TAX_CL_BANK_ACCOUNT_NBR" : "PAYROLL_CL_BANK_ACCOUNT_NBR"));
          bureau = false;
        }
        break;
      }
      const zb::Variant billingNbr = BankField(co, "CL_BILLING_NBR");
      if (!billingNbr.IsNull() && !billingNbr.IsEmpty()) {
        TqxClientDataSet& billing = *DM_CLIENT()->GetCL_BILLING();
        // Loads just the company's billing record, so the First below lands on it if it exists.
        RemoteServerDataModule::OpenDataSet(
            billing, "CL_BILLING_NBR = " + SqlInteger(billingNbr.AsInteger()));
        billing.First();
        // Paid by check from the client's billing account: that account or none (the
        // bureau's account would be looked up as a client's).
        if (!billing.IsEmpty() && BankFlagIs(BankField(billing, "PAYMENT_METHOD"), 'C')) {
          accountNbr = zb::VarToIntOrZero(BankField(co, "BILLING_CL_BANK_ACCOUNT_NBR"));
          if (accountNbr == 0)
            throw EInconsistentData(kBillingClientAccountMissing, kBankAccountHelp);
          bureau = false;
        }
      }
      // Still 0 when the company has no billing number, the billing record was not found, or its
      // payment method is not "C". Then the bureau's billing account comes first and the client's
      // second, and the result may stay 0 if neither is set.
      if (accountNbr == 0) {
        const zb::Variant sbAccount = BankField(co, "BILLING_SB_BANK_ACCOUNT_NBR");
        if (!sbAccount.IsNull() && !sbAccount.IsEmpty()) {
          accountNbr = sbAccount.AsInteger();
        } else {
          accountNbr = zb::VarToIntOrZero(BankField(co, "BILLING_CL_BANK_ACCOUNT_NBR"));
          bureau = false;
        }
      }
      break;
    }
    default:  // no account is set up for another type
      throw EInconsistentData("Bank account is not setup for miscellaneous check type \"" +
                                  zb::VarToStr(BankField(miscCheck, "MISCELLANEOUS_CHECK_TYPE")) +
                                  "\".",
                              kBankAccountHelp);
  }
  return bureau;
}

}  // namespace qx
