// The direct-deposit prenote test of a scheduled E/D.
#include "classlib/runtime/qx_exceptions.h"
#include "data/datasets/transaction_manager.h"
#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

// A null matches no letter. The callers below test only for "N", so a null USE_PRENOTE leaves
// prenotes in use and a null IN_PRENOTE counts as still in prenote.
bool PrenoteFlagIs(const zb::Variant& value, const char* letter) {
  return !value.IsNull() && value.AsString() == letter;
}

// The direct deposit of the scheduled E/D (0 for none), read through a clone so that the
// shared table's cursor stays where it is.
int32_t PrenoteDirectDepositOf(int32_t eeScheduledEDsNbr) {
  // The table is opened here only when closed, and an open one may hold other records. A failed
  // search is therefore not final: the table is reopened for this one number and searched once
  // more before the exception.
  TEE_SCHEDULED_E_DS* scheduled = DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
  const AnsiString byNumber = "EE_SCHEDULED_E_DS_NBR=" + std::to_string(eeScheduledEDsNbr);
  if (!scheduled->Active()) RemoteServerDataModule::OpenDataSet(*scheduled, byNumber);
  zb::Ref<TqxClientDataSet> clone = TqxClientDataSet::GetClonedDataSet(*scheduled, "Prenote");
  if (!clone->Locate("EE_SCHEDULED_E_DS_NBR", zb::Variant(eeScheduledEDsNbr), 0)) {
    RemoteServerDataModule::OpenDataSet(*scheduled, byNumber);
    // The clone has to be taken again after the reopening, since the search must run over the
    // newly loaded rows.
    clone = TqxClientDataSet::GetClonedDataSet(*scheduled, "Prenote");
    if (!clone->Locate("EE_SCHEDULED_E_DS_NBR", zb::Variant(eeScheduledEDsNbr), 0))
      throw EInconsistentData("EE_SCHEDULED_E_DS record #" + std::to_string(eeScheduledEDsNbr) +
                              " is not found");
  }
  const zb::Variant dd = clone->FieldByName("EE_DIRECT_DEPOSIT_NBR")->Value();
  return zb::VarToIntOrZero(dd);
}

// The start of the current prenote from the direct deposit's stored versions: the creation
// of the version after the newest one out of prenote, else of the oldest version. With no
// stored version the prenote counts from the beginning (0).
zb::TDateTime PrenoteStart(int32_t directDepositNbr) {
  zb::Ref<TqxClientDataSet> history = GetHistoryView();
  history->Close();
  history->DataRequestByName("AUDIT=EE_DIRECT_DEPOSIT_PROV,NO=" + std::to_string(directDepositNbr));
  history->Open();
  if (history->IsEmpty()) return 0;
  history->ForceIndexFieldNames("CREATION_DATE");
  // The walk goes from the newest version back to the oldest, with `after` holding the creation
  // date of the version visited before. For versions created on days 10 (N), 20 (Y) and 30 (Y), it
  // passes 30 and 20, meets the "N" of day 10 and returns 20. If the newest version is itself "N",
  // its own date is returned.
  history->Last();
  zb::TDateTime after = history->FieldByName("CREATION_DATE")->Value().AsDouble();
  for (; !history->Bof(); history->Prior()) {
    const zb::TDateTime created = history->FieldByName("CREATION_DATE")->Value().AsDouble();
    if (PrenoteFlagIs(history->FieldByName("IN_PRENOTE")->Value(), "N")) return after;
    after = created;
  }
  return after;
}

zb::TDateTime PrenoteFirstCheckDate(zb::TDateTime start, int32_t eeScheduledEDsNbr) {
  zb::Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("SelectLastDDCheckDate");
  wrapper->SetDateParam("CheckDate", start);
  wrapper->SetParam("DirDepNbr", zb::Variant(eeScheduledEDsNbr));
  zb::Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
  RemoteServerDataModule::GetCustomClientData(*rows, zb::Ref<IExecDSWrapper>(wrapper));
  // A missing row or a null date gives the year 2200, so the waiting period added to it lies
  // beyond normal check dates and the deposit stays in prenote.
  static const zb::TDateTime kNeverPaid = zb::EncodeDate(2200, 1, 1);
  if (rows->IsEmpty()) return kNeverPaid;
  const zb::Variant date = rows->FieldByName("CHECK_DATE")->Value();
  return date.IsNull() ? kNeverPaid : date.AsDouble();
}

}  // namespace

// This is a test with a side effect: once the waiting period is over, it stores "N" in IN_PRENOTE
// and commits. The cheap exits come first, so the stored versions and the first check date are
// read only for a deposit that is still in prenote.
bool TqxPayrollCalculation::DirectDepositInPrenote(int32_t eeScheduledEDsNbr,
                                                   zb::TDateTime checkDate) {
  const int32_t directDeposit = PrenoteDirectDepositOf(eeScheduledEDsNbr);
  if (directDeposit == 0) return false;
  TSB* sb = DM_SERVICE_BUREAU()->GetSB();
  EnsureDataSetOpen(*sb);
  if (PrenoteFlagIs(sb->FieldByName("USE_PRENOTE")->Value(), "N")) return false;
  TEE_DIRECT_DEPOSIT* deposits = DM_EMPLOYEE()->GetEE_DIRECT_DEPOSIT();
  RemoteServerDataModule::OpenDataSet(*deposits,
                                      "EE_DIRECT_DEPOSIT_NBR=" + std::to_string(directDeposit));
  if (deposits->IsEmpty() || PrenoteFlagIs(deposits->FieldByName("IN_PRENOTE")->Value(), "N"))
    return false;
  const zb::TDateTime firstCheck =
      PrenoteFirstCheckDate(PrenoteStart(directDeposit), eeScheduledEDsNbr);
  const zb::Variant daysValue = sb->FieldByName("DAYS_IN_PRENOTE")->Value();
  const double days = daysValue.IsNull() ? 14 : daysValue.AsDouble();
  // The day on which the period ends is already outside it. With a first check on day 100 and the
  // default of 14 days, a check on day 113 is in prenote (114 > 113) and one on day 114 is not.
  if (firstCheck + days > checkDate) return true;
  // With the flag stored, later calls leave at the IN_PRENOTE test above. The edit applies to the
  // record loaded by number above, and it has to be posted before the commit.
  zb::Ref<TTransactionManager> transaction = zb::Construct<TTransactionManager>();
  transaction->SetDataSets(TArrayDS{zb::Ref<TqxClientDataSet>(deposits)});
  deposits->Edit();
  deposits->FieldByName("IN_PRENOTE")->SetValue(zb::Variant("N"));
  deposits->Post();
  transaction->Commit();
  return false;
}

}  // namespace qx
