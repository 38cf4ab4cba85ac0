/*
 * Undoes or completes one client's tax payment by turning the item's liability lists into SQL
 * conditions and editing client datasets. Small helpers create datasets, run named queries and
 * save; the two entry points combine them inside a client transaction. The rollback sorts the
 * deposits into those to delete (D) and those to keep (K), collects the records that depend on D,
 * restores the liabilities and then saves the deletions. Dataset deletions are made in memory
 * first, so the order of the TaxSave calls is the order the database sees.
 */
#include "gui/models/tax_payments/tax_payment_rollback.h"

#include <cmath>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/datasets/client_dataset.h"
#include "data/datasets/dataset_groups.h"
#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "dictionary/utils/payroll_locks.h"
#include "gui/models/tax_payments/tax_in_list_condition.h"

namespace qx {

namespace {

constexpr char kTaxDepositNbr[] = "CO_TAX_DEPOSITS_NBR";
// A TDateTime counts days and a day has 86400 seconds, so this is 5 seconds as a fraction of a
// day.
constexpr zb::TDateTime kTaxFiveSeconds = 5.0 / 86400.0;

// An empty dataset of its own saved to `table` (none: never saved).
Ref<TqxClientDataSet> TaxTableDataSet(const AnsiString& table) {
  // The current client is read at creation, so datasets must be made after OpenClient.
  Ref<TqxClientDataSet> ds = zb::Construct<TqxClientDataSet>();
  if (!table.empty()) ds->SetProviderName(table + "_PROV");
  ds->SetClientID(CurrentClientID());
  return ds;
}

// D and K: one Integer column of deposit numbers, empty, indexed on it.
Ref<TqxClientDataSet> TaxDepositList(const AnsiString& table) {
  Ref<TqxClientDataSet> ds = TaxTableDataSet(table);
  ds->FieldDefs().Add(kTaxDepositNbr, zb::TFieldType::ftInteger);
  ds->CreateDataSet();
  ds->SetIndexFieldNames(kTaxDepositNbr);
  return ds;
}

// "GenericSelectCurrentWithCondition" through the client custom view into `into`.
void TaxSelectInto(TqxClientDataSet& into, const AnsiString& table, const AnsiString& columns,
                   const AnsiString& condition) {
  // The table queried need not be the one `into` is saved to: the rollback fills its payroll
  // dataset from the deposit table. The condition goes in as SQL text and must be a complete
  // expression.
  Ref<TExecDSWrapper> request = TExecDSWrapper::Create("GenericSelectCurrentWithCondition");
  request->SetMacro("TABLENAME", table);
  request->SetMacro("COLUMNS", columns);
  request->SetMacro("CONDITION", condition);
  RemoteServerDataModule::GetCustomClientData(into, Ref<IExecDSWrapper>(request));
}

Ref<TqxClientDataSet> TaxSelect(const AnsiString& table, const AnsiString& columns,
                                const AnsiString& condition) {
  Ref<TqxClientDataSet> rows = TaxTableDataSet("");
  TaxSelectInto(*rows, table, columns, condition);
  return rows;
}

void TaxAppendNumber(TqxClientDataSet& list, int32_t number) {
  list.Append();
  list.FieldByName(kTaxDepositNbr)->SetValue(zb::Variant(number));
  list.Post();
}

// A hit leaves the list on the found row; the rollback relies on this when it deletes the current
// row next.
bool TaxLocateNumber(TqxClientDataSet& list, int32_t number) {
  return !list.IsEmpty() && list.Locate(kTaxDepositNbr, zb::Variant(number), 0);
}

// Going back to the first row each round makes it irrelevant where Delete leaves the cursor.
void TaxDeleteAll(TqxClientDataSet& ds) {
  if (!ds.Active()) return;
  while (!ds.IsEmpty()) {
    ds.First();
    ds.Delete();
  }
}

void TaxSave(const Ref<TqxClientDataSet>& ds) { ApplyDataSetChanges(TArrayDS{ds}); }

// The moment whose statuses come back: the start of the task less 5 seconds, else the
// earliest effective date of the liabilities less 5 seconds; nothing when none is left.
bool TaxRestoreMoment(const AnsiString& table, const AnsiString& keepCondition,
                      zb::TDateTime startTime, zb::TDateTime& moment) {
  // A known start needs no query: 10:00:00 gives 09:59:55, a moment before the task began.
  if (startTime != 0) {
    moment = startTime - kTaxFiveSeconds;
    return true;
  }
  Ref<TqxClientDataSet> span =
      TaxSelect(table,
                "count(" + table +
                    "_NBR) rec_count, max(effective_date) max_effective_date, "
                    "min(effective_date) min_effective_date",
                keepCondition);
  span->First();
  // An aggregate query returns a row even when nothing matches, so the count is tested as well as
  // Eof.
  if (span->Eof() || span->FieldByName("rec_count")->IsNull() ||
      span->FieldByName("rec_count")->AsInteger() <= 0)
    return false;
  const zb::TDateTime minDate = span->FieldByName("min_effective_date")->AsDateTime();
  const zb::TDateTime maxDate = span->FieldByName("max_effective_date")->AsDateTime();
  // Whole minutes, as a clock shows them (a hair of rounding kept off).
  const double minutes = std::floor(std::fabs(maxDate - minDate) * 1440.0 + 1e-7);
  // One moment has to serve all liabilities of the kind, so a wide spread is refused. Minutes were
  // cut to whole ones: 30 minutes 59 seconds counts as 30 and passes, 31 minutes raises.
  if (minutes > 30)
    throw EInvalidParameters("Liabilities effective dates are more than 30 minutes apart. Min is " +
                             zb::DateToStr(minDate) + ". Max is " + zb::DateToStr(maxDate));
  moment = minDate - kTaxFiveSeconds;
  return true;
}

// Gives the liabilities of one kind back their earlier status and frees them from their
// deposit; saved at once. Returns the dataset (for the final save in order), nil when
// nothing was restored.
Ref<TqxClientDataSet> RestoreTaxLiabilities(const AnsiString& table, const AnsiString& list,
                                            TqxClientDataSet& kept, zb::TDateTime startTime) {
  const AnsiString keyField = table + "_NBR";
  // Selects the listed liabilities attached to a deposit that is not kept. With 9 in K the tail
  // reads "not (CO_TAX_DEPOSITS_NBR in (-1,9))". The list stands without parentheses, so it must
  // hold together before an " and ".
  const AnsiString keepCondition = list + " and CO_TAX_DEPOSITS_NBR is not NULL and not (" +
                                   TaxInListCondition(kept, kTaxDepositNbr) + ")";
  zb::TDateTime moment = 0;
  if (!TaxRestoreMoment(table, keepCondition, startTime, moment)) return nullptr;

  Ref<TqxClientDataSet> history = TaxTableDataSet("");
  {
    // Reads the statuses as of the moment, bound as :D. The bare list is wider than the rows
    // restored, which does no harm because rows are looked up by key below.
    Ref<TExecDSWrapper> request = TExecDSWrapper::Create("SelectHistWithCondition");
    request->SetMacro("TABLENAME", table);
    request->SetMacro("COLUMNS", keyField + ", STATUS");
    request->SetMacro("CONDITION", list);
    request->SetMacro("StatusDate", ":D");
    request->SetParam("D", zb::Variant::Date(moment));
    RemoteServerDataModule::GetCustomClientData(*history, Ref<IExecDSWrapper>(request));
  }
  if (history->Active()) history->SetIndexFieldNames(keyField);

  Ref<TqxClientDataSet> liabilities = TaxTableDataSet(table);
  {
    Ref<TExecDSWrapper> request = TExecDSWrapper::Create("GenericSelect2CurrentWithCondition");
    request->SetMacro("TABLE1", table);
    request->SetMacro("TABLE2", "CO");
    request->SetMacro("JOINFIELD", "CO");
    request->SetMacro("COLUMNS", "t1.*, t2.TAX_SERVICE");
    request->SetMacro("CONDITION", keepCondition);
    RemoteServerDataModule::GetCustomClientData(*liabilities, Ref<IExecDSWrapper>(request));
  }
  // The loop does not change the key, so its edits cannot move a row within this index during the
  // walk.
  liabilities->SetIndexFieldNames(keyField);
  for (liabilities->First(); !liabilities->Eof(); liabilities->Next()) {
    const zb::Variant number = liabilities->FieldByName(keyField)->Value();
    if (!history->Active() || history->IsEmpty() || !history->Locate(keyField, number, 0))
      throw zb::Exception(table + " " + number.AsString() + " could not be found");
    const AnsiString current = liabilities->FieldByName("STATUS")->AsString();
    // The earlier status applies unless the current one overrides it. Current "P" with "W" in the
    // history gives "W"; current "X" with IMPOUNDED "Y" gives "I" whatever the history says.
    AnsiString status = history->FieldByName("STATUS")->AsString();
    if ((current == "X" || current == "I") &&
        liabilities->FieldByName("IMPOUNDED")->AsString() == "Y")
      status = "I";
    else if (current == "N")
      status = "N";
    liabilities->Edit();
    liabilities->FieldByName(kTaxDepositNbr)->Clear();
    liabilities->FieldByName("STATUS")->SetValue(zb::Variant(status));
    liabilities->Post();
  }
  // Saved before the caller saves the deposit deletions, so these liabilities no longer point at a
  // deposit when it goes.
  TaxSave(liabilities);
  return liabilities;
}

// Runs `body` inside a client-database transaction of the item's client.
template <class Body>
void InTaxClientTransaction(IqxTaxPaymentsTaskParam& item, Body body) {
  OpenClient(item.GetClNbr());
  InDBTransaction(TqxDBKinds{kDBKindClient}, body);
}

}  // namespace

// The index must mean the same kind here as in kTaxLiabilityTables, since callers use it for both.
// Anything but 0, 1 or 2 gives the local list. Callers must test for an empty list before joining
// it into a condition.
AnsiString TaxLiabilityList(IqxTaxPaymentsTaskParam& item, int kind) {
  switch (kind) {
    case 0:
      return item.GetFedTaxLiabilityList();
    case 1:
      return item.GetStateTaxLiabilityList();
    case 2:
      return item.GetSUITaxLiabilityList();
    default:
      return item.GetLocalTaxLiabilityList();
  }
}

// The order is fixed: collect D, move shared deposits to K, read what depends on D, delete in
// memory, restore liabilities, save. Dependants are read while the datasets that supply their
// conditions are still filled; an emptied one would give a condition that selects nothing.
void RollbackTaxPaymentClient(IqxTaxPaymentsTaskParam& item, zb::TDateTime startTime) {
  InTaxClientTransaction(item, [&] {
    Ref<TqxClientDataSet> toDelete = TaxDepositList("CO_TAX_DEPOSITS");
    Ref<TqxClientDataSet> kept = TaxDepositList("");
    Ref<TqxClientDataSet> ach = TaxTableDataSet("CO_TAX_PAYMENT_ACH");
    Ref<TqxClientDataSet> payrolls = TaxTableDataSet("PR");
    Ref<TqxClientDataSet> miscChecks = TaxTableDataSet("PR_MISCELLANEOUS_CHECKS");

    for (int kind = 0; kind < 4; ++kind) {
      const AnsiString list = TaxLiabilityList(item, kind);
      if (list.empty()) continue;
      Ref<TqxClientDataSet> rows =
          TaxSelect(kTaxLiabilityTables[kind], "DISTINCT CO_TAX_DEPOSITS_NBR",
                    list + " and CO_TAX_DEPOSITS_NBR is not NULL");
      for (rows->First(); !rows->Eof(); rows->Next()) {
        const int32_t number = rows->FieldByName(kTaxDepositNbr)->AsInteger();
        // DISTINCT works within one table; a deposit paying both federal and state liabilities
        // comes back twice, so the list is asked before adding.
        if (!TaxLocateNumber(*toDelete, number)) TaxAppendNumber(*toDelete, number);
      }
    }
    // A deposit that also pays liabilities outside this payment stays. Every liability
    // table is asked, not only those with a list here: a deposit of this payment may also
    // pay, say, a state liability of an earlier payment, and deleting it would leave that
    // liability pointing at a deposit that no longer exists.
    for (int kind = 0; kind < 4; ++kind) {
      if (toDelete->IsEmpty()) break;
      const AnsiString list = TaxLiabilityList(item, kind);
      // Without a list of this kind, any liability of the table counts as outside. With 7 and 9 in
      // D and an outside state liability on 9, the query returns 9, D keeps 7 and K gets 9.
      const AnsiString outside = list.empty() ? AnsiString() : "not (" + list + ") and ";
      Ref<TqxClientDataSet> rows =
          TaxSelect(kTaxLiabilityTables[kind], "DISTINCT CO_TAX_DEPOSITS_NBR",
                    outside + TaxInListCondition(*toDelete, kTaxDepositNbr));
      for (rows->First(); !rows->Eof(); rows->Next()) {
        const int32_t number = rows->FieldByName(kTaxDepositNbr)->AsInteger();
        if (!TaxLocateNumber(*toDelete, number)) continue;
        // Removes the row the lookup stopped on. This comes before CheckPointChanges, so the
        // number just leaves the list and no deletion of a stored deposit is recorded.
        toDelete->Delete();
        TaxAppendNumber(*kept, number);
      }
    }
    // From here D's rows stand for stored deposits: deleting them deletes the deposits.
    toDelete->CheckPointChanges();

    // Kept as text because D is emptied further down. With D empty it names just -1 and the
    // queries below find nothing.
    const AnsiString deposits = TaxInListCondition(*toDelete, kTaxDepositNbr);
    // The next three datasets hold key columns, enough to delete by. Each is saved to its own
    // table, so payroll numbers read from the deposits become deletions in PR.
    TaxSelectInto(*payrolls, "CO_TAX_DEPOSITS", "DISTINCT PR_NBR",
                  deposits + " and PR_NBR is not NULL");
    TaxSelectInto(*ach, "CO_TAX_PAYMENT_ACH", "DISTINCT CO_TAX_PAYMENT_ACH_NBR",
                  deposits + " and CO_TAX_DEPOSITS_NBR is not NULL");
    TaxSelectInto(*miscChecks, "PR_MISCELLANEOUS_CHECKS", "DISTINCT PR_MISCELLANEOUS_CHECKS_NBR",
                  deposits + " and CO_TAX_DEPOSITS_NBR is not NULL");

    // A register row may belong to an ACH record, a miscellaneous check or the deposit itself,
    // hence three conditions. They are built from the rows of `ach` and `miscChecks`, so this must
    // run before those are emptied.
    Ref<TqxClientDataSet> register_ = TaxTableDataSet("CO_BANK_ACCOUNT_REGISTER");
    RemoteServerDataModule::OpenDataSet(
        *register_, "(" + TaxInListCondition(*ach, "CO_TAX_PAYMENT_ACH_NBR") + ") or (" +
                        TaxInListCondition(*miscChecks, "PR_MISCELLANEOUS_CHECKS_NBR") + ") or (" +
                        deposits + ")");
    TaxDeleteAll(*register_);
    Ref<TqxClientDataSet> reprints = TaxTableDataSet("CO_TAX_DEP_REPRINT_HISTRY");
    RemoteServerDataModule::OpenDataSet(*reprints, deposits);
    TaxDeleteAll(*reprints);

    TaxDeleteAll(*ach);
    // Unlocking needs the payroll numbers, so it runs before the rows are deleted.
    if (payrolls->Active())
      for (payrolls->First(); !payrolls->Eof(); payrolls->Next())
        UnlockPayroll(payrolls->FieldByName("PR_NBR")->AsInteger());
    TaxDeleteAll(*payrolls);
    TaxDeleteAll(*miscChecks);
    TaxDeleteAll(*toDelete);

    Ref<TqxClientDataSet> restored[4];
    for (int kind = 0; kind < 4; ++kind) {
      const AnsiString list = TaxLiabilityList(item, kind);
      if (!list.empty())
        restored[kind] = RestoreTaxLiabilities(kTaxLiabilityTables[kind], list, *kept, startTime);
    }
    for (const Ref<TqxClientDataSet>& ds : restored)
      if (ds) TaxSave(ds);
    // Rows that point at others go first: reprint and register rows, then ACH records and checks,
    // which carry a deposit number, then deposits, which carry a PR_NBR, and payrolls last.
    for (const Ref<TqxClientDataSet>& ds :
         {reprints, register_, ach, miscChecks, toDelete, payrolls})
      TaxSave(ds);
  });
}

void MarkTaxPaymentClientPaid(IqxTaxPaymentsTaskParam& item) {
  InTaxClientTransaction(item, [&] {
    Ref<TqxClientDataSet> deposits = TaxTableDataSet("CO_TAX_DEPOSITS");
    // Meant to open the table with its fields but no rows, so that an empty dataset means the
    // placeholder is not made yet.
    RemoteServerDataModule::OpenDataSet(*deposits, "CO_TAX_DEPOSITS_NBR=-1");
    // The one placeholder deposit of the client, made when a liability first needs it.
    auto placeholder = [&](const zb::Variant& companyNbr) {
      // Saved at once, so the deposit is stored before any liability carrying its number. It takes
      // the company of the first liability that needs it; later calls, for other kinds too, return
      // the same number.
      if (deposits->IsEmpty()) {
        deposits->Append();
        deposits->FieldByName("CO_NBR")->SetValue(companyNbr);
        deposits->FieldByName("TAX_PAYMENT_REFERENCE_NUMBER")
            ->SetValue(zb::Variant("Fix for v51 problem"));
        deposits->FieldByName("STATUS")->SetValue(zb::Variant("P"));
        deposits->FieldByName("PR_NBR")->Clear();
        deposits->FieldByName("DEPOSIT_TYPE")->SetValue(zb::Variant("N"));
        deposits->Post();
        TaxSave(deposits);
      }
      deposits->First();
      return deposits->FieldByName(kTaxDepositNbr)->Value();
    };
    for (int kind = 0; kind < 4; ++kind) {
      const AnsiString list = TaxLiabilityList(item, kind);
      if (list.empty()) continue;
      Ref<TqxClientDataSet> liabilities = TaxTableDataSet(kTaxLiabilityTables[kind]);
      liabilities->DisableControls();
      // Runs at the end of each pass, after the save, and on an error too, so the controls do not
      // stay disabled.
      zb::Defer enable([&] { liabilities->EnableControlsAndNotify(); });
      RemoteServerDataModule::OpenDataSet(*liabilities, list);
      for (liabilities->First(); !liabilities->Eof(); liabilities->Next()) {
        const AnsiString status = liabilities->FieldByName("STATUS")->AsString();
        const bool paid = status == "P" || status == "W" || status == "S";
        const bool free = liabilities->FieldByName(kTaxDepositNbr)->IsNull();
        // Status and deposit are completed separately: "N" with deposit 7 becomes "P" and keeps 7,
        // while "W" without a deposit stays "W" and gets the placeholder.
        if (paid && !free) continue;
        const zb::Variant deposit =
            free ? placeholder(liabilities->FieldByName("CO_NBR")->Value()) : zb::Variant();
        liabilities->Edit();
        if (!paid) liabilities->FieldByName("STATUS")->SetValue(zb::Variant("P"));
        if (free) liabilities->FieldByName(kTaxDepositNbr)->SetValue(deposit);
        liabilities->Post();
      }
      TaxSave(liabilities);
    }
  });
}

}  // namespace qx
