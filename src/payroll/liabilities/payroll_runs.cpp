// Run numbers of a check date, and copying and voiding a payroll through the server's payroll
// processing service.
#include <iterator>

#include "data/exec_ds_wrapper.h"
#include "data/utils/message_dialog.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/core/context.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

// The questions of a void, in the order asked.
constexpr const char* kVoidPayrollQuestions[] = {
    "Would you like to void agency checks?",  "Would you like to void tax checks?",
    "Would you like to void billing checks?", "Would you like to print reports?",
    "Would you like to keep invoice?",        "Would you like to block billing?"};

// Looks the service up on each call and raises when the context has none, so callers can
// dereference the result directly.
Ref<IqxPayrollProcessing> RequiredPayrollProcessing() {
  Ref<IqxPayrollProcessing> service = ContextPayrollProcessing();
  zb::CheckCondition(service != nullptr, "The payroll processing service is not available");
  return service;
}

}  // namespace

// The first field of the query's first row is taken as the last run number in use. No row or a
// null gives 1; a last run of 3 gives 4.
int32_t TqxPayrollCalculation::GetNextRunNumber(zb::TDateTime checkDate) {
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("NextRunNumberForCheckDate");
  query->SetDateParam("CheckDate", checkDate);
  query->SetParam("Co_Nbr", DM_COMPANY()->GetCO()->FieldByName("CO_NBR")->Value());
  // The custom view comes from outside this method and may still hold another request's rows, so
  // it is closed before loading and again once the number is read.
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  if (view->Active()) view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  view->First();
  int32_t last = 0;
  if (!view->Eof() && view->FieldCount() > 0 && !view->Field(0)->IsNull())
    last = view->Field(0)->AsInteger();
  view->Close();
  return last + 1;
}

void TqxPayrollCalculation::CopyPayroll(int32_t prNbr) {
  RequiredPayrollProcessing()->CopyPayroll(prNbr);
}

// The service takes the answers in another order than asked: tax before agency, and the
// keep-invoice answer negated. Keep the indices in step with the question table.
void TqxPayrollCalculation::VoidPayroll(int32_t prNbr) {
  bool yes[std::size(kVoidPayrollQuestions)] = {};
  for (size_t i = 0; i < std::size(kVoidPayrollQuestions); ++i) {
    const int32_t answer = QxMessageDlg(
        kVoidPayrollQuestions[i], zb::TMsgDlgType::mtConfirmation,
        zb::MsgButtons({zb::TMsgDlgBtn::mbYes, zb::TMsgDlgBtn::mbNo, zb::TMsgDlgBtn::mbCancel}),
        zb::TMsgDlgBtn::mbCancel);
    // Cancel, or any other result that is neither Yes nor No, returns before the service is
    // called, so nothing is voided.
    if (answer != zb::mrYes && answer != zb::mrNo) return;
    yes[i] = answer == zb::mrYes;
  }
  // Asked: agency, tax, billing, reports, keep invoice, block billing.
  RequiredPayrollProcessing()->VoidPayroll(prNbr, yes[1], yes[0], yes[2], yes[3], !yes[4], yes[5]);
}

}  // namespace qx
