// The status of the tax liabilities a deposit pays, in the four liability tables, and the
// bank register entries of a consolidated payment (a deposit of one company paying another
// company's liability).
//
// Changes are posted to the client's shared tables; the caller commits them. On a failure
// the exception passes on: a register entry that failed is cancelled, the liability being
// edited stays in edit (unposted) and keeps its table's filter, since removing a filter
// would post it; a failure outside an edit removes the filter first.
#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "data/access/time_source.h"
#include "data/datasets/shadow_dataset.h"
#include "data/tables/sql_literals.h"
#include "data/views/custom_views.h"
#include "dictionary/company_questions.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/module/stored_records.h"

namespace qx {

namespace {

// One entry of CO_BANK_ACCOUNT_REGISTER, appended and posted; the new record is cancelled
// when a field or the post fails.
void AddBankRegisterEntry(TqxClientDataSet& reg, const zb::Variant& coNbr, double amount,
                          int32_t taxDepositNbr, const zb::Variant& bankAccountNbr,
                          zb::TDateTime today, const zb::Variant& effectiveDate) {
  reg.Append();
  try {
    reg.FieldByName("CO_NBR")->SetValue(coNbr);
    reg.FieldByName("AMOUNT")->SetValue(zb::Variant(amount));
    reg.FieldByName("CO_TAX_DEPOSITS_NBR")->SetValue(zb::Variant(taxDepositNbr));
    reg.FieldByName("SB_BANK_ACCOUNTS_NBR")->SetValue(bankAccountNbr);
    reg.FieldByName("CHECK_DATE")->SetValue(zb::Variant::Date(today));
    reg.FieldByName("STATUS")->SetValue(zb::Variant("C"));
    reg.FieldByName("MANUAL_TYPE")->SetValue(zb::Variant("N"));
    reg.FieldByName("TRANSACTION_EFFECTIVE_DATE")->SetValue(effectiveDate);
    reg.FieldByName("PROCESS_DATE")->SetValue(zb::Variant::Date(today));
    reg.FieldByName("REGISTER_TYPE")->SetValue(zb::Variant("1"));
    reg.FieldByName("CLEARED_DATE")->SetValue(zb::Variant::Date(today));
    reg.Post();
  } catch (...) {
    if (reg.State() == zb::TDataSetState::dsInsert) reg.Cancel();
    throw;
  }
}

struct TConsolidatedPayment {
  int32_t taxDepositNbr;
  zb::Variant depositCompany;
  zb::Variant depositBankAccount;
};

// The two register entries of a liability of another company paid by the deposit.
void MakeConsolidatedPayment(const TConsolidatedPayment& payment, TqxClientDataSet& liability,
                             TqxShadowClientDataSet& company) {
  const zb::Variant bankAccount = company.FieldByName("TAX_SB_BANK_ACCOUNT_NBR")->Value();
  zb::ZbAssert(!zb::VarIsClear(bankAccount),
               "Error making consolidated payments: Tax Bank Account of consolidated company is "
               "not defined.");
  const zb::TDateTime today = zb::DateOf(ServerNow());
  TqxClientDataSet& reg = *DM_COMPANY()->GetCO_BANK_ACCOUNT_REGISTER();
  if (!reg.Active())
    RemoteServerDataModule::OpenDataSet(reg,
                                        "CO_TAX_DEPOSITS_NBR=" + SqlInteger(payment.taxDepositNbr));
  const zb::Variant amount = liability.FieldByName("AMOUNT")->Value();
  const double value = zb::VarToFloatOrZero(amount);
  const zb::Variant dueDate = liability.FieldByName("DUE_DATE")->Value();
  AddBankRegisterEntry(reg, liability.FieldByName("CO_NBR")->Value(), -value, payment.taxDepositNbr,
                       bankAccount, today, dueDate);
  AddBankRegisterEntry(reg, payment.depositCompany, value, payment.taxDepositNbr,
                       payment.depositBankAccount, today, dueDate);
}

// The liabilities of the deposit in one table; with a payment, marked paid, else taken back.
void SetLiabilitiesStatus(TqxClientDataSet& table, const char* keyColumn, int32_t taxDepositNbr,
                          const TConsolidatedPayment* payment, TqxShadowClientDataSet* companies) {
  const AnsiString condition = "CO_TAX_DEPOSITS_NBR=" + SqlInteger(taxDepositNbr);
  if (!table.Active()) RemoteServerDataModule::OpenDataSet(table, condition);
  table.SetFilter(condition);
  table.SetFiltered(true);
  try {
    // The keys first: a liability taken back leaves the filter when it is posted.
    std::vector<zb::Variant> keys;
    for (table.First(); !table.Eof(); table.Next())
      keys.push_back(table.FieldByName(keyColumn)->Value());
    for (const zb::Variant& key : keys) {
      if (!table.Locate(keyColumn, key, 0)) continue;
      if (!payment) {
        table.Edit();
        table.FieldByName("STATUS")->SetValue(zb::Variant("X"));
        table.FieldByName("CO_TAX_DEPOSITS_NBR")->Clear();
        table.Post();
        continue;
      }
      const zb::Variant coNbr = table.FieldByName("CO_NBR")->Value();
      zb::ZbAssert(!zb::VarIsClear(coNbr) && ShadowFindKey(*companies, coNbr.AsInteger()),
                   "Company of the tax liability is not found");
      const AnsiString taxService = zb::VarToStr(companies->FieldByName("TAX_SERVICE")->Value());
      // A liability this deposit paid already (it stands under the deposit as paid) was
      // booked then: paying the deposit again books it no second time.
      const AnsiString status = zb::VarToStr(table.FieldByName("STATUS")->Value());
      const bool paidAlready = status == "P" || status == "W";
      table.Edit();
      const bool impoundedNo = zb::VarToStr(table.FieldByName("IMPOUNDED")->Value()) == "N";
      // An empty code would make TaxServiceCompany read the current company instead.
      const bool serviced = !taxService.empty() && TaxServiceCompany(taxService);
      table.FieldByName("STATUS")->SetValue(zb::Variant(impoundedNo && serviced ? "W" : "P"));
      if (!paidAlready &&
          (zb::VarIsClear(payment->depositCompany) ||
           coNbr.AsInteger() != payment->depositCompany.AsInteger()) &&
          taxService != "N")
        MakeConsolidatedPayment(*payment, table, *companies);
      table.Post();
    }
  } catch (...) {
    const zb::TDataSetState state = table.State();
    if (state != zb::TDataSetState::dsEdit && state != zb::TDataSetState::dsInsert) {
      table.SetFiltered(false);
      table.SetFilter("");
    }
    throw;
  }
  table.SetFiltered(false);
  table.SetFilter("");
}

// The depositing company of the deposit given, wherever the deposits stand: from the open
// rows when they hold it, else as the server stores it. The open rows and their current
// record stay as they were.
zb::Variant DepositCompanyOf(TqxClientDataSet& deposits, int32_t taxDepositNbr) {
  if (!deposits.Active())
    RemoteServerDataModule::OpenDataSet(deposits,
                                        "CO_TAX_DEPOSITS_NBR=" + SqlInteger(taxDepositNbr));
  zb::Ref<TqxShadowClientDataSet> depositRows = GetShadowDataSet(deposits);
  if (ShadowFindKey(*depositRows, taxDepositNbr))
    return depositRows->FieldByName("CO_NBR")->Value();
  zb::Ref<TqxClientDataSet> stored = ReadStoredRecord("CO_TAX_DEPOSITS", "CO_NBR", taxDepositNbr);
  zb::ZbAssert(!stored->Eof(), "Tax deposit is not found");
  return stored->FieldByName("CO_NBR")->Value();
}

}  // namespace

void TqxPayrollCalculation::SetDepositLiabilitiesStatus(int32_t taxDepositNbr, bool paid) {
  struct LiabilityTable {
    TqxClientDataSet* table;
    const char* key;
  };
  TDM_CLIENT& company = *DM_COMPANY();
  const LiabilityTable tables[] = {
      {company.GetCO_FED_TAX_LIABILITIES(), "CO_FED_TAX_LIABILITIES_NBR"},
      {company.GetCO_STATE_TAX_LIABILITIES(), "CO_STATE_TAX_LIABILITIES_NBR"},
      {company.GetCO_SUI_LIABILITIES(), "CO_SUI_LIABILITIES_NBR"},
      {company.GetCO_LOCAL_TAX_LIABILITIES(), "CO_LOCAL_TAX_LIABILITIES_NBR"}};

  TConsolidatedPayment payment{taxDepositNbr, zb::Variant(), zb::Variant()};
  zb::Ref<TqxShadowClientDataSet> companies;
  if (paid) {
    payment.depositCompany = DepositCompanyOf(*company.GetCO_TAX_DEPOSITS(), taxDepositNbr);
    TqxClientDataSet& co = *company.GetCO();
    EnsureDataSetOpen(co);
    companies = GetShadowDataSet(co);
    if (!zb::VarIsClear(payment.depositCompany) &&
        ShadowFindKey(*companies, payment.depositCompany.AsInteger()))
      payment.depositBankAccount = companies->FieldByName("TAX_SB_BANK_ACCOUNT_NBR")->Value();
  }
  for (const LiabilityTable& t : tables)
    SetLiabilitiesStatus(*t.table, t.key, taxDepositNbr, paid ? &payment : nullptr,
                         companies.get());
}

}  // namespace qx
